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
#include "platform/qt/ScreenFollower.h"
#include "platform/qt/WindowTimers.h"
#include "viewer/StripViewer.h"
#include "viewer/ViewerHost.h"

class QKeyEvent;
class QWheelEvent;
class QMouseEvent;
class QPaintEvent;
class QTimerEvent;

// The viewer window of the Qt front end: a frameless window over the whole primary
// screen that shows the strip of pictures, composed in a back buffer and shown in one
// draw per frame.
//
// The behaviour is the viewer's (CStripViewer), which this window owns and hosts:
// Qt's events are translated into its handlers (keys and modifiers in its terms,
// positions in device pixels of the window, the coordinates of the strip and the
// back buffer); the window gives it the window, the timers, the dialogs and menus,
// and paints (OnPaint). CScreenFollower keeps the window over the primary screen.
class CViewerDlg : public QDialog, public IViewerHost {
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

  CStripViewer& Viewer() { return m_viewer; }

  // The window's numbered timers (ids 0 and 1); ticks reach the viewer's OnTimer.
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

  void OnSysCommand(unsigned nID);
  QIcon OnQueryDragIcon() const;

  QIcon m_icon;                        // the application icon
  QFont m_font;                        // the caption font, selected into m_dcBack
  CBackgroundCache m_bmpBkgnd;         // the 800 x 600 background and its stretch
  std::unique_ptr<CImageDC> m_dcBack;  // drawing context over m_bmpBack
  QImage m_bmpBack;                    // the back buffer, the window in device pixels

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
  // The viewer's host (see IViewerHost).
  void InvalidateView() override;
  void InvalidateViewFromAnyThread() override;
  ViewSize WindowSize() const override;
  double WindowScale() const override;
  bool MakeBackBuffer(ViewSize size, double scale) override;
  std::vector<std::uint8_t> ReadDisplayProfile() override;
  std::string LoadResourceString(unsigned nID) const override;
  void AppendSystemMenu(unsigned nID, const std::string& text) override;
  void CapturePointer() override {}
  void ReleasePointer() override {}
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

  // The system menu's entries after Close, as the viewer appended them (empty text:
  // a separator).
  struct SystemMenuEntry {
    unsigned nID;
    QString text;
  };
  std::vector<SystemMenuEntry> m_systemMenu;
  CWindowTimers m_timers;
  CScreenFollower m_screen;     // keeps the window over the primary screen
  bool m_bSetUp = false;        // OnInitDialog has run
  bool m_bPresentOnly = false;  // paints show the back buffer as it is
  // Made last and destroyed first of the members, after the destructor has released
  // the back buffer, the background and the font; it calls this host only from the
  // window's events.
  CStripViewer m_viewer;
};
