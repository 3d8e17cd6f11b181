#include "win32/ViewerWnd.h"

#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/FolderEnum.h"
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

// The key table: virtual keys and the viewer's. Keys with Alt held come as system
// keys (WM_SYSKEYDOWN); Alt+Space stays the system's own (its system menu, through
// WM_SYSCHAR). The arrow keys count either way: a release with Alt held releases.
enum class Alt { kUp, kDown, kEither };
struct KeyEntry {
  WPARAM virtualKey;
  Alt alt;
  ViewerKey key;
};
constexpr std::array<KeyEntry, 15> kKeys{{
    {VK_LEFT, Alt::kEither, ViewerKey::kLeft},
    {VK_RIGHT, Alt::kEither, ViewerKey::kRight},
    {VK_UP, Alt::kEither, ViewerKey::kUp},
    {VK_DOWN, Alt::kEither, ViewerKey::kDown},
    {VK_ESCAPE, Alt::kUp, ViewerKey::kEscape},
    {VK_RETURN, Alt::kUp, ViewerKey::kEnter},
    {VK_APPS, Alt::kUp, ViewerKey::kMenu},
    {VK_PRIOR, Alt::kUp, ViewerKey::kPageUp},
    {VK_NEXT, Alt::kUp, ViewerKey::kPageDown},
    {VK_HOME, Alt::kUp, ViewerKey::kHome},
    {VK_END, Alt::kUp, ViewerKey::kEnd},
    {VK_SPACE, Alt::kUp, ViewerKey::kSpace},
    {VK_BACK, Alt::kUp, ViewerKey::kBackspace},
    {'F', Alt::kUp, ViewerKey::kF},
    {VK_F4, Alt::kDown, ViewerKey::kClose},
}};

ViewerKey KeyOf(WPARAM virtualKey, bool bSystemKey) {
  for (const KeyEntry& entry : kKeys) {
    const bool bAlt = entry.alt == Alt::kEither || (entry.alt == Alt::kDown) == bSystemKey;
    if (entry.virtualKey == virtualKey && bAlt) return entry.key;
  }
  return ViewerKey::kOther;
}

// A pointer position of a mouse message: the low and high 16 bits, each signed.
ViewPoint PointOf(LPARAM lParam) {
  const auto bits = static_cast<DWORD>(lParam);
  return ViewPoint{static_cast<std::int16_t>(LOWORD(bits)), static_cast<std::int16_t>(HIWORD(bits))};
}

// Bit 30 of a key message's flags: the key was already down (an auto-repeat).
constexpr LPARAM kKeyWasDown = LPARAM{1} << 30;

}  // namespace

CViewerWnd::CViewerWnd(HINSTANCE instance) : CStripViewer(SizeOf(PrimaryMonitorRect())), m_hInstance(instance) {
  m_hIcon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

CViewerWnd::~CViewerWnd() {
  StopDeliveryNotices();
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
  if (win::RunMessagesUntil(deadline, [this] { return m_bEnded; }) == win::LoopEnd::kQuit) EndViewer(kExitResult);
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
      return OnSysCommand(wParam);
    case WM_LBUTTONDOWN:
      OnLButtonDown(point);
      return true;
    case WM_MOUSEMOVE:
      OnMouseMove(point, (wParam & MK_LBUTTON) != 0);
      return true;
    case WM_LBUTTONUP:
      OnLButtonUp(point);
      return true;
    case WM_RBUTTONUP:
      OnRButtonUp(point);
      return true;
    case WM_CAPTURECHANGED:
      OnCaptureLost();
      return true;
    case WM_ENTERMENULOOP:
      OnMenuOpened();
      return false;
    case WM_CONTEXTMENU:
      // Only the keyboard's request (Shift+F10: position -1, -1): a right-button
      // release has shown its menu already.
      return lParam == -1 && OnKey(ViewerKey::kMenu, true, false, static_cast<std::uint32_t>(GetMessageTime()));
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return OnKeyMessage(message, wParam, lParam);
    case WM_SYSCHAR:
    case WM_CHAR:
      return OnCharacter();
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // A horizontal wheel's delta is positive for a tilt to the right.
      const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      const bool bShift = (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0;
      OnWheel(message == WM_MOUSEHWHEEL ? -delta : 0, message == WM_MOUSEWHEEL ? delta : 0, bShift);
      return true;
    }
    case WM_KILLFOCUS:
      // The releases may now go to another window.
      OnFocusLost();
      return false;
    case WM_TIMER:
      OnTimer(static_cast<int>(wParam));
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        OnClose();
      } else {
        OnCommand(LOWORD(wParam));
      }
      return true;
    case WM_CLOSE:
      OnClose();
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
      if (!m_bDisplayChangePending) {
        m_bDisplayChangePending = true;
        PostMessageW(m_hWnd, kDisplayChangeMessage, 0, 0);
      }
      return true;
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
  const bool bSystemKey = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
  const bool bDown = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  return OnKey(KeyOf(key, bSystemKey), bDown, bDown && (flags & kKeyWasDown) != 0,
               static_cast<std::uint32_t>(GetMessageTime()));
}

void CViewerWnd::OnInitDialog() {
  // The system menu ends with a separator and the About entry (string 101), where
  // Alt+Space shows it.
  if (HMENU system = GetSystemMenu(m_hWnd, FALSE)) {
    wchar_t about[128] = {};
    if (LoadStringW(m_hInstance, IDS_ABOUTBOX, about, static_cast<int>(std::size(about))) > 0) {
      AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(system, MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  CoverPrimaryScreen();
  m_bmpBkgnd.Load(m_hInstance, IDB_BACKGROUND);
  FitToScreen();
  SetWindowTextW(m_hWnd, L"Velmora");
  SetFocus(m_hWnd);
  SetDisplayProfile(ReadDisplayProfile());
  StartViewer(platform::CurrentDirectory());
}

void CViewerWnd::CoverPrimaryScreen() {
  const RECT rect = PrimaryMonitorRect();
  SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

ViewSize CViewerWnd::ClientSize() const {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  return SizeOf(client);
}

bool CViewerWnd::FitToScreen() {
  const ViewSize size = ClientSize();
  const UINT dpi = GetDpiForWindow(m_hWnd);
  if (m_dcBack != nullptr && m_dcBack->Width() == size.cx && m_dcBack->Height() == size.cy && m_nDpi == dpi) {
    return false;
  }
  // The back buffer lets go of the old font before it is deleted.
  m_dcBack.reset();
  m_font.Reset(CreateCaptionFont(dpi));
  m_nDpi = dpi;
  m_dcBack = win::CDibFrameDC::Create(size.cx, size.cy);
  if (m_dcBack != nullptr && m_font) m_dcBack->SelectFont(m_font.Get());
  // The background is stretched anew for the new size at the next frame.
  ResizeView(size);
  return true;
}

void CViewerWnd::OnDisplayChange() {
  CoverPrimaryScreen();
  SetDisplayProfile(ReadDisplayProfile());
  OnSize();
}

void CViewerWnd::OnSize() {
  FitToScreen();
  InvalidateView();
}

void CViewerWnd::OnPaint() {
  PAINTSTRUCT paint{};
  BeginPaint(m_hWnd, &paint);
  EndPaint(m_hWnd, &paint);
  // The whole client area is drawn, not only the part that was invalid.
  if (m_dcBack == nullptr) return;
  ComposeView(*m_dcBack, m_bmpBkgnd);
  ShowBackBuffer();
}

void CViewerWnd::ShowBackBuffer() {
  if (m_dcBack == nullptr) return;
  const win::CClientDC client(m_hWnd);
  if (client.Get() == nullptr) return;
  BitBlt(client.Get(), 0, 0, m_dcBack->Width(), m_dcBack->Height(), m_dcBack->Dc(), 0, 0, SRCCOPY);
}

bool CViewerWnd::OnSysCommand(WPARAM nID) {
  if ((nID & 0xFFF0u) == IDM_ABOUTBOX) {
    RunAboutBox();
    return true;
  }
  // The system's own commands (the menu, Close, ...) go to the default processing.
  return false;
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
  // As Alt+Space opens it.
  SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_KEYMENU, L' ');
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
