#include "platform/PageMemory.h"

#include <windows.h>

namespace platform {

// Windows: plain committed pages. Large pages would need a privilege a viewer does not
// hold, so the blocks are made of ordinary 4 KiB pages; VirtualAlloc hands them out
// zeroed and aligned to 64 KiB.

std::uint8_t* MapPages(std::size_t capacity) {
  return static_cast<std::uint8_t*>(VirtualAlloc(nullptr, capacity, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void TrimPages(std::uint8_t* block, std::size_t capacity, std::size_t keep) {
  if (capacity > keep) {
    VirtualFree(block + keep, capacity - keep, MEM_DECOMMIT);
  }
}

void UnmapPages(std::uint8_t* block, std::size_t /*capacity*/) {
  // Releases the whole reservation, a decommitted tail included.
  VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace platform
