#include "slots/DibMemory.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/PageMemory.h"

namespace dib {

namespace {

std::size_t RoundUpToGrain(std::size_t bytes) {
  return (bytes + platform::kPageBlockGrain - 1) / platform::kPageBlockGrain * platform::kPageBlockGrain;
}

struct CachedBlock {
  std::uint8_t* data;
  std::size_t capacity;
};

// The process-wide cache of freed mapped blocks, most recently freed first.
class BlockCache {
 public:
  // The smallest cached block of at least `capacity` bytes, trimmed to `capacity`; or
  // {nullptr, 0}.
  CachedBlock Take(std::size_t capacity) {
    CachedBlock taken{nullptr, 0};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::size_t best = count_;
      for (std::size_t i = 0; i < count_; ++i) {
        if (blocks_[i].capacity >= capacity && (best == count_ || blocks_[i].capacity < blocks_[best].capacity)) {
          best = i;
        }
      }
      if (best == count_) {
        return taken;
      }
      taken = blocks_[best];
      for (std::size_t i = best; i + 1 < count_; ++i) {
        blocks_[i] = blocks_[i + 1];
      }
      --count_;
      bytes_ -= taken.capacity;
      blocks_[count_] = {nullptr, 0};
    }
    // The tail beyond what is asked for goes back to the system at once rather than
    // being held unused for the life of the picture.
    if (taken.capacity > capacity) {
      platform::TrimPages(taken.data, taken.capacity, capacity);
      taken.capacity = capacity;
    }
    return taken;
  }

  // Keeps `block` as the most recently freed one; blocks pushed beyond the bounds (the
  // oldest first) are unmapped.
  void Give(CachedBlock block) {
    std::array<CachedBlock, kCachedBlocksMax + 1> evicted{};
    std::size_t nEvicted = 0;
    if (block.capacity > kCachedBytesMax) {
      evicted[nEvicted++] = block;
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = count_; i > 0; --i) {
        blocks_[i] = blocks_[i - 1];
      }
      blocks_[0] = block;
      ++count_;
      bytes_ += block.capacity;
      while (count_ > kCachedBlocksMax || bytes_ > kCachedBytesMax) {
        --count_;
        evicted[nEvicted++] = blocks_[count_];
        bytes_ -= blocks_[count_].capacity;
        blocks_[count_] = {nullptr, 0};
      }
    }
    for (std::size_t i = 0; i < nEvicted; ++i) {
      platform::UnmapPages(evicted[i].data, evicted[i].capacity);
    }
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

  std::size_t Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  std::mutex mutex_;
  // One spare entry beyond the bound: Give shifts into it before evicting.
  std::array<CachedBlock, kCachedBlocksMax + 1> blocks_{};
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
};

// Holds the one cache and never destroys it: pictures freed while the process ends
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

PixelBlock::PixelBlock(PixelBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      zeroed_(std::exchange(other.zeroed_, false)) {}

PixelBlock& PixelBlock::operator=(PixelBlock&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    zeroed_ = std::exchange(other.zeroed_, false);
  }
  return *this;
}

PixelBlock PixelBlock::Allocate(std::size_t bytes) {
  PixelBlock block;
  if (bytes == 0) {
    return block;
  }
  if (bytes < kMappedBlockMin) {
    block.data_ = static_cast<std::uint8_t*>(std::malloc(bytes));
    if (block.data_ != nullptr) {
      block.size_ = bytes;
      block.capacity_ = bytes;
    }
    return block;
  }
  if (bytes > SIZE_MAX - 2 * platform::kPageBlockGrain) {
    return block;
  }
  const std::size_t capacity = RoundUpToGrain(bytes);
  CachedBlock cached = Cache().Take(capacity);
  if (cached.data != nullptr) {
    block.zeroed_ = false;
  } else {
    cached.data = platform::MapPages(capacity);
    cached.capacity = capacity;
    block.zeroed_ = true;
  }
  if (cached.data != nullptr) {
    block.data_ = cached.data;
    block.size_ = bytes;
    block.capacity_ = cached.capacity;
    block.mapped_ = true;
  }
  return block;
}

void PixelBlock::Release() {
  if (data_ == nullptr) {
    return;
  }
  if (mapped_) {
    Cache().Give({data_, capacity_});
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  mapped_ = false;
  zeroed_ = false;
}

std::size_t CachedPixelBlocks() {
  return Cache().Count();
}

std::size_t CachedPixelBytes() {
  return Cache().Bytes();
}

}  // namespace dib
