#include "slots/Loader.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/imaging/Cancel.h"
#include "slots/ImageSlot.h"
#include "strip/ImageStrip.h"

namespace {

std::int64_t ReadLoaderMemoryBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return LOADER_BUDGET_FALLBACK;
  const std::int64_t share = pages / LOADER_BUDGET_SHARE * pageSize;
  return std::min(share, LOADER_BUDGET_CEILING);
}

// One step: from the state test to the advance of the cursor. Runs under the
// strip's step lock, so that Clear can wait for it before freeing any slot.
void LoaderStep(CImageStrip& strip) {
  std::lock_guard<std::mutex> step(strip.m_stepLock);
  if (strip.m_nLoaderState.load() != LOADER_LOADING) return;
  const std::int32_t cursor = strip.m_nLoadCursor.load();
  if (cursor >= strip.m_nCount.load()) return;

  CImageSlot** slots = strip.m_ppSlots.load();
  if (slots != nullptr && cursor >= 0) {
    CImageSlot* slot = slots[cursor];
    // Pictures beyond the budget are not decoded ahead: the slot keeps its path
    // and is decoded when it is shown.
    if (slot != nullptr && slot->m_pImage.load() == nullptr &&
        strip.m_nHeldBytes.load() < strip.m_nLoaderBudget.load()) {
      // Clear and Stop leave LOADER_LOADING before they wait for this step: the decode
      // gives up at its next row instead of holding them up for the rest of a large
      // picture. The slot it was for is freed by them right after.
      imaging::CancelScope cancel(strip.m_nLoaderState, LOADER_LOADING);
      slot->LoadIfMissing();
    }
  }
  strip.m_nLoadCursor.store(cursor + 1);
}

}  // namespace

std::int64_t LoaderMemoryBudget() {
  static const std::int64_t budget = ReadLoaderMemoryBudget();
  return budget;
}

int LoaderThreadProc(CImageStrip* strip) {
  const auto stopping = [strip] { return strip->m_nLoaderState.load() == LOADER_STOP; };
  while (!stopping()) {
    LoaderStep(*strip);
    // Stop wakes the pause, so the thread ends without waiting it out.
    std::unique_lock<std::mutex> pause(strip->m_pauseLock);
    strip->m_pauseWake.wait_for(pause, LOADER_PAUSE, stopping);
  }
  return 0;
}
