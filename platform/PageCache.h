#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// Blocks of pages (platform/PageMemory.h) that their users gave back, kept for the next
// user. A picture of 6000×4000 is some 18,000 pages of 4 KiB, and every page of a fresh
// mapping costs a page fault when it is first touched, which for such a picture takes as
// long as a good part of its decode. The pictures' pixels and the files they are read
// from come and go in blocks of about the same sizes, so a freed block is kept, still
// resident, and serves the next request it fits. The cache is process-wide and safe to use
// from any thread (the loader threads take blocks, the window thread gives them back).
//
// What it holds is bounded: at most kPageCacheBlocksMax blocks of at most the byte cap
// together (kPageCacheBytesDefault unless SetPageCacheBytes says otherwise); a block given
// back beyond that goes back to the system at once (the oldest first), and so does a
// block that waited longer than the idle time (kPageCacheIdleDefault unless
// SetPageCacheIdle says otherwise), when the cache is next used or ReleaseIdlePages is
// called.
namespace platform {

inline constexpr std::size_t kPageCacheBlocksMax = 4;
// Three pictures of 6000×4000 at 32 bits: what one switch of the current picture frees and
// needs again, the file being read beside it, and one more.
inline constexpr std::size_t kPageCacheBytesDefault = std::size_t{288} << 20;
inline constexpr std::chrono::milliseconds kPageCacheIdleDefault{10'000};

// A block of `capacity` bytes (a multiple of kPageBlockGrain): the smallest cached block
// that holds it and is at most twice its size, trimmed to `capacity`, with `fresh` false
// (its content is what its last user left); else a new mapping, with `fresh` true (all
// zero). Null when the system has no memory to give.
std::uint8_t* TakePages(std::size_t capacity, bool& fresh);

// Gives back a block from TakePages of `capacity` bytes (as asked for) to the cache, or to
// the system when the cache cannot keep it.
void GivePages(std::uint8_t* block, std::size_t capacity);

// Gives the blocks that waited longer than the idle time back to the system. For a caller
// that has nothing to do for a while (the loader at rest).
void ReleaseIdlePages();

// Sets how long a block may wait before it goes back to the system; returns the previous
// time.
std::chrono::milliseconds SetPageCacheIdle(std::chrono::milliseconds idle);

// Sets the byte cap (0 keeps nothing) and gives back what is beyond it; returns the
// previous cap.
std::size_t SetPageCacheBytes(std::size_t bytes);

// What the cache holds right now, and what it has done since the process started.
struct PageCacheStats {
  std::size_t blocks = 0;                                  // blocks held
  std::size_t bytes = 0;                                   // bytes held (resident, counted in no picture)
  std::uint64_t mapped = 0;                                // blocks TakePages mapped fresh
  std::uint64_t reused = 0;                                // blocks TakePages served from the cache
  std::uint64_t released = 0;                              // blocks the cache gave back to the system
  std::chrono::milliseconds idle = kPageCacheIdleDefault;  // how long a block may wait
};
PageCacheStats PageCacheState();

}  // namespace platform
