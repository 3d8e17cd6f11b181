/*
 * Stateless helpers that reorder rows of decoded pixels between R G B and B G R, build a grey
 * palette and pick a thread count.
 */
#include "platform/imaging/CodecRows.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace imaging {

void InterleavedToNative(const std::uint8_t* src, int channels, std::uint8_t* dst, int outBytes, std::size_t width) {
  const auto in = static_cast<std::size_t>(channels);
  const auto out = static_cast<std::size_t>(outBytes);
  if (out == 1) {
    for (std::size_t x = 0; x < width; ++x) {
      // Stepping by the source pixel size drops the alpha of grey + alpha input.
      dst[x] = src[x * in];
    }
    return;
  }
  const bool grey = channels <= 2;
  const bool hasAlpha = channels == 2 || channels == 4;
  for (std::size_t x = 0; x < width; ++x, src += in, dst += out) {
    if (grey) {
      dst[0] = dst[1] = dst[2] = src[0];
    } else {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
    if (out == 4) {
      // Alpha is the source pixel's last byte: index 1 after grey, 3 after R G B.
      dst[3] = hasAlpha ? src[in - 1] : 0xFF;
    }
  }
}

void SwapRedBlue(std::uint8_t* row, int pixelBytes, std::size_t width) {
  if (pixelBytes < 3) {
    return;
  }
  const auto step = static_cast<std::size_t>(pixelBytes);
  for (std::uint8_t* end = row + width * step; row != end; row += step) {
    std::swap(row[0], row[2]);
  }
}

std::vector<std::uint32_t> GreyPalette() {
  std::vector<std::uint32_t> palette(256);
  for (std::uint32_t g = 0; g < 256; ++g) {
    // The product repeats the level in three bytes: 0x80 gives 0xFF808080.
    palette[g] = 0xFF000000u | (g * 0x010101u);
  }
  return palette;
}

int CodecWorkerThreads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 for an unknown count; the resulting -1 is raised to 1.
  return std::clamp(cores - 1, 1, 2);
}

}  // namespace imaging
