/*
 * Hands out pixel memory from two sources and gives it back to the one it came from. Allocate
 * picks the heap or page mappings by size and records the choice in mapped_, which Release reads
 * to undo it. Moves empty the source, so a block is given back once.
 */
#include "slots/DibMemory.h"

#include <cstdlib>
#include <utility>

#include "platform/PageMemory.h"

namespace dib {

namespace {

std::size_t RoundUpToGrain(std::size_t bytes) {
  return (bytes + platform::kPageBlockGrain - 1) / platform::kPageBlockGrain * platform::kPageBlockGrain;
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
  // Close to SIZE_MAX the sum in RoundUpToGrain would wrap to a tiny capacity, so such requests
  // yield an empty block.
  if (bytes > SIZE_MAX - 2 * platform::kPageBlockGrain) {
    return block;
  }
  const std::size_t capacity = RoundUpToGrain(bytes);
  bool fresh = false;
  block.data_ = platform::TakePages(capacity, fresh);
  if (block.data_ != nullptr) {
    block.size_ = bytes;
    block.capacity_ = capacity;
    block.mapped_ = true;
    // Heap blocks leave this false, as malloc promises nothing about content.
    block.zeroed_ = fresh;
  }
  return block;
}

void PixelBlock::Release() {
  if (data_ == nullptr) {
    return;
  }
  if (mapped_) {
    // Pages go back by capacity_, the rounded length TakePages was given, not size_.
    platform::GivePages(data_, capacity_);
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
  return platform::PageCacheState().blocks;
}

std::size_t CachedPixelBytes() {
  return platform::PageCacheState().bytes;
}

}  // namespace dib
