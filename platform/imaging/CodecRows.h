#pragma once

// Helpers shared by the decoders over libwebp, libheif and libjxl: those libraries hand
// out pixels as R, G, B (and A) bytes, and the program's native formats want B, G, R; and
// they run worker threads of their own, whose number the program chooses here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "platform/imaging/Decoder.h"

namespace imaging {

// Writes `width` pixels of `channels` bytes each (1 grey, 2 grey + alpha, 3 R G B, 4 R G B
// A) from `src` into `dst` as `outBytes`-byte pixels: 1 grey (grey sources only), 3 B G R
// or 4 B G R A. Grey becomes the same level in B, G and R; a missing alpha becomes opaque.
void InterleavedToNative(const std::uint8_t* src, int channels, std::uint8_t* dst, int outBytes, std::size_t width);

// Swaps the first and third byte of each of `width` pixels of `pixelBytes` bytes (3 or 4:
// R G B (A) to B G R (A) and back) in place; pixels of one or two bytes stay as they are.
void SwapRedBlue(std::uint8_t* row, int pixelBytes, std::size_t width);

// The 256-entry palette of 8-bit grey levels, the way grey pictures are reported as
// 8bppIndexed.
std::vector<std::uint32_t> GreyPalette();

// How many worker threads a codec library may run for one decode. The loader's own
// thread waits while they work, so a decode keeps at most this many cores busy: one core
// fewer than the machine has (the window thread's), at least one, and no more than two,
// beyond which the libraries' gains on a photo are small and the neighbours' decodes and
// other programs lose more.
int CodecWorkerThreads();

// Makes a decoder of type `T` (default-constructed, with `Refusal T::Open(data)`) and opens
// it on `data`: the Open function of a decoder file. Null, with `refusal` set to why, when
// its memory cannot be had or Open refuses the file.
template <typename T>
std::unique_ptr<Decoder> MakeOpenedDecoder(std::span<const std::uint8_t> data, Refusal& refusal) {
  std::unique_ptr<T> decoder(new (std::nothrow) T);
  if (!decoder) {
    refusal = Refusal::kOutOfMemory;
    return nullptr;
  }
  refusal = decoder->Open(data);
  if (refusal != Refusal::kNone) {
    return nullptr;
  }
  return decoder;
}

}  // namespace imaging
