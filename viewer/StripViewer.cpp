// The viewer's behaviour: the command table, dragging, the arrow keys and timers, the
// go-to command, the Open command with its scan, and the folder or picture named at start.

#include "viewer/StripViewer.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/Path.h"
#include "slots/ImageSlot.h"
#include "strip/FolderScan.h"
#include "viewer/CommandIds.h"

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
// key held, in the order a tick pans by the keys (the order of ArrowKey).
struct ArrowStep {
  CStripViewer::ArrowKey key;
  std::int32_t dx;
  std::int32_t dy;
};
constexpr std::array<ArrowStep, CStripViewer::kArrowKeyCount> kArrowSteps{{
    {CStripViewer::ArrowKey::kLeft, -100, 0},
    {CStripViewer::ArrowKey::kRight, 100, 0},
    {CStripViewer::ArrowKey::kUp, 0, -100},
    {CStripViewer::ArrowKey::kDown, 0, 100},
}};

constexpr std::size_t IndexOf(CStripViewer::ArrowKey key) {
  return static_cast<std::size_t>(key);
}

constexpr bool StepsInKeyOrder() {
  for (std::size_t i = 0; i < kArrowSteps.size(); ++i) {
    if (IndexOf(kArrowSteps[i].key) != i) return false;
  }
  return true;
}
static_assert(StepsInKeyOrder(), "kArrowSteps is indexed by ArrowKey");

// The index of the slot whose file is called `name`, or -1. Every slot of the strip
// lies in the one folder scanned, so the part of its path after the last separator
// tells them apart. The loader may be decoding a slot meanwhile: each path is read
// under the slot's lock. A slot whose file failed to decode has lost its path and is
// not found.
std::int32_t FindSlotByName(CImageStrip& strip, const std::string& name) {
  const std::int32_t count = strip.m_nCount;
  CImageSlot** ppSlots = strip.m_ppSlots.load();
  for (std::int32_t i = 0; i < count && ppSlots != nullptr; ++i) {
    std::lock_guard<std::recursive_mutex> guard(ppSlots[i]->m_lock);
    if (platform::PathFileName(ppSlots[i]->m_strOpenPath) == name) return i;
  }
  return -1;
}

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

// True when `slot` holds a picture for the fit asked now, decoded to its end (a decode
// in progress holds the slot's lock).
bool HoldsFreshPicture(CImageSlot& slot) {
  std::unique_lock<std::recursive_mutex> lock(slot.m_lock, std::try_to_lock);
  return lock.owns_lock() && slot.m_pImage.load() != nullptr && !slot.HoldsStalePicture();
}

}  // namespace

CStripViewer::CStripViewer(ViewSize view) : m_strip(view.cx, view.cy) {
  m_strip.StartLoader();
}

CStripViewer::~CStripViewer() = default;

void CStripViewer::StartViewer(std::string currentFolder) {
  m_szFolder = std::move(currentFolder);
  m_ptLast = ViewPoint{};
  m_bDragging = false;
  SetTimer(kStartupTimer, kStartupTimerMs);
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

void CStripViewer::OnExit() {
  EndViewer(kExitResult);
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
  RunModal([this] { RunAboutBox(); });
}

void CStripViewer::OnGoTo() {
  if (m_strip.m_nCount <= 0) return;
  std::int32_t index = 0;
  if (RunModal([this, &index] { return RunGotoDialog(index); })) {
    m_strip.GoToIndex(index);
    InvalidateView();
  }
}

void CStripViewer::OnLButtonDown(ViewPoint point) {
  m_ptLast = point;
  m_bDragging = true;
  // The front end keeps every move and the release coming to this window while the
  // button is down, wherever the pointer goes: the capture a drag needs.
}

void CStripViewer::OnMouseMove(ViewPoint point) {
  if (!m_bDragging) return;
  m_strip.Pan(kDragFactor * (point.x - m_ptLast.x), kDragFactor * (point.y - m_ptLast.y), CImageStrip::kPanFree);
  m_ptLast = point;
  InvalidateView();
}

void CStripViewer::OnLButtonUp(ViewPoint point) {
  // The last movement, within the limits, whether or not a drag was in progress.
  m_strip.Pan(point.x - m_ptLast.x, point.y - m_ptLast.y, CImageStrip::kPanLimited);
  m_ptLast = point;
  InvalidateView();
  m_bDragging = false;
}

void CStripViewer::OnTimer(int nIDEvent) {
  if (nIDEvent == kArrowTimer) {
    if (PanByHeldKeys()) {
      InvalidateView();
    } else {
      // The release that stopped the timer and this tick crossed.
      KillTimer(kArrowTimer);
    }
  } else if (nIDEvent == kRefitTimer) {
    OnRefitTick();
  } else if (nIDEvent == kStartupTimer) {
    KillTimer(kStartupTimer);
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
    if (IsArrowKeyDown(step.key)) {
      m_strip.Pan(step.dx, step.dy, CImageStrip::kPanLimited);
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

void CStripViewer::OnArrowKey(ArrowKey key, bool bDown) {
  const bool bWasHeld = AnyArrowKeyDown();
  m_arrowDown[IndexOf(key)] = bDown;
  if (bDown) {
    // The press itself moves the strip, so that a tap between two ticks is not lost;
    // the ticks follow while the key is held.
    const ArrowStep& step = kArrowSteps[IndexOf(key)];
    m_strip.Pan(step.dx, step.dy, CImageStrip::kPanLimited);
    InvalidateView();
    // A key pressed while another is held joins the running ticks.
    if (!bWasHeld) SetTimer(kArrowTimer, kArrowTimerMs);
  } else if (!AnyArrowKeyDown()) {
    KillTimer(kArrowTimer);
  }
}

void CStripViewer::ReleaseArrowKeys() {
  m_arrowDown.fill(false);
  KillTimer(kArrowTimer);
}

void CStripViewer::ResumeArrowTimer() {
  if (AnyArrowKeyDown()) SetTimer(kArrowTimer, kArrowTimerMs);
}

bool CStripViewer::IsArrowKeyDown(ArrowKey key) const {
  return m_arrowDown[IndexOf(key)];
}

void CStripViewer::OnOpenFolder() {
  // No key pans the strip while the picker is up or the folder is being opened.
  KillTimer(kArrowTimer);
  std::string chosen = m_szFolder;
  if (RunModal([this, &chosen] { return RunFolderPicker(chosen); })) {
    m_szFolder = chosen;
    if (!ScanFolder(m_szFolder)) return;
  }
  ResumeArrowTimer();
  InvalidateView();
}

bool CStripViewer::ScanFolder(std::string path) {
  BeginWaitCursor();
  // The picker has gone, and nothing new is drawn until the pause is over: the window
  // shows the frame from before the picker now, so that nothing of the picker stays on it.
  PresentBackBuffer();
  StopRefit();
  ScanFolderInto(m_strip, path);
  // The loader works through the first slots meanwhile; nothing is drawn before the
  // folder is complete and laid out.
  m_bPausing = true;
  const bool bGoOn = PauseAfterScan(kScanPause);
  m_bPausing = false;
  if (bGoOn) m_strip.Pan(0, 0, CImageStrip::kPanLimited);
  EndWaitCursor();
  if (bGoOn) InvalidateView();
  return bGoOn;
}

void CStripViewer::SetStartFolder(std::string folder, std::string picture) {
  m_strStartFolder = std::move(folder);
  m_strStartPicture = std::move(picture);
}

void CStripViewer::OpenStartFolder() {
  KillTimer(kArrowTimer);
  m_szFolder = m_strStartFolder;
  if (!ScanFolder(m_szFolder)) return;
  if (!m_strStartPicture.empty()) {
    const std::int32_t index = FindSlotByName(m_strip, m_strStartPicture);
    if (index >= 0) PlaceAt(index);
  }
  ResumeArrowTimer();
  InvalidateView();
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
  m_strip.Pan(0, 0, CImageStrip::kPanLimited);
  if (m_strip.m_bFit) {
    // Pictures are fitted to the new size: the loader decodes them again.
    m_strip.SetFit(true);
    StartRefit();
  }
}

bool CStripViewer::CanBrowse() const {
  return !m_bPausing && m_nModal == 0 && m_strip.m_nCount > 0;
}

void CStripViewer::PlaceAt(std::int32_t index) {
  // Go-to's column, then the limits and vertical centring of a pan without movement.
  m_strip.GoToIndex(index);
  m_strip.Pan(0, 0, CImageStrip::kPanLimited);
}

void CStripViewer::JumpTo(std::int32_t index) {
  PlaceAt(index);
  InvalidateView();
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

void CStripViewer::OnWheel(std::int32_t dx, std::int32_t dy, bool bShift) {
  if (!CanBrowse()) {
    m_nWheelX = 0;
    m_nWheelY = 0;
    return;
  }
  if (bShift) {
    dx = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{dx} + dy, -kWheelMostUnits, kWheelMostUnits));
    dy = 0;
  }
  const std::int32_t panX = WheelPixels(dx, m_nWheelX);
  const std::int32_t panY = WheelPixels(dy, m_nWheelY);
  if (panX == 0 && panY == 0) return;
  // One pan per direction, as the arrow keys make them: each applies its own limits
  // and switch test.
  if (panX != 0) m_strip.Pan(panX, 0, CImageStrip::kPanLimited);
  if (panY != 0) m_strip.Pan(0, panY, CImageStrip::kPanLimited);
  InvalidateView();
}

void CStripViewer::SetFitMode(bool bFit) {
  m_strip.SetFit(bFit);
}

void CStripViewer::ToggleFit() {
  if (!CanBrowse()) return;
  m_strip.SetFit(!m_strip.m_bFit);
  StartRefit();
}

bool CStripViewer::HandleBrowsingKey(ViewerKey key, bool bRepeat) {
  switch (key) {
    case ViewerKey::kPageDown:
    case ViewerKey::kSpace:
      ShowNextPicture();
      return true;
    case ViewerKey::kPageUp:
    case ViewerKey::kBackspace:
      ShowPreviousPicture();
      return true;
    case ViewerKey::kHome:
      ShowFirstPicture();
      return true;
    case ViewerKey::kEnd:
      ShowLastPicture();
      return true;
    case ViewerKey::kF:
      if (!bRepeat) ToggleFit();
      return true;
    default:
      return false;
  }
}

void CStripViewer::StartRefit() {
  m_nRefitSlot = m_strip.m_nCurrent;
  SetTimer(kRefitTimer, kRefitTimerMs);
  OnRefitTick();
}

void CStripViewer::StopRefit() {
  m_nRefitSlot = -1;
  KillTimer(kRefitTimer);
}

void CStripViewer::OnRefitTick() {
  CImageSlot** slots = m_strip.m_ppSlots.load();
  const std::int32_t count = m_strip.m_nCount.load();
  const std::int32_t current = m_strip.m_nCurrent.load();
  if (m_bPausing || slots == nullptr || current < 0 || current >= count) {
    StopRefit();
    return;
  }
  // Once the user has moved on to another picture, the one refitted is not placed.
  if (m_nRefitSlot != current) m_nRefitSlot = -1;
  CImageSlot& slot = *slots[current];
  if (m_nRefitSlot >= 0 && (slot.m_bLoadFailed.load() || HoldsFreshPicture(slot))) {
    PlaceAt(current);
    m_nRefitSlot = -1;
  }
  // The pictures the loader decodes again show as they come.
  InvalidateView();
  bool bStale = false;
  for (std::int32_t i = std::max(0, current - kKeepDistance); i <= std::min(count - 1, current + kKeepDistance); ++i) {
    if (!slots[i]->m_bLoadFailed.load() && !HoldsFreshPicture(*slots[i])) bStale = true;
  }
  if (m_nRefitSlot < 0 && !bStale) KillTimer(kRefitTimer);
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
