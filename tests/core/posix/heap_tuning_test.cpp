// The heap set up for pictures gives memory back: what many blocks below the threshold
// of their own mappings leave in the heap of a thread other than the main one (as the
// codec libraries' workers free their buffers) goes back with ReturnFreeHeap. Resident
// memory is read from Linux's /proc while the thread that freed the blocks still holds a
// block after them, so that its heap cannot simply shrink from its end.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/HeapTuning.h"
#include "tools/process_memory.h"

// The sanitizers bring allocators of their own, which keep freed memory in quarantine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_OWN_ALLOCATOR 1
#endif
#endif

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Resident memory may stay above the start by this much (the thread's stack, the heap's
// own bookkeeping, pages the test itself touched on the way).
constexpr std::int64_t kSlackBytes = std::int64_t{12} << 20;

// Allocates `count` blocks of `bytes` on a new thread, writes every page of each, then a
// block after them, frees the `count` blocks and runs `afterFree` on that thread while
// the block after them is still held. Returns the resident growth over the start at the end
// of `afterFree`.
std::int64_t ResidentAfterFree(std::size_t count, std::size_t bytes, const std::function<void()>& afterFree) {
  std::int64_t growth = 0;
  const std::int64_t start = tools::StatusBytes("VmRSS");
  std::thread worker([&] {
    // A larger block freed first, as a decode frees its planes: the default heap takes
    // its size as the new threshold below which blocks come from the thread's heap.
    std::unique_ptr<std::uint8_t[]>(new std::uint8_t[bytes + kMiB]).reset();
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    for (std::size_t i = 0; i < count; ++i) {
      blocks.emplace_back(new std::uint8_t[bytes]);
      volatile std::uint8_t* block = blocks.back().get();
      for (std::size_t at = 0; at < bytes; at += 4096) {
        block[at] = 1;
      }
    }
    const std::unique_ptr<std::uint8_t[]> pin(new std::uint8_t[64 * 1024]);
    static_cast<volatile std::uint8_t*>(pin.get())[0] = 1;
    blocks.clear();
    afterFree();
    growth = tools::StatusBytes("VmRSS") - start;
  });
  worker.join();
  return growth;
}

class HeapTuningTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef VELMORA_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#else
    if (tools::StatusBytes("VmRSS") < 0) {
      GTEST_SKIP() << "no /proc/self/status to read resident memory from";
    }
    platform::TuneHeapForPictures();
#endif
  }
};

TEST_F(HeapTuningTest, ReturnFreeHeapGivesBackWhatSmallerBlocksLeft) {
  // Blocks below the threshold stay in the thread's heap when freed, behind the one still
  // held: 64 MiB in blocks of 256 KiB, given back only by ReturnFreeHeap.
  const std::int64_t growth = ResidentAfterFree(256, 256 * 1024, [] { platform::ReturnFreeHeap(); });
  EXPECT_LT(growth, kSlackBytes) << "of 64 MiB freed, " << tools::MiB(growth) << " MiB stayed resident";
}

}  // namespace
