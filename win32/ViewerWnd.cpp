#include "win32/ViewerWnd.h"

#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/win32/Utf16.h"
#include "viewer/Frame.h"
#include "win32/Dialogs.h"
#include "win32/DisplayProfile.h"
#include "win32/MessageLoop.h"
#include "win32/resource.h"

namespace {

// Posted to the window to run OnDisplayChange once the messages that reported a
// change have been handled; several changes reported together give one run.
constexpr UINT kDisplayChangeMessage = WM_APP + 1;
// Posted by the loader's threads when they deliver a size or a picture: a new frame.
constexpr UINT kDeliveryMessage = WM_APP + 2;

// The caption's cell height at 96 DPI, scaled by the window's DPI.
constexpr int kCaptionHeight96 = 12;
constexpr int kPitchAndFamily = FF_MODERN | 0x08;

RECT PrimaryMonitorRect() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) return info.rcMonitor;
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

ViewSize SizeOf(const RECT& rect) {
  return ViewSize{rect.right - rect.left, rect.bottom - rect.top};
}

// The caption font: "宋体", GB2312, not smoothed, `dpi`/96 times 12 pixels high (the
// cell height).
HFONT CreateCaptionFont(UINT dpi) {
  return CreateFontW(MulDiv(kCaptionHeight96, static_cast<int>(dpi), 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                     GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, kPitchAndFamily,
                     L"宋体");
}

// Virtual keys in the viewer's terms; what they do with which modifiers is the
// viewer's binding table's. Keys with Alt held, and F10, come as system keys
// (WM_SYSKEYDOWN): they are the same keys.
struct KeyEntry {
  WPARAM virtualKey;
  ViewerKey key;
};
constexpr std::array<KeyEntry, 16> kKeys{{
    {VK_LEFT, ViewerKey::kLeft},
    {VK_RIGHT, ViewerKey::kRight},
    {VK_UP, ViewerKey::kUp},
    {VK_DOWN, ViewerKey::kDown},
    {VK_ESCAPE, ViewerKey::kEscape},
    {VK_RETURN, ViewerKey::kEnter},
    {VK_APPS, ViewerKey::kMenu},
    {VK_PRIOR, ViewerKey::kPageUp},
    {VK_NEXT, ViewerKey::kPageDown},
    {VK_HOME, ViewerKey::kHome},
    {VK_END, ViewerKey::kEnd},
    {VK_SPACE, ViewerKey::kSpace},
    {VK_BACK, ViewerKey::kBackspace},
    {'F', ViewerKey::kF},
    {VK_F4, ViewerKey::kF4},
    {VK_F10, ViewerKey::kF10},
}};

ViewerKey KeyOf(WPARAM virtualKey) {
  for (const KeyEntry& entry : kKeys) {
    if (entry.virtualKey == virtualKey) return entry.key;
  }
  return ViewerKey::kOther;
}

// The modifiers held as the message being handled was sent (the thread's key state).
ViewerModifiers HeldModifiers() {
  const auto held = [](int virtualKey, ViewerModifiers modifier) {
    return (GetKeyState(virtualKey) & 0x8000) != 0 ? modifier : ViewerModifiers::kNone;
  };
  return held(VK_SHIFT, ViewerModifiers::kShift) | held(VK_CONTROL, ViewerModifiers::kCtrl) |
         held(VK_MENU, ViewerModifiers::kAlt) | held(VK_LWIN, ViewerModifiers::kMeta) |
         held(VK_RWIN, ViewerModifiers::kMeta);
}

// A pointer position of a mouse message: the low and high 16 bits, each signed.
ViewPoint PointOf(LPARAM lParam) {
  const auto bits = static_cast<DWORD>(lParam);
  return ViewPoint{static_cast<std::int16_t>(LOWORD(bits)), static_cast<std::int16_t>(HIWORD(bits))};
}

// Bit 30 of a key message's flags: the key was already down (an auto-repeat).
constexpr LPARAM kKeyWasDown = LPARAM{1} << 30;

}  // namespace

CViewerWnd::CViewerWnd(HINSTANCE instance) : m_hInstance(instance), m_viewer(*this, SizeOf(PrimaryMonitorRect())) {
  m_hIcon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

CViewerWnd::~CViewerWnd() {
  m_viewer.StopDeliveryNotices();
  // The back buffer lets go of the font before the font is deleted.
  m_dcBack.reset();
  m_font.Reset();
}

int CViewerWnd::DoModal() {
  m_hWnd = CreateDialogParamW(m_hInstance, MAKEINTRESOURCEW(IDD_VIEWER), nullptr, &DialogProc,
                              reinterpret_cast<LPARAM>(this));
  if (m_hWnd == nullptr) return -1;
  RunEventsUntil(std::chrono::steady_clock::time_point::max());
  // The timers die with the window; the strip's loader is stopped by the destructor.
  m_hNoticeWnd.store(nullptr);
  DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
  return m_nResult;
}

bool CViewerWnd::RunEventsUntil(std::chrono::steady_clock::time_point deadline) {
  // A quit message ends the viewer as the Exit command does.
  if (win::RunMessagesUntil(deadline, [this] { return m_bEnded; }) == win::LoopEnd::kQuit) {
    EndViewer(CStripViewer::kExitResult);
  }
  return !m_bEnded;
}

INT_PTR CALLBACK CViewerWnd::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CViewerWnd*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    self->m_hWnd = window;
    self->m_hNoticeWnd.store(window);
    self->OnInitDialog();
    return FALSE;  // the focus is set by OnInitDialog: the window has no controls
  }
  auto* self = reinterpret_cast<CViewerWnd*>(GetWindowLongPtrW(window, DWLP_USER));
  if (self == nullptr) return FALSE;
  return self->OnMessage(message, wParam, lParam) ? TRUE : FALSE;
}

bool CViewerWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const ViewPoint point = PointOf(lParam);
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return true;
    case WM_ERASEBKGND:
      // Every paint draws the whole window from the back buffer.
      SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
      return true;
    case WM_SIZE:
      OnSize();
      return true;
    case WM_SYSCOMMAND:
      // The system's own commands (the menu, Close, ...) go to the default processing.
      return m_viewer.OnSysCommand(static_cast<unsigned>(wParam));
    case WM_LBUTTONDOWN:
      m_viewer.OnLButtonDown(point, HeldModifiers());
      return true;
    case WM_MOUSEMOVE:
      m_viewer.OnMouseMove(point, (wParam & MK_LBUTTON) != 0, HeldModifiers());
      return true;
    case WM_LBUTTONUP:
      m_viewer.OnLButtonUp(point, HeldModifiers());
      return true;
    case WM_RBUTTONUP:
      m_viewer.OnRButtonUp(point, HeldModifiers());
      return true;
    case WM_CAPTURECHANGED:
      m_viewer.OnCaptureLost();
      return true;
    case WM_ENTERMENULOOP:
      m_viewer.OnMenuOpened();
      return false;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return OnKeyMessage(message, wParam, lParam);
    case WM_SYSCHAR:
    case WM_CHAR:
      return m_viewer.OnCharacter();
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // A horizontal wheel's delta is positive for a tilt to the right.
      const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      m_viewer.OnWheel(message == WM_MOUSEHWHEEL ? -delta : 0, message == WM_MOUSEWHEEL ? delta : 0, HeldModifiers());
      return true;
    }
    case WM_KILLFOCUS:
      // The releases may now go to another window.
      m_viewer.OnFocusLost();
      return false;
    case WM_TIMER:
      m_viewer.OnTimer(static_cast<int>(wParam));
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        m_viewer.OnClose();
      } else {
        m_viewer.OnCommand(LOWORD(wParam));
      }
      return true;
    case WM_CLOSE:
      m_viewer.OnClose();
      return true;
    case WM_SETCURSOR:
      if (m_nWaitCursor > 0 && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
        return true;
      }
      return false;
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
      PostDisplayChange();
      return true;
    case WM_WINDOWPOSCHANGED:
      // Moved or resized by anyone, this program included: the same check as for a
      // change of the screen. The default processing still sends WM_SIZE.
      if ((reinterpret_cast<const WINDOWPOS*>(lParam)->flags & (SWP_NOMOVE | SWP_NOSIZE)) !=
          (SWP_NOMOVE | SWP_NOSIZE)) {
        PostDisplayChange();
      }
      return false;
    case kDeliveryMessage:
      InvalidateView();
      return true;
    case kDisplayChangeMessage:
      m_bDisplayChangePending = false;
      OnDisplayChange();
      return true;
    default:
      return false;
  }
}

bool CViewerWnd::OnKeyMessage(UINT message, WPARAM key, LPARAM flags) {
  const bool bDown = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  return m_viewer.OnKey(KeyOf(key), HeldModifiers(), bDown, bDown && (flags & kKeyWasDown) != 0,
                        static_cast<std::uint32_t>(GetMessageTime()));
}

void CViewerWnd::OnInitDialog() {
  SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  CoverPrimaryScreen();
  m_bmpBkgnd.Load(m_hInstance, IDB_BACKGROUND);
  SetWindowTextW(m_hWnd, L"Velmora");
  SetFocus(m_hWnd);
  m_viewer.StartViewer();
}

std::string CViewerWnd::LoadResourceString(unsigned nID) const {
  wchar_t text[128] = {};
  std::string utf8;
  if (LoadStringW(m_hInstance, nID, text, static_cast<int>(std::size(text))) <= 0 ||
      !platform::Utf16ToUtf8(text, utf8)) {
    return {};
  }
  return utf8;
}

void CViewerWnd::AppendSystemMenu(unsigned nID, const std::string& text) {
  // Alt+Space shows the system menu.
  HMENU system = GetSystemMenu(m_hWnd, FALSE);
  if (system == nullptr) return;
  std::wstring wide;
  if (text.empty()) {
    AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
  } else if (platform::Utf8ToUtf16(text, wide)) {
    AppendMenuW(system, MF_STRING, nID, wide.c_str());
  }
}

void CViewerWnd::PostDisplayChange() {
  if (m_bDisplayChangePending) return;
  m_bDisplayChangePending = true;
  PostMessageW(m_hWnd, kDisplayChangeMessage, 0, 0);
}

void CViewerWnd::CoverPrimaryScreen() {
  const RECT rect = PrimaryMonitorRect();
  m_rcMonitor = rect;
  SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(m_hWnd, &m_rcPlaced);
}

ViewSize CViewerWnd::WindowSize() const {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  return SizeOf(client);
}

double CViewerWnd::WindowScale() const {
  return static_cast<double>(GetDpiForWindow(m_hWnd)) / USER_DEFAULT_SCREEN_DPI;
}

bool CViewerWnd::MakeBackBuffer(ViewSize size, double scale) {
  // The back buffer lets go of the old font before it is deleted.
  m_dcBack.reset();
  m_font.Reset(CreateCaptionFont(static_cast<UINT>(std::lround(scale * USER_DEFAULT_SCREEN_DPI))));
  m_dcBack = win::CDibFrameDC::Create(size.cx, size.cy);
  if (m_dcBack == nullptr) return false;
  if (m_font) m_dcBack->SelectFont(m_font.Get());
  return true;
}

std::vector<std::uint8_t> CViewerWnd::ReadDisplayProfile() {
  return ::ReadDisplayProfile();
}

void CViewerWnd::OnDisplayChange() {
  // Placed again only when the monitor or the window moved since the last placement:
  // a placement the system adjusted stands, so that placing never answers itself.
  const RECT monitor = PrimaryMonitorRect();
  RECT window{};
  GetWindowRect(m_hWnd, &window);
  if (!EqualRect(&monitor, &m_rcMonitor) || !EqualRect(&window, &m_rcPlaced)) CoverPrimaryScreen();
  // The display profile is read again (the same one changes nothing) and the back
  // buffer follows the client area and DPI.
  m_viewer.OnDisplayChange();
}

void CViewerWnd::OnSize() {
  m_viewer.MatchBackBuffer();
  InvalidateView();
}

void CViewerWnd::OnPaint() {
  PAINTSTRUCT paint{};
  BeginPaint(m_hWnd, &paint);
  EndPaint(m_hWnd, &paint);
  // The whole client area is drawn, not only the part that was invalid.
  if (m_dcBack == nullptr) return;
  m_viewer.ComposeView(*m_dcBack, m_bmpBkgnd);
  ShowBackBuffer();
}

void CViewerWnd::ShowBackBuffer() {
  if (m_dcBack == nullptr) return;
  const win::CClientDC client(m_hWnd);
  if (client.Get() == nullptr) return;
  BitBlt(client.Get(), 0, 0, m_dcBack->Width(), m_dcBack->Height(), m_dcBack->Dc(), 0, 0, SRCCOPY);
}

void CViewerWnd::RunContextMenu(ViewPoint point) {
  const win::CMenuHandle menu(LoadMenuW(m_hInstance, MAKEINTRESOURCEW(IDR_CONTEXT_MENU)));
  if (!menu) return;
  // In front, so that a click outside the menu closes it.
  SetForegroundWindow(m_hWnd);
  POINT screen{point.x, point.y};
  ClientToScreen(m_hWnd, &screen);
  // The chosen command comes back to the window as WM_COMMAND once the menu has gone.
  TrackPopupMenu(GetSubMenu(menu.Get(), 0), TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr);
}

void CViewerWnd::RunSystemMenu() {
  // As Alt+Space opens it, once the character the key press made (dropped by
  // OnCharacter) is out of the queue: the menu's own loop would take it for a choice.
  PostMessageW(m_hWnd, WM_SYSCOMMAND, SC_KEYMENU, L' ');
}

std::optional<ViewPoint> CViewerWnd::PointerPosition() const {
  POINT cursor{};
  if (!GetCursorPos(&cursor) || !ScreenToClient(m_hWnd, &cursor)) return std::nullopt;
  return ViewPoint{cursor.x, cursor.y};
}

void CViewerWnd::CapturePointer() {
  SetCapture(m_hWnd);
}

void CViewerWnd::ReleasePointer() {
  if (GetCapture() == m_hWnd) ReleaseCapture();
}

void CViewerWnd::InvalidateView() {
  InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CViewerWnd::InvalidateViewFromAnyThread() {
  // Posting never waits for the window thread; a window already gone drops the request.
  if (const HWND window = m_hNoticeWnd.load(); window != nullptr) PostMessageW(window, kDeliveryMessage, 0, 0);
}

bool CViewerWnd::SetTimer(int nIDEvent, int nElapseMs) {
  return ::SetTimer(m_hWnd, static_cast<UINT_PTR>(nIDEvent), static_cast<UINT>(nElapseMs), nullptr) != 0;
}

bool CViewerWnd::KillTimer(int nIDEvent) {
  return ::KillTimer(m_hWnd, static_cast<UINT_PTR>(nIDEvent)) != FALSE;
}

bool CViewerWnd::RunFolderPicker(std::string& folder) {
  return win::RunFolderPicker(m_hWnd, folder);
}

bool CViewerWnd::RunGotoDialog(std::int32_t count, std::int32_t current, std::int32_t& index) {
  return win::RunGotoDialog(m_hInstance, m_hWnd, count, current, index);
}

void CViewerWnd::RunAboutBox() {
  win::RunAboutBox(m_hInstance, m_hWnd);
}

void CViewerWnd::EndViewer(int result) {
  if (m_bEnded) return;
  m_bEnded = true;
  m_nResult = result;
  // Wakes the message loop, which then sees m_bEnded.
  PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

void CViewerWnd::BeginWaitCursor() {
  ++m_nWaitCursor;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void CViewerWnd::EndWaitCursor() {
  if (m_nWaitCursor > 0) --m_nWaitCursor;
  if (m_nWaitCursor == 0) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

void CViewerWnd::PresentBackBuffer() {
  ShowBackBuffer();
}
