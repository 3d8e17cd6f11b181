#pragma once

#include <cstddef>
#include <cstdint>

// The surface Blend draws on: 32-bit pixels B, G, R, X (the layout of a
// QImage::Format_RGB32 image), top row at `bits`, rows `stride` bytes apart. The
// fourth byte of each destination pixel is left as it is.
struct BlendSurface {
  std::uint8_t* bits = nullptr;
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  std::ptrdiff_t stride = 0;
};
