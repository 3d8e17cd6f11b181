#include "platform/HeapTuning.h"

namespace platform {

// The Windows heap serves blocks beyond half a megabyte with pages of their own and
// gives them back when they are freed: nothing to set up, nothing kept to give back.
void TuneHeapForPictures() {}

void ReturnFreeHeap() {}

}  // namespace platform
