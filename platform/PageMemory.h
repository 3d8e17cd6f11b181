#pragma once

#include <cstddef>
#include <cstdint>

// Memory straight from the system's virtual memory, for blocks of pixels too large for
// the heap to serve well. Blocks are whole multiples of kPageBlockGrain; their content
// is zero when they are fresh.
namespace platform {

// The size every block is a multiple of: 2 MiB, the size of a huge page on x86-64.
inline constexpr std::size_t kPageBlockGrain = std::size_t{2} << 20;

// A fresh block of `capacity` bytes (a multiple of kPageBlockGrain), or null when the
// system has no memory to give. POSIX systems: an anonymous mapping aligned to the
// grain. Windows: committed read-write pages from VirtualAlloc.
std::uint8_t* MapPages(std::size_t capacity);

// Gives the part of a block beyond its first `keep` bytes back to the system
// (keep ≤ capacity; keep a multiple of kPageBlockGrain); the block is then `keep` bytes.
// POSIX systems unmap the tail; Windows decommits it (the address range stays
// reserved until the whole block goes).
void TrimPages(std::uint8_t* block, std::size_t capacity, std::size_t keep);

// Gives a whole block from MapPages (possibly trimmed to `capacity`) back to the system.
void UnmapPages(std::uint8_t* block, std::size_t capacity);

}  // namespace platform
