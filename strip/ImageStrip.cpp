#include "strip/ImageStrip.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "platform/Wrap32.h"

namespace {

// The array of slots grows by this many entries at a time.
constexpr std::int32_t kGrowStep = 100;

std::int32_t Width(const CImageSlot& slot) {
  return Wrap32(std::int64_t{slot.m_rect.right.load(std::memory_order_relaxed)} -
                slot.m_rect.left.load(std::memory_order_relaxed));
}

std::int32_t Height(const CImageSlot& slot) {
  return Wrap32(std::int64_t{slot.m_rect.bottom.load(std::memory_order_relaxed)} -
                slot.m_rect.top.load(std::memory_order_relaxed));
}

// A slot with its sort key. All paths of a folder share a long prefix, so the key
// holds the 8 bytes after the prefix common to every path (big-endian, zero past
// the end): most comparisons are settled by the length and those 8 bytes without
// reading the path again.
struct SortEntry {
  std::size_t size;
  std::uint64_t head;
  const char* rest;  // the bytes after the prefix and the head
  CImageSlot* slot;
};

SortEntry MakeSortEntry(CImageSlot* slot, std::size_t prefix) {
  const std::string& path = slot->m_strPath;
  std::uint64_t head = 0;
  for (std::size_t k = prefix; k < prefix + 8; ++k) {
    head = (head << 8) | (k < path.size() ? static_cast<unsigned char>(path[k]) : 0u);
  }
  const std::size_t restAt = std::min(path.size(), prefix + 8);
  return {path.size(), head, path.data() + restAt, slot};
}

// The slot order: shorter paths first, paths of equal length by unsigned bytes.
// Entries of equal length have the same prefix and head length, so comparing the
// heads and then the rests compares the whole paths.
bool PathBefore(const SortEntry& a, const SortEntry& b) {
  if (a.size != b.size) return a.size < b.size;
  if (a.head != b.head) return a.head < b.head;
  const std::size_t restSize = a.size - static_cast<std::size_t>(a.rest - a.slot->m_strPath.data());
  return std::memcmp(a.rest, b.rest, restSize) < 0;
}

// Bytes at the start that every slot's path shares.
std::size_t CommonPrefix(CImageSlot* const* slots, std::size_t count) {
  if (count == 0) return 0;
  const std::string& first = slots[0]->m_strPath;
  std::size_t prefix = first.size();
  for (std::size_t i = 1; i < count && prefix > 0; ++i) {
    const std::string& path = slots[i]->m_strPath;
    const std::size_t limit = std::min(prefix, path.size());
    prefix = static_cast<std::size_t>(
        std::mismatch(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(limit), path.begin()).first -
        first.begin());
  }
  return prefix;
}

}  // namespace

CImageStrip::CImageStrip(std::int32_t cx, std::int32_t cy) : m_sizeView{cx, cy} {}

CImageStrip::~CImageStrip() {
  Stop();
}

void CImageStrip::StartLoader(std::chrono::milliseconds pause) {
  std::lock_guard<std::mutex> step(m_stepLock);
  if (m_nLoaderWorkers > 0) return;
  m_loaderPause = pause;
  while (m_nLoaderWorkers < kLoaderWorkers) StartLoaderThread();
}

void CImageStrip::StartLoaderThread() {
  const std::int32_t worker = m_nLoaderWorkers;
  std::thread& thread = worker == 0 ? m_loaderThread : m_moreLoaderThreads[static_cast<std::size_t>(worker - 1)];
  // Counted before it runs, so that StopWithin cannot miss a thread that has not begun.
  m_loaderBell.Enter();
  thread = std::thread(LoaderThreadProc, this, worker);
  ++m_nLoaderWorkers;
}

void CImageStrip::MakeCurrent(std::int32_t index) {
  {
    // No picture is published between the change and the eviction (the loader publishes
    // under the step lock, which it holds for nothing longer): the pictures held never
    // exceed the kept ones, whatever the loader's threads deliver meanwhile.
    std::lock_guard<std::mutex> step(m_stepLock);
    m_nCurrent = index;
    EvictFarSlots();
  }
  EnsureLoaderForCurrent();
}

void CImageStrip::EnsureLoaderForCurrent() {
  CImageSlot** slots = m_ppSlots.load();
  const std::int32_t count = m_nCount.load();
  const std::int32_t current = m_nCurrent.load();
  if (slots == nullptr || current < 0 || current >= count || m_nLoaderState.load() != LOADER_LOADING) return;
  const CImageSlot& slot = *slots[current];
  if (slot.m_bLoadFailed.load() || (!slot.NeedsSize() && slot.m_pImage.load() != nullptr)) return;
  std::lock_guard<std::mutex> step(m_stepLock);
  if (m_nLoaderWorkers == 0 || m_nLoaderWorkers >= kMostLoaderWorkers) return;
  const std::uint64_t list = m_nListGeneration.load();
  for (std::int32_t w = 0; w < m_nLoaderWorkers; ++w) {
    const LoaderWork& work = m_loaderWork[static_cast<std::size_t>(w)];
    if (work.index < 0 || (work.listGeneration == list && work.index == current)) return;
  }
  StartLoaderThread();
}

void CImageStrip::SetDeliveryNotice(void (*notice)(void* context), void* context) {
  std::lock_guard<std::mutex> lock(m_noticeLock);
  m_pfnNotice = notice;
  m_pNoticeContext = context;
}

void CImageStrip::NoteDelivery() {
  std::lock_guard<std::mutex> lock(m_noticeLock);
  if (m_pfnNotice != nullptr) m_pfnNotice(m_pNoticeContext);
}

void CImageStrip::Clear() {
  m_nLoaderState.store(LOADER_IDLE);
  // Work still running on the old list publishes nothing from here on.
  m_nListGeneration.fetch_add(1);
  // Once the step lock is ours, no thread chooses or publishes work, and none starts
  // to: the next finds the loader idle or the list moved on. The generation moves on
  // again under the lock: work chosen after the first move, from this same list, is
  // dropped as well.
  std::lock_guard<std::mutex> step(m_stepLock);
  m_nListGeneration.fetch_add(1);
  ReleaseSlots();
  m_nLoaderState.store(LOADER_IDLE);
}

void CImageStrip::JoinLoaderThreads() {
  if (m_loaderThread.joinable()) m_loaderThread.join();
  for (std::thread& thread : m_moreLoaderThreads) {
    if (thread.joinable()) thread.join();
  }
}

void CImageStrip::Stop() {
  // The store rings the loader's bell: a pause or a rest ends at once.
  m_nLoaderState.store(LOADER_STOP);
  m_nListGeneration.fetch_add(1);
  JoinLoaderThreads();
  ReleaseSlots();
}

bool CImageStrip::StopWithin(std::chrono::milliseconds timeout) {
  m_nLoaderState.store(LOADER_STOP);
  m_nListGeneration.fetch_add(1);
  if (!m_loaderBell.WaitUntilNoneRuns(timeout)) return false;
  JoinLoaderThreads();
  ReleaseSlots();
  return true;
}

void CImageStrip::ReleaseSlots() {
  CImageSlot** slots = m_ppSlots.load();
  if (slots != nullptr) {
    const std::int32_t count = m_nCount.load();
    for (std::int32_t i = 0; i < count; ++i) {
      delete slots[i];
      slots[i] = nullptr;
    }
    std::free(slots);
    m_ppSlots.store(nullptr);
  }
  m_nLoadCursor.store(0);
  m_nCapacity = 0;
  m_nCount.store(0);
  m_nCurrent = 0;
  m_ptOffset = {};
  m_nKeptAround = -1;
}

bool CImageStrip::GrowArray() {
  if (m_nCapacity > std::numeric_limits<std::int32_t>::max() - kGrowStep) return false;
  const std::int32_t capacity = m_nCapacity + kGrowStep;
  // The array grows by a fixed step. realloc keeps the old entries at the front and
  // lets the C library move a large array by remapping its pages instead of copying
  // them into fresh memory at every step; the loader is idle while slots are added,
  // so nobody reads the array while it moves.
  void* grown = std::realloc(m_ppSlots.load(), static_cast<std::size_t>(capacity) * sizeof(CImageSlot*));
  if (grown == nullptr) return false;
  auto* slots = static_cast<CImageSlot**>(grown);
  std::fill(slots + m_nCapacity, slots + capacity, nullptr);
  m_ppSlots.store(slots);
  m_nCapacity = capacity;
  return true;
}

bool CImageStrip::AddFile(std::string path) {
  if (m_nCount.load() >= m_nCapacity && !GrowArray()) return false;
  const std::int32_t index = m_nCount.load();
  CImageSlot** slots = m_ppSlots.load();
  auto* slot = new (std::nothrow) CImageSlot(&m_counters, &m_display, &m_fitView, m_pDecoder);
  if (slot == nullptr) return false;
  slots[index] = slot;
  if (!slot->AcceptPath(std::move(path), 0, m_sizeView.cy)) {
    delete slot;
    slots[index] = nullptr;
    return false;
  }
  m_nCount.store(index + 1);
  return true;
}

void CImageStrip::SortByName() {
  CImageSlot** slots = m_ppSlots.load();
  if (slots == nullptr) return;
  const std::size_t count = static_cast<std::size_t>(m_nCount.load());
  // A stable sort by the same comparison gives exactly the order of repeated
  // exchanges of neighbours, in n log n comparisons.
  std::unique_ptr<SortEntry[]> entries(new (std::nothrow) SortEntry[count]);
  if (entries == nullptr) {
    // Without memory for the keys, sort the slots themselves.
    std::stable_sort(slots, slots + count,
                     [](CImageSlot* a, CImageSlot* b) { return PathBefore(MakeSortEntry(a, 0), MakeSortEntry(b, 0)); });
    return;
  }
  const std::size_t prefix = CommonPrefix(slots, count);
  for (std::size_t i = 0; i < count; ++i) entries[i] = MakeSortEntry(slots[i], prefix);
  std::stable_sort(entries.get(), entries.get() + count, PathBefore);
  for (std::size_t i = 0; i < count; ++i) slots[i] = entries[i].slot;
}

void CImageStrip::Pan(std::int32_t dx, std::int32_t dy, std::int32_t mode) {
  CImageSlot** slots = m_ppSlots.load();
  const std::int32_t count = m_nCount.load();
  const std::int32_t c = m_nCurrent;
  if (slots == nullptr || c < 0 || c >= count || slots[c] == nullptr) return;

  const CImageSlot* prev = c - 1 >= 0 ? slots[c - 1] : nullptr;
  const CImageSlot* next = c + 1 < count ? slots[c + 1] : nullptr;
  const std::int32_t W = m_sizeView.cx;
  const std::int32_t H = m_sizeView.cy;
  const std::int32_t w = Width(*slots[c]);
  const std::int32_t h = Height(*slots[c]);
  std::int32_t x = Wrap32(std::int64_t{m_ptOffset.x} + dx);
  std::int32_t y = Wrap32(std::int64_t{m_ptOffset.y} + dy);

  if (mode != kPanFree) {
    const std::int32_t centred = Wrap32(std::int64_t{W / 2} - w / 2);
    const std::int32_t flushRight = Wrap32(std::int64_t{W} - w);
    if (y > 0) y = 0;
    if (y < Wrap32(std::int64_t{H} - h)) y = Wrap32(std::int64_t{H} - h);
    if (next == nullptr && x > 0) {
      if (W <= w) {
        x = 0;
      } else if (x > centred) {
        x = centred;
      }
    }
    if (prev == nullptr && x < flushRight) {
      if (W <= w) {
        x = flushRight;
      } else if (x < centred) {
        x = centred;
      }
    }
    if (h < H) y = Wrap32(std::int64_t{H} - h) / 2;
  }

  // After a switch the vertical position comes from the slot being left.
  const std::int32_t yAfterSwitch = h < H ? Wrap32(std::int64_t{H} - h) / 2 : 0;
  if (c < count - 1 && dx > 0 && next != nullptr && x > W / 2) {
    m_ptOffset = {Wrap32(std::int64_t{x} - Width(*next)), yAfterSwitch};
    MakeCurrent(c + 1);
    return;
  }
  if (c > 0 && dx < 0 && x < Wrap32(std::int64_t{W / 2} - w)) {
    m_ptOffset = {Wrap32(std::int64_t{x} + w), yAfterSwitch};
    MakeCurrent(c - 1);
    return;
  }
  m_ptOffset = {x, y};
}

void CImageStrip::EvictFarSlots() {
  CImageSlot** slots = m_ppSlots.load();
  if (slots == nullptr) return;
  const std::int32_t count = m_nCount.load();
  const std::int32_t current = m_nCurrent.load();
  const auto far = [current](std::int64_t i) { return std::abs(i - current) > kKeepDistance; };
  const bool bKnown = m_nKeptAround >= 0;
  if (bKnown) {
    // The loader publishes pictures only within the kept range: those of the slots
    // leaving it are all there is to free. A free also drops work still running on them.
    const std::int64_t first = std::max<std::int64_t>(0, std::int64_t{m_nKeptAround} - kKeepDistance);
    const std::int64_t last = std::min<std::int64_t>(count - 1, std::int64_t{m_nKeptAround} + kKeepDistance);
    for (std::int64_t i = first; i <= last; ++i) {
      if (slots[i] != nullptr && far(i)) slots[i]->FreeImage();
    }
  }
  m_nKeptAround = current;
  if (bKnown) {
    // Pictures held beyond the kept ones (the current slot was moved without an
    // eviction) are looked for through the whole list; else the step is done.
    std::int64_t kept = 0;
    for (std::int64_t i = std::max<std::int64_t>(0, std::int64_t{current} - kKeepDistance);
         i <= std::min<std::int64_t>(count - 1, std::int64_t{current} + kKeepDistance); ++i) {
      if (slots[i] != nullptr && slots[i]->m_pImage.load() != nullptr) ++kept;
    }
    if (m_counters.m_nHeldPictures.load() <= kept) return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    CImageSlot* slot = slots[i];
    if (slot == nullptr || slot->m_pImage.load() == nullptr || !far(i)) continue;
    slot->FreeImage();
  }
}

void CImageStrip::SetFit(bool bFit) {
  m_bFit = bFit;
  m_fitView.store(bFit ? PictureSize{m_sizeView.cx, m_sizeView.cy} : PictureSize{});
  // The loader may rest with every kept slot decoded: the change gives it work.
  m_loaderBell.Ring();
}

void CImageStrip::GoToIndex(std::int32_t index) {
  const std::int32_t count = m_nCount.load();
  std::int32_t c = index;
  if (c < 0) c = 0;
  if (c >= count) c = count - 1;
  CImageSlot** slots = m_ppSlots.load();
  if (c < 0 || c >= count || slots == nullptr || slots[c] == nullptr) {
    m_nCurrent = c;
    return;
  }
  // The pictures around the old position go, as after a switch: otherwise they would
  // stay beside the five the loader now decodes here.
  MakeCurrent(c);
  m_ptOffset = {Wrap32(std::int64_t{m_sizeView.cx / 2} - Width(*slots[c]) / 2), 0};
}

void CImageStrip::SetDisplay(std::shared_ptr<const colour::Display> display) {
  if (m_display.Set(std::move(display))) {
    m_loaderBell.Ring();
  }
}
