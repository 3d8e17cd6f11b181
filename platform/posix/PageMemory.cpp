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
  // Only a hint: without huge pages the block works the same, with more page faults.
  ::madvise(block, capacity, MADV_HUGEPAGE);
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
