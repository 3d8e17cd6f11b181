#pragma once

#include <cstddef>
#include <cstdint>

namespace dib {

// Pixel memory for DIBs and for the rows a decoder writes before they are converted.
//
// Pictures are large (a 6000×4000 photograph is 72 MB) and the program decodes one
// while it frees another far away in the strip. Touching freshly mapped memory costs
// a page fault per 4 KiB page, which for such a picture takes as long as a good part of
// the decode itself. Large blocks therefore come from anonymous mappings that ask for
// transparent huge pages, and a freed large block goes into a small process-wide cache
// from which the next request of at most its size is served. The cache is bounded in
// blocks and in bytes and is safe to use from any thread.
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
// The cache keeps at most this many freed blocks, of at most this many bytes together:
// what one switch of the current picture needs again (the picture freed at one end of
// the kept ones is decoded anew at the other), with room for one more. Anything freed
// beyond that goes back to the system at once, so that resident memory follows the
// pictures the strip keeps.
inline constexpr std::size_t kCachedBlocksMax = 2;
inline constexpr std::size_t kCachedBytesMax = std::size_t{192} << 20;

// Blocks and bytes held in the cache right now.
std::size_t CachedPixelBlocks();
std::size_t CachedPixelBytes();

}  // namespace dib
