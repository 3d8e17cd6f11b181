#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "strip/ImageStrip.h"
#include "viewer/ViewerKey.h"

// The viewer's behaviour, written once for every front end: dragging, the arrow keys
// and the two timers, the commands of the context menu, the Open sequence with its
// scan and pause, the go-to number, the folder or picture to open at start, and the
// strip's response to a change of the view's size.
//
// A front end derives from this class, turns its window system's events into the
// handlers below (positions in device pixels of the window, the strip's coordinates)
// and gives what only it has through the pure virtual functions: invalidation, the
// numbered timers, the modal dialogs, the wait cursor and the end of the window.
// Every handler runs on the window thread.
class CStripViewer {
 public:
  // The arrow-key timer, which runs only while an arrow key is held, and the
  // start-up timer, which runs the first Open command once.
  static constexpr int kArrowTimer = 0;
  static constexpr int kArrowTimerMs = 100;
  static constexpr int kStartupTimer = 1;
  static constexpr int kStartupTimerMs = 100;
  // Runs while the loader decodes the kept pictures again after a change of the fit
  // (ToggleFit, or a new view size in fit mode): each tick redraws, and places the
  // current picture once it has its new size.
  static constexpr int kRefitTimer = 2;
  static constexpr int kRefitTimerMs = 50;

  // The arrow keys in the order a tick of the arrow-key timer pans by them.
  enum class ArrowKey : int { kLeft, kRight, kUp, kDown };
  static constexpr int kArrowKeyCount = 4;

  // The result the window ends with on the Exit command.
  static constexpr int kExitResult = -1;

  // A strip for a view of `view` device pixels; its loader thread starts at once and
  // idles until a folder is opened.
  explicit CStripViewer(ViewSize view);
  // The strip goes last: its destruction ends the loader thread before any picture
  // is freed.
  virtual ~CStripViewer();
  CStripViewer(const CStripViewer&) = delete;
  CStripViewer& operator=(const CStripViewer&) = delete;

  // Run by the front end's window set-up: the picker will open at `currentFolder`,
  // and the start-up timer is started.
  void StartViewer(std::string currentFolder);

  // Runs the handler of a command number of the context menu; false for a number
  // the viewer has no handler for.
  bool OnCommand(int nID);

  // Commands.
  void OnOpenFolder();
  void OnExit();
  void OnAbout();
  void OnGoTo();

  // Navigation input: dragging with the left button, and the timers' ticks.
  void OnLButtonDown(ViewPoint point);
  void OnMouseMove(ViewPoint point);
  void OnLButtonUp(ViewPoint point);
  void OnTimer(int nIDEvent);

  // The arrow keys. A press pans at once by the key's step, as a tick does, and the
  // first key held starts the arrow-key timer, whose ticks pan by every key held;
  // once no arrow key is held the timer stops. So a tap moves the strip one step, and
  // a key held for a second about ten. The front end reports real presses and
  // releases only (no auto-repeats), and releases every key when its window loses the
  // keyboard, since the real release may then go elsewhere.
  void OnArrowKey(ArrowKey key, bool bDown);
  void ReleaseArrowKeys();
  bool IsArrowKeyDown(ArrowKey key) const;

  // Browsing. Each of these does nothing during the pause after a scan, while a
  // dialog of the viewer's commands is up, or on an empty strip. A jump makes its
  // picture current as go-to does (GoToIndex) and places it as the first picture is
  // placed after a scan (then a pan without movement, within the limits).
  //
  // The next picture (one place to the left) and the previous one; nothing at the end
  // of the strip that has none.
  void ShowNextPicture();
  void ShowPreviousPicture();
  // The first and the last picture.
  void ShowFirstPicture();
  void ShowLastPicture();
  // The wheel: (dx, dy) in the window systems' units, 120 to a notch, positive for a
  // turn away from the user and for a tilt to the left. A notch pans the strip 100
  // pixels within the limits, as a tapped arrow key (away from the user: the picture
  // moves down; a tilt to the left: it moves right, bringing the next picture in);
  // smaller amounts of high-resolution wheels and touchpads pan in proportion, the
  // rest carried over to the next event. With `bShift` the vertical wheel pans
  // horizontally.
  void OnWheel(std::int32_t dx, std::int32_t dy, bool bShift);
  // Fit mode on or off (CImageStrip::SetFit): the kept pictures are decoded again by
  // the loader, and the current picture stays current and is placed anew, centred,
  // once it has its new size.
  void ToggleFit();
  // Fit mode at start, before any folder is opened (the command line's --fit).
  void SetFitMode(bool bFit);
  bool IsFitMode() const { return m_strip.m_bFit; }
  // The keys above: Page Down and Space the next picture, Page Up and Backspace the
  // previous one, Home the first, End the last, F fit mode. True when `key` is one of
  // them (whether or not it could act now). `bRepeat` is true for an auto-repeat of a
  // held key: it moves on to the next or previous picture again, and F ignores it.
  bool HandleBrowsingKey(ViewerKey key, bool bRepeat = false);

  // Refills the strip from the folder `path`, gives the loader its pause, and lays
  // the strip out around its first picture. False when the window is ending: it was
  // closed during the pause, and the Open sequence stops there.
  bool ScanFolder(std::string path);

  // The folder to open at start in place of the picker (absolute, as the scan builds
  // entry paths from it), and the name of the picture in it to make current (empty:
  // the first). An empty folder keeps the picker. Set before the start-up timer runs.
  void SetStartFolder(std::string folder, std::string picture);
  // Run by the start-up timer when a start folder is set: the folder is opened as if
  // confirmed in the picker, and the named picture, if the folder holds it, is made
  // current as the go-to command does.
  void OpenStartFolder();

  // The view now has `size` device pixels (the screen changed): the strip takes the
  // new size and is laid out again around the current picture, which stays current.
  void ResizeView(ViewSize size);

  // Colour management on (the start) or off (--no-colour-management: pictures keep the
  // values their files store). Set before the first picture is decoded.
  void SetColourManagement(bool bOn);

  // The display's ICC profile as the window system gives it, read by the front end at
  // start and on every screen change; empty when it gives none (then, as for a profile
  // that cannot serve, the display is taken for sRGB). When it changes what pictures are
  // converted into, the loader decodes the kept pictures again.
  void SetDisplayProfile(std::vector<std::uint8_t> profile);

  CImageStrip m_strip;  // the pictures
  bool m_bDragging = false;
  ViewPoint m_ptLast;             // last drag position, device pixels
  std::string m_szFolder;         // the folder the picker opens at: the current directory at start
  std::string m_strStartFolder;   // opened at start in place of the picker, if not empty
  std::string m_strStartPicture;  // made current in m_strStartFolder at start, if not empty

  // The front end's part.

  // The whole view is to be drawn again (without erasing) once events are handled.
  virtual void InvalidateView() = 0;
  // The window's numbered timers (ids 0 and 1): setting an id that runs restarts it.
  // Ticks reach OnTimer.
  virtual bool SetTimer(int nIDEvent, int nElapseMs) = 0;
  virtual bool KillTimer(int nIDEvent) = 0;
  // The folder picker, modal, opened at `folder`; on confirmation `folder` becomes
  // the chosen folder and the result is true.
  virtual bool RunFolderPicker(std::string& folder) = 0;
  // The go-to dialog, modal, over the strip's numbers; on OK `index` is the index
  // chosen and the result is true.
  virtual bool RunGotoDialog(std::int32_t& index) = 0;
  virtual void RunAboutBox() = 0;
  // Ends the window's modal loop with `result`.
  virtual void EndViewer(int result) = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  // Shows the back buffer as it stands, now, composing nothing: the frame shown
  // before a dialog, so that nothing of the dialog stays on the window during a pause.
  virtual void PresentBackBuffer() = 0;
  // The pause after a scan, which gives the loader the first pictures before the
  // folder is first drawn. Waits for `pause` while the window keeps handling the
  // events that end it (Escape, Alt+F4, the window's close) and drops every other
  // input; a release of an arrow key still reaches OnArrowKey, so that no key stays
  // recorded as held. Nothing new is drawn before the pause ends: a paint the window
  // needs meanwhile shows the back buffer as it stands. Returns false when the window
  // is ending (EndViewer has run or the window was closed), and then the Open sequence
  // stops at once; true when the pause ran its course.
  virtual bool PauseAfterScan(std::chrono::milliseconds pause) = 0;

  // How long the window thread waits after setting the loader going.
  static constexpr std::chrono::milliseconds kScanPause{1000};

 private:
  bool m_bColourManagement = true;
  std::vector<std::uint8_t> m_displayProfile;

  // Pans once by every arrow key held, in the order Left, Right, Up, Down; false
  // when none is held.
  bool PanByHeldKeys();
  bool AnyArrowKeyDown() const;
  // Run at the end of an Open: a key still held (its release not seen) pans on.
  void ResumeArrowTimer();
  // False during the pause after a scan, while a dialog is up, and on an empty strip.
  bool CanBrowse() const;
  // Makes the slot at `index` current as go-to does and places it as after a scan.
  void PlaceAt(std::int32_t index);
  void JumpTo(std::int32_t index);
  // Starts the refit ticks for the current picture, and one tick of them.
  void StartRefit();
  void OnRefitTick();
  void StopRefit();
  // Runs a dialog with the browsing input blocked.
  template <typename Dialog>
  auto RunModal(Dialog dialog);

  std::array<bool, kArrowKeyCount> m_arrowDown{};  // indexed by ArrowKey
  bool m_bPausing = false;                         // in the pause after a scan
  int m_nModal = 0;                                // dialogs of the viewer's commands up
  std::int32_t m_nWheelX = 0;                      // wheel movement not yet panned, in 1/120 of 100 pixels
  std::int32_t m_nWheelY = 0;
  std::int32_t m_nRefitSlot = -1;  // the picture to place once refitted; -1: none
};
