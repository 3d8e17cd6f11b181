#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <memory>
#include <string>

#include "platform/qt/BackgroundCache.h"
#include "platform/qt/ImageDC.h"
#include "platform/qt/ScreenFollower.h"
#include "platform/qt/WindowTimers.h"
#include "viewer/StripViewer.h"

class QKeyEvent;
class QWheelEvent;
class QMouseEvent;
class QPaintEvent;
class QTimerEvent;

// The viewer window of the Qt front end: a frameless window over the whole primary
// screen that shows the strip of pictures, composed in a back buffer and shown in one
// draw per frame.
//
// The behaviour is CStripViewer's: Qt's events go through one table each (keys,
// buttons) into its handlers, with positions in device pixels of the window, the
// coordinates of the strip and the back buffer; this class gives it the window, the
// timers, the dialogs and menus, and paints (OnPaint). CScreenFollower keeps the
// window over the primary screen.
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
  // command that ended it (kExitResult for Exit, kCancelResult, which is
  // QDialog::Rejected, for Escape, Alt+F4 and the close).
  int DoModal();

  // The window's numbered timers (ids 0 and 1); ticks reach OnTimer.
  bool SetTimer(int nIDEvent, int nElapseMs) override;
  bool KillTimer(int nIDEvent) override;
  bool IsTimerActive(int nIDEvent) const;

  // Window set-up, run once by DoModal before the window is shown.
  bool OnInitDialog();

  // Composes the frame in the back buffer and draws it on the window.
  void OnPaint();

  // A change of the screens (see CScreenFollower::Follow); the strip is laid out
  // again around the current picture, which stays current.
  void OnDisplayChange();

  // Makes the back buffer, the caption font and the strip's view match the window
  // (its size in device pixels and the primary screen's pixel ratio); the strip is
  // laid out again when anything had to change. True when anything changed.
  bool FitToScreen();

  void OnSysCommand(unsigned nID);
  QIcon OnQueryDragIcon() const;

  QIcon m_icon;                        // the application icon
  QFont m_font;                        // the caption font, selected into m_dcBack
  CBackgroundCache m_bmpBkgnd;         // the 800 x 600 background and its stretch
  std::unique_ptr<CImageDC> m_dcBack;  // drawing context over m_bmpBack
  QImage m_bmpBack;                    // the back buffer, the window in device pixels
  qreal m_dRatio = 0;                  // the device pixel ratio the caption font is made for

 protected:
  void accept() override;
  void reject() override;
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
  void InvalidateViewFromAnyThread() override;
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

  // The window's position of a mouse event, in device pixels.
  ViewPoint DevicePoint(const QMouseEvent& event) const;
  // The logical position of a point of the view, for a menu's corner.
  QPoint LogicalPoint(ViewPoint point) const;

  CWindowTimers m_timers;
  CScreenFollower m_screen;     // keeps the window over the primary screen
  bool m_bSetUp = false;        // OnInitDialog has run
  bool m_bPresentOnly = false;  // paints show the back buffer as it is
};
