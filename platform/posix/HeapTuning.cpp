#include "platform/HeapTuning.h"

#include <malloc.h>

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
  ::malloc_trim(0);
}

}  // namespace platform
