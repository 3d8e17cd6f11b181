// The Windows front end's message loop, which runs the pause after a scan: input that
// came before the loop started acts at once, before the deadline.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>

#include "win32/MessageLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

std::optional<Clock::time_point> g_handledAt;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) g_handledAt = Clock::now();
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(MessageLoop, AMessageQueuedBeforeTheLoopIsHandledBeforeTheDeadline) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &RecordingProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"VelmoraMessageLoopTest";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowW(windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  g_handledAt.reset();
  ASSERT_TRUE(PostMessageW(window, WM_APP, 0, 0));
  // The queue has been looked at since the message came (as the window's loop did
  // when it handled the start-up timer): a wait alone would not wake for it.
  MSG msg{};
  PeekMessageW(&msg, nullptr, WM_APP + 1, WM_APP + 1, PM_NOREMOVE);

  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  const win::LoopEnd end = win::RunMessagesUntil(deadline, [] { return g_handledAt.has_value(); });
  EXPECT_EQ(end, win::LoopEnd::kEnded);
  ASSERT_TRUE(g_handledAt.has_value());
  EXPECT_LT(*g_handledAt, deadline) << "the queued message waited for the deadline";
  DestroyWindow(window);
}

TEST(MessageLoop, WithNothingToHandleItRunsToTheDeadlineAndAQuitEndsIt) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(50);
  EXPECT_EQ(win::RunMessagesUntil(deadline, [] { return false; }), win::LoopEnd::kDeadline);
  EXPECT_GE(Clock::now(), deadline);
  PostQuitMessage(3);
  EXPECT_EQ(win::RunMessagesUntil(Clock::time_point::max(), [] { return false; }), win::LoopEnd::kQuit);
  // Posted again for the loop outside.
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

}  // namespace
