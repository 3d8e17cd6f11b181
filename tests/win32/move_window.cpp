// A test tool of the Windows smoke test: moves and shrinks the viewer's window from
// another process, as a user or another program may, and waits until the viewer has
// covered the primary monitor again.
//
//   move_window.exe
//
// Exit status 0 once the top-level window titled "Velmora" covers the primary
// monitor again (within 10 s), 1 when it does not (its rectangles are printed), 2
// when there is no such window.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

bool Covers(HWND window, const RECT& monitor) {
  RECT rect{};
  return GetWindowRect(window, &rect) && EqualRect(&rect, &monitor);
}

void Print(const char* what, const RECT& rect) {
  std::printf("%s: %ld,%ld-%ld,%ld\n", what, rect.left, rect.top, rect.right, rect.bottom);
}

}  // namespace

int wmain() {
  HWND window = FindWindowW(nullptr, L"Velmora");
  if (window == nullptr) {
    std::printf("no window titled Velmora\n");
    return 2;
  }
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  const RECT monitor = info.rcMonitor;
  const int width = (monitor.right - monitor.left) / 2;
  const int height = (monitor.bottom - monitor.top) / 2;
  SetWindowPos(window, nullptr, monitor.left + width / 2, monitor.top + height / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Covers(window, monitor)) {
    if (std::chrono::steady_clock::now() > deadline) {
      RECT rect{};
      GetWindowRect(window, &rect);
      Print("the window", rect);
      Print("the primary monitor", monitor);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}
