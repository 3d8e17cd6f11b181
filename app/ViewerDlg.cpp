#include "app/ViewerDlg.h"

#include <QAction>
#include <QCursor>
#include <QEventLoop>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "app/AboutDlg.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "dialogs/FolderPicker.h"
#include "dialogs/GotoDlg.h"
#include "platform/FolderEnum.h"
#include "platform/qt/DisplayProfile.h"
#include "platform/qt/ScreenMetrics.h"

namespace {

std::int32_t ToDevice(qreal logical, qreal ratio) {
  return static_cast<std::int32_t>(std::lround(logical * ratio));
}

// The key table: Qt's keys and the viewer's. The arrow keys count with any modifier
// (a release with Shift held still releases); the others with exactly the modifiers
// given, the keypad flag aside.
struct KeyEntry {
  int qtKey;
  Qt::KeyboardModifiers modifiers;
  ViewerKey key;
  bool bAnyModifiers;
};
const std::array<KeyEntry, 17> kKeys{{
    {Qt::Key_Left, Qt::NoModifier, ViewerKey::kLeft, true},
    {Qt::Key_Right, Qt::NoModifier, ViewerKey::kRight, true},
    {Qt::Key_Up, Qt::NoModifier, ViewerKey::kUp, true},
    {Qt::Key_Down, Qt::NoModifier, ViewerKey::kDown, true},
    {Qt::Key_Escape, Qt::NoModifier, ViewerKey::kEscape, false},
    {Qt::Key_Return, Qt::NoModifier, ViewerKey::kEnter, false},
    {Qt::Key_Enter, Qt::NoModifier, ViewerKey::kEnter, false},
    {Qt::Key_Menu, Qt::NoModifier, ViewerKey::kMenu, false},
    {Qt::Key_PageUp, Qt::NoModifier, ViewerKey::kPageUp, false},
    {Qt::Key_PageDown, Qt::NoModifier, ViewerKey::kPageDown, false},
    {Qt::Key_Home, Qt::NoModifier, ViewerKey::kHome, false},
    {Qt::Key_End, Qt::NoModifier, ViewerKey::kEnd, false},
    {Qt::Key_Space, Qt::NoModifier, ViewerKey::kSpace, false},
    {Qt::Key_Backspace, Qt::NoModifier, ViewerKey::kBackspace, false},
    {Qt::Key_F, Qt::NoModifier, ViewerKey::kF, false},
    {Qt::Key_F4, Qt::AltModifier, ViewerKey::kClose, false},
    {Qt::Key_Space, Qt::AltModifier, ViewerKey::kSystemMenu, false},
}};

ViewerKey KeyOf(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  const auto found = std::find_if(kKeys.begin(), kKeys.end(), [&](const KeyEntry& entry) {
    return entry.qtKey == event.key() && (entry.bAnyModifiers || entry.modifiers == modifiers);
  });
  return found != kKeys.end() ? found->key : ViewerKey::kOther;
}

// The event's time on the window system's millisecond clock, as the viewer's key
// record compares them (wrapping).
std::uint32_t KeyTime(const QKeyEvent& event) {
  return static_cast<std::uint32_t>(event.timestamp());
}

}  // namespace

CViewerDlg::CViewerDlg(QWidget* pParent)
    : QDialog(pParent),
      CStripViewer(ViewSize{PrimaryScreenDeviceSize().width(), PrimaryScreenDeviceSize().height()}),
      m_screen(
          *this,
          [this] {
            FitToScreen();
            update();
          },
          [this] { destroy(); }) {
  // A window without caption or border, with a button on the task bar.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // Every paint draws the whole window from the back buffer: nothing is erased first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Moves reach OnMouseMove with or without a button held, as the window system sends them.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);

  m_icon = LoadAppIcon(IDR_MAINFRAME);
}

CViewerDlg::~CViewerDlg() {
  // No request of the loader reaches the window from here on.
  StopDeliveryNotices();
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
  // Hiding the window ends the loop: a window made anew by the screen follower goes
  // on with another one.
  while (m_screen.TakeRemapped() && isVisible()) result = exec();
  return result;
}

bool CViewerDlg::OnInitDialog() {
  // The system menu is the window's own (RunSystemMenu): its About entry is added
  // there from string IDS_ABOUTBOX each time it is shown.
  setWindowIcon(m_icon);

  // Cover the primary screen, which keeps desktop panels from covering the window.
  m_screen.Start();

  // The back buffer (the primary screen in device pixels) with the caption font for
  // its pixel ratio; remade by FitToScreen when the screen changes.
  FitToScreen();
  m_bmpBkgnd.Load(BitmapPath(IDB_BACKGROUND));

  setWindowTitle(QStringLiteral("Velmora"));
  SetDisplayProfile(ReadDisplayProfile());
  StartViewer(platform::CurrentDirectory());
  m_bSetUp = true;
  return true;
}

void CViewerDlg::OnDisplayChange() {
  m_screen.Follow();
  SetDisplayProfile(ReadDisplayProfile());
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
    // A change the screens did not signal shows here first: the frame is made for
    // the window as it is.
    FitToScreen();
    m_screen.FollowWhenStale();
    ComposeView(*m_dcBack, m_bmpBkgnd);
  }

  // One transfer of the whole buffer, one buffer pixel per device pixel.
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(m_bmpBack.size()) / devicePixelRatioF()), m_bmpBack);
}

void CViewerDlg::OnSysCommand(unsigned nID) {
  if ((nID & 0xFFF0u) == IDM_ABOUTBOX) {
    RunAboutBox();
    return;
  }
  // The window system's own commands: of these the window's menu offers Close.
  if ((nID & 0xFFF0u) == SC_CLOSE) {
    OnClose();
  }
}

void CViewerDlg::RunSystemMenu() {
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
        this, [this, nID] { OnSysCommand(nID); }, Qt::QueuedConnection);
  }
}

void CViewerDlg::RunContextMenu(ViewPoint point) {
  QMenu menu(this);
  if (!LoadPopupMenu(IDR_CONTEXT_MENU, menu)) {
    return;
  }
  // In front, so that a click outside the menu closes it.
  raise();
  activateWindow();
  // The menu's top-left corner at the point.
  const QAction* chosen = menu.exec(mapToGlobal(LogicalPoint(point)));
  if (chosen != nullptr) {
    const int nID = chosen->data().toInt();
    // The chosen command reaches the command table once the menu has gone.
    QMetaObject::invokeMethod(
        this, [this, nID] { OnCommand(nID); }, Qt::QueuedConnection);
  }
}

std::optional<ViewPoint> CViewerDlg::PointerPosition() const {
  const QPoint logical = mapFromGlobal(QCursor::pos());
  const qreal ratio = devicePixelRatioF();
  return ViewPoint{ToDevice(logical.x(), ratio), ToDevice(logical.y(), ratio)};
}

QPoint CViewerDlg::LogicalPoint(ViewPoint point) const {
  const qreal ratio = devicePixelRatioF();
  return QPoint(static_cast<int>(std::lround(point.x / ratio)), static_cast<int>(std::lround(point.y / ratio)));
}

QIcon CViewerDlg::OnQueryDragIcon() const {
  return m_icon;
}

void CViewerDlg::RunAboutBox() {
  CAboutDlg dlgAbout(this);
  dlgAbout.DoModal();
}

void CViewerDlg::InvalidateView() {
  update();
}

void CViewerDlg::InvalidateViewFromAnyThread() {
  // Queued to the window's thread, which runs it with its events; a window gone by then
  // drops it.
  QMetaObject::invokeMethod(
      this, [this] { update(); }, Qt::QueuedConnection);
}

bool CViewerDlg::RunFolderPicker(std::string& folder) {
  return ::RunFolderPicker(this, folder);
}

bool CViewerDlg::RunGotoDialog(std::int32_t count, std::int32_t current, std::int32_t& index) {
  CGotoDlg dlg(this);
  dlg.SetNumbers(count, current);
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

bool CViewerDlg::RunEventsUntil(std::chrono::steady_clock::time_point deadline) {
  // A local event loop runs until the deadline: the window's events reach its
  // handlers, events already queued first. The timer is precise, so that the loader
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
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  timer.start(std::max(std::chrono::milliseconds(0), remaining));
  loop.exec();
  disconnect(ending);
  return !bEnded;
}

void CViewerDlg::accept() {
  // Enter is the viewer's key (OnKey): the dialog's default button does not exist.
}

void CViewerDlg::reject() {
  // QDialog's close (the window manager's request, close()) ends the viewer.
  OnClose();
}

void CViewerDlg::paintEvent(QPaintEvent* /*event*/) {
  OnPaint();
}

ViewPoint CViewerDlg::DevicePoint(const QMouseEvent& event) const {
  const qreal ratio = devicePixelRatioF();
  return ViewPoint{ToDevice(event.position().x(), ratio), ToDevice(event.position().y(), ratio)};
}

// The buttons' table: the left button drags, the right one's release opens the menu.

void CViewerDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnLButtonDown(DevicePoint(*event));
}

void CViewerDlg::mouseMoveEvent(QMouseEvent* event) {
  OnMouseMove(DevicePoint(*event), event->buttons().testFlag(Qt::LeftButton));
}

void CViewerDlg::mouseReleaseEvent(QMouseEvent* event) {
  switch (event->button()) {
    case Qt::LeftButton:
      OnLButtonUp(DevicePoint(*event));
      break;
    case Qt::RightButton:
      OnRButtonUp(DevicePoint(*event));
      break;
    default:
      break;
  }
}

void CViewerDlg::keyPressEvent(QKeyEvent* event) {
  event->setAccepted(OnKey(KeyOf(*event), true, event->isAutoRepeat(), KeyTime(*event)));
}

void CViewerDlg::wheelEvent(QWheelEvent* event) {
  OnWheel(event->angleDelta().x(), event->angleDelta().y(), (event->modifiers() & Qt::ShiftModifier) != 0);
  event->accept();
}

void CViewerDlg::keyReleaseEvent(QKeyEvent* event) {
  event->setAccepted(OnKey(KeyOf(*event), false, event->isAutoRepeat(), KeyTime(*event)));
}

void CViewerDlg::focusOutEvent(QFocusEvent* event) {
  OnFocusLost();
  QDialog::focusOutEvent(event);
}

void CViewerDlg::timerEvent(QTimerEvent* event) {
  if (const std::optional<int> nIDEvent = m_timers.IdOf(event->timerId())) {
    OnTimer(*nIDEvent);
    return;
  }
  QDialog::timerEvent(event);
}
