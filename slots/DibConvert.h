#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/PixelFormat.h"

namespace dib {

// True when ConvertRows knows how to turn rows of `format` into 32-bit rows.
bool CanConvert(imaging::PixelFormat format);

// Converts `height` rows of `width` pixels from the decoder's native layout of `format`
// (see PixelFormat.h; row y at src + y * srcStride) into 32-bit rows B, G, R, A (row y at
// dst + y * dstStride), pixel for pixel:
//   16bppGrayScale, 48bppRGB, 32bppCMYK   -> 32bppRGB: fourth byte 255
//   16bppARGB1555, 64bppARGB              -> 32bppARGB, colour not multiplied by alpha
//   32bppPARGB, 64bppPARGB                -> 32bppARGB, colour divided by alpha again
// 16-bit channels become 8-bit ones by rounding to the nearest: (v × 255 + 32767) ÷ 65535.
// 5-bit channels are widened by repeating their top bits ((v << 3) | (v >> 2)).
// CMYK holds ink amounts (0 no ink, 255 full ink): red = (255 − C) × (255 − K) ÷ 255,
// rounded, and so on for green from M and blue from Y.
// A premultiplied pixel with alpha 0 becomes all zero; the others are divided back,
// rounded and limited to 255 (65535 for 16-bit channels) where a file's colour exceeds
// its alpha. False (nothing written) when the format is not one of these.
bool ConvertRows(imaging::PixelFormat format, const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                 std::ptrdiff_t dstStride, std::int32_t width, std::int32_t height);

}  // namespace dib
