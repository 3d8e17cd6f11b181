#include "platform/HeapTuning.h"

#include <malloc.h>

#include <mutex>

namespace platform {

namespace {

// Blocks of this size and more are mapped on their own: a picture's rows and the codec
// libraries' planes are far larger, their small working buffers far smaller.
constexpr int kOwnMappingBytes = 1 << 20;

}  // namespace

void TuneHeapForPictures() {
  // A threshold set by hand stays where it is: glibc no longer raises it after a free.
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
}

void ReturnFreeHeap() {
  // One trim at a time: a trim walks every thread's heap, so a second one running beside
  // it would give back nothing more. The loader's workers call this after each decode; a
  // worker that finds a trim running goes on without one.
  static std::mutex trimming;
  std::unique_lock<std::mutex> lock(trimming, std::try_to_lock);
  if (lock.owns_lock()) ::malloc_trim(0);
}

}  // namespace platform
