// The viewer's behaviour: the command table, dragging, the arrow keys and timers, the
// go-to command, the Open command with its scan, and the folder or picture named at start.

#include "viewer/StripViewer.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/FolderEnum.h"
#include "platform/Path.h"
#include "slots/ImageSlot.h"
#include "strip/FolderScan.h"
#include "viewer/CommandIds.h"
#include "viewer/CommandLine.h"
#include "viewer/Frame.h"

namespace {

// The command table: command numbers of the context menu and their handlers.
struct CommandEntry {
  int nID;
  void (CStripViewer::*handler)();
};
constexpr std::array<CommandEntry, 4> kCommands{{
    {ID_OPEN_FOLDER, &CStripViewer::OnOpenFolder},
    {ID_EXIT, &CStripViewer::OnExit},
    {ID_ABOUT, &CStripViewer::OnAbout},
    {ID_GOTO, &CStripViewer::OnGoTo},
}};

// A drag moves the strip this many pixels for every pixel the pointer moves.
constexpr std::int32_t kDragFactor = 3;

// The movement of one press, and of one tick of the arrow-key timer, for each arrow
// key held, in the order a tick pans by the keys (the order of ViewerKey).
struct ArrowStep {
  ViewerKey key;
  std::int32_t dx;
  std::int32_t dy;
};
constexpr std::array<ArrowStep, 4> kArrowSteps{{
    {ViewerKey::kLeft, -100, 0},
    {ViewerKey::kRight, 100, 0},
    {ViewerKey::kUp, 0, -100},
    {ViewerKey::kDown, 0, 100},
}};

constexpr std::size_t IndexOf(ViewerKey key) {
  return static_cast<std::size_t>(key);
}

constexpr bool IsArrow(ViewerKey key) {
  return IndexOf(key) < kArrowSteps.size();
}

constexpr bool StepsInKeyOrder() {
  for (std::size_t i = 0; i < kArrowSteps.size(); ++i) {
    if (IndexOf(kArrowSteps[i].key) != i) return false;
  }
  return true;
}
static_assert(StepsInKeyOrder(), "kArrowSteps is indexed by ViewerKey");

// A wheel's notch: 120 units pan 100 pixels, as a tapped arrow key.
constexpr std::int64_t kWheelNotch = 120;
constexpr std::int64_t kWheelNotchPixels = 100;
// Larger amounts in one event are taken as this many (a bound against overflow).
constexpr std::int64_t kWheelMostUnits = 1 << 20;

// Pixels to pan for `units` of wheel movement with `carried` (in 1/120 pixels) left
// over from before; `carried` keeps the new rest.
std::int32_t WheelPixels(std::int32_t units, std::int32_t& carried) {
  const std::int64_t total =
      std::clamp<std::int64_t>(units, -kWheelMostUnits, kWheelMostUnits) * kWheelNotchPixels + carried;
  const std::int64_t pixels = total / kWheelNotch;
  carried = static_cast<std::int32_t>(total - pixels * kWheelNotch);
  return static_cast<std::int32_t>(pixels);
}

// True when `slot` holds a picture for the fit asked now (the loader publishes a
// picture only once it is decoded to its end).
bool HoldsFreshPicture(const CImageSlot& slot) {
  return slot.m_pImage.load() != nullptr && !slot.HoldsStalePicture();
}

// True when `slot` needs nothing more of the loader for the fit asked now: it failed, or
// holds its picture for that fit.
bool Settled(const CImageSlot& slot) {
  return slot.m_bLoadFailed.load() || HoldsFreshPicture(slot);
}

// True when every slot at most `distance` places from the current one is Settled.
bool SettledAround(const CImageStrip& strip, std::int32_t distance) {
  CImageSlot* const* slots = strip.m_ppSlots.load();
  const std::int64_t count = strip.m_nCount.load();
  const std::int64_t current = strip.m_nCurrent.load();
  for (std::int64_t i = std::max<std::int64_t>(0, current - distance); i <= std::min(count - 1, current + distance);
       ++i) {
    if (slots != nullptr && !Settled(*slots[i])) return false;
  }
  return true;
}

// How long a short pause runs the window's events before it looks again whether the
// first pictures are there.
constexpr std::chrono::milliseconds kShortPauseSlice{5};

}  // namespace

CStripViewer::CStripViewer(IViewerHost& host, ViewSize view) : m_host(host), m_strip(view.cx, view.cy) {
  m_strip.SetDeliveryNotice(
      [](void* viewer) { static_cast<CStripViewer*>(viewer)->m_host.InvalidateViewFromAnyThread(); }, this);
  m_strip.StartLoader();
}

CStripViewer::~CStripViewer() {
  StopDeliveryNotices();
}

void CStripViewer::StopDeliveryNotices() {
  m_strip.SetDeliveryNotice(nullptr, nullptr);
}

void CStripViewer::ApplyCommandLine(const CCommandLine& command) {
  SetStartFolder(command.m_strFolder, command.m_strPicture);
  SetColourManagement(command.m_bColourManagement);
  SetFitMode(command.m_bFit);
}

void CStripViewer::StartViewer() {
  const std::string about = m_host.LoadResourceString(IDS_ABOUTBOX);
  if (!about.empty()) {
    m_host.AppendSystemMenu(0, {});
    m_host.AppendSystemMenu(IDM_ABOUTBOX, about);
  }
  MatchBackBuffer();
  SetDisplayProfile(m_host.ReadDisplayProfile());
  m_strPickerFolder = platform::CurrentDirectory();
  m_ptLast = ViewPoint{};
  m_bDragging = false;
  // A folder named at start is opened as soon as the window's first events have run; the
  // picker waits the start-up timer's time.
  m_host.SetTimer(kStartupTimer, m_strStartFolder.empty() ? kStartupTimerMs : kStartFolderTimerMs);
}

bool CStripViewer::OnSysCommand(unsigned nID) {
  // The low four bits are the window system's own.
  if ((nID & 0xFFF0u) != IDM_ABOUTBOX) return false;
  OnAbout();
  return true;
}

void CStripViewer::OnDisplayChange() {
  SetDisplayProfile(m_host.ReadDisplayProfile());
  MatchBackBuffer();
  m_host.InvalidateView();
}

bool CStripViewer::MatchBackBuffer() {
  const ViewSize size = m_host.WindowSize();
  const double scale = m_host.WindowScale();
  if (m_bBackBuffer && size == m_backSize && scale == m_dBackScale) return false;
  m_bBackBuffer = m_host.MakeBackBuffer(size, scale);
  m_backSize = size;
  m_dBackScale = scale;
  // The background is stretched anew for the new size at the next frame.
  ResizeView(size);
  return true;
}

bool CStripViewer::OnCommand(int nID) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.nID == nID) {
      (this->*entry.handler)();
      return true;
    }
  }
  return false;
}

void CStripViewer::End(int result) {
  // Nothing pans or runs any more: the window's loop returns once this event is
  // handled, and a pause running now ends at once.
  m_bEnding = true;
  m_host.KillTimer(kArrowTimer);
  m_host.EndViewer(result);
}

void CStripViewer::OnExit() {
  End(kExitResult);
}

void CStripViewer::OnClose() {
  End(kCancelResult);
}

template <typename Dialog>
auto CStripViewer::RunModal(Dialog dialog) {
  struct Scope {
    int& count;
    explicit Scope(int& n) : count(n) { ++count; }
    ~Scope() { --count; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  } scope(m_nModal);
  return dialog();
}

void CStripViewer::OnAbout() {
  RunModal([this] { m_host.RunAboutBox(); });
}

void CStripViewer::OnGoTo() {
  const std::int32_t count = m_strip.m_nCount;
  if (count <= 0) return;
  const std::int32_t current = m_strip.m_nCurrent;
  std::int32_t index = 0;
  if (RunModal([&] { return m_host.RunGotoDialog(count, current >= 0 && current < count ? current : -1, index); })) {
    // Placed as the keys' jumps place their pictures: centred vertically when shorter
    // than the view.
    JumpTo(index);
  }
}

bool CStripViewer::OnKey(ViewerKey key, ViewerModifiers modifiers, bool bDown, bool bRepeat, std::uint32_t timeMs) {
  const std::size_t i = IndexOf(key);
  if (i >= m_keyTaken.size()) return m_bPaused;
  if (!bDown) {
    // The arrow keys' record sees every release, whatever was held with the press.
    if (IsArrow(key)) OnArrowKey(key, false, bRepeat, timeMs);
    // An auto-repeat's release leaves the key held.
    const bool bTaken = m_keyTaken[i] || IsArrow(key);
    if (!bRepeat) m_keyTaken[i] = false;
    return bTaken || m_bPaused;
  }
  const bool bTaken = OnKeyPress(key, BoundAction(key, modifiers), bRepeat, timeMs);
  m_keyTaken[i] = bTaken;
  // During the pause every key is dropped, also those the viewer has no use for.
  m_bLastPressTaken = bTaken || m_bPaused;
  return m_bLastPressTaken;
}

bool CStripViewer::OnKeyPress(ViewerKey key, ViewerAction action, bool bRepeat, std::uint32_t timeMs) {
  switch (action) {
    case ViewerAction::kNone:
    case ViewerAction::kWheelPan:
    case ViewerAction::kWheelPanAcross:
      return false;
    case ViewerAction::kPanHeld:
      if (!IsArrow(key)) return false;
      OnArrowKey(key, true, bRepeat, timeMs);
      return true;
    default:
      break;
  }
  if (bRepeat) {
    // A held key that moves from picture to picture moves on; other keys act once.
    if (!m_bPaused && !m_bEnding) Browse(action, true);
    return true;
  }
  // Also during the pause: the viewer ends there.
  if (action == ViewerAction::kCancel) {
    End(kCancelResult);
    return true;
  }
  if (m_bPaused) return true;
  switch (action) {
    case ViewerAction::kContextMenu:
      OnContextMenuKey();
      break;
    case ViewerAction::kSystemMenu:
      OnMenuOpened();
      m_host.RunSystemMenu();
      break;
    default:
      // Enter leaves the viewer open; the browsing actions browse.
      Browse(action);
      break;
  }
  return true;
}

void CStripViewer::OnArrowKey(ViewerKey key, bool bDown, bool bRepeat, std::uint32_t timeMs) {
  const std::size_t i = IndexOf(key);
  if (!bDown) {
    // An auto-repeat's release leaves the key held.
    if (bRepeat || !m_arrowDown[i]) return;
    m_arrowDown[i] = false;
    m_arrowReleasedAt[i] = timeMs;
    if (!AnyArrowKeyDown()) m_host.KillTimer(kArrowTimer);
    return;
  }
  // A press during the pause is dropped; its release is still recorded above, so that
  // a key held before the pause and released during it is not held afterwards.
  if (m_bPaused || m_bEnding) return;
  const std::optional<std::uint32_t> releasedAt = std::exchange(m_arrowReleasedAt[i], std::nullopt);
  // The unsigned difference stays right across the clock's wrap.
  const bool bAutoRepeat =
      bRepeat || m_arrowDown[i] ||
      (releasedAt.has_value() && static_cast<std::uint32_t>(timeMs - *releasedAt) < kKeyRepeatIntervalMs);
  const bool bWasHeld = AnyArrowKeyDown();
  m_arrowDown[i] = true;
  if (!bAutoRepeat) {
    // The press itself moves the strip, so that a tap between two ticks is not lost;
    // the ticks follow while the key is held.
    const ArrowStep& step = kArrowSteps[i];
    PanStrip(step.dx, step.dy, CImageStrip::kPanLimited);
    m_host.InvalidateView();
  }
  // A key pressed while another is held joins the running ticks.
  if (!bWasHeld) m_host.SetTimer(kArrowTimer, kArrowTimerMs);
}

void CStripViewer::OnLButtonDown(ViewPoint point, ViewerModifiers /*modifiers*/) {
  if (m_bPaused) return;
  m_ptLast = point;
  m_bDragging = true;
  // Every move and the release come to this window while the button is down,
  // wherever the pointer goes: the capture a drag needs.
  m_host.CapturePointer();
}

void CStripViewer::OnMouseMove(ViewPoint point, bool bLeftHeld, ViewerModifiers /*modifiers*/) {
  if (!m_bDragging) return;
  if (!bLeftHeld) {
    // The release went elsewhere (another window, a menu, the pause).
    CancelDrag();
    return;
  }
  PanStrip(kDragFactor * (point.x - m_ptLast.x), kDragFactor * (point.y - m_ptLast.y), CImageStrip::kPanFree);
  m_ptLast = point;
  m_host.InvalidateView();
}

void CStripViewer::OnLButtonUp(ViewPoint point, ViewerModifiers /*modifiers*/) {
  if (m_bPaused) {
    // A drag cannot outlast the pause; nothing moves.
    CancelDrag();
    return;
  }
  // The last movement, within the limits, whether or not a drag was in progress.
  PanStrip(point.x - m_ptLast.x, point.y - m_ptLast.y, CImageStrip::kPanLimited);
  m_ptLast = point;
  m_host.InvalidateView();
  EndDrag();
  m_host.ReleasePointer();
}

void CStripViewer::OnRButtonUp(ViewPoint point, ViewerModifiers /*modifiers*/) {
  if (m_bPaused) return;
  OnMenuOpened();
  m_host.RunContextMenu(point);
}

void CStripViewer::OnContextMenuKey() {
  const ViewSize view = m_strip.m_sizeView;
  ViewPoint at{view.cx / 2, view.cy / 2};
  if (const std::optional<ViewPoint> pointer = m_host.PointerPosition();
      pointer && pointer->x >= 0 && pointer->y >= 0 && pointer->x < view.cx && pointer->y < view.cy) {
    at = *pointer;
  }
  OnRButtonUp(at, ViewerModifiers::kNone);
}

void CStripViewer::OnFocusLost() {
  ForgetHeldInput();
}

void CStripViewer::OnCaptureLost() {
  EndDrag();
}

void CStripViewer::OnMenuOpened() {
  // A menu's own loop takes the releases of what is held now.
  ForgetHeldInput();
}

void CStripViewer::ForgetHeldInput() {
  m_arrowDown.fill(false);
  m_arrowReleasedAt.fill(std::nullopt);
  m_keyTaken.fill(false);
  m_host.KillTimer(kArrowTimer);
  CancelDrag();
}

void CStripViewer::CancelDrag() {
  if (!m_bDragging) return;
  m_bDragging = false;
  m_host.ReleasePointer();
}

void CStripViewer::EndDrag() {
  m_bDragging = false;
}

void CStripViewer::OnTimer(int nIDEvent) {
  if (nIDEvent == kArrowTimer) {
    if (!m_bPaused && !m_bEnding && PanByHeldKeys()) {
      m_host.InvalidateView();
    } else if (!AnyArrowKeyDown()) {
      // The release that stopped the timer and this tick crossed.
      m_host.KillTimer(kArrowTimer);
    }
  } else if (nIDEvent == kRefitTimer) {
    OnRefitTick();
  } else if (nIDEvent == kStartupTimer) {
    m_host.KillTimer(kStartupTimer);
    if (m_strStartFolder.empty()) {
      OnOpenFolder();
    } else {
      OpenStartFolder();
    }
  }
}

bool CStripViewer::PanByHeldKeys() {
  bool bHeld = false;
  for (const ArrowStep& step : kArrowSteps) {
    if (m_arrowDown[IndexOf(step.key)]) {
      PanStrip(step.dx, step.dy, CImageStrip::kPanLimited);
      bHeld = true;
    }
  }
  return bHeld;
}

bool CStripViewer::AnyArrowKeyDown() const {
  for (const bool bDown : m_arrowDown) {
    if (bDown) return true;
  }
  return false;
}

void CStripViewer::ResumeArrowTimer() {
  if (AnyArrowKeyDown()) m_host.SetTimer(kArrowTimer, kArrowTimerMs);
}

bool CStripViewer::IsArrowKeyDown(ViewerKey key) const {
  return IsArrow(key) && m_arrowDown[IndexOf(key)];
}

void CStripViewer::OnOpenFolder() {
  // No key pans the strip while the picker is up or the folder is being opened.
  m_host.KillTimer(kArrowTimer);
  std::string chosen = m_strPickerFolder;
  if (RunModal([this, &chosen] { return m_host.RunFolderPicker(chosen); })) {
    m_strPickerFolder = chosen;
    if (!ScanFolder(m_strPickerFolder)) return;
  }
  ResumeArrowTimer();
  m_host.InvalidateView();
}

bool CStripViewer::ScanFolder(std::string path, const std::string& picture, bool bShortPause) {
  m_host.BeginWaitCursor();
  // The picker has gone, and nothing new is drawn until the pause is over: the window
  // shows the frame from before the picker now, so that nothing of the picker stays on it.
  m_host.PresentBackBuffer();
  StopRefit();
  // The loader decodes around the current picture during the pause: the scan makes the
  // start picture current before it sets the loader going.
  const std::int32_t start = ScanFolderInto(m_strip, path, picture);
  // The slots laid out before are gone (a new one may even have the address of an old).
  m_layout = Layout{};
  // The loader works through the first slots meanwhile; nothing is drawn before the
  // folder is complete and laid out. Input during the pause reaches the handlers,
  // which drop all of it but what ends the viewer and the arrow keys' releases.
  m_bPaused = true;
  const auto deadline = std::chrono::steady_clock::now() + kScanPause;
  bool bGoOn = true;
  if (bShortPause) {
    // The events are run once at least, so that input queued during the scan is dropped
    // as during any pause, however soon the pictures are there.
    do {
      bGoOn = m_host.RunEventsUntil(std::min(deadline, std::chrono::steady_clock::now() + kShortPauseSlice));
    } while (bGoOn && !m_bEnding && !FirstPicturesShown() && std::chrono::steady_clock::now() < deadline);
  } else {
    bGoOn = m_host.RunEventsUntil(deadline);
  }
  bGoOn = bGoOn && !m_bEnding;
  m_bPaused = false;
  // A window closed during the pause is ending too: nothing of the sequence follows.
  if (!bGoOn) m_bEnding = true;
  if (bGoOn) {
    if (start >= 0) {
      // Placed as the first picture is after a scan: go-to's column, then the limits
      // and vertical centring of a pan without movement.
      m_strip.GoToIndex(start);
      NoteLayout();
    }
    LayOut();
  }
  m_host.EndWaitCursor();
  if (bGoOn) m_host.InvalidateView();
  return bGoOn;
}

void CStripViewer::SetStartFolder(std::string folder, std::string picture) {
  m_strStartFolder = std::move(folder);
  m_strStartPicture = std::move(picture);
}

void CStripViewer::OpenStartFolder() {
  m_host.KillTimer(kArrowTimer);
  m_strPickerFolder = m_strStartFolder;
  if (!ScanFolder(m_strPickerFolder, m_strStartPicture, true)) return;
  ResumeArrowTimer();
  m_host.InvalidateView();
}

void CStripViewer::ResizeView(ViewSize size) {
  // The current picture keeps its place relative to the view's centre: the offset
  // moves by half the change of each dimension (halved as a whole, truncating toward
  // zero). The limits and centring of the new view then apply to the current slot,
  // which stays current (Pan switches only on a movement).
  const ViewSize old = m_strip.m_sizeView;
  m_strip.m_ptOffset.x += (size.cx - old.cx) / 2;
  m_strip.m_ptOffset.y += (size.cy - old.cy) / 2;
  m_strip.m_sizeView = size;
  LayOut();
  if (m_strip.m_bFit) {
    // Pictures are fitted to the new size: the loader decodes them again.
    m_strip.SetFit(true);
    StartRefit();
  }
}

CStripViewer::Layout CStripViewer::CurrentLayout() const {
  const std::int32_t count = m_strip.m_nCount;
  const std::int32_t current = m_strip.m_nCurrent;
  CImageSlot* const* slots = m_strip.m_ppSlots.load();
  if (slots == nullptr || current < 0 || current >= count || slots[current] == nullptr) return Layout{};
  const SlotRect r = slots[current]->m_rect.Get();
  return Layout{slots[current], ViewSize{r.right - r.left, r.bottom - r.top}};
}

void CStripViewer::NoteLayout() {
  m_layout = CurrentLayout();
}

void CStripViewer::PanStrip(std::int32_t dx, std::int32_t dy, std::int32_t mode) {
  // A size that became known since the last layout is followed first, so that the
  // movement starts from the picture's place and the size noted is the one used.
  FollowCurrentSize();
  m_strip.Pan(dx, dy, mode);
  NoteLayout();
}

void CStripViewer::LayOut() {
  PanStrip(0, 0, CImageStrip::kPanLimited);
}

bool CStripViewer::FollowCurrentSize() {
  // Only a layout the viewer made is followed: one for this very slot.
  const Layout now = CurrentLayout();
  if (now.slot == nullptr || now.slot != m_layout.slot || now.size == m_layout.size) return false;
  // The picture keeps its centre where the slot's old size put it.
  m_strip.m_ptOffset.x += (m_layout.size.cx - now.size.cx) / 2;
  m_strip.m_ptOffset.y += (m_layout.size.cy - now.size.cy) / 2;
  m_strip.Pan(0, 0, CImageStrip::kPanLimited);
  NoteLayout();
  return true;
}

bool CStripViewer::FirstPicturesShown() const {
  return SettledAround(m_strip, 1);
}

void CStripViewer::ComposeView(gdi::CFrameDC& dcBack, gdi::CFrameBackground& background) {
  if (m_bPaused) return;
  // A size the loader delivered since the last layout places the picture anew first.
  FollowCurrentSize();
  ComposeFrame(dcBack, background, m_strip);
}

bool CStripViewer::CanBrowse() const {
  return !m_bPaused && !m_bEnding && m_nModal == 0 && m_strip.m_nCount > 0;
}

void CStripViewer::PlaceAt(std::int32_t index) {
  // Go-to's column, then the limits and vertical centring of a pan without movement.
  m_strip.GoToIndex(index);
  NoteLayout();
  LayOut();
}

void CStripViewer::JumpTo(std::int32_t index) {
  PlaceAt(index);
  m_host.InvalidateView();
}

void CStripViewer::ShowNextPicture() {
  if (!CanBrowse() || m_strip.m_nCurrent >= m_strip.m_nCount - 1) return;
  JumpTo(m_strip.m_nCurrent + 1);
}

void CStripViewer::ShowPreviousPicture() {
  if (!CanBrowse() || m_strip.m_nCurrent <= 0) return;
  JumpTo(m_strip.m_nCurrent - 1);
}

void CStripViewer::ShowFirstPicture() {
  if (!CanBrowse()) return;
  JumpTo(0);
}

void CStripViewer::ShowLastPicture() {
  if (!CanBrowse()) return;
  JumpTo(m_strip.m_nCount - 1);
}

void CStripViewer::OnWheel(std::int32_t dx, std::int32_t dy, ViewerModifiers modifiers) {
  const ViewerAction action = BoundAction(ViewerKey::kWheel, modifiers);
  if (!CanBrowse() || (action != ViewerAction::kWheelPan && action != ViewerAction::kWheelPanAcross)) {
    m_nWheelX = 0;
    m_nWheelY = 0;
    return;
  }
  if (action == ViewerAction::kWheelPanAcross) {
    dx = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{dx} + dy, -kWheelMostUnits, kWheelMostUnits));
    dy = 0;
  }
  const std::int32_t panX = WheelPixels(dx, m_nWheelX);
  const std::int32_t panY = WheelPixels(dy, m_nWheelY);
  if (panX == 0 && panY == 0) return;
  // One pan per direction, as the arrow keys make them: each applies its own limits
  // and switch test.
  if (panX != 0) PanStrip(panX, 0, CImageStrip::kPanLimited);
  if (panY != 0) PanStrip(0, panY, CImageStrip::kPanLimited);
  m_host.InvalidateView();
}

void CStripViewer::SetFitMode(bool bFit) {
  m_strip.SetFit(bFit);
}

void CStripViewer::ToggleFit() {
  if (!CanBrowse()) return;
  m_strip.SetFit(!m_strip.m_bFit);
  StartRefit();
}

bool CStripViewer::Browse(ViewerAction action, bool bRepeat) {
  switch (action) {
    case ViewerAction::kNextPicture:
      ShowNextPicture();
      return true;
    case ViewerAction::kPreviousPicture:
      ShowPreviousPicture();
      return true;
    case ViewerAction::kFirstPicture:
      ShowFirstPicture();
      return true;
    case ViewerAction::kLastPicture:
      ShowLastPicture();
      return true;
    case ViewerAction::kToggleFit:
      if (!bRepeat) ToggleFit();
      return true;
    default:
      return false;
  }
}

void CStripViewer::StartRefit() {
  m_nRefitSlot = m_strip.m_nCurrent;
  m_host.SetTimer(kRefitTimer, kRefitTimerMs);
  OnRefitTick();
}

void CStripViewer::StopRefit() {
  m_nRefitSlot = -1;
  m_host.KillTimer(kRefitTimer);
}

void CStripViewer::OnRefitTick() {
  CImageSlot** slots = m_strip.m_ppSlots.load();
  const std::int32_t count = m_strip.m_nCount.load();
  const std::int32_t current = m_strip.m_nCurrent.load();
  if (m_bPaused || slots == nullptr || current < 0 || current >= count) {
    StopRefit();
    return;
  }
  // Once the user has moved on to another picture, the one refitted is not placed.
  if (m_nRefitSlot != current) m_nRefitSlot = -1;
  CImageSlot& slot = *slots[current];
  if (m_nRefitSlot >= 0 && Settled(slot)) {
    PlaceAt(current);
    m_nRefitSlot = -1;
  }
  // The pictures the loader decodes again show as they come.
  m_host.InvalidateView();
  if (m_nRefitSlot < 0 && SettledAround(m_strip, kKeepDistance)) m_host.KillTimer(kRefitTimer);
}

void CStripViewer::SetColourManagement(bool bOn) {
  m_bColourManagement = bOn;
  SetDisplayProfile(m_displayProfile);
}

void CStripViewer::SetDisplayProfile(std::vector<std::uint8_t> profile) {
  m_displayProfile = std::move(profile);
  m_strip.SetDisplay(m_bColourManagement ? colour::Display::FromProfile(m_displayProfile)
                                         : colour::Display::Unmanaged());
}
