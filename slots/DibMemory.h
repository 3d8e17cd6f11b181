#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/PageCache.h"

namespace dib {

// Pixel memory for DIBs and for the rows a decoder writes before they are converted.
//
// Pictures are large (a 6000×4000 photograph is 72 MB) and the program decodes one
// while it frees another far away in the strip. Large blocks therefore come from
// anonymous mappings (platform/PageMemory.h), and a freed large block goes back to the
// process-wide cache of platform/PageCache.h, from which the next request it fits is
// served without faulting in fresh pages.
//
// A block's content is unspecified unless Zeroed() is true: a recycled block still
// holds the pixels of the picture it came from, so whoever takes one must write every
// byte that is ever read.
class PixelBlock {
 public:
  PixelBlock() = default;
  ~PixelBlock() { Release(); }
  PixelBlock(PixelBlock&& other) noexcept;
  PixelBlock& operator=(PixelBlock&& other) noexcept;
  PixelBlock(const PixelBlock&) = delete;
  PixelBlock& operator=(const PixelBlock&) = delete;

  // A block of at least `bytes` bytes (bytes > 0); an empty block when memory cannot be had.
  static PixelBlock Allocate(std::size_t bytes);

  std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return data_ == nullptr; }
  // True when every byte of the block is known to be zero (memory fresh from the system).
  bool Zeroed() const { return zeroed_; }

  // Gives the memory back (to the cache or to the system); the block is then empty.
  void Release();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;      // bytes asked for
  std::size_t capacity_ = 0;  // bytes mapped or allocated
  bool mapped_ = false;       // from platform::MapPages (else from malloc)
  bool zeroed_ = false;
};

// Blocks from this size up are mapped and recycled; smaller ones come from the heap.
inline constexpr std::size_t kMappedBlockMin = std::size_t{1} << 20;
// The bounds of the cache (see platform/PageCache.h): what it keeps beyond them goes back
// to the system at once, so that resident memory follows the pictures the strip keeps.
inline constexpr std::size_t kCachedBlocksMax = platform::kPageCacheBlocksMax;
inline constexpr std::size_t kCachedBytesMax = platform::kPageCacheBytesDefault;

// Blocks and bytes held in the cache right now: resident memory that no picture holds.
std::size_t CachedPixelBlocks();
std::size_t CachedPixelBytes();

}  // namespace dib
