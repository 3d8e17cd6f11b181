#include "app/ViewerDlg.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <QWheelEvent>
#include <QWindow>
#include <array>
#include <cerrno>
#include <cmath>
#include <memory>
#include <utility>

#include "app/AboutDlg.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "dialogs/FolderPicker.h"
#include "dialogs/GotoDlg.h"
#include "platform/FolderEnum.h"
#include "platform/qt/DisplayProfile.h"
#include "platform/qt/ModalFocus.h"
#include "platform/qt/ScreenMetrics.h"
#include "viewer/Frame.h"

namespace {

std::int32_t ToDevice(qreal logical, qreal ratio) {
  return static_cast<std::int32_t>(std::lround(logical * ratio));
}

// The keys that end the viewer, as the window system and the dialog take them:
// Escape (the dialog's cancel) and Alt+F4 (close).
bool IsEscape(Qt::KeyboardModifiers modifiers, int key) {
  return modifiers == Qt::NoModifier && key == Qt::Key_Escape;
}

bool IsAltF4(Qt::KeyboardModifiers modifiers, int key) {
  return modifiers == Qt::AltModifier && key == Qt::Key_F4;
}

// The modifiers that tell keys apart here: the keypad flag is not one of them.
Qt::KeyboardModifiers KeyModifiers(const QKeyEvent& event) {
  return event.modifiers() & ~Qt::KeypadModifier;
}

// The keys of CStripViewer::HandleBrowsingKey, pressed without modifiers.
std::optional<ViewerKey> BrowsingKeyOf(int key) {
  static constexpr std::array<std::pair<int, ViewerKey>, 7> kKeys{{
      {Qt::Key_PageDown, ViewerKey::kPageDown},
      {Qt::Key_PageUp, ViewerKey::kPageUp},
      {Qt::Key_Home, ViewerKey::kHome},
      {Qt::Key_End, ViewerKey::kEnd},
      {Qt::Key_Space, ViewerKey::kSpace},
      {Qt::Key_Backspace, ViewerKey::kBackspace},
      {Qt::Key_F, ViewerKey::kF},
  }};
  for (const auto& [qtKey, viewerKey] : kKeys) {
    if (qtKey == key) return viewerKey;
  }
  return std::nullopt;
}

// Events by which the user acts on a window: keys, the pointer, touch, tablets,
// gestures, wheels, input methods, drag and drop, shortcuts.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

CViewerDlg::CViewerDlg(QWidget* pParent)
    : QDialog(pParent), CStripViewer(ViewSize{PrimaryScreenDeviceSize().width(), PrimaryScreenDeviceSize().height()}) {
  // A window without caption or border, with a button on the task bar.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // Every paint draws the whole window from the back buffer: nothing is erased first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Moves reach OnMouseMove with or without a button held, as the window system sends them.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);

  m_hIcon = LoadAppIcon(IDR_MAINFRAME);
}

CViewerDlg::~CViewerDlg() {
  // The drawing context before the image it draws on, then the background and the
  // font; the strip goes afterwards with the viewer, and its Stop joins the loader
  // thread before any picture is freed.
  m_dcBack.reset();
  m_bmpBack = QImage();
  m_bmpBkgnd.Release();
  m_font = QFont();
}

int CViewerDlg::DoModal() {
  if (!OnInitDialog()) {
    return QDialog::Rejected;
  }
  int result = exec();
  // Hiding the window ends the loop: a window shown again by RemapWindow goes on
  // with another one.
  while (std::exchange(m_bRemapped, false) && isVisible()) result = exec();
  return result;
}

bool CViewerDlg::OnInitDialog() {
  // The system menu is the window's own (ShowSystemMenu): its About entry is added
  // there from string IDS_ABOUTBOX each time it is shown.

  setWindowIcon(m_hIcon);

  // Cover the primary screen: the geometry first, then the full-screen state, which
  // keeps desktop panels from covering the window. Dialogs over the window follow
  // the state the window system grants it (ExecModal).
  TrackFullScreen(*this);
  CoverPrimaryScreen();

  // The back buffer (the primary screen in device pixels) with the caption font for
  // its pixel ratio; remade by FitToScreen when the screen changes.
  FitToScreen();
  m_bmpBkgnd.Load(BitmapPath(IDB_BACKGROUND));

  setWindowTitle(QStringLiteral("Velmora"));
  SetDisplayProfile(ReadDisplayProfile());
  StartViewer(platform::CurrentDirectory());

  // The screen size is not read once for good: changes of the screens re-lay out the window.
  connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] {
    WatchPrimaryScreen();
    PostDisplayChange();
  });
  connect(qApp, &QGuiApplication::screenAdded, this, [this] { PostDisplayChange(); });
  connect(qApp, &QGuiApplication::screenRemoved, this, [this] { PostDisplayChange(); });
  WatchPrimaryScreen();
  m_bSetUp = true;
  return true;
}

void CViewerDlg::WatchPrimaryScreen() {
  for (const QMetaObject::Connection& connection : m_screenWatch) disconnect(connection);
  m_screenWatch.clear();
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return;
  // The pixel ratio has no signal of its own: it changes with the logical DPI (X11
  // settings, Wayland output scale), and a paint finds any other change (OnPaint).
  m_screenWatch.push_back(connect(primary, &QScreen::geometryChanged, this, [this] { PostDisplayChange(); }));
  m_screenWatch.push_back(connect(primary, &QScreen::logicalDotsPerInchChanged, this, [this] { PostDisplayChange(); }));
  m_screenWatch.push_back(
      connect(primary, &QScreen::physicalDotsPerInchChanged, this, [this] { PostDisplayChange(); }));
}

void CViewerDlg::PostDisplayChange() {
  if (m_bDisplayChangePending) return;
  m_bDisplayChangePending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_bDisplayChangePending = false;
        OnDisplayChange();
      },
      Qt::QueuedConnection);
}

void CViewerDlg::CoverPrimaryScreen() {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return;
  const QRect target = primary->geometry();
  // Full screen, but while a dialog holds the window out of that state (ExecModal).
  const QWidget* modal = QApplication::activeModalWidget();
  const bool bFullScreen = !(OwnerLeavesFullScreenForDialogs() && modal != nullptr && modal != this);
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
  if (isFullScreen()) setWindowState(windowState() & ~Qt::WindowFullScreen);
  setScreen(primary);
  setGeometry(target);
  if (bFullScreen) setWindowState(windowState() | Qt::WindowFullScreen);
}

bool CViewerDlg::FitToScreen() {
  // The window's own size, which is the primary screen's unless the window manager
  // gave the window another: every device pixel of the window is drawn.
  const qreal ratio = PrimaryScreenRatio();
  const QSize device = m_bSetUp ? size() * ratio : PrimaryScreenDeviceSize();
  if (m_dcBack != nullptr && m_bmpBack.size() == device && m_dRatio == ratio) return false;

  // The drawing context goes before the image it draws on.
  m_dcBack.reset();
  m_bmpBack = QImage(device, QImage::Format_RGB32);
  m_font = CreateCaptionFont(ratio);
  m_dRatio = ratio;
  if (!m_bmpBack.isNull()) {
    m_bmpBack.fill(Qt::black);
    m_dcBack = std::make_unique<CImageDC>(m_bmpBack);
    m_dcBack->SelectFont(m_font);
  }
  // The background is stretched anew for the new size at the next frame.
  ResizeView(ViewSize{device.width(), device.height()});
  return true;
}

QRect CViewerDlg::WindowSystemGeometry() const {
  const QWindow* window = windowHandle();
  return window != nullptr ? window->geometry() : geometry();
}

bool CViewerDlg::WidgetSizeIsStale() const {
  // Once per size of the window system's window: where the widget cannot follow,
  // it is not asked again at every paint.
  const QSize actual = WindowSystemGeometry().size();
  return isVisible() && actual != size() && actual != m_szFollowed;
}

void CViewerDlg::OnDisplayChange() {
  if (!m_bSetUp) return;
  if (WidgetSizeIsStale()) {
    // A resize takes the full-screen state out of the widget's record, not out of
    // the window system's: the record is put back as it was.
    const Qt::WindowStates state = windowState();
    m_szFollowed = WindowSystemGeometry().size();
    resize(m_szFollowed);
    setWindowState(state);
  }
  CoverPrimaryScreen();
  FitToScreen();
  if (WindowRatioIsStale()) RemapWindow();
  SetDisplayProfile(ReadDisplayProfile());
  update();
}

bool CViewerDlg::WindowRatioIsStale() const {
  const QWindow* window = windowHandle();
  const qreal ratio = PrimaryScreenRatio();
  // One new window per ratio: where a new one does not help either, the window
  // stays as it is rather than being made again at every paint.
  return window != nullptr && isVisible() && window->devicePixelRatio() != ratio && m_dRemapRatio != ratio;
}

void CViewerDlg::RemapWindow() {
  // Only while no dialog is open over the window: hiding the owner would close it.
  // A paint after the dialog has gone finds the stale ratio again (OnPaint).
  const QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal != this) return;
  m_dRemapRatio = PrimaryScreenRatio();
  m_bRemapped = true;
  // Hidden, the window system's window destroyed and made anew: the new surface
  // takes the output's present scale. The full-screen state is asked for again,
  // for the new window (CoverPrimaryScreen).
  hide();
  destroy();
  setWindowState(windowState() & ~Qt::WindowFullScreen);
  show();
  m_asked.reset();
  CoverPrimaryScreen();
}

void CViewerDlg::PresentBackBuffer() {
  if (m_dcBack == nullptr) return;
  m_bPresentOnly = true;
  repaint();
  m_bPresentOnly = false;
}

bool CViewerDlg::SetTimer(int nIDEvent, int nElapseMs) {
  return m_timers.Set(this, nIDEvent, nElapseMs);
}

bool CViewerDlg::KillTimer(int nIDEvent) {
  return m_timers.Kill(nIDEvent);
}

bool CViewerDlg::IsTimerActive(int nIDEvent) const {
  return m_timers.IsActive(nIDEvent);
}

void CViewerDlg::OnPaint() {
  // A full-screen window is never painted minimised, so there is no icon to draw in
  // its place. Without a back buffer (before OnInitDialog) there is nothing to show.
  if (m_dcBack == nullptr) {
    return;
  }
  if (!m_bPresentOnly) {
    // A change the screens did not signal (Qt reports no change of the pixel ratio
    // alone on some platforms) shows here first: the frame is made for the screen.
    if (m_bSetUp) {
      FitToScreen();
      if (WindowRatioIsStale() || WidgetSizeIsStale()) PostDisplayChange();
    }
    ComposeFrame(*m_dcBack, m_bmpBkgnd, m_strip);
  }

  // One transfer of the whole buffer, one buffer pixel per device pixel.
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(m_bmpBack.size()) / devicePixelRatioF()), m_bmpBack);
}

void CViewerDlg::OnSysCommand(unsigned nID, long /*lParam*/) {
  if ((nID & 0xFFF0u) == IDM_ABOUTBOX) {
    RunAboutBox();
    return;
  }
  // The window system's own commands: of these the window's menu offers Close.
  if ((nID & 0xFFF0u) == SC_CLOSE) {
    close();
  }
}

void CViewerDlg::ShowSystemMenu() {
  QMenu menu(this);
  menu.addAction(QStringLiteral("关闭(&C)\tAlt+F4"))->setData(SC_CLOSE);
  const QString about = LoadResourceString(IDS_ABOUTBOX);
  if (!about.isEmpty()) {
    menu.addSeparator();
    menu.addAction(about)->setData(IDM_ABOUTBOX);
  }
  const QAction* chosen = menu.exec(mapToGlobal(QPoint(0, 0)));
  if (chosen != nullptr) {
    const unsigned nID = chosen->data().toUInt();
    // The command runs from the event loop once the menu has gone.
    QMetaObject::invokeMethod(
        this, [this, nID] { OnSysCommand(nID, 0); }, Qt::QueuedConnection);
  }
}

void CViewerDlg::OnRButtonUp(Qt::MouseButtons /*nFlags*/, ViewPoint point) {
  QMenu menu(this);
  if (!LoadPopupMenu(IDR_CONTEXT_MENU, menu)) {
    return;
  }
  // In front, so that a click outside the menu closes it.
  raise();
  activateWindow();
  // The menu's top-left corner at the release point.
  const qreal ratio = devicePixelRatioF();
  const QPoint logical(static_cast<int>(std::lround(point.x / ratio)), static_cast<int>(std::lround(point.y / ratio)));
  const QAction* chosen = menu.exec(mapToGlobal(logical));
  if (chosen != nullptr) {
    const int nID = chosen->data().toInt();
    // The chosen command reaches the command table once the menu has gone.
    QMetaObject::invokeMethod(
        this, [this, nID] { OnCommand(nID); }, Qt::QueuedConnection);
  }
}

void CViewerDlg::OnKeyDown(QKeyEvent* event) {
  QDialog::keyPressEvent(event);
}

QIcon CViewerDlg::OnQueryDragIcon() const {
  return m_hIcon;
}

void CViewerDlg::OnOK() {}

void CViewerDlg::OnCancel() {
  QDialog::reject();
}

void CViewerDlg::RunAboutBox() {
  CAboutDlg dlgAbout(this);
  dlgAbout.DoModal();
}

void CViewerDlg::InvalidateView() {
  update();
}

bool CViewerDlg::RunFolderPicker(std::string& folder) {
  return ::RunFolderPicker(this, folder);
}

bool CViewerDlg::RunGotoDialog(std::int32_t& index) {
  CGotoDlg dlg(this);
  dlg.m_pStrip = &m_strip;
  if (dlg.DoModal() != CGotoDlg::IDOK) return false;
  index = dlg.m_nSelected;
  return true;
}

void CViewerDlg::EndViewer(int result) {
  // Ends the window's event loop at once: DoModal returns `result`.
  done(result);
}

void CViewerDlg::BeginWaitCursor() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void CViewerDlg::EndWaitCursor() {
  QGuiApplication::restoreOverrideCursor();
}

bool CViewerDlg::PauseAfterScan(std::chrono::milliseconds pause) {
  // A local event loop runs for the pause: the window keeps its events, and
  // eventFilter, installed on the application, drops the user's input but for the
  // keys and the close that end the window. The timer is precise, so that the loader
  // has its whole pause.
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  // done() (Escape, Alt+F4, close) ends the window's own loop, which returns only
  // once this one has ended too: end this one at once.
  bool bEnded = false;
  const QMetaObject::Connection ending = connect(this, &QDialog::finished, &loop, [&bEnded, &loop] {
    bEnded = true;
    loop.quit();
  });
  // Paints the window needs meanwhile (exposure) show the frame already in the back
  // buffer: the new folder is drawn once, after the pause.
  m_bPresentOnly = true;
  qApp->installEventFilter(this);
  timer.start(pause);
  loop.exec();
  qApp->removeEventFilter(this);
  m_bPresentOnly = false;
  disconnect(ending);
  return !bEnded;
}

bool CViewerDlg::eventFilter(QObject* watched, QEvent* event) {
  // The window's close (Alt+F4, the window manager) is no input: it goes through and
  // ends the window. Key events reach the window's QWindow first and then the
  // viewer, and the filter sees both.
  const QEvent::Type type = event->type();
  if (!IsUserInput(type)) return false;
  if (type == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = KeyModifiers(*key);
    if (IsEscape(modifiers, key->key()) || IsAltF4(modifiers, key->key())) return false;
  } else if (type == QEvent::KeyRelease && watched == this) {
    // The record of held keys stays true: a key held before the pause and released
    // during it is not held afterwards.
    RecordKey(*static_cast<QKeyEvent*>(event), false);
  }
  return true;
}

void CViewerDlg::accept() {
  OnOK();
}

void CViewerDlg::reject() {
  OnCancel();
}

void CViewerDlg::paintEvent(QPaintEvent* /*event*/) {
  OnPaint();
}

bool CViewerDlg::event(QEvent* event) {
  // Sent when the window moves to another screen, and when its pixel ratio changes.
  if (event->type() == QEvent::ScreenChangeInternal) PostDisplayChange();
  return QDialog::event(event);
}

void CViewerDlg::OnContextMenuKey() {
  // As a release of the right button would: at the pointer when it is over the
  // window, else at the window's centre.
  QPoint logical = mapFromGlobal(QCursor::pos());
  if (!rect().contains(logical)) logical = rect().center();
  const qreal ratio = devicePixelRatioF();
  OnRButtonUp(Qt::NoButton, ViewPoint{ToDevice(logical.x(), ratio), ToDevice(logical.y(), ratio)});
}

ViewPoint CViewerDlg::DevicePoint(const QMouseEvent& event) const {
  const qreal ratio = devicePixelRatioF();
  return ViewPoint{ToDevice(event.position().x(), ratio), ToDevice(event.position().y(), ratio)};
}

void CViewerDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    OnLButtonDown(DevicePoint(*event));
  }
  QDialog::mousePressEvent(event);
}

void CViewerDlg::mouseMoveEvent(QMouseEvent* event) {
  OnMouseMove(DevicePoint(*event));
  QDialog::mouseMoveEvent(event);
}

void CViewerDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    OnLButtonUp(DevicePoint(*event));
  } else if (event->button() == Qt::RightButton) {
    OnRButtonUp(event->buttons(), DevicePoint(*event));
  }
  QDialog::mouseReleaseEvent(event);
}

void CViewerDlg::keyPressEvent(QKeyEvent* event) {
  RecordKey(*event, true);
  const Qt::KeyboardModifiers modifiers = KeyModifiers(*event);
  const int key = event->key();
  // The window's own keys, as the window system and the dialog take them before
  // the window sees them: the system menu, Close, and the dialog's Enter and Escape.
  if (modifiers == Qt::AltModifier && key == Qt::Key_Space) {
    ShowSystemMenu();
    return;
  }
  if (IsAltF4(modifiers, key)) {
    OnSysCommand(SC_CLOSE, 0);
    return;
  }
  if (modifiers == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    OnOK();
    return;
  }
  if (modifiers == Qt::NoModifier && key == Qt::Key_Menu) {
    OnContextMenuKey();
    return;
  }
  if (IsEscape(modifiers, key)) {
    OnCancel();
    return;
  }
  if (const std::optional<ViewerKey> browsing = BrowsingKeyOf(key); browsing && modifiers == Qt::NoModifier) {
    HandleBrowsingKey(*browsing, event->isAutoRepeat());
    return;
  }
  OnKeyDown(event);
}

void CViewerDlg::wheelEvent(QWheelEvent* event) {
  OnWheel(event->angleDelta().x(), event->angleDelta().y(), (event->modifiers() & Qt::ShiftModifier) != 0);
  event->accept();
}

void CViewerDlg::keyReleaseEvent(QKeyEvent* event) {
  RecordKey(*event, false);
  QDialog::keyReleaseEvent(event);
}

void CViewerDlg::focusOutEvent(QFocusEvent* event) {
  ReleaseArrowKeys();
  QDialog::focusOutEvent(event);
}

void CViewerDlg::timerEvent(QTimerEvent* event) {
  if (const std::optional<int> nIDEvent = m_timers.IdOf(event->timerId())) {
    OnTimer(*nIDEvent);
    return;
  }
  QDialog::timerEvent(event);
}

void CViewerDlg::RecordKey(const QKeyEvent& event, bool bDown) {
  if (event.isAutoRepeat()) return;
  static constexpr std::array<std::pair<int, ArrowKey>, kArrowKeyCount> kKeys{{
      {Qt::Key_Left, ArrowKey::kLeft},
      {Qt::Key_Right, ArrowKey::kRight},
      {Qt::Key_Up, ArrowKey::kUp},
      {Qt::Key_Down, ArrowKey::kDown},
  }};
  for (const auto& [qtKey, arrow] : kKeys) {
    if (event.key() == qtKey) OnArrowKey(arrow, bDown);
  }
}
