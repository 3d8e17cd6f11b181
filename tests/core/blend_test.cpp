// CDibImage::Blend and its row kernels, checked against reference formulas written
// here, pixel by pixel.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "slots/BlendKernels.h"
#include "slots/DibImage.h"

namespace {

// The blend rule, exactly rounded: c = s × a / 255 + d × (1 − a / 255).
int Mix(int s, int d, int a) {
  // Adding 127, half of 255 rounded down, makes the integer division round to the nearest value;
  // 255 is odd, so no tie can arise. For s = 200, d = 100, a = 128 the sum is 38300, and 38427 /
  // 255 gives 150 (exactly 150.2). Opacity 0 gives back d and opacity 255 gives s.
  return (s * a + d * (255 - a) + 127) / 255;
}

// The same with straight per-pixel alpha: the pixel's alpha, scaled by the opacity,
// weighs it.
int MixAlpha(int s, int sa, int d, int a) {
  // Rounds twice: first the weight, then the mix. With sa = 200 and a = 80 the weight is 16127 /
  // 255 = 63, and Mix goes on with that whole number. The kernel tests compare for equality, so a
  // kernel must round at the same two places.
  return Mix(s, d, (sa * a + 127) / 255);
}

// Members stand in the byte order of a DIB pixel, which the brace initialisers in PixelOf rely on.
// They are ints so that the products in Mix need no casts.
struct Bgra {
  int b, g, r, a;
};

// The picture's pixel (x, y), read from the DIB bytes.
Bgra PixelOf(const CDibImage& p, int x, int y) {
  const std::uint8_t* row = p.m_pTopRow + y * p.m_nRowStep;
  if (p.m_nBpp <= 8) {
    const int bit = x * p.m_nBpp;
    // The leftmost pixel lies in the highest bits of a byte. At 4 bits, x = 2 gives bit 8, so
    // row[1] is shifted right by 4; x = 3 gives bit 12, the same byte with no shift. The mask then
    // keeps one pixel's bits.
    const int index = (row[bit / 8] >> (8 - p.m_nBpp - bit % 8)) & ((1 << p.m_nBpp) - 1);
    const gdi::RGBQUAD& c = p.ColorTable()[index];
    return {c.rgbBlue, c.rgbGreen, c.rgbRed, 255};
  }
  if (p.m_nBpp == 24) {
    return {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
  }
  if (p.m_nBpp == 32 && p.Masks() == nullptr) {
    // Without the alpha flag the fourth byte holds no meaning for the blend, so the pixel counts
    // as opaque whatever that byte is.
    return {row[4 * x], row[4 * x + 1], row[4 * x + 2], p.m_bAlpha ? row[4 * x + 3] : 255};
  }
  const int bytes = p.m_nBpp / 8;
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    // Puts the pixel together from its lowest byte up, so the result does not depend on the byte
    // order of the machine. Only 16-bit pixels and 32-bit pixels with masks get here.
    v |= static_cast<std::uint32_t>(row[bytes * x + i]) << (8 * i);
  }
  const std::uint32_t k555[3] = {0x7C00, 0x03E0, 0x001F};
  const std::uint32_t* m = p.Masks() != nullptr ? p.Masks() : k555;
  int channel[3];
  for (int c = 0; c < 3; ++c) {
    std::uint32_t mask = m[c];
    std::uint32_t value = v & mask;
    // Moves the channel down to bit 0. The mask then equals the channel's largest value, which the
    // scaling below divides by. Each mask must be nonzero, or the loop would not end.
    while ((mask & 1) == 0) {
      mask >>= 1;
      value >>= 1;
    }
    // Stretches the channel's range to 0..255, rounded to nearest: 16 of 31 becomes 132, and 512
    // of 1023 becomes 128.
    channel[c] = static_cast<int>(std::lround(value * 255.0 / mask));
  }
  // The masks are listed red, green, blue, so the channels are turned round to fit Bgra.
  return {channel[2], channel[1], channel[0], 255};
}

// Blends one picture pixel into one surface pixel by the rule.
void BlendInto(const CDibImage& p, int sx, int sy, std::uint8_t* d, int alpha) {
  const Bgra s = PixelOf(p, sx, sy);
  const int rgb[3] = {s.b, s.g, s.r};
  for (int c = 0; c < 3; ++c) {
    // Per-pixel alpha counts only for a 32-bit picture created with it; otherwise the opacity
    // alone is the weight. The loop stops after three bytes, so the surface's fourth byte keeps
    // its value.
    d[c] = static_cast<std::uint8_t>(p.m_bAlpha && p.m_nBpp == 32 ? MixAlpha(rgb[c], s.a, d[c], alpha)
                                                                  : Mix(rgb[c], d[c], alpha));
  }
}

// A 32-bit drawing surface that owns its pixels, top row first and without gaps between rows.
// Copying it copies the pixels, which is how the tests keep the state before a blend. View points
// into the vector, so it must not outlive the Surface.
struct Surface {
  int cx, cy;
  std::vector<std::uint8_t> bits;
  BlendSurface View() { return {bits.data(), cx, cy, 4 * cx}; }
  std::uint8_t* At(int x, int y) { return bits.data() + 4 * (y * cx + x); }
};

// The rectangles in the order of Blend's arguments: destination first, then source.
struct Rects {
  const char* name;
  int xDest, yDest, cxDest, cyDest, xSrc, ySrc, cxSrc, cySrc;
};

// The expected surface: every destination pixel on the surface whose sample (nearest
// to its centre) lies inside the picture is blended; nothing else changes.
Surface Expected(const CDibImage& p, Surface s, const Rects& r, int alpha) {
  // Works on its own copy of the surface, so the caller's stays as it was. It visits the whole
  // destination rectangle, clipped or not, and so suits small rectangles only; the test of extreme
  // ones builds its expectation another way.
  for (int i = 0; i < r.cxDest; ++i) {
    for (int j = 0; j < r.cyDest; ++j) {
      const int x = r.xDest + i;
      const int y = r.yDest + j;
      // Takes the source column under the centre of destination column i, doubled to stay in whole
      // numbers. From 37 columns to 18, column 0 samples 37 / 36 = 1 and column 17 samples 1295 /
      // 36 = 35. With equal widths the formula gives i itself.
      const long sx = r.xSrc + (2L * i + 1) * r.cxSrc / (2L * r.cxDest);
      const long sy = r.ySrc + (2L * j + 1) * r.cySrc / (2L * r.cyDest);
      if (x >= 0 && y >= 0 && x < s.cx && y < s.cy && sx >= 0 && sy >= 0 && sx < p.m_cx && sy < p.m_cy) {
        BlendInto(p, static_cast<int>(sx), static_cast<int>(sy), s.At(x, y), alpha);
      }
    }
  }
  return s;
}

struct Depth {
  const char* name;
  int bpp;
  std::uint32_t compression;
  std::array<std::uint32_t, 3> masks;
  bool alpha;
};

// The order matters: ExtremeRectanglesAreSafe picks the 24-bit entry by its index, 5. A new depth
// belongs at the end.
const Depth kDepths[] = {
    {"1", 1, gdi::kBiRgb, {}, false},
    {"4", 4, gdi::kBiRgb, {}, false},
    {"8", 8, gdi::kBiRgb, {}, false},
    {"16 555", 16, gdi::kBiRgb, {}, false},
    {"16 565", 16, gdi::kBiBitfields, {0xF800, 0x07E0, 0x001F}, false},
    {"24", 24, gdi::kBiRgb, {}, false},
    {"32", 32, gdi::kBiRgb, {}, false},
    {"32 alpha", 32, gdi::kBiRgb, {}, true},
    {"32 masks 10-10-10", 32, gdi::kBiBitfields, {0x3FF00000, 0x000FFC00, 0x000003FF}, false},
};

// A picture of the given depth filled with random pixels and colours.
void MakePicture(CDibImage& p, const Depth& depth, int cx, int cy, std::mt19937& rng) {
  // A failed ASSERT leaves only this function, not the test that called it.
  ASSERT_TRUE(
      p.CreateDib(cx, cy, depth.bpp, depth.compression, depth.masks.data(), depth.alpha ? DIB_CREATE_ALPHA : 0));
  std::uniform_int_distribution<int> byte(0, 255);
  for (int y = 0; y < cy; ++y) {
    std::uint8_t* row = p.m_pTopRow + y * p.m_nRowStep;
    // Rounds the bits of a row up to whole bytes: 37 pixels take 5 bytes at 1 bit and 19 at 4
    // bits. Padding at the end of the row is left alone.
    for (int i = 0; i < (cx * depth.bpp + 7) / 8; ++i) {
      row[i] = static_cast<std::uint8_t>(byte(rng));
    }
  }
  if (depth.bpp <= 8) {
    // 256 colours cover every index that a pixel of 8 bits or fewer can hold, so random pixel
    // bytes need no limit.
    std::array<gdi::RGBQUAD, 256> colors{};
    for (gdi::RGBQUAD& c : colors) {
      c = {static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
           static_cast<std::uint8_t>(byte(rng)), 0};
    }
    p.SetPalette(0, 256, colors.data());
  }
}

// The fourth bytes are random as well; with a constant there, a blend that overwrote them could go
// unnoticed.
Surface RandomSurface(int cx, int cy, std::mt19937& rng) {
  Surface s{cx, cy, std::vector<std::uint8_t>(static_cast<std::size_t>(4 * cx * cy))};
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::uint8_t& b : s.bits) {
    b = static_cast<std::uint8_t>(byte(rng));
  }
  return s;
}

// Every colour byte within 1 of the rule; every fourth byte exactly as it was.
void ExpectSurface(const Surface& got, const Surface& want, const Surface& before) {
  // Stops after five bad bytes, so that one broken case does not flood the log.
  int bad = 0;
  for (std::size_t i = 0; i < got.bits.size() && bad < 5; ++i) {
    const int diff = std::abs(got.bits[i] - want.bits[i]);
    // The fourth byte is held against the surface before the blend and allows no difference, while
    // a colour byte may be off by one.
    const bool ok = i % 4 == 3 ? got.bits[i] == before.bits[i] : diff <= 1;
    if (!ok) {
      ++bad;
      // Turns the byte index back into a position: on a surface 61 wide, byte 250 belongs to pixel
      // 62, which is (1, 1), byte 2.
      ADD_FAILURE() << "pixel (" << i / 4 % static_cast<std::size_t>(got.cx) << ", "
                    << i / 4 / static_cast<std::size_t>(got.cx) << ") byte " << i % 4 << ": got " << int{got.bits[i]}
                    << ", want " << int{want.bits[i]};
    }
  }
}

// Source and destination sizes are equal in each entry. The picture is 37 × 23 and the surface 61
// × 41, so a left edge of 40 leaves 21 columns visible. In the last two entries nothing is
// visible, yet Blend must still return true.
const Rects kUnscaled[] = {
    {"inside", 5, 7, 37, 23, 0, 0, 37, 23},
    {"negative destination origin", -10, -5, 37, 23, 0, 0, 37, 23},
    {"beyond right and bottom", 40, 30, 37, 23, 0, 0, 37, 23},
    {"source partly outside the picture", 2, 1, 37, 23, -4, 3, 37, 23},
    {"source sub-rectangle", 20, 20, 10, 9, 5, 4, 10, 9},
    {"source beyond the top left, clipped both ways", -3, -2, 30, 20, -6, -7, 30, 20},
    {"off the surface", 100, 0, 37, 23, 0, 0, 37, 23},
    {"source outside the picture", 0, 0, 37, 23, 50, 0, 37, 23},
};

// The last entry widens 40 columns to 50 and squeezes 20 rows to 17. Its source starts at -5, so
// destination columns 0 to 5 sample outside the picture and stay unchanged; column 6 samples
// source column 0. The last three rows fall below the picture.
const Rects kStretched[] = {
    {"twice as large", 3, 2, 74, 46, 0, 0, 37, 23},
    {"twice as large, clipped", -9, -7, 74, 46, 0, 0, 37, 23},
    {"half as large", 10, 10, 18, 11, 0, 0, 37, 23},
    {"uneven, source partly outside", 4, 3, 50, 17, -5, 6, 40, 20},
};

TEST(Blend, EveryDepthBothAlphaModesClippedAndUnclipped) {
  // The fixed seed makes a failure repeatable. Adding a case changes the random bytes of those
  // after it.
  std::mt19937 rng(1234);
  for (const Depth& depth : kDepths) {
    CDibImage picture;
    MakePicture(picture, depth, 37, 23, rng);
    for (const bool stretched : {false, true}) {
      // The two tables differ in length and hence in type; as spans they can share one conditional
      // expression.
      for (const Rects& r : stretched ? std::span<const Rects>(kStretched) : std::span<const Rects>(kUnscaled)) {
        for (const int alpha : {1, 80, 128, 232, 255}) {
          SCOPED_TRACE(std::string("depth ") + depth.name + ", " + r.name + ", alpha " + std::to_string(alpha));
          const Surface before = RandomSurface(61, 41, rng);
          Surface got = before;
          ASSERT_TRUE(picture.Blend(got.View(), r.xDest, r.yDest, r.cxDest, r.cyDest, r.xSrc, r.ySrc, r.cxSrc, r.cySrc,
                                    static_cast<std::uint8_t>(alpha), gdi::kAcSrcOver));
          ExpectSurface(got, Expected(picture, before, r, alpha), before);
        }
      }
    }
  }
}

TEST(Blend, HalfTransparentPixelIsNotBrightened) {
  CDibImage picture;
  ASSERT_TRUE(picture.CreateDib(1, 1, 32, gdi::kBiRgb, nullptr, DIB_CREATE_ALPHA));
  // Red at alpha 128, with the colour stored at full strength. Taken as already multiplied by its
  // alpha, it would add 255 to black instead of 128.
  const std::uint8_t red[4] = {0, 0, 255, 128};
  std::memcpy(picture.m_pTopRow, red, 4);
  Surface black{1, 1, std::vector<std::uint8_t>(4, 0)};
  ASSERT_TRUE(picture.Blend(black.View(), 0, 0, 1, 1, 0, 0, 1, 1, 255, gdi::kAcSrcOver));
  EXPECT_NEAR(black.bits[2], 128, 1);
  EXPECT_EQ(black.bits[0], 0);
  EXPECT_EQ(black.bits[1], 0);
  // At opacity 232 the pixel weighs 128 × 232 / 255 ≈ 116.
  Surface again{1, 1, std::vector<std::uint8_t>(4, 0)};
  ASSERT_TRUE(picture.Blend(again.View(), 0, 0, 1, 1, 0, 0, 1, 1, 232, gdi::kAcSrcOver));
  EXPECT_NEAR(again.bits[2], 116, 1);
}

TEST(Blend, RefusesWhatItCannotDo) {
  CDibImage empty;
  // Filled with 7, so that the comparison at the end shows whether any call in this test, refused
  // or not, wrote a byte.
  Surface s{4, 4, std::vector<std::uint8_t>(64, 7)};
  EXPECT_FALSE(empty.Blend(s.View(), 0, 0, 4, 4, 0, 0, 4, 4, 255, gdi::kAcSrcOver));
  CDibImage picture;
  ASSERT_TRUE(picture.CreateDib(4, 4, 24, gdi::kBiRgb, nullptr, 0));
  // The four refusals are a picture with no DIB, an operation other than kAcSrcOver, negative
  // (mirrored) sizes, and a surface without pixels.
  EXPECT_FALSE(picture.Blend(s.View(), 0, 0, 4, 4, 0, 0, 4, 4, 255, 1));
  EXPECT_FALSE(picture.Blend(s.View(), 0, 0, -4, 4, 0, 0, -4, 4, 255, gdi::kAcSrcOver));
  EXPECT_FALSE(picture.Blend(BlendSurface{}, 0, 0, 4, 4, 0, 0, 4, 4, 255, gdi::kAcSrcOver));
  // Nothing to draw is not a failure, and draws nothing.
  EXPECT_TRUE(picture.Blend(s.View(), 0, 0, 0, 4, 0, 0, 0, 4, 255, gdi::kAcSrcOver));
  EXPECT_TRUE(picture.Blend(s.View(), 0, 0, 4, 4, 0, 0, 4, 4, 0, gdi::kAcSrcOver));
  EXPECT_EQ(s.bits, std::vector<std::uint8_t>(64, 7));
}

// Rectangles at the ends of the 32-bit range neither overflow nor take long.
TEST(Blend, ExtremeRectanglesAreSafe) {
  std::mt19937 rng(5);
  CDibImage picture;
  MakePicture(picture, kDepths[5], 37, 23, rng);
  constexpr std::int32_t kMax = INT32_MAX;
  constexpr std::int32_t kMin = INT32_MIN;
  // The edges are chosen so that sums leave 32 bits: a left edge of kMax - 5 plus a width of kMax
  // does. For these cases only the return value is checked.
  const Rects cases[] = {
      {"huge stretch over the surface", -1000000000, -1000000000, kMax, kMax, 0, 0, 37, 23},
      {"far right", kMax - 5, 0, kMax, 23, 0, 0, kMax, 23},
      {"far left", kMin, kMin, kMax, kMax, kMin, kMin, kMax, kMax},
      {"source far outside", 0, 0, 61, 41, kMax - 1, kMin, 61, 41},
  };
  for (const Rects& r : cases) {
    SCOPED_TRACE(r.name);
    Surface s = RandomSurface(61, 41, rng);
    EXPECT_TRUE(picture.Blend(s.View(), r.xDest, r.yDest, r.cxDest, r.cyDest, r.xSrc, r.ySrc, r.cxSrc, r.cySrc, 200,
                              gdi::kAcSrcOver));
  }
  // The huge stretch samples the picture's middle rows and columns all over the surface.
  Surface s = RandomSurface(61, 41, rng);
  const Surface before = s;
  ASSERT_TRUE(picture.Blend(s.View(), -1000000000, -1000000000, kMax, kMax, 0, 0, 37, 23, 255, gdi::kAcSrcOver));
  // 64-bit on every system (long is 32 bits on Windows).
  const std::int64_t sx = (std::int64_t{2} * 1000000000 + 1) * 37 / (std::int64_t{2} * kMax);
  // Surface pixel (0, 0) is destination pixel 1000000000 each way, which gives column 17 and row
  // 10. One source column spans about 58 million destination columns, so all 61 × 41 pixels sample
  // this one picture pixel.
  const std::int64_t sy = (std::int64_t{2} * 1000000000 + 1) * 23 / (std::int64_t{2} * kMax);
  Surface want = before;
  for (int y = 0; y < 41; ++y) {
    for (int x = 0; x < 61; ++x) {
      BlendInto(picture, static_cast<int>(sx), static_cast<int>(sy), want.At(x, y), 255);
    }
  }
  ExpectSurface(s, want, before);
}

std::vector<dib::BlendIsa> SupportedIsas() {
  std::vector<dib::BlendIsa> isas;
  // Kernels for an instruction set the processor lacks cannot be run, so those are left out here.
  for (const dib::BlendIsa isa :
       {dib::BlendIsa::kScalar, dib::BlendIsa::kSse2, dib::BlendIsa::kAvx2, dib::BlendIsa::kAvx512}) {
    if (dib::IsaSupported(isa)) {
      isas.push_back(isa);
    }
  }
  return isas;
}

std::string IsaName(dib::BlendIsa isa) {
  switch (isa) {
    case dib::BlendIsa::kAvx512:
      return "avx512";
    case dib::BlendIsa::kAvx2:
      return "avx2";
    case dib::BlendIsa::kSse2:
      return "sse2";
    case dib::BlendIsa::kScalar:
      break;
  }
  return "scalar";
}

// Every source value against every destination value at every opacity.
TEST(BlendKernels, OpaqueKernelsAreExactForEveryInput) {
  constexpr std::size_t kPixels = 256 * 256;
  std::vector<std::uint8_t> src(4 * kPixels);
  std::vector<std::uint8_t> start(4 * kPixels);
  // The low byte of i is the source value and the high byte the destination value: pixel 0x1234
  // blends 0x34 over 0x12. The other two channels rearrange the same values one to one, so each
  // channel meets all 65536 pairs.
  for (std::size_t i = 0; i < kPixels; ++i) {
    const auto s = static_cast<std::uint8_t>(i);
    const auto d = static_cast<std::uint8_t>(i >> 8);
    const std::uint8_t px[4] = {s, static_cast<std::uint8_t>(255 - s), static_cast<std::uint8_t>(s ^ 0x5A), 0x33};
    const std::uint8_t dx[4] = {d, static_cast<std::uint8_t>(d ^ 0xA5), static_cast<std::uint8_t>(255 - d),
                                static_cast<std::uint8_t>(i * 13)};
    std::memcpy(&src[4 * i], px, 4);
    std::memcpy(&start[4 * i], dx, 4);
  }
  // The same colours packed in three bytes, so that both kernels share one expected result.
  std::vector<std::uint8_t> src24(3 * kPixels);
  for (std::size_t i = 0; i < kPixels; ++i) {
    std::memcpy(&src24[3 * i], &src[4 * i], 3);
  }
  for (const dib::BlendIsa isa : SupportedIsas()) {
    const dib::BlendKernels& k = dib::KernelsFor(isa);
    for (int a = 0; a < 256; ++a) {
      SCOPED_TRACE(IsaName(isa) + " opacity " + std::to_string(a));
      std::vector<std::uint8_t> dst32 = start;
      std::vector<std::uint8_t> dst24 = start;
      k.opaque32(src.data(), dst32.data(), kPixels, static_cast<unsigned>(a));
      k.opaque24(src24.data(), dst24.data(), kPixels, static_cast<unsigned>(a));
      // Counts the wrong bytes and asserts once per opacity, since an assertion for each byte
      // would be slow.
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < 4 * kPixels; ++i) {
        const int want = i % 4 == 3 ? start[i] : Mix(src[i], start[i], a);
        wrong += dst32[i] != want ? 1u : 0u;
        wrong += dst24[i] != want ? 1u : 0u;
      }
      ASSERT_EQ(wrong, 0u);
    }
  }
}

// Random rows of many widths, so every tail length of every vector width is met.
TEST(BlendKernels, AllKernelsMatchTheRuleOnRandomRows) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::size_t> widths;
  for (std::size_t w = 1; w <= 70; ++w) {
    widths.push_back(w);
  }
  // A long row that leaves one pixel over when taken 2, 4, 8 or 16 at a time.
  widths.push_back(1921);
  for (const dib::BlendIsa isa : SupportedIsas()) {
    const dib::BlendKernels& k = dib::KernelsFor(isa);
    for (const std::size_t n : widths) {
      for (const unsigned a : {0u, 1u, 80u, 127u, 232u, 254u, 255u}) {
        SCOPED_TRACE(IsaName(isa) + " width " + std::to_string(n) + " opacity " + std::to_string(a));
        // Exactly sized buffers: a kernel reading or writing beyond them shows under
        // AddressSanitizer.
        std::vector<std::uint8_t> src(4 * n);
        std::vector<std::uint8_t> src24(3 * n);
        std::vector<std::uint8_t> start(4 * n);
        // Fills the sources' fourth bytes too, which gives alpha32 a random alpha in each pixel.
        for (auto* v : {&src, &src24, &start}) {
          for (std::uint8_t& b : *v) {
            b = static_cast<std::uint8_t>(byte(rng));
          }
        }
        std::vector<std::uint8_t> withAlpha = start;
        std::vector<std::uint8_t> opaque = start;
        std::vector<std::uint8_t> from24 = start;
        k.alpha32(src.data(), withAlpha.data(), n, a);
        k.opaque32(src.data(), opaque.data(), n, a);
        k.opaque24(src24.data(), from24.data(), n, a);
        for (std::size_t i = 0; i < n; ++i) {
          for (std::size_t c = 0; c < 3; ++c) {
            const int d = start[4 * i + c];
            ASSERT_EQ(withAlpha[4 * i + c], MixAlpha(src[4 * i + c], src[4 * i + 3], d, static_cast<int>(a))) << i;
            ASSERT_EQ(opaque[4 * i + c], Mix(src[4 * i + c], d, static_cast<int>(a))) << i;
            ASSERT_EQ(from24[4 * i + c], Mix(src24[3 * i + c], d, static_cast<int>(a))) << i;
          }
          // No kernel may touch the destination's fourth byte, not even the one that reads the
          // source's.
          ASSERT_EQ(withAlpha[4 * i + 3], start[4 * i + 3]);
          ASSERT_EQ(opaque[4 * i + 3], start[4 * i + 3]);
          ASSERT_EQ(from24[4 * i + 3], start[4 * i + 3]);
        }
      }
    }
  }
}

}  // namespace
