#pragma once

// How the C heap serves the codec libraries, whose buffers for one picture (planes of
// YCbCr, an RGB image, floating-point channels) are tens of megabytes each and live only
// for one decode.
namespace platform {

// Sets the heap up so that a large block is given back to the system as soon as it is
// freed. Called once at the start of main, before any thread exists. POSIX systems
// (glibc): blocks of 1 MiB and more get mappings of their own, always (the default
// threshold rises to the size of the largest block freed, up to 32 MiB, after which such
// blocks come from the heap of the thread that asked and stay resident once freed).
// Windows: nothing to do (its heap already gives large blocks their own pages).
void TuneHeapForPictures();

// Gives the free memory of every thread's heap back to the system. Called by the loader's
// workers after a decode, when the libraries' worker threads have freed their share of
// it; safe from any thread (a call while another one trims returns at once). POSIX
// systems (glibc): malloc_trim. Windows: nothing.
void ReturnFreeHeap();

}  // namespace platform
