#include "win32/MessageLoop.h"

#include <windows.h>

#include <algorithm>

namespace win {
namespace {

// A wait until `deadline` for MsgWaitForMultipleObjectsEx, in milliseconds.
DWORD WaitMs(std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point::max()) return INFINITE;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INFINITE - 1));
}

}  // namespace

LoopEnd RunMessagesUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& ended) {
  for (;;) {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return LoopEnd::kQuit;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (ended()) return LoopEnd::kEnded;
    }
    if (std::chrono::steady_clock::now() >= deadline) return LoopEnd::kDeadline;
    // MWMO_INPUTAVAILABLE: also when a message came in since the queue was last looked at.
    MsgWaitForMultipleObjectsEx(0, nullptr, WaitMs(deadline), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

}  // namespace win
