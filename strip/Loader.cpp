#include "strip/Loader.h"

#include <array>
#include <cstdlib>
#include <mutex>

#include "platform/PageCache.h"
#include "platform/imaging/Cancel.h"
#include "slots/ImageSlot.h"
#include "strip/ImageStrip.h"

namespace {

// How long the first worker rests before it gives idle pages back: a little over the
// cache's idle time, so that the blocks freed just before the rest have waited it.
std::chrono::milliseconds IdlePagesAfter() {
  return platform::PageCacheState().idle + std::chrono::milliseconds(500);
}

// The kept slots around the current one, nearest first, ahead before behind.
constexpr std::array<std::int32_t, 2 * kKeepDistance + 1> kPickOrder = {0, 1, -1, 2, -2};

// What a piece of the loader's work asks while it runs, and once more before it is
// published: is it still wanted?
struct DecodeWatch {
  const CImageStrip* strip;
  std::int32_t index;
  std::uint64_t listGeneration;
};

bool DecodeStillWanted(const void* context) {
  const auto* watch = static_cast<const DecodeWatch*>(context);
  const CImageStrip& strip = *watch->strip;
  if (strip.m_nLoaderState.load(std::memory_order_relaxed) != LOADER_LOADING) return false;
  if (strip.m_nListGeneration.load(std::memory_order_relaxed) != watch->listGeneration) return false;
  const std::int64_t distance = std::int64_t{watch->index} - strip.m_nCurrent.load(std::memory_order_relaxed);
  return std::abs(distance) <= kKeepDistance;
}

// The next piece of work for `worker`, chosen under the step lock.
struct Choice {
  std::int32_t index = -1;
  SlotWork::Kind kind = SlotWork::Kind::kPicture;
};

Choice ChooseWork(const CImageStrip& strip, std::int32_t worker, CImageSlot* const* slots, std::int32_t count,
                  std::int32_t current, std::uint64_t colourGeneration) {
  const std::uint64_t list = strip.m_nListGeneration.load();
  std::int32_t busyElsewhere = 0;  // workers held by work on a slot that is not current
  for (std::int32_t w = 0; w < strip.m_nLoaderWorkers; ++w) {
    const LoaderWork& work = strip.m_loaderWork[static_cast<std::size_t>(w)];
    if (w != worker && work.index >= 0 && (work.listGeneration != list || work.index != current)) ++busyElsewhere;
  }
  // Work on a neighbour leaves at least one worker free for the current picture.
  const bool mayTakeNeighbour = busyElsewhere + 1 < strip.m_nLoaderWorkers;
  const auto taken = [&](std::int64_t index) {
    for (std::int32_t w = 0; w < strip.m_nLoaderWorkers; ++w) {
      const LoaderWork& work = strip.m_loaderWork[static_cast<std::size_t>(w)];
      if (work.index == index && work.listGeneration == list) return true;
    }
    return false;
  };
  const auto candidate = [&](std::int32_t offset) -> CImageSlot* {
    const std::int64_t index = std::int64_t{current} + offset;
    if (index < 0 || index >= count || slots[index] == nullptr) return nullptr;
    if (offset != 0 && !mayTakeNeighbour) return nullptr;
    return taken(index) ? nullptr : slots[index];
  };
  for (const std::int32_t offset : kPickOrder) {
    if (const CImageSlot* slot = candidate(offset); slot != nullptr && slot->NeedsSize()) {
      return {current + offset, SlotWork::Kind::kSize};
    }
  }
  for (const std::int32_t offset : kPickOrder) {
    const CImageSlot* slot = candidate(offset);
    if (slot == nullptr || slot->m_bLoadFailed.load()) continue;
    if (slot->m_pImage.load() == nullptr) return {current + offset, SlotWork::Kind::kPicture};
    if (slot->HoldsStalePicture()) return {current + offset, SlotWork::Kind::kRefresh};
  }
  if (colourGeneration == 0) return {};
  for (const std::int32_t offset : kPickOrder) {
    const CImageSlot* slot = candidate(offset);
    if (slot != nullptr && slot->NeedsColourRefresh(colourGeneration))
      return {current + offset, SlotWork::Kind::kRefresh};
  }
  return {};
}

// One turn: the choice under the step lock, the work without it, the result published
// under it again. True when the turn did some work (or began to and gave up), false when
// there was nothing this worker may do.
bool LoaderStep(CImageStrip& strip, std::int32_t worker) {
  SlotWork work;
  std::int32_t index = -1;
  std::uint64_t list = 0;
  {
    std::lock_guard<std::mutex> step(strip.m_stepLock);
    strip.m_nLoaderTurns.fetch_add(1, std::memory_order_relaxed);
    if (strip.m_nLoaderState.load() != LOADER_LOADING) return false;
    CImageSlot** slots = strip.m_ppSlots.load();
    const std::int32_t count = strip.m_nCount.load();
    if (slots == nullptr) return false;
    // Every choice of this turn rests on this one reading of the current slot.
    const std::int32_t current = strip.m_nCurrent.load();
    const std::uint64_t generation = strip.m_display.Generation();
    const Choice choice = ChooseWork(strip, worker, slots, count, current, generation);
    if (choice.index < 0) {
      const std::int32_t next = LoaderPick(slots, count, current, generation);
      strip.m_nLoadCursor.store(next < 0 ? count : next);
      return false;
    }
    index = choice.index;
    list = strip.m_nListGeneration.load();
    strip.m_nLoadCursor.store(index);
    // Nothing to run: the size followed from what the slot knew, or the slot failed.
    if (!slots[index]->BeginWork(choice.kind, work)) return true;
    strip.m_loaderWork[static_cast<std::size_t>(worker)] = {index, list};
  }

  bool bPublished = false;
  {
    // Clear and Stop leave LOADER_LOADING, and a switch or a jump may leave the slot
    // beyond the kept ones: either way the work gives up at its next row, and whatever
    // it gives is dropped when it is no longer wanted.
    const DecodeWatch watch{&strip, index, list};
    imaging::CancelScope cancel(DecodeStillWanted, &watch);
    RunWork(work);
    std::lock_guard<std::mutex> step(strip.m_stepLock);
    strip.m_loaderWork[static_cast<std::size_t>(worker)] = {};
    // A list cleared meanwhile is gone with its slots: nothing of it is touched.
    if (strip.m_nListGeneration.load() == list) {
      CImageSlot** slots = strip.m_ppSlots.load();
      const std::int32_t count = strip.m_nCount.load();
      bPublished = slots[index]->FinishWork(work);
      const std::int32_t next = LoaderPick(slots, count, strip.m_nCurrent.load(), strip.m_display.Generation());
      strip.m_nLoadCursor.store(next < 0 ? count : next);
    }
  }
  // The work's picture, when it was dropped or replaced one, is freed here, outside both
  // locks.
  work.image.reset();
  if (bPublished) strip.NoteDelivery();
  // Another worker may have been waiting for this one to be free.
  strip.m_loaderBell.Ring();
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
  return m_nRunning > 0 && m_nResting == m_nRunning;
}

void CLoaderBell::Enter() {
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_nRunning;
}

void CLoaderBell::Leave() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    --m_nRunning;
  }
  m_wake.notify_all();
}

bool CLoaderBell::WaitUntilNoneRuns(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_wake.wait_for(lock, timeout, [this] { return m_nRunning == 0; });
}

int LoaderThreadProc(CImageStrip* strip, std::int32_t worker) {
  const LoaderThreadScope loaderThread;
  CLoaderBell& bell = strip->m_loaderBell;
  const auto stopping = [strip] { return strip->m_nLoaderState.load() == LOADER_STOP; };
  // The first worker gives the memory that freed pictures left in the page cache back to
  // the system once it has waited the cache's idle time with nothing to do; after that
  // its rest lasts until the bell rings, so that an idle viewer never wakes.
  bool bPagesToRelease = worker == 0;
  while (!stopping()) {
    // Read before the step reads the strip: whatever changes after this reading,
    // during the step included, ends the rest below at once.
    const std::uint64_t seen = bell.Rings();
    if (LoaderStep(*strip, worker)) {
      // A pause, where one is asked for; Stop cuts it short, so the thread ends
      // without waiting it out.
      if (strip->m_loaderPause.count() > 0) bell.Pause(strip->m_loaderPause, stopping);
    } else if (!bPagesToRelease) {
      bell.Rest(seen, stopping);
      bPagesToRelease = worker == 0;
    } else if (!bell.RestFor(seen, IdlePagesAfter(), stopping)) {
      platform::ReleaseIdlePages();
      bPagesToRelease = false;
    }
  }
  // The last thing the thread does: whoever waits for the loader to end may go on.
  bell.Leave();
  return 0;
}
