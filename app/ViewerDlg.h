#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QRect>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/BackgroundCache.h"
#include "platform/qt/ImageDC.h"
#include "platform/qt/WindowTimers.h"
#include "viewer/StripViewer.h"

class QKeyEvent;
class QWheelEvent;
class QMouseEvent;
class QPaintEvent;
class QTimerEvent;
class QCloseEvent;
class QScreen;

// The viewer window of the Qt front end: a frameless window over the whole primary
// screen that shows the strip of pictures, composed in a back buffer and shown in one
// draw per frame.
//
// The behaviour is CStripViewer's: Qt's events are turned into its handlers
// (OnLButtonDown, OnTimer, OnCommand, ...), with positions in device pixels of the
// window, the coordinates of the strip and the back buffer; this class gives it the
// window, the timers, the dialogs and the screen, and paints (OnPaint).
class CViewerDlg : public QDialog, public CStripViewer {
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

  // The window's numbered timers (ids 0 and 1); ticks reach OnTimer.
  bool SetTimer(int nIDEvent, int nElapseMs) override;
  bool KillTimer(int nIDEvent) override;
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

  // Makes the back buffer, the caption font and the strip's view match the primary
  // screen (its size in device pixels and its pixel ratio); the strip is laid out
  // again when anything had to change. True when anything changed.
  bool FitToScreen();

  void OnSysCommand(unsigned nID, long lParam);
  void OnRButtonUp(Qt::MouseButtons nFlags, ViewPoint point);
  void OnKeyDown(QKeyEvent* event);
  // The context-menu key (Menu): the context menu, so that its commands (the go-to
  // dialog among them) can be reached without a pointer.
  void OnContextMenuKey();
  QIcon OnQueryDragIcon() const;

  // Enter: does nothing, so the Enter key leaves the viewer open.
  void OnOK();
  // Escape, Alt+F4 and Close end the window with QDialog::Rejected.
  void OnCancel();

  // Shows the window's system menu (Alt+Space) at the window's top-left corner.
  void ShowSystemMenu();

  QIcon m_hIcon;                       // the application icon
  QFont m_font;                        // the caption font, selected into m_dcBack
  CBackgroundCache m_bmpBkgnd;         // the 800 x 600 background and its stretch
  std::unique_ptr<CImageDC> m_dcBack;  // drawing context over m_bmpBack
  QImage m_bmpBack;                    // the back buffer, the primary screen in device pixels
  qreal m_dRatio = 0;                  // the device pixel ratio the caption font is made for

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
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // The front end's part of the viewer (see CStripViewer).
  void InvalidateView() override;
  bool RunFolderPicker(std::string& folder) override;
  bool RunGotoDialog(std::int32_t& index) override;
  void RunAboutBox() override;
  void EndViewer(int result) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void PresentBackBuffer() override;
  bool PauseAfterScan(std::chrono::milliseconds pause) override;

  // Installed on the application during the pause after a scan: lets through the
  // events that end the window and drops all other input (see PauseAfterScan).
  bool eventFilter(QObject* watched, QEvent* event) override;

  // The window's position of a mouse event, in device pixels.
  ViewPoint DevicePoint(const QMouseEvent& event) const;

  // Reports a real press or release of an arrow key to the viewer's key record;
  // auto-repeats and other keys change nothing.
  void RecordKey(const QKeyEvent& event, bool bDown);

  // Covers the primary screen: the geometry first, then the full-screen state (kept
  // off while a dialog holds the window out of it, see ExecModal).
  void CoverPrimaryScreen();
  // Follows the primary screen's signals; called again when another screen becomes
  // the primary one.
  void WatchPrimaryScreen();
  // Runs OnDisplayChange once the current event has been handled; several changes
  // reported together give one run.
  void PostDisplayChange();
  // True when the window system still has the window at another pixel ratio than
  // the primary screen's, which the window covers. Qt's Wayland platform takes a
  // surface's buffer scale from the output when the surface enters it, and keeps it
  // when the output's scale changes later: the compositor then magnifies every frame
  // of the window, however sharp the back buffer.
  bool WindowRatioIsStale() const;
  // The window's geometry as the window system has it. Qt's widget keeps the size
  // it asked for when the window manager answers with the size the window already
  // had (xfwm4 does so when the monitors change while it places a full-screen
  // window): the part of the window beyond the widget's size is then never drawn.
  QRect WindowSystemGeometry() const;
  // True when the widget's size is not the window system's; OnDisplayChange makes
  // it so, once for each such size.
  bool WidgetSizeIsStale() const;
  // Makes the window system's window anew, which takes the screen's present ratio.
  // DoModal's loop, which the hiding ends, goes on (m_bRemapped).
  void RemapWindow();

  // A placement asked of the window system by CoverPrimaryScreen.
  struct Request {
    const QScreen* screen;
    QRect geometry;
    bool bFullScreen;
    bool operator==(const Request&) const = default;
  };

  CWindowTimers m_timers;
  std::optional<Request> m_asked;                      // the last placement asked for
  QRect m_rcAnsweredPlace;                             // a place off the primary screen already answered with a request
  bool m_bSetUp = false;                               // OnInitDialog has run
  bool m_bDisplayChangePending = false;                // a posted OnDisplayChange has not run yet
  bool m_bPresentOnly = false;                         // paints show the back buffer as it is
  bool m_bRemapped = false;                            // RemapWindow hid the window: DoModal runs it on
  QSize m_szFollowed;                                  // the window system's size the widget was last resized to
  qreal m_dRemapRatio = 0;                             // the screen's ratio at the last RemapWindow
  std::vector<QMetaObject::Connection> m_screenWatch;  // to the primary screen's signals
};
