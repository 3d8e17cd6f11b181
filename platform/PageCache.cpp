#include "platform/PageCache.h"

#include <array>
#include <chrono>
#include <mutex>
#include <new>
#include <type_traits>

#include "platform/PageMemory.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

struct CachedBlock {
  std::uint8_t* data = nullptr;
  std::size_t capacity = 0;
  Clock::time_point given{};
};

// Blocks taken out under the lock, given back to the system after it is released.
struct Evicted {
  std::array<CachedBlock, kPageCacheBlocksMax + 1> blocks{};
  std::size_t count = 0;

  void Add(const CachedBlock& block) { blocks[count++] = block; }
  ~Evicted() {
    for (std::size_t i = 0; i < count; ++i) {
      UnmapPages(blocks[i].data, blocks[i].capacity);
    }
  }
  Evicted() = default;
  Evicted(const Evicted&) = delete;
  Evicted& operator=(const Evicted&) = delete;
};

// The blocks, most recently given back first.
class BlockCache {
 public:
  std::uint8_t* Take(std::size_t capacity, bool& fresh) {
    CachedBlock taken;
    {
      Evicted evicted;
      std::lock_guard<std::mutex> lock(mutex_);
      DropIdle(Clock::now(), evicted);
      std::size_t best = count_;
      for (std::size_t i = 0; i < count_; ++i) {
        const std::size_t have = blocks_[i].capacity;
        if (have >= capacity && have / 2 <= capacity && (best == count_ || have < blocks_[best].capacity)) {
          best = i;
        }
      }
      if (best != count_) {
        taken = blocks_[best];
        RemoveAt(best);
        ++stats_.reused;
      } else {
        ++stats_.mapped;
      }
    }
    if (taken.data == nullptr) {
      fresh = true;
      return MapPages(capacity);
    }
    // The tail beyond what is asked for goes back to the system at once rather than
    // being held unused by the block's new user.
    if (taken.capacity > capacity) {
      TrimPages(taken.data, taken.capacity, capacity);
    }
    fresh = false;
    return taken.data;
  }

  void Give(std::uint8_t* data, std::size_t capacity) {
    Evicted evicted;
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    DropIdle(now, evicted);
    if (capacity > capBytes_) {
      evicted.Add({data, capacity, now});
      ++stats_.released;
      return;
    }
    for (std::size_t i = count_; i > 0; --i) {
      blocks_[i] = blocks_[i - 1];
    }
    blocks_[0] = {data, capacity, now};
    ++count_;
    bytes_ += capacity;
    Bound(evicted);
  }

  void ReleaseIdle() {
    Evicted evicted;
    std::lock_guard<std::mutex> lock(mutex_);
    DropIdle(Clock::now(), evicted);
  }

  std::size_t SetCap(std::size_t bytes) {
    Evicted evicted;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t previous = capBytes_;
    capBytes_ = bytes;
    Bound(evicted);
    return previous;
  }

  std::chrono::milliseconds SetIdle(std::chrono::milliseconds idle) {
    Evicted evicted;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::chrono::milliseconds previous = idle_;
    idle_ = idle;
    DropIdle(Clock::now(), evicted);
    return previous;
  }

  PageCacheStats Stats() {
    std::lock_guard<std::mutex> lock(mutex_);
    PageCacheStats stats = stats_;
    stats.blocks = count_;
    stats.bytes = bytes_;
    stats.idle = idle_;
    return stats;
  }

 private:
  void RemoveAt(std::size_t i) {
    bytes_ -= blocks_[i].capacity;
    for (; i + 1 < count_; ++i) {
      blocks_[i] = blocks_[i + 1];
    }
    --count_;
    blocks_[count_] = {};
  }

  // The oldest blocks out until the bounds hold. Called with the lock held.
  void Bound(Evicted& evicted) {
    while (count_ > 0 && (count_ > kPageCacheBlocksMax || bytes_ > capBytes_)) {
      evicted.Add(blocks_[count_ - 1]);
      RemoveAt(count_ - 1);
      ++stats_.released;
    }
  }

  // The blocks that waited too long out (the oldest are last). Called with the lock held.
  void DropIdle(Clock::time_point now, Evicted& evicted) {
    while (count_ > 0 && now - blocks_[count_ - 1].given > idle_) {
      evicted.Add(blocks_[count_ - 1]);
      RemoveAt(count_ - 1);
      ++stats_.released;
    }
  }

  std::mutex mutex_;
  // One spare entry beyond the bound: Give shifts into it before bounding.
  std::array<CachedBlock, kPageCacheBlocksMax + 1> blocks_{};
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
  std::size_t capBytes_ = kPageCacheBytesDefault;
  std::chrono::milliseconds idle_ = kPageCacheIdleDefault;
  PageCacheStats stats_;
};

// Holds the one cache and never destroys it: blocks given back while the process ends
// (after static destructors have run) still find it usable, and blocks left in it at
// exit go back to the system with the process. The cache's own members need not be
// trivially destructible for that (std::mutex is not with winpthreads, where the mutex
// owns a system object); this holder is, so nothing runs for it at exit.
class EverlastingCache {
 public:
  EverlastingCache() { new (storage_) BlockCache(); }
  BlockCache& Get() { return *std::launder(reinterpret_cast<BlockCache*>(storage_)); }

 private:
  alignas(BlockCache) unsigned char storage_[sizeof(BlockCache)];
};

static_assert(std::is_trivially_destructible_v<EverlastingCache>);

// Made on first use, which may come from any thread (static initialisation is
// thread-safe) and from the constructors of other static objects.
BlockCache& Cache() {
  static EverlastingCache cache;
  return cache.Get();
}

}  // namespace

std::uint8_t* TakePages(std::size_t capacity, bool& fresh) {
  return Cache().Take(capacity, fresh);
}

void GivePages(std::uint8_t* block, std::size_t capacity) {
  if (block != nullptr) {
    Cache().Give(block, capacity);
  }
}

void ReleaseIdlePages() {
  Cache().ReleaseIdle();
}

std::size_t SetPageCacheBytes(std::size_t bytes) {
  return Cache().SetCap(bytes);
}

std::chrono::milliseconds SetPageCacheIdle(std::chrono::milliseconds idle) {
  return Cache().SetIdle(idle);
}

PageCacheStats PageCacheState() {
  return Cache().Stats();
}

}  // namespace platform
