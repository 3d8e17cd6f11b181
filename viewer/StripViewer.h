#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "strip/ImageStrip.h"
#include "viewer/KeyBindings.h"
#include "viewer/ViewerHost.h"
#include "viewer/ViewerKey.h"

namespace gdi {
class CFrameDC;
class CFrameBackground;
}  // namespace gdi

struct CCommandLine;

// The viewer's behaviour, written once for every front end: keys, dragging and the
// two timers, the menus and their commands, the Open sequence with its scan and
// pause, the go-to number, the folder or picture to open at start, and the strip's
// response to a change of the view's size.
//
// A front end owns one and implements its host (IViewerHost), which gives what only
// the window system has: invalidation, the numbered timers, the modal dialogs and
// menus, the wait cursor, the pointer, the event loop during the pause and the end
// of the window. The front end keeps only a translation of its window system's
// events into the input handlers below (keys and modifiers in the viewer's terms,
// positions in device pixels of the window, the strip's coordinates); the viewer
// decides what each does, also during the pause after a scan and after the window
// lost the keyboard or the pointer. Every handler runs on the window thread.
class CStripViewer final {
 public:
  // The arrow-key timer, which runs only while an arrow key is held, and the
  // start-up timer, which runs the first Open command once.
  static constexpr int kArrowTimer = 0;
  static constexpr int kArrowTimerMs = 100;
  static constexpr int kStartupTimer = 1;
  static constexpr int kStartupTimerMs = 100;
  // The same timer's time when a folder or picture was named at start (SetStartFolder).
  static constexpr int kStartFolderTimerMs = 1;
  // Runs while the loader decodes the kept pictures again after a change of the fit
  // (ToggleFit, or a new view size in fit mode): each tick redraws, and places the
  // current picture once it has its new size.
  static constexpr int kRefitTimer = 2;
  static constexpr int kRefitTimerMs = 50;

  // A press of an arrow key less than this long after its release, by the times of
  // the window system's events, is the key's auto-repeat: a window system that did
  // not see an auto-repeat's release and press together (a busy X client) reports
  // them as a real release and press.
  static constexpr std::uint32_t kKeyRepeatIntervalMs = 40;

  // The results the window ends with: the Exit command, and Escape, Alt+F4 or the
  // window's close.
  static constexpr int kExitResult = -1;
  static constexpr int kCancelResult = 0;

  // How long the window thread waits after setting the loader going.
  static constexpr std::chrono::milliseconds kScanPause{1000};

  // How long a program ending waits for the loader's threads (CImageStrip::StopWithin)
  // before it ends its process without them.
  static constexpr std::chrono::milliseconds kLoaderEndWait{100};

  // A strip for a view of `view` device pixels; its loader threads start at once and
  // idle until a folder is opened. Each size or picture they deliver asks the host for a
  // new frame (IViewerHost::InvalidateViewFromAnyThread). `host` outlives the viewer; the
  // constructor does not call it.
  CStripViewer(IViewerHost& host, ViewSize view);
  // Its destruction ends the loader's requests for frames and the loader threads before
  // any picture is freed. The host is not called.
  ~CStripViewer();

  // Ends the loader's requests for frames: once this returns, none is running or comes.
  // A host runs it first thing in its destructor, before anything the request reaches
  // goes.
  void StopDeliveryNotices();
  CStripViewer(const CStripViewer&) = delete;
  CStripViewer& operator=(const CStripViewer&) = delete;

  // What the command line asks at start: the folder or picture to open in place of
  // the picker, colour management, fit mode. Before StartViewer.
  void ApplyCommandLine(const CCommandLine& command);

  // Run by the front end's window set-up once the window covers its screen: the
  // system menu gets its About entry (string IDS_ABOUTBOX, command IDM_ABOUTBOX;
  // neither without the string), the back buffer is made for the window, the
  // display's profile is read, the picker will open at the current directory, and
  // the start-up timer is started.
  void StartViewer();

  // A command of the window's system menu; false for one the window system carries
  // out itself.
  bool OnSysCommand(unsigned nID);

  // The screens changed: the display's profile is read again, and the back buffer
  // follows the window (MatchBackBuffer).
  void OnDisplayChange();

  // Makes the back buffer, its caption font and the strip's view match the window
  // (its size in device pixels and its scale); the strip is laid out again when
  // anything had to change. True when anything changed.
  bool MatchBackBuffer();

  // Runs the handler of a command number of the context menu; false for a number
  // the viewer has no handler for.
  bool OnCommand(int nID);

  // Commands.
  void OnOpenFolder();
  void OnExit();
  void OnAbout();
  void OnGoTo();

  // ---- Input, as the front end translates it ----

  // A press or release of `key` with `modifiers` held; `bRepeat` is the window
  // system's auto-repeat flag, `timeMs` the event's time on the window system's
  // millisecond clock (it may wrap). True when the viewer took the key; false leaves
  // it to the window system's own handling (a key, or a combination, the viewer has
  // no use for). What a press does is the binding table's (BoundAction); a release
  // belongs to whoever took its press.
  //
  // An arrow key's press pans at once by the key's step, as a tick does, and the
  // first key held starts the arrow-key timer, whose ticks pan by every key held;
  // once no arrow key is held the timer stops. So a tap moves the strip one step,
  // and a key held for a second about ten. An auto-repeat never pans: a press marked
  // so, a press of a key already held, and a press less than kKeyRepeatIntervalMs
  // after the key's release. What ends the viewer (Escape, Alt+F4) ends it also
  // during the pause; during the pause every other key is taken and dropped. The
  // context menu opens at the pointer when it is over the window, else at the view's
  // centre. A held key that moves from picture to picture moves on with its
  // auto-repeats; other keys act once a press.
  bool OnKey(ViewerKey key, ViewerModifiers modifiers, bool bDown, bool bRepeat, std::uint32_t timeMs);

  // A character the window system made of the last key press, for its own use (a
  // menu's access key, Alt+Space's system menu): true when the viewer drops it (it
  // took that press, or the pause runs), false to leave it to the window system.
  bool OnCharacter() const { return m_bPaused || m_bLastPressTaken; }

  // The left button: a press starts a drag (the pointer is captured), moves while it
  // is held pan threefold, freely, and the release pans by its last movement within
  // the limits. A move reported without the button held ends the drag instead: its
  // release went elsewhere. The pointer's events come with the modifiers held; none
  // of them changes what the buttons do.
  void OnLButtonDown(ViewPoint point, ViewerModifiers modifiers);
  void OnMouseMove(ViewPoint point, bool bLeftHeld, ViewerModifiers modifiers);
  void OnLButtonUp(ViewPoint point, ViewerModifiers modifiers);
  // The right button's release: the context menu there.
  void OnRButtonUp(ViewPoint point, ViewerModifiers modifiers);
  void OnTimer(int nIDEvent);

  // The window lost the keyboard, the pointer capture, or a menu took the input:
  // the releases of what is held now go elsewhere, so every key held is released and
  // a drag ends.
  void OnFocusLost();
  void OnCaptureLost();
  void OnMenuOpened();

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
  // rest carried over to the next event. The binding table's kWheel entries decide
  // what the modifiers held do: with Shift the vertical wheel pans horizontally.
  void OnWheel(std::int32_t dx, std::int32_t dy, ViewerModifiers modifiers);
  // Fit mode on or off (CImageStrip::SetFit): the kept pictures are decoded again by
  // the loader, and the current picture stays current and is placed anew, centred,
  // once it has its new size.
  void ToggleFit();
  // Fit mode at start, before any folder is opened (the command line's --fit).
  void SetFitMode(bool bFit);
  bool IsFitMode() const { return m_strip.m_bFit; }
  // The browsing actions, which OnKey hands here: the next, previous, first or last
  // picture, and fit mode. True when `action` is one of them (whether or not it
  // could act now). `bRepeat` is true for an auto-repeat of a held key: it moves on
  // to another picture again, and the fit mode's toggle ignores it.
  bool Browse(ViewerAction action, bool bRepeat = false);

  // The window is asked to close (the window manager, the system menu's Close).
  void OnClose();

  // Composes a frame of the strip into the back buffer, unless the pause after a
  // scan is running (the back buffer is then shown as it stands). Draws what the
  // loader has delivered and decodes nothing. A current slot whose size became known
  // since the strip was laid out (the loader read its header or delivered its picture
  // meanwhile) lays the strip out again around it first.
  void ComposeView(gdi::CFrameDC& dcBack, gdi::CFrameBackground& background);

  // ---- The Open sequence ----

  // Refills the strip from the folder `path`, makes the picture named `picture`
  // current (none, or a name the folder does not hold: the first) before the loader
  // starts, so that it decodes around it during the pause, gives the loader its pause,
  // and lays the strip out around the current picture. The pause lasts kScanPause;
  // with `bShortPause` it ends as soon as the current picture and its two neighbours
  // are decoded or have failed. False when the window is ending: it was ended or closed
  // during the pause, and the Open sequence stops there.
  bool ScanFolder(std::string path, const std::string& picture = {}, bool bShortPause = false);

  // The folder to open at start in place of the picker (absolute, as the scan builds
  // entry paths from it), and the name of the picture in it to make current (empty:
  // the first). An empty folder keeps the picker. Set before the start-up timer runs.
  void SetStartFolder(std::string folder, std::string picture);
  // Run by the start-up timer when a start folder is set: the folder is opened as if
  // confirmed in the picker, with the named picture current; the pause after the scan
  // ends once the first pictures are there.
  void OpenStartFolder();

  // The view now has `size` device pixels (the screen changed): the strip takes the
  // new size and is laid out again around the current picture, which stays current.
  void ResizeView(ViewSize size);

  // Colour management on (the start) or off (--no-colour-management: pictures keep the
  // values their files store). Set before the first picture is decoded.
  void SetColourManagement(bool bOn);

  // The display's ICC profile as the window system gives it, read from the host at
  // start and on every screen change; empty when it gives none (then, as for a profile
  // that cannot serve, the display is taken for sRGB). When it changes what pictures are
  // converted into, the loader decodes the kept pictures again.
  void SetDisplayProfile(std::vector<std::uint8_t> profile);

  // ---- What the front ends and tests read ----

  CImageStrip& Strip() { return m_strip; }
  const CImageStrip& Strip() const { return m_strip; }
  // The folder the picker opens at: the current directory at start, then the folder
  // last opened.
  const std::string& PickerFolder() const { return m_strPickerFolder; }
  bool IsDragging() const { return m_bDragging; }
  ViewPoint LastDragPoint() const { return m_ptLast; }
  bool IsArrowKeyDown(ViewerKey key) const;
  // The pause after a scan is running.
  bool IsPaused() const { return m_bPaused; }

 private:
  // Pans once by every arrow key held, in the order Left, Right, Up, Down; false
  // when none is held.
  bool PanByHeldKeys();
  bool AnyArrowKeyDown() const;
  // The key record's part of OnKey for the arrow keys.
  void OnArrowKey(ViewerKey key, bool bDown, bool bRepeat, std::uint32_t timeMs);
  // OnKey's part for a press of a key bound to `action`.
  bool OnKeyPress(ViewerKey key, ViewerAction action, bool bRepeat, std::uint32_t timeMs);
  // Every key held is released and a drag ends.
  void ForgetHeldInput();
  void EndDrag();
  // Ends a drag in progress and releases the pointer's capture.
  void CancelDrag();
  // The Menu key's menu: at the pointer when it is over the view, else at its centre.
  void OnContextMenuKey();
  void End(int result);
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
  // Every movement of the strip the viewer makes: Pan, after following a size that
  // became known, noting the current slot's size it used.
  void PanStrip(std::int32_t dx, std::int32_t dy, std::int32_t mode);
  // Pans by (0, 0) within the limits.
  void LayOut();
  // Notes the current slot and its size after the strip moved.
  void NoteLayout();
  // The current slot and its size as the strip was last laid out for.
  struct Layout {
    const CImageSlot* slot = nullptr;
    ViewSize size;
  };
  Layout CurrentLayout() const;
  // Lays the strip out again when the current slot's size differs from the one it
  // was laid out for; true when it did.
  bool FollowCurrentSize();
  // True when the current slot and its two neighbours each hold a picture or failed.
  bool FirstPicturesShown() const;

  IViewerHost& m_host;
  CImageStrip m_strip;  // the pictures
  bool m_bDragging = false;
  ViewPoint m_ptLast;                 // last drag position, device pixels
  std::string m_strPickerFolder;      // the folder the picker opens at
  std::string m_strStartFolder;       // opened at start in place of the picker, if not empty
  std::string m_strStartPicture;      // made current in m_strStartFolder at start, if not empty
  bool m_bPaused = false;             // the pause after a scan is running
  bool m_bEnding = false;             // End has run: the window's loop is ending
  Layout m_layout;                    // what the strip was last laid out for
  std::array<bool, 4> m_arrowDown{};  // indexed by ViewerKey's arrow keys
  std::array<std::optional<std::uint32_t>, 4> m_arrowReleasedAt{};  // the last real release's time
  // The keys whose press the viewer took and whose release it has not seen, indexed
  // by ViewerKey: their releases are the viewer's too.
  std::array<bool, static_cast<std::size_t>(ViewerKey::kOther) + 1> m_keyTaken{};
  bool m_bLastPressTaken = false;  // the viewer took the last key press
  int m_nModal = 0;                // dialogs of the viewer's commands up
  std::int32_t m_nWheelX = 0;      // wheel movement not yet panned, in 1/120 of 100 pixels
  std::int32_t m_nWheelY = 0;
  std::int32_t m_nRefitSlot = -1;  // the picture to place once refitted; -1: none
  bool m_bColourManagement = true;
  std::vector<std::uint8_t> m_displayProfile;
  // What the back buffer was last made for, and whether that worked.
  ViewSize m_backSize;
  double m_dBackScale = 0;
  bool m_bBackBuffer = false;
};
