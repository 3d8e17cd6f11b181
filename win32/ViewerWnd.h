#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "viewer/StripViewer.h"
#include "viewer/ViewerHost.h"
#include "win32/BackgroundDib.h"
#include "win32/DibFrameDC.h"
#include "win32/WinHandles.h"

// The viewer window of the Windows front end: a window from dialog template 102,
// without caption or border, over the whole primary monitor, that shows the strip of
// pictures composed in a DIB-section back buffer and copied with one BitBlt.
//
// The behaviour is the viewer's (CStripViewer), which this window owns and hosts:
// the window's messages are translated into its handlers (OnLButtonDown, OnTimer,
// OnCommand, ...), with keys and modifiers in its terms and positions in the client
// area's device pixels, the coordinates of the strip and the back buffer; the window
// gives it the window, the timers (SetTimer ids 0 and 1), the dialogs and the
// screen. The window runs its own message loop in DoModal, the program's only one.
class CViewerWnd final : public IViewerHost {
 public:
  // The strip is made for the primary monitor's size in device pixels and its loader
  // thread starts at once; the window itself is made by DoModal.
  explicit CViewerWnd(HINSTANCE instance);
  // The window is gone by then; the back buffer, font and background go before the
  // strip, whose destruction ends the loader thread before it frees the pictures.
  ~CViewerWnd() override;

  // Creates the window, runs its messages until the viewer ends and destroys it. The
  // result: kCancelResult for Escape, Alt+F4 or Close, kExitResult for the Exit
  // command or a quit message, -1 when the window cannot be made (GetLastError then
  // says why: there is no desktop to make it on).
  int DoModal();

  HWND Window() const { return m_hWnd; }
  CStripViewer& Viewer() { return m_viewer; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // One message of the window; true when it was handled here (the dialog manager's
  // default processing then does nothing more).
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void OnInitDialog();
  void OnPaint();
  // A key message: the key's press or release in the viewer's terms.
  bool OnKeyMessage(UINT message, WPARAM key, LPARAM flags);
  // The screen may have changed (WM_DISPLAYCHANGE, WM_DPICHANGED) or the window was
  // moved or resized (WM_WINDOWPOSCHANGED): one OnDisplayChange runs once the messages
  // queued with it have been handled.
  void PostDisplayChange();
  // Reads the primary monitor's rectangle and DPI again: the window covers the
  // monitor again where either moved, and the viewer follows (the back buffer, the
  // display profile).
  void OnDisplayChange();
  // The client area has a new size, whatever brought it: the frame follows.
  void OnSize();

  // Covers the primary monitor's rectangle, recording it and the window's rectangle
  // that came of it.
  void CoverPrimaryScreen();
  // Copies the back buffer as it stands to the window.
  void ShowBackBuffer();

  // The viewer's host (see IViewerHost).
  void InvalidateView() override;
  void InvalidateViewFromAnyThread() override;
  ViewSize WindowSize() const override;
  double WindowScale() const override;
  bool MakeBackBuffer(ViewSize size, double scale) override;
  std::vector<std::uint8_t> ReadDisplayProfile() override;
  std::string LoadResourceString(unsigned nID) const override;
  void AppendSystemMenu(unsigned nID, const std::string& text) override;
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
  int m_nWaitCursor = 0;                       // BeginWaitCursor calls not yet ended
  bool m_bEnded = false;                       // EndViewer was called: the loop ends
  int m_nResult = CStripViewer::kCancelResult;
  bool m_bDisplayChangePending = false;  // a posted OnDisplayChange has not run yet
  RECT m_rcMonitor{};                    // the primary monitor's rectangle at the last placement
  RECT m_rcPlaced{};                     // the window's rectangle the last placement gave
  // Made last and destroyed first of the members, after the destructor has released
  // the back buffer and the font; it calls this host only from the window's messages.
  CStripViewer m_viewer;
};
