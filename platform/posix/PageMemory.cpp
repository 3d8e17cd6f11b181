#include "platform/PageMemory.h"

#include <sys/mman.h>

namespace platform {

std::uint8_t* MapPages(std::size_t capacity) {
  // Mapped with one grain to spare, then the head and tail cut off, so that the block
  // starts on a huge-page boundary and the kernel can back all of it with huge pages.
  const std::size_t span = capacity + kPageBlockGrain;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    return nullptr;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (address + kPageBlockGrain - 1) / kPageBlockGrain * kPageBlockGrain;
  const std::size_t head = aligned - address;
  const std::size_t tail = span - head - capacity;
  if (head != 0) {
    ::munmap(raw, head);
  }
  auto* block = reinterpret_cast<std::uint8_t*>(aligned);
  if (tail != 0) {
    ::munmap(block + capacity, tail);
  }
  // Not marked for huge pages (MADV_HUGEPAGE): where the system gives them only to marked
  // memory, it also compacts memory for them on the first touch, which on a machine whose
  // memory is fragmented stalls the first decode far longer than faulting in small pages
  // would; after that the blocks are recycled (platform/PageCache.h) and no page is
  // touched fresh either way. Where the system gives huge pages to all memory, the aligned
  // block still gets them.
  return block;
}

void TrimPages(std::uint8_t* block, std::size_t capacity, std::size_t keep) {
  if (capacity > keep) {
    ::munmap(block + keep, capacity - keep);
  }
}

void UnmapPages(std::uint8_t* block, std::size_t capacity) {
  ::munmap(block, capacity);
}

}  // namespace platform
