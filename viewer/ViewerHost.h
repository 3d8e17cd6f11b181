#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "strip/ImageStrip.h"

// What a front end gives the viewer (CStripViewer): the window and what only its
// window system has. The front end owns the viewer and implements this; the viewer
// holds a reference to it for its whole life and calls it on the window thread only.
// No function here decides anything of the viewer's behaviour: each does what it
// says on its system.
class IViewerHost {
 public:
  virtual ~IViewerHost() = default;

  // ---- Drawing ----

  // The whole view is to be drawn again (without erasing) once events are handled.
  virtual void InvalidateView() = 0;
  // InvalidateView asked from any thread (the loader's, when it delivers a size or a
  // picture): it only posts the request to the window thread's events, and never waits.
  virtual void InvalidateViewFromAnyThread() = 0;
  // Shows the back buffer as it stands, now, composing nothing: the frame shown
  // before a dialog, so that nothing of the dialog stays on the window during a pause.
  virtual void PresentBackBuffer() = 0;
  // The window's client area in device pixels, and its device pixels per logical
  // pixel (the screen's scale: 1 at 96 DPI).
  virtual ViewSize WindowSize() const = 0;
  virtual double WindowScale() const = 0;
  // Makes the back buffer anew for `size` device pixels, with the caption font for
  // `scale`; the old one goes first. False when it could not be made (drawing then
  // waits for the next match).
  virtual bool MakeBackBuffer(ViewSize size, double scale) = 0;
  // The display's ICC profile as the window system gives it; empty when it gives none.
  virtual std::vector<std::uint8_t> ReadDisplayProfile() = 0;

  // ---- Timers ----

  // The window's numbered timers: setting an id that runs restarts it. Ticks reach
  // CStripViewer::OnTimer.
  virtual bool SetTimer(int nIDEvent, int nElapseMs) = 0;
  virtual bool KillTimer(int nIDEvent) = 0;

  // ---- Dialogs and menus ----

  // The folder picker, modal, opened at `folder`; on confirmation `folder` becomes
  // the chosen folder and the result is true.
  virtual bool RunFolderPicker(std::string& folder) = 0;
  // The go-to dialog, modal, listing the numbers 1 to `count` with the entry of index
  // `current` selected (-1: none); on OK `index` is the index chosen (-1: none) and
  // the result is true.
  virtual bool RunGotoDialog(std::int32_t count, std::int32_t current, std::int32_t& index) = 0;
  virtual void RunAboutBox() = 0;
  // The context menu, its top-left corner at `point`, and the window's system menu;
  // a command chosen reaches CStripViewer::OnCommand (the system menu's,
  // CStripViewer::OnSysCommand) once the menu has gone.
  virtual void RunContextMenu(ViewPoint point) = 0;
  virtual void RunSystemMenu() = 0;
  // The text of string resource `nID`; empty when there is none.
  virtual std::string LoadResourceString(unsigned nID) const = 0;
  // Appends an entry with command `nID` and `text` to the window's system menu, or a
  // separator for an empty `text`.
  virtual void AppendSystemMenu(unsigned nID, const std::string& text) = 0;

  // ---- Input and the pointer ----

  // The pointer's position in the window, device pixels, where it can be known.
  virtual std::optional<ViewPoint> PointerPosition() const = 0;
  // The pointer's capture while the left button is held, where the window system
  // does not grab the pointer for a held button by itself (then these do nothing).
  virtual void CapturePointer() = 0;
  virtual void ReleasePointer() = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  // ---- The window's loop ----

  // Runs the window's events until `deadline` or until the window ends, whichever
  // comes first, input already queued included: the events reach the viewer's
  // handlers, which decide what counts during the pause. False when the window is
  // ending (EndViewer has run or the window was closed).
  virtual bool RunEventsUntil(std::chrono::steady_clock::time_point deadline) = 0;
  // Ends the window's modal loop with `result`.
  virtual void EndViewer(int result) = 0;
};
