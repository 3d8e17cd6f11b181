/*
 * Turns decoded rows of seven pixel formats into 4-byte B, G, R, A pixels. RowConverter maps a
 * format to its row function; CanConvert only asks whether there is one, and ConvertRows runs it
 * over each row, so both always agree on what is supported. The row functions share no state and
 * build every pixel from the small channel helpers above them.
 */
#include "slots/DibConvert.h"

#include <algorithm>
#include <cstring>

namespace dib {

namespace {

using imaging::PixelFormat;

// Copies the bytes instead of casting the pointer, since a row need not be aligned for 16-bit
// reads.
std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Needs v16 up to 65535, where the sum still fits 32 bits; 32768 gives 8388607 / 65535 = 128.
std::uint8_t To8(std::uint32_t v16) {
  return static_cast<std::uint8_t>((v16 * 255 + 32767) / 65535);
}

// Expects v5 already masked to 0..31. Repeating the top bits makes 31 reach 255 (248 | 7), where a
// plain shift would stop at 248.
std::uint8_t Widen5(std::uint32_t v5) {
  return static_cast<std::uint8_t>((v5 << 3) | (v5 >> 2));
}

// Both amounts must be at most 255, or the unsigned subtractions wrap. Ink 100 with black 50 gives
// (155 × 205 + 127) / 255 = 125.
std::uint8_t InkToLight(std::uint32_t ink, std::uint32_t black) {
  return static_cast<std::uint8_t>(((255 - ink) * (255 - black) + 127) / 255);
}

// Divides a premultiplied channel `c` by alpha `a` (both on the scale 0..max), rounded.
std::uint32_t Unpremultiply(std::uint32_t c, std::uint32_t a, std::uint32_t max) {
  if (a == 0) {
    return 0;
  }
  // Adding a / 2 rounds to nearest: c 64, a 128, max 255 gives 16384 / 128 = 128. With c 200 and a
  // 100 the quotient is 510, which the next line limits to 255.
  const std::uint64_t v = (static_cast<std::uint64_t>(c) * max + a / 2) / a;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, max));
}

void Put(std::uint8_t* d, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
  d[0] = b;
  d[1] = g;
  d[2] = r;
  d[3] = a;
}

void RowGray16(const std::uint8_t* s, std::uint8_t* d, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x, s += 2, d += 4) {
    const std::uint8_t v = To8(Load16(s));
    Put(d, v, v, v, 255);
  }
}

void Row48(const std::uint8_t* s, std::uint8_t* d, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x, s += 6, d += 4) {
    Put(d, To8(Load16(s)), To8(Load16(s + 2)), To8(Load16(s + 4)), 255);
  }
}

void RowCmyk(const std::uint8_t* s, std::uint8_t* d, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x, s += 4, d += 4) {
    const std::uint32_t k = s[3];
    Put(d, InkToLight(s[2], k), InkToLight(s[1], k), InkToLight(s[0], k), 255);
  }
}

void Row1555(const std::uint8_t* s, std::uint8_t* d, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x, s += 2, d += 4) {
    const std::uint32_t v = Load16(s);
    // The top bit alone decides alpha; the colour is kept even when alpha is 0.
    Put(d, Widen5(v & 0x1F), Widen5((v >> 5) & 0x1F), Widen5((v >> 10) & 0x1F), (v & 0x8000) != 0 ? 255 : 0);
  }
}

void RowPargb(const std::uint8_t* s, std::uint8_t* d, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x, s += 4, d += 4) {
    const std::uint32_t a = s[3];
    Put(d, static_cast<std::uint8_t>(Unpremultiply(s[0], a, 255)),
        static_cast<std::uint8_t>(Unpremultiply(s[1], a, 255)), static_cast<std::uint8_t>(Unpremultiply(s[2], a, 255)),
        static_cast<std::uint8_t>(a));
  }
}

void Row64(const std::uint8_t* s, std::uint8_t* d, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x, s += 8, d += 4) {
    Put(d, To8(Load16(s)), To8(Load16(s + 2)), To8(Load16(s + 4)), To8(Load16(s + 6)));
  }
}

void Row64P(const std::uint8_t* s, std::uint8_t* d, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x, s += 8, d += 4) {
    const std::uint32_t a = Load16(s + 6);
    // Divides at 16 bits and narrows afterwards, so low alphas don't lose colour precision to
    // early rounding.
    Put(d, To8(Unpremultiply(Load16(s), a, 65535)), To8(Unpremultiply(Load16(s + 2), a, 65535)),
        To8(Unpremultiply(Load16(s + 4), a, 65535)), To8(a));
  }
}

using RowFn = void (*)(const std::uint8_t*, std::uint8_t*, std::int32_t);

RowFn RowConverter(PixelFormat format) {
  switch (format) {
    case imaging::PixelFormat16bppGrayScale:
      return RowGray16;
    case imaging::PixelFormat48bppRGB:
      return Row48;
    case imaging::PixelFormat32bppCMYK:
      return RowCmyk;
    case imaging::PixelFormat16bppARGB1555:
      return Row1555;
    case imaging::PixelFormat32bppPARGB:
      return RowPargb;
    case imaging::PixelFormat64bppARGB:
      return Row64;
    case imaging::PixelFormat64bppPARGB:
      return Row64P;
    default:
      return nullptr;
  }
}

}  // namespace

bool CanConvert(PixelFormat format) {
  return RowConverter(format) != nullptr;
}

bool ConvertRows(PixelFormat format, const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                 std::ptrdiff_t dstStride, std::int32_t width, std::int32_t height) {
  const RowFn row = RowConverter(format);
  if (row == nullptr) {
    return false;
  }
  // Strides are signed, so a bottom-up target works with dst at its top row and a negative
  // dstStride.
  for (std::int32_t y = 0; y < height; ++y) {
    row(src + y * srcStride, dst + y * dstStride, width);
  }
  return true;
}

}  // namespace dib
