#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/BackgroundCache.h"
#include "platform/qt/ImageDC.h"
#include "platform/qt/KeyState.h"
#include "platform/qt/WindowTimers.h"
#include "strip/ImageStrip.h"

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QTimerEvent;
class QCloseEvent;

// The viewer window: a frameless window over the whole primary screen that shows
// the strip of pictures, composed in a back buffer and shown in one draw per frame.
//
// Qt's events reach the handlers below (OnPaint, OnLButtonDown, OnTimer, ...); the
// commands of the context menu reach their handlers through one table of command
// numbers (OnCommand). Positions given to handlers are in device pixels of the
// window, the coordinates of the strip and the back buffer.
class CViewerDlg : public QDialog {
  Q_OBJECT

 public:
  // The strip is made for the primary screen's size in device pixels and its
  // loader thread starts at once; the window itself is set up by DoModal.
  explicit CViewerDlg(QWidget* pParent = nullptr);
  // Releases the back buffer, the background and the font, then the strip, whose
  // destruction ends the loader thread before it frees the pictures.
  ~CViewerDlg() override;

  // Sets the window up (OnInitDialog) and runs it until it ends: the result of the
  // command that ended it (-1 for Exit, QDialog::Rejected for Cancel).
  int DoModal();

  // Runs the handler of a command number of the context menu; false for a number
  // the window has no handler for.
  bool OnCommand(int nID);

  // The window's numbered timers (ids 0 and 1); ticks reach OnTimer.
  bool SetTimer(int nIDEvent, int nElapseMs);
  bool KillTimer(int nIDEvent);
  bool IsTimerActive(int nIDEvent) const;

  // Window set-up, run once by DoModal before the window is shown.
  bool OnInitDialog();

  // Composes the frame in the back buffer and draws it on the window.
  void OnPaint();

  // A change of the screens: the primary screen's geometry or pixel ratio changed,
  // another screen became the primary one, or the window was moved to another
  // screen. The window covers the primary screen again and FitToScreen adapts the
  // frame; the strip is laid out again around the current picture, which stays
  // current. Reached through the screen signals (coalesced, after the event that
  // reported the change) and by calling it.
  void OnDisplayChange();

  // Makes the back buffer, the caption font and the strip's view size match the
  // primary screen (its size in device pixels and its pixel ratio). True when
  // anything had to change; the strip's layout is then the caller's to redo.
  bool FitToScreen();

  void OnSysCommand(unsigned nID, long lParam);
  void OnRButtonUp(Qt::MouseButtons nFlags, ViewPoint point);
  void OnKeyDown(QKeyEvent* event);
  // The context-menu key (Menu): the context menu, so that its commands (the go-to
  // dialog among them) can be reached without a pointer.
  void OnContextMenuKey();
  QIcon OnQueryDragIcon() const;

  // The arrow-key timer, started by the Open command, and the start-up timer.
  static constexpr int kArrowTimer = 0;
  static constexpr int kArrowTimerMs = 100;
  static constexpr int kStartupTimer = 1;

  // Commands.
  void OnOpenFolder();
  void OnExit();
  void OnAbout();
  void OnGoTo();

  // Refills the strip from the folder `path` and lays it out around its first picture.
  void ScanFolder(std::string path);

  // The folder to open at start in place of the picker (absolute, as the scan builds
  // entry paths from it), and the name of the picture in it to make current (empty:
  // the first). An empty folder keeps the picker. Set before DoModal.
  void SetStartFolder(std::string folder, std::string picture);
  // Run by the start-up timer when a start folder is set: the folder is opened as if
  // confirmed in the picker, and the named picture, if the folder holds it, is made
  // current as the go-to command does.
  void OpenStartFolder();

  // Navigation input: dragging with the left button and the timers.
  void OnLButtonDown(Qt::MouseButtons nFlags, ViewPoint point);
  void OnMouseMove(Qt::MouseButtons nFlags, ViewPoint point);
  void OnLButtonUp(Qt::MouseButtons nFlags, ViewPoint point);
  void OnTimer(int nIDEvent);

  // Enter: does nothing, so the Enter key leaves the viewer open.
  void OnOK();
  // Escape, Alt+F4 and Close end the window with QDialog::Rejected.
  void OnCancel();

  // Shows the window's system menu (Alt+Space) at the window's top-left corner.
  void ShowSystemMenu();

  QIcon m_hIcon;        // the application icon
  CImageStrip m_strip;  // the pictures; destroyed last, after the buffers
  bool m_bDragging = false;
  ViewPoint m_ptLast;                  // last drag position, device pixels
  QFont m_font;                        // the caption font, selected into m_dcBack
  std::string m_szFolder;              // the folder the picker opens at: the current directory at start
  CBackgroundCache m_bmpBkgnd;         // the 800 x 600 background and its stretch
  std::unique_ptr<CImageDC> m_dcBack;  // drawing context over m_bmpBack
  QImage m_bmpBack;                    // the back buffer, the primary screen in device pixels
  qreal m_dRatio = 0;                  // the device pixel ratio the caption font is made for
  CKeyState m_keys;                    // the keys held down, polled by the arrow-key timer
  std::string m_strStartFolder;        // opened at start in place of the picker, if not empty
  std::string m_strStartPicture;       // made current in m_strStartFolder at start, if not empty

 protected:
  void accept() override;
  void reject() override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // Runs the About box, modal over the viewer.
  void RunAboutBox();
  // The window's position of a mouse event, in device pixels.
  ViewPoint DevicePoint(const QMouseEvent& event) const;

  // Keeps the record of the keys held down that the arrow-key timer polls: a press
  // or release of `event`'s key, and the loss of the focus, which releases them all.
  void RecordKey(const QKeyEvent& event, bool bDown);
  void ReleaseKeys();

  // Covers the primary screen: the geometry first, then the full-screen state (kept
  // off while a dialog holds the window out of it, see ExecModal).
  void CoverPrimaryScreen();
  // Follows the primary screen's signals; called again when another screen becomes
  // the primary one.
  void WatchPrimaryScreen();
  // Runs OnDisplayChange once the current event has been handled; several changes
  // reported together give one run.
  void PostDisplayChange();
  // Paints the window once, now, from the back buffer as it is, composing nothing.
  void PresentBackBuffer();

  CWindowTimers m_timers;
  bool m_bSetUp = false;                               // OnInitDialog has run
  bool m_bDisplayChangePending = false;                // a posted OnDisplayChange has not run yet
  bool m_bPresentOnly = false;                         // the next paint shows the back buffer as it is
  std::vector<QMetaObject::Connection> m_screenWatch;  // to the primary screen's signals
};
