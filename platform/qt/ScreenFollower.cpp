#include "platform/qt/ScreenFollower.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <utility>

#include "platform/qt/ModalFocus.h"
#include "platform/qt/ScreenMetrics.h"

CScreenFollower::CScreenFollower(QWidget& window, std::function<void()> fit, std::function<void()> recreate)
    : m_window(window), m_fit(std::move(fit)), m_recreate(std::move(recreate)) {}

CScreenFollower::~CScreenFollower() = default;

void CScreenFollower::Start() {
  // Dialogs over the window follow the state the window system grants it (ExecModal).
  TrackFullScreen(m_window);
  Cover();
  // The screen size is not read once for good: changes of the screens re-lay out the window.
  connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] {
    WatchPrimaryScreen();
    Post();
  });
  connect(qApp, &QGuiApplication::screenAdded, this, [this] { Post(); });
  connect(qApp, &QGuiApplication::screenRemoved, this, [this] { Post(); });
  WatchPrimaryScreen();
  // Sent to the window when it moves to another screen, and when its pixel ratio changes.
  m_window.installEventFilter(this);
  m_bStarted = true;
}

bool CScreenFollower::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &m_window && event->type() == QEvent::ScreenChangeInternal) Post();
  return QObject::eventFilter(watched, event);
}

void CScreenFollower::WatchPrimaryScreen() {
  for (const QMetaObject::Connection& connection : m_screenWatch) disconnect(connection);
  m_screenWatch.clear();
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return;
  // The pixel ratio has no signal of its own: it changes with the logical DPI (X11
  // settings, Wayland output scale), and a paint finds any other change.
  m_screenWatch.push_back(connect(primary, &QScreen::geometryChanged, this, [this] { Post(); }));
  m_screenWatch.push_back(connect(primary, &QScreen::logicalDotsPerInchChanged, this, [this] { Post(); }));
  m_screenWatch.push_back(connect(primary, &QScreen::physicalDotsPerInchChanged, this, [this] { Post(); }));
}

void CScreenFollower::Post() {
  if (m_bPending) return;
  m_bPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_bPending = false;
        Follow();
      },
      Qt::QueuedConnection);
}

void CScreenFollower::Cover() {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return;
  const QRect target = primary->geometry();
  // Full screen, but while a dialog holds the window out of that state (ExecModal).
  const QWidget* modal = QApplication::activeModalWidget();
  const bool bFullScreen = !(OwnerLeavesFullScreenForDialogs() && modal != nullptr && modal != &m_window);
  const Request request{primary, target, bFullScreen};
  if (m_asked && *m_asked == request) {
    // Asked before: where the window manager put the window stands, as long as the
    // window still covers part of the primary screen. Window managers differ on
    // where a full-screen window goes when the X screen has several monitors (xfwm4
    // takes the whole X screen), and asking again for the same would be answered
    // the same way, for ever. A window moved off the primary screen is asked back
    // once for each place it was moved to.
    const QRect placed = WindowSystemGeometry();
    if (placed.intersects(target) || placed == m_rcAnsweredPlace) return;
    m_rcAnsweredPlace = placed;
  } else {
    m_rcAnsweredPlace = QRect();
  }
  m_asked = request;
  // The answer to a new request may be a size the widget followed before.
  m_szFollowed = QSize();
  // A window manager moves a full-screen window only out of that state.
  if (m_window.isFullScreen()) m_window.setWindowState(m_window.windowState() & ~Qt::WindowFullScreen);
  m_window.setScreen(primary);
  m_window.setGeometry(target);
  if (bFullScreen) m_window.setWindowState(m_window.windowState() | Qt::WindowFullScreen);
}

QRect CScreenFollower::WindowSystemGeometry() const {
  const QWindow* window = m_window.windowHandle();
  return window != nullptr ? window->geometry() : m_window.geometry();
}

bool CScreenFollower::WidgetSizeIsStale() const {
  // Once per size of the window system's window: where the widget cannot follow,
  // it is not asked again at every paint.
  const QSize actual = WindowSystemGeometry().size();
  return m_window.isVisible() && actual != m_window.size() && actual != m_szFollowed;
}

void CScreenFollower::Follow() {
  if (!m_bStarted) return;
  if (WidgetSizeIsStale()) {
    // A resize takes the full-screen state out of the widget's record, not out of
    // the window system's: the record is put back as it was.
    const Qt::WindowStates state = m_window.windowState();
    m_szFollowed = WindowSystemGeometry().size();
    m_window.resize(m_szFollowed);
    m_window.setWindowState(state);
  }
  Cover();
  m_fit();
  if (WindowRatioIsStale()) RemapWindow();
}

void CScreenFollower::FollowWhenStale() {
  if (m_bStarted && (WindowRatioIsStale() || WidgetSizeIsStale())) Post();
}

bool CScreenFollower::WindowRatioIsStale() const {
  const QWindow* window = m_window.windowHandle();
  const qreal ratio = PrimaryScreenRatio();
  // One new window per ratio: where a new one does not help either, the window
  // stays as it is rather than being made again at every paint.
  return window != nullptr && m_window.isVisible() && window->devicePixelRatio() != ratio && m_dRemapRatio != ratio;
}

void CScreenFollower::RemapWindow() {
  // Only while no dialog is open over the window: hiding the owner would close it.
  // A paint after the dialog has gone finds the stale ratio again.
  const QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal != &m_window) return;
  m_dRemapRatio = PrimaryScreenRatio();
  m_bRemapped = true;
  // Hidden, the window system's window destroyed and made anew: the new surface
  // takes the output's present scale. The full-screen state is asked for again,
  // for the new window.
  m_window.hide();
  m_recreate();
  m_window.setWindowState(m_window.windowState() & ~Qt::WindowFullScreen);
  m_window.show();
  m_asked.reset();
  Cover();
}

bool CScreenFollower::TakeRemapped() {
  return std::exchange(m_bRemapped, false);
}
