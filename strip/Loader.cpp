#include "strip/Loader.h"

#include <array>
#include <cstdlib>
#include <mutex>

#include "platform/imaging/Cancel.h"
#include "slots/ImageSlot.h"
#include "strip/ImageStrip.h"

namespace {

// The kept slots around the current one, nearest first, ahead before behind.
constexpr std::array<std::int32_t, 2 * kKeepDistance + 1> kPickOrder = {0, 1, -1, 2, -2};

// What a decode of the loader asks between rows: is it still wanted?
struct DecodeWatch {
  const CImageStrip* strip;
  std::int32_t index;
};

bool DecodeStillWanted(const void* context) {
  const auto* watch = static_cast<const DecodeWatch*>(context);
  if (watch->strip->m_nLoaderState.load(std::memory_order_relaxed) != LOADER_LOADING) return false;
  const std::int64_t distance = std::int64_t{watch->index} - watch->strip->m_nCurrent.load(std::memory_order_relaxed);
  return std::abs(distance) <= kKeepDistance;
}

// One step: from the state test to the update of the cursor. Runs under the strip's
// step lock, so that Clear can wait for it before freeing any slot. True when it
// decoded a slot (or began to and gave up), false when there was nothing to decode.
bool LoaderStep(CImageStrip& strip) {
  std::lock_guard<std::mutex> step(strip.m_stepLock);
  strip.m_nLoaderTurns.fetch_add(1, std::memory_order_relaxed);
  if (strip.m_nLoaderState.load() != LOADER_LOADING) return false;
  CImageSlot** slots = strip.m_ppSlots.load();
  const std::int32_t count = strip.m_nCount.load();
  // Every choice of this turn rests on this one reading of the current slot.
  const std::int32_t current = strip.m_nCurrent.load();
  const std::uint64_t generation = strip.m_display.Generation();

  const std::int32_t pick = LoaderPick(slots, count, current, generation);
  if (pick < 0) {
    strip.m_nLoadCursor.store(count);
    return false;
  }
  strip.m_nLoadCursor.store(pick);
  {
    // Clear and Stop leave LOADER_LOADING before they wait for this step, and a switch
    // or a jump may leave the slot beyond the kept ones: either way the decode gives
    // up at its next row instead of finishing a picture nobody keeps.
    const DecodeWatch watch{&strip, pick};
    imaging::CancelScope cancel(DecodeStillWanted, &watch);
    if (slots[pick]->NeedsColourRefresh(generation) || slots[pick]->HoldsStalePicture()) {
      slots[pick]->RefreshPicture();
    } else {
      slots[pick]->LoadIfMissing();
    }
  }
  const std::int32_t next = LoaderPick(slots, count, current, generation);
  strip.m_nLoadCursor.store(next < 0 ? count : next);
  return true;
}

}  // namespace

std::int32_t LoaderPick(CImageSlot* const* slots, std::int32_t count, std::int32_t current,
                        std::uint64_t colourGeneration) {
  if (slots == nullptr) return -1;
  for (const std::int32_t offset : kPickOrder) {
    const std::int64_t index = std::int64_t{current} + offset;
    if (index < 0 || index >= count) continue;
    const CImageSlot* slot = slots[index];
    if (slot == nullptr || slot->m_bLoadFailed.load()) continue;
    if (slot->m_pImage.load() != nullptr && !slot->HoldsStalePicture()) continue;
    return static_cast<std::int32_t>(index);
  }
  if (colourGeneration == 0) return -1;
  for (const std::int32_t offset : kPickOrder) {
    const std::int64_t index = std::int64_t{current} + offset;
    if (index < 0 || index >= count) continue;
    const CImageSlot* slot = slots[index];
    if (slot != nullptr && slot->NeedsColourRefresh(colourGeneration)) return static_cast<std::int32_t>(index);
  }
  return -1;
}

void CLoaderBell::Ring() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_nRings;
  }
  m_wake.notify_all();
}

std::uint64_t CLoaderBell::Rings() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nRings;
}

bool CLoaderBell::Resting() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bResting;
}

int LoaderThreadProc(CImageStrip* strip) {
  CLoaderBell& bell = strip->m_loaderBell;
  const auto stopping = [strip] { return strip->m_nLoaderState.load() == LOADER_STOP; };
  while (!stopping()) {
    // Read before the step reads the strip: whatever changes after this reading,
    // during the step included, ends the rest below at once.
    const std::uint64_t seen = bell.Rings();
    if (LoaderStep(*strip)) {
      // Between two decodes the loader always pauses; Stop cuts the pause short, so
      // the thread ends without waiting it out.
      bell.Pause(strip->m_loaderPause, stopping);
    } else {
      bell.Rest(seen, stopping);
    }
  }
  return 0;
}
