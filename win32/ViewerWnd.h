#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "viewer/StripViewer.h"
#include "win32/BackgroundDib.h"
#include "win32/DibFrameDC.h"
#include "win32/WinHandles.h"

// The viewer window of the Windows front end: a window from dialog template 102,
// without caption or border, over the whole primary monitor, that shows the strip of
// pictures composed in a DIB-section back buffer and copied with one BitBlt.
//
// The behaviour is CStripViewer's: the window's messages are turned into its
// handlers (OnLButtonDown, OnTimer, OnCommand, ...), with positions in the client
// area's device pixels, the coordinates of the strip and the back buffer; this class
// gives it the window, the timers (SetTimer ids 0 and 1), the dialogs and the screen.
// The window runs its own message loop in DoModal, the program's only one.
class CViewerWnd final : public CStripViewer {
 public:
  // The strip is made for the primary monitor's size in device pixels and its loader
  // thread starts at once; the window itself is made by DoModal.
  explicit CViewerWnd(HINSTANCE instance);
  // The window is gone by then; the back buffer, font and background go before the
  // strip, whose destruction ends the loader thread before it frees the pictures.
  ~CViewerWnd() override;

  // Creates the window, runs its messages until the viewer ends and destroys it. The
  // result: kCancelResult for Escape, Alt+F4 or Close, kExitResult for the Exit
  // command or a quit message, -1 when the window cannot be made.
  int DoModal();

  HWND Window() const { return m_hWnd; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // One message of the window; true when it was handled here (the dialog manager's
  // default processing then does nothing more).
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void OnInitDialog();
  void OnPaint();
  bool OnSysCommand(WPARAM nID);
  // A key message: the key's press or release in the viewer's terms.
  bool OnKeyMessage(UINT message, WPARAM key, LPARAM flags);
  // The primary monitor or the DPI changed: the window covers the primary monitor
  // again, and the window's new size (WM_SIZE) remakes the frame.
  void OnDisplayChange();
  // The client area has a new size, whatever brought it: the frame follows.
  void OnSize();

  // Covers the primary monitor's rectangle.
  void CoverPrimaryScreen();
  // Makes the back buffer, the caption font and the strip's view match the window's
  // client area and DPI; the strip is laid out again when anything changed.
  bool FitToScreen();
  // The client area's size in device pixels.
  ViewSize ClientSize() const;
  // Copies the back buffer as it stands to the window.
  void ShowBackBuffer();

  // The front end's part of the viewer (see CStripViewer).
  void InvalidateView() override;
  void InvalidateViewFromAnyThread() override;
  bool SetTimer(int nIDEvent, int nElapseMs) override;
  bool KillTimer(int nIDEvent) override;
  bool RunFolderPicker(std::string& folder) override;
  bool RunGotoDialog(std::int32_t count, std::int32_t current, std::int32_t& index) override;
  void RunAboutBox() override;
  void RunContextMenu(ViewPoint point) override;
  void RunSystemMenu() override;
  std::optional<ViewPoint> PointerPosition() const override;
  void EndViewer(int result) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void PresentBackBuffer() override;
  bool RunEventsUntil(std::chrono::steady_clock::time_point deadline) override;
  void CapturePointer() override;
  void ReleasePointer() override;

  HINSTANCE m_hInstance;
  HWND m_hWnd = nullptr;
  // m_hWnd for the loader's threads, which post their requests for a frame to it; null
  // before the window is made and once it is being destroyed.
  std::atomic<HWND> m_hNoticeWnd{nullptr};
  HICON m_hIcon = nullptr;                     // a shared resource icon: never destroyed
  win::CBackgroundDib m_bmpBkgnd;              // bitmap 132 and its stretch
  win::CFontHandle m_font;                     // the caption font, selected into m_dcBack
  std::unique_ptr<win::CDibFrameDC> m_dcBack;  // the back buffer; goes before m_font
  UINT m_nDpi = 0;                             // the DPI m_font is made for
  int m_nWaitCursor = 0;                       // BeginWaitCursor calls not yet ended
  bool m_bEnded = false;                       // EndViewer was called: the loop ends
  int m_nResult = kCancelResult;
  bool m_bDisplayChangePending = false;  // a posted OnDisplayChange has not run yet
};
