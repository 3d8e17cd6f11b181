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
#include "platform/qt/DisplayProfile.h"
#include "platform/qt/ScreenMetrics.h"

namespace {

std::int32_t ToDevice(qreal logical, qreal ratio) {
  return static_cast<std::int32_t>(std::lround(logical * ratio));
}

// Qt's keys in the viewer's terms; what they do with which modifiers is the
// viewer's binding table's.
struct KeyEntry {
  int qtKey;
  ViewerKey key;
};
constexpr std::array<KeyEntry, 17> kKeys{{
    {Qt::Key_Left, ViewerKey::kLeft},
    {Qt::Key_Right, ViewerKey::kRight},
    {Qt::Key_Up, ViewerKey::kUp},
    {Qt::Key_Down, ViewerKey::kDown},
    {Qt::Key_Escape, ViewerKey::kEscape},
    {Qt::Key_Return, ViewerKey::kEnter},
    {Qt::Key_Enter, ViewerKey::kEnter},
    {Qt::Key_Menu, ViewerKey::kMenu},
    {Qt::Key_PageUp, ViewerKey::kPageUp},
    {Qt::Key_PageDown, ViewerKey::kPageDown},
    {Qt::Key_Home, ViewerKey::kHome},
    {Qt::Key_End, ViewerKey::kEnd},
    {Qt::Key_Space, ViewerKey::kSpace},
    {Qt::Key_Backspace, ViewerKey::kBackspace},
    {Qt::Key_F, ViewerKey::kF},
    {Qt::Key_F4, ViewerKey::kF4},
    {Qt::Key_F10, ViewerKey::kF10},
}};

ViewerKey KeyOf(const QKeyEvent& event) {
  const auto found =
      std::find_if(kKeys.begin(), kKeys.end(), [&](const KeyEntry& entry) { return entry.qtKey == event.key(); });
  return found != kKeys.end() ? found->key : ViewerKey::kOther;
}

// Qt's modifiers in the viewer's terms; the keypad's flag is none.
ViewerModifiers ModifiersOf(Qt::KeyboardModifiers qt) {
  const auto held = [&qt](Qt::KeyboardModifier bit, ViewerModifiers modifier) {
    return qt.testFlag(bit) ? modifier : ViewerModifiers::kNone;
  };
  return held(Qt::ShiftModifier, ViewerModifiers::kShift) | held(Qt::ControlModifier, ViewerModifiers::kCtrl) |
         held(Qt::AltModifier, ViewerModifiers::kAlt) | held(Qt::MetaModifier, ViewerModifiers::kMeta);
}

// The event's time on the window system's millisecond clock, as the viewer's key
// record compares them (wrapping).
std::uint32_t KeyTime(const QKeyEvent& event) {
  return static_cast<std::uint32_t>(event.timestamp());
}

}  // namespace

CViewerDlg::CViewerDlg(QWidget* pParent)
    : QDialog(pParent),
      // Each change the screen follower follows is a change of the screens for the
      // viewer: the display's profile is read again and the back buffer follows.
      m_screen(
          *this, [this] { m_viewer.OnDisplayChange(); }, [this] { destroy(); }),
      m_viewer(*this, ViewSize{PrimaryScreenDeviceSize().width(), PrimaryScreenDeviceSize().height()}) {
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
  m_viewer.StopDeliveryNotices();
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
  // The system menu is the window's own (RunSystemMenu), with the entries the viewer
  // appends.
  setWindowIcon(m_icon);

  // Cover the primary screen, which keeps desktop panels from covering the window.
  m_screen.Start();
  m_bmpBkgnd.Load(BitmapPath(IDB_BACKGROUND));
  setWindowTitle(QStringLiteral("Velmora"));
  // The back buffer is made for the primary screen in device pixels here, and
  // matched to the window's own size from then on.
  m_viewer.StartViewer();
  m_bSetUp = true;
  return true;
}

void CViewerDlg::OnDisplayChange() {
  // The follower tells the viewer once it has followed.
  m_screen.Follow();
}

ViewSize CViewerDlg::WindowSize() const {
  // The window's own size, which is the primary screen's unless the window manager
  // gave the window another: every device pixel of the window is drawn.
  const QSize device = m_bSetUp ? size() * PrimaryScreenRatio() : PrimaryScreenDeviceSize();
  return ViewSize{device.width(), device.height()};
}

double CViewerDlg::WindowScale() const {
  return PrimaryScreenRatio();
}

bool CViewerDlg::MakeBackBuffer(ViewSize size, double scale) {
  // The drawing context goes before the image it draws on.
  m_dcBack.reset();
  m_bmpBack = QImage(QSize(size.cx, size.cy), QImage::Format_RGB32);
  m_font = CreateCaptionFont(scale);
  if (m_bmpBack.isNull()) return false;
  m_bmpBack.fill(Qt::black);
  m_dcBack = std::make_unique<CImageDC>(m_bmpBack);
  m_dcBack->SelectFont(m_font);
  return true;
}

std::vector<std::uint8_t> CViewerDlg::ReadDisplayProfile() {
  return ::ReadDisplayProfile();
}

std::string CViewerDlg::LoadResourceString(unsigned nID) const {
  return ::LoadResourceString(static_cast<int>(nID)).toStdString();
}

void CViewerDlg::AppendSystemMenu(unsigned nID, const std::string& text) {
  m_systemMenu.push_back(SystemMenuEntry{nID, QString::fromStdString(text)});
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
    m_viewer.MatchBackBuffer();
    m_screen.FollowWhenStale();
    if (m_dcBack == nullptr) return;
    m_viewer.ComposeView(*m_dcBack, m_bmpBkgnd);
  }

  // One transfer of the whole buffer, one buffer pixel per device pixel.
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(m_bmpBack.size()) / devicePixelRatioF()), m_bmpBack);
}

void CViewerDlg::OnSysCommand(unsigned nID) {
  if (m_viewer.OnSysCommand(nID)) return;
  // The window system's own commands: of these the window's menu offers Close.
  if ((nID & 0xFFF0u) == SC_CLOSE) {
    m_viewer.OnClose();
  }
}

void CViewerDlg::RunSystemMenu() {
  QMenu menu(this);
  menu.addAction(QStringLiteral("关闭(&C)\tAlt+F4"))->setData(SC_CLOSE);
  for (const SystemMenuEntry& entry : m_systemMenu) {
    if (entry.text.isEmpty()) {
      menu.addSeparator();
    } else {
      menu.addAction(entry.text)->setData(entry.nID);
    }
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
        this, [this, nID] { m_viewer.OnCommand(nID); }, Qt::QueuedConnection);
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
  m_viewer.OnClose();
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
  if (event->button() == Qt::LeftButton) m_viewer.OnLButtonDown(DevicePoint(*event), ModifiersOf(event->modifiers()));
}

void CViewerDlg::mouseMoveEvent(QMouseEvent* event) {
  m_viewer.OnMouseMove(DevicePoint(*event), event->buttons().testFlag(Qt::LeftButton), ModifiersOf(event->modifiers()));
}

void CViewerDlg::mouseReleaseEvent(QMouseEvent* event) {
  switch (event->button()) {
    case Qt::LeftButton:
      m_viewer.OnLButtonUp(DevicePoint(*event), ModifiersOf(event->modifiers()));
      break;
    case Qt::RightButton:
      m_viewer.OnRButtonUp(DevicePoint(*event), ModifiersOf(event->modifiers()));
      break;
    default:
      break;
  }
}

void CViewerDlg::keyPressEvent(QKeyEvent* event) {
  event->setAccepted(
      m_viewer.OnKey(KeyOf(*event), ModifiersOf(event->modifiers()), true, event->isAutoRepeat(), KeyTime(*event)));
}

void CViewerDlg::wheelEvent(QWheelEvent* event) {
  m_viewer.OnWheel(event->angleDelta().x(), event->angleDelta().y(), ModifiersOf(event->modifiers()));
  event->accept();
}

void CViewerDlg::keyReleaseEvent(QKeyEvent* event) {
  event->setAccepted(
      m_viewer.OnKey(KeyOf(*event), ModifiersOf(event->modifiers()), false, event->isAutoRepeat(), KeyTime(*event)));
}

void CViewerDlg::focusOutEvent(QFocusEvent* event) {
  m_viewer.OnFocusLost();
  QDialog::focusOutEvent(event);
}

void CViewerDlg::timerEvent(QTimerEvent* event) {
  if (const std::optional<int> nIDEvent = m_timers.IdOf(event->timerId())) {
    m_viewer.OnTimer(*nIDEvent);
    return;
  }
  QDialog::timerEvent(event);
}
