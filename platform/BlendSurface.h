#pragma once

#include <cstddef>
#include <cstdint>

// The surface Blend draws on: 32-bit pixels B, G, R, X (the layout of a
// QImage::Format_RGB32 image), top row at `bits`, rows `stride` bytes apart. The
// fourth byte of each destination pixel is left as it is. A surface may be a band of
// rows of a larger frame: `top` is then the frame row that `bits` holds, positions
// given to Blend stay the frame's, and nothing outside the band is touched.
struct BlendSurface {
  std::uint8_t* bits = nullptr;
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  std::ptrdiff_t stride = 0;
  std::int32_t top = 0;
};
