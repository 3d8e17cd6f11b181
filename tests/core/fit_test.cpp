// Fit mode: the size a picture is shown at for a view, the area reduction that makes
// it, and decodes at the fitted size (JPEG through its DCT scaling, the other formats
// after decoding), turned upright first.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/Decoder.h"
#include "slots/DibFit.h"
#include "slots/DibImage.h"
#include "strip_fixtures.h"
#include "tests/core/hostile_fixtures.h"
#include "tests/core/jpeg_writer.h"
#include "tools/exif_block.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FittedSize, LargerPicturesFitTheViewLessTheSlotMarginAndOthersStay) {
  struct Case {
    PictureSize picture;
    PictureSize view;
    PictureSize shown;
  };
  const Case cases[] = {
      // A 3:2 photo is held by the height, a 4:3 one too; a panorama by the width.
      {{6000, 4000}, {1920, 1080}, {1605, 1070}},
      {{4032, 3024}, {1920, 1080}, {1427, 1070}},
      {{3024, 4032}, {1920, 1080}, {803, 1070}},
      {{12000, 1000}, {1920, 1080}, {1910, 159}},
      {{6000, 4000}, {1280, 800}, {1185, 790}},
      {{4032, 3024}, {1280, 800}, {1053, 790}},
      {{12000, 1000}, {1280, 800}, {1270, 106}},
      // Larger in one direction only is enough.
      {{1921, 500}, {1920, 1080}, {1910, 497}},
      {{1000, 1081}, {1920, 1080}, {990, 1070}},
      // Within the view: 1:1, never enlarged.
      {{1920, 1080}, {1920, 1080}, {1920, 1080}},
      {{640, 480}, {1280, 800}, {640, 480}},
      {{1280, 800}, {1280, 800}, {1280, 800}},
      // Extreme shapes keep at least one pixel.
      {{1, 100000}, {1920, 1080}, {1, 1070}},
      {{100000, 1}, {1280, 800}, {1270, 1}},
      // No fit view: 1:1 whatever the size.
      {{6000, 4000}, {0, 0}, {6000, 4000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.picture) + " in " + testing::PrintToString(c.view));
    const PictureSize shown = FittedSize(c.picture, c.view);
    EXPECT_EQ(shown, c.shown);
    if (c.view.cx > 0 && shown != c.picture) {
      EXPECT_LE(shown.cx + kSlotMargin, c.view.cx) << "the whole slot lies on the view";
      EXPECT_LE(shown.cy + kSlotMargin, c.view.cy);
    }
  }
}

// Pixels of `channels` bytes, `width` per row, all rows in one vector.
struct Rows {
  std::int32_t width;
  std::int32_t height;
  int channels;
  Bytes pixels;

  const std::uint8_t* Row(std::int32_t y) const {
    return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width * channels);
  }
};

Rows Reduce(const Rows& in, PictureSize out, bool alpha = false) {
  dib::CAreaReducer reducer;
  EXPECT_TRUE(reducer.Start({in.width, in.height}, out, in.channels, alpha));
  Rows result{out.cx, out.cy, in.channels, {}};
  std::int32_t expectedRow = 0;
  for (std::int32_t y = 0; y < in.height; ++y) {
    if (const std::uint8_t* row = reducer.AddRow(in.Row(y))) {
      EXPECT_EQ(reducer.OutputRow(), expectedRow++) << "rows come out in order, once each";
      result.pixels.insert(result.pixels.end(), row, row + out.cx * in.channels);
    }
  }
  EXPECT_TRUE(reducer.Done());
  EXPECT_EQ(expectedRow, out.cy);
  return result;
}

Rows Picture(std::int32_t width, std::int32_t height, int channels, auto pixel) {
  Rows rows{width, height, channels, {}};
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::array<std::uint8_t, 4> p = pixel(x, y);
      // Byte by byte: GCC 12 for Windows takes a range insert here for an overflow.
      for (int c = 0; c < channels; ++c) rows.pixels.push_back(p[static_cast<std::size_t>(c)]);
    }
  }
  return rows;
}

TEST(AreaReducer, FlatAreasStayFlatAtAnyRatio) {
  const Rows flat = Picture(997, 613, 3, [](int, int) { return std::array<std::uint8_t, 4>{17, 200, 255, 0}; });
  for (const PictureSize out :
       {PictureSize{1, 1}, PictureSize{400, 300}, PictureSize{996, 612}, PictureSize{997, 613}, PictureSize{333, 7}}) {
    const Rows reduced = Reduce(flat, out);
    for (std::size_t i = 0; i < reduced.pixels.size(); i += 3) {
      ASSERT_EQ(reduced.pixels[i], 17);
      ASSERT_EQ(reduced.pixels[i + 1], 200);
      ASSERT_EQ(reduced.pixels[i + 2], 255);
    }
  }
}

TEST(AreaReducer, ACheckerAveragesAndAnEdgeKeepsItsPlace) {
  // One-pixel checker of 0 and 255: every output pixel of a whole-number ratio covers
  // as many of each, so it is mid grey (127.5 rounds to 128).
  const Rows checker = Picture(64, 48, 3, [](int x, int y) {
    const std::uint8_t v = (x + y) % 2 == 0 ? 0 : 255;
    return std::array<std::uint8_t, 4>{v, v, v, 0};
  });
  for (const PictureSize out : {PictureSize{32, 24}, PictureSize{16, 12}, PictureSize{8, 6}}) {
    const Rows reduced = Reduce(checker, out);
    for (const std::uint8_t v : reduced.pixels) ASSERT_EQ(v, 128);
  }

  // Black left of column 40, white from there, reduced from 100 to 10 columns: the
  // edge falls on output column 4's right edge; reduced to 7, output column 2 covers
  // input columns 28.57 to 42.86, of which 11.43 black: (2.86 / 14.29) × 255 = 51.
  const Rows edge = Picture(100, 10, 3, [](int x, int) {
    const std::uint8_t v = x < 40 ? 0 : 255;
    return std::array<std::uint8_t, 4>{v, v, v, 0};
  });
  const Rows tenth = Reduce(edge, {10, 1});
  for (int x = 0; x < 10; ++x) EXPECT_EQ(tenth.pixels[static_cast<std::size_t>(x) * 3], x < 4 ? 0 : 255) << x;
  const Rows seventh = Reduce(edge, {7, 5});
  const std::array<int, 7> expected = {0, 0, 51, 255, 255, 255, 255};
  for (std::int32_t y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) EXPECT_EQ(seventh.Row(y)[x * 3], expected[static_cast<std::size_t>(x)]) << x;
  }
}

TEST(AreaReducer, TransparentPixelsLendNoColour) {
  // Opaque blue beside transparent red, two by two: the mean is blue at half alpha.
  const Rows pair = Picture(2, 2, 4, [](int x, int) {
    return x == 0 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 0};
  });
  const Rows alpha = Reduce(pair, {1, 1}, true);
  EXPECT_EQ(alpha.pixels, (Bytes{255, 0, 0, 128}));
  const Rows plain = Reduce(pair, {1, 1}, false);
  EXPECT_EQ(plain.pixels, (Bytes{128, 0, 128, 128})) << "without alpha every byte is averaged alike";
}

// The area average written out plainly: output pixel (x, y) weighs input pixel (i, r) by
// the overlap of their spans, x · in.cx to (x + 1) · in.cx against i · out.cx to (i + 1) ·
// out.cx (and the same down), all in whole numbers; the sums become bytes the one way
// the reducer's contract gives (the mean rounded to the nearest; with alpha, colours
// weighted by alpha and divided by the alpha gathered).
Rows ReferenceReduce(const Rows& in, PictureSize out, bool alpha) {
  const auto overlap = [](std::int64_t o, std::int64_t i, std::int64_t inSize, std::int64_t outSize) {
    return std::max<std::int64_t>(0, std::min((o + 1) * inSize, (i + 1) * outSize) - std::max(o * inSize, i * outSize));
  };
  const double scale = 1.0 / (static_cast<double>(in.width) * static_cast<double>(in.height));
  const auto toByte = [](double v) { return static_cast<std::uint8_t>(std::min(255.0, v + 0.5)); };
  Rows result{out.cx, out.cy, in.channels, {}};
  for (std::int64_t y = 0; y < out.cy; ++y) {
    for (std::int64_t x = 0; x < out.cx; ++x) {
      std::uint64_t total[4] = {};
      for (std::int64_t r = y * in.height / out.cy;
           r < std::min<std::int64_t>(in.height, (y + 1) * in.height / out.cy + 1); ++r) {
        const std::int64_t wy = overlap(y, r, in.height, out.cy);
        for (std::int64_t i = x * in.width / out.cx;
             i < std::min<std::int64_t>(in.width, (x + 1) * in.width / out.cx + 1); ++i) {
          const auto w = static_cast<std::uint64_t>(wy * overlap(x, i, in.width, out.cx));
          const std::uint8_t* p = in.Row(static_cast<std::int32_t>(r)) + i * in.channels;
          for (int c = 0; c < in.channels; ++c) {
            const std::uint64_t a = alpha ? p[3] : 1;
            total[c] += w * (alpha && c < 3 ? a * p[c] : p[c]);
          }
        }
      }
      for (int c = 0; c < in.channels; ++c) {
        if (alpha && c < 3) {
          result.pixels.push_back(
              total[3] == 0 ? 0 : toByte(static_cast<double>(total[c]) / static_cast<double>(total[3])));
        } else {
          result.pixels.push_back(toByte(static_cast<double>(total[c]) * scale));
        }
      }
    }
  }
  return result;
}

// Noise in every byte, alpha included (a tenth of the pixels fully transparent).
Rows Noise(std::int32_t width, std::int32_t height, int channels) {
  std::uint32_t state = 2463534242u;
  return Picture(width, height, channels, [&state](int, int) {
    std::array<std::uint8_t, 4> p{};
    for (auto& v : p) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      v = static_cast<std::uint8_t>(state);
    }
    if (p[3] < 26) p[3] = 0;
    return p;
  });
}

// The reducer's pixels are exactly the plain average's, at every ratio and shape: the
// vertical and horizontal passes, each output column's taps (one to many), the sums of
// large inputs beyond 32 bits, and alpha.
TEST(AreaReducer, ExactlyThePlainAreaAverage) {
  struct Case {
    PictureSize in;
    PictureSize out;
    int channels;
    bool alpha;
  };
  const Case cases[] = {
      {{997, 613}, {400, 300}, 3, false},     {{997, 613}, {996, 612}, 4, false},
      {{1000, 10}, {7, 3}, 3, false},         {{17, 1000}, {1, 999}, 4, false},
      {{3000, 2000}, {1605, 1070}, 3, false}, {{3000, 2900}, {1605, 1070}, 3, false},
      {{3000, 2900}, {100, 70}, 4, false},    {{64, 48}, {21, 13}, 4, true},
      {{101, 77}, {100, 76}, 4, true},        {{640, 480}, {639, 1}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in) + " to " + testing::PrintToString(c.out) + ", " +
                 std::to_string(c.channels) + (c.alpha ? " with alpha" : ""));
    const Rows input = Noise(c.in.cx, c.in.cy, c.channels);
    const Rows reduced = Reduce(input, c.out, c.alpha);
    const Rows expected = ReferenceReduce(input, c.out, c.alpha);
    ASSERT_EQ(reduced.pixels.size(), expected.pixels.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) differing += reduced.pixels[i] != expected.pixels[i];
    EXPECT_EQ(differing, 0u);
  }
}

TEST(AreaReducer, RefusesToEnlargeOrOddPixels) {
  dib::CAreaReducer reducer;
  EXPECT_FALSE(reducer.Start({10, 10}, {11, 10}, 3, false));
  EXPECT_FALSE(reducer.Start({10, 10}, {10, 0}, 3, false));
  EXPECT_FALSE(reducer.Start({10, 10}, {5, 5}, 2, false));
}

// The four quadrants of a stored picture in distinct colours (R, G, B).
constexpr std::array<std::array<std::uint8_t, 3>, 4> kQuadrants = {
    {{{220, 20, 20}}, {{20, 220, 20}}, {{20, 20, 220}}, {{220, 220, 20}}}};

const std::array<std::uint8_t, 3>& QuadrantAt(int x, int y, int width, int height) {
  return kQuadrants[static_cast<std::size_t>((x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0))];
}

Bytes QuadrantJpeg(int width, int height, int orientation) {
  Bytes samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto& c = QuadrantAt(x, y, width, height);
      samples.insert(samples.end(), c.begin(), c.end());
    }
  }
  const jpeg_writer::JpegLayout layout{"", width, height, JCS_RGB, 3, JCS_YCbCr, 1, false, false, false, 95};
  Bytes file = jpeg_writer::EncodeJpeg(layout, samples);
  return orientation == 1 ? file : tools::WithApp1(file, tools::OrientationSegment(orientation));
}

// The DIB's pixel as R, G, B.
std::array<std::uint8_t, 3> RgbAt(const CDibImage& dib, int x, int y) {
  const std::uint8_t* p = dib.m_pTopRow + static_cast<std::ptrdiff_t>(y) * dib.m_nRowStep +
                          static_cast<std::ptrdiff_t>(x) * (dib.m_nBpp / 8);
  return {p[2], p[1], p[0]};
}

bool Near(const std::array<std::uint8_t, 3>& a, const std::array<std::uint8_t, 3>& b) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::abs(int{a[i]} - int{b[i]}) > 12) return false;
  }
  return true;
}

TEST(FitDecode, JpegIsScaledByTheVectorisedStepsToTheNearestLargerOne) {
  const Bytes file = QuadrantJpeg(1200, 800, 1);
  struct Case {
    PictureSize atLeast;
    PictureSize decoded;
  };
  // 1200 × 800 at 1/8, 1/4, 1/2 and 1/1: 150 × 100, 300 × 200, 600 × 400, 1200 × 800. The
  // eighths between them (450 × 300 at 3/8, 750 × 500 at 5/8) are never chosen.
  const Case cases[] = {{{630, 420}, {1200, 800}}, {{600, 400}, {600, 400}}, {{450, 300}, {600, 400}},
                        {{301, 10}, {600, 400}},   {{300, 200}, {300, 200}}, {{151, 1}, {300, 200}},
                        {{1, 1}, {150, 100}},      {{1199, 10}, {1200, 800}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.atLeast));
    std::unique_ptr<imaging::Decoder> decoder = imaging::OpenDecoder(file);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ReduceTo(c.atLeast.cx, c.atLeast.cy), c.decoded.cx != 1200);
    ASSERT_EQ((PictureSize{decoder->Info().width, decoder->Info().height}), c.decoded);
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(c.decoded.cx * c.decoded.cy * 3));
    EXPECT_EQ(decoder->Decode(rows.data(), c.decoded.cx * 3), imaging::DecodeResult::Complete(c.decoded.cy))
        << "the reduced size is the one decoded";
  }
}

TEST(FitDecode, PicturesAreFittedOnTheirUprightSizeAndKeepTheirQuadrants) {
  // Stored 1200 × 800; orientation 6 shows it 800 × 1200, turned a quarter clockwise,
  // so the stored bottom-left quadrant is the upright top-left one.
  struct Case {
    int orientation;
    PictureSize shown;
    std::array<std::size_t, 4> corners;  // stored quadrant at TL, TR, BL, BR upright
  };
  const Case cases[] = {{1, {630, 420}, {0, 1, 2, 3}}, {6, {420, 630}, {2, 0, 3, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    CDibImage dib;
    ASSERT_EQ(dib.LoadFromBytes(QuadrantJpeg(1200, 800, c.orientation), {640, 640}), gdi::kOk);
    EXPECT_EQ((PictureSize{dib.m_cx, dib.m_cy}), c.shown);
    EXPECT_EQ(dib.FileSize(), c.orientation == 6 ? (PictureSize{800, 1200}) : (PictureSize{1200, 800}));
    EXPECT_EQ(dib.m_nBpp, 24);
    const int w = dib.m_cx;
    const int h = dib.m_cy;
    const std::array<std::array<int, 2>, 4> spots = {
        {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(Near(RgbAt(dib, spots[i][0], spots[i][1]), kQuadrants[c.corners[i]])) << "corner " << i;
    }
    // The edges between quadrants stay in the middle, to the pixel.
    EXPECT_TRUE(Near(RgbAt(dib, w / 2 - 2, h / 4), kQuadrants[c.corners[0]]));
    EXPECT_TRUE(Near(RgbAt(dib, w / 2 + 1, h / 4), kQuadrants[c.corners[1]]));
  }
}

// The DIB's limit applies to the size kept: a flat grey JPEG of 20000 x 14000 (a 32-bit DIB
// of more than 1 GiB at 1:1) opens, is fitted, and keeps its grey where its data arrived; at
// 1:1 it is refused,
// also with a fit view it lies within.
TEST(FitDecode, APictureBeyondTheLimitAtOneToOneIsShownFittedAndRefusedAtOneToOne) {
  const Bytes file = hostile::Jpeg(20000, 14000);
  ASSERT_LT(file.size(), std::size_t{8} << 10);
  std::unique_ptr<imaging::Decoder> decoder = imaging::OpenDecoder(file);
  ASSERT_NE(decoder, nullptr);
  EXPECT_FALSE(imaging::WithinLimits(decoder->Info())) << "the fixture must lie beyond the limit at 1:1";
  CDibImage fitted;
  ASSERT_EQ(fitted.LoadFromBytes(file, {1920, 1080}), gdi::kOk);
  EXPECT_EQ((PictureSize{fitted.m_cx, fitted.m_cy}), (PictureSize{1529, 1070}));
  EXPECT_EQ(fitted.FileSize(), (PictureSize{20000, 14000}));
  // The fixture's data ends after its first rows of blocks: those are grey (averaged with
  // the black below them into the top row kept), the rows that did not arrive black.
  ASSERT_EQ(fitted.LastDecodeResult().kind, imaging::DecodeKind::kIncomplete);
  EXPECT_GT(fitted.LastDecodeResult().rows, 0);
  for (const int x : {0, 1528}) {
    const std::array<std::uint8_t, 3> top = RgbAt(fitted, x, 0);
    EXPECT_TRUE(top[0] > 0 && top[0] <= 128 && top[0] == top[1] && top[1] == top[2]) << x;
  }
  for (const auto& [x, y] : {std::array<int, 2>{764, 535}, {1528, 1069}}) {
    EXPECT_EQ(RgbAt(fitted, x, y), (std::array<std::uint8_t, 3>{0, 0, 0})) << x << ", " << y;
  }
  for (const PictureSize view : {PictureSize{0, 0}, PictureSize{20000, 14000}}) {
    CDibImage whole;
    EXPECT_EQ(whole.LoadFromBytes(file, view), gdi::kFail);
    EXPECT_EQ(whole.m_hDib, nullptr);
  }
}

// A fitted decode reduces each band on a helper thread while the decoder decodes the next:
// the picture is exactly the decoder's scaled rows reduced in one go, for bands on both sides
// of the size from which the helper takes them, and when the decode is given up midway.
TEST(FitDecode, BandsReducedBesideTheDecodeAreTheWholeReduction) {
  for (const PictureSize size : {PictureSize{1200, 800}, PictureSize{4000, 2400}}) {
    SCOPED_TRACE(testing::PrintToString(size));
    Bytes samples;
    for (int y = 0; y < size.cy; ++y) {
      for (int x = 0; x < size.cx; ++x) {
        samples.push_back(static_cast<std::uint8_t>((x * 7) ^ (y * 3)));
        samples.push_back(static_cast<std::uint8_t>(x / 5 + y / 3));
        samples.push_back(static_cast<std::uint8_t>((x * y) >> 6));
      }
    }
    const jpeg_writer::JpegLayout layout{"", size.cx, size.cy, JCS_RGB, 3, JCS_YCbCr, 2, false, false, false, 90};
    const Bytes file = jpeg_writer::EncodeJpeg(layout, samples);
    const PictureSize view{1280, 800};
    const PictureSize shown = FittedSize(size, view);
    CDibImage dib;
    ASSERT_EQ(dib.LoadFromBytes(file, view), gdi::kOk);
    ASSERT_EQ((PictureSize{dib.m_cx, dib.m_cy}), shown);

    std::unique_ptr<imaging::Decoder> decoder = imaging::OpenDecoder(file);
    ASSERT_NE(decoder, nullptr);
    decoder->ReduceTo(shown.cx, shown.cy);
    const imaging::ImageInfo& info = decoder->Info();
    Rows scaled{info.width, info.height, 3,
                Bytes(static_cast<std::size_t>(info.width) * 3 * static_cast<std::size_t>(info.height))};
    ASSERT_EQ(decoder->Decode(scaled.pixels.data(), info.width * 3), imaging::DecodeResult::Complete(info.height));
    const Rows expected = Reduce(scaled, shown);
    std::size_t differing = 0;
    for (std::int32_t y = 0; y < shown.cy; ++y) {
      const std::uint8_t* row = dib.m_pTopRow + static_cast<std::ptrdiff_t>(y) * dib.m_nRowStep;
      differing += !std::equal(row, row + shown.cx * 3, expected.Row(y));
    }
    EXPECT_EQ(differing, 0u) << "rows differ";

    std::atomic<int> checks{0};
    imaging::CancelScope scope(
        [](const void* context) {
          // Wanted for the first checks only: the decode is given up after a few bands.
          return static_cast<std::atomic<int>*>(const_cast<void*>(context))->fetch_add(1) < 12;
        },
        &checks);
    CDibImage given;
    EXPECT_EQ(given.LoadFromBytes(file, view), gdi::kFail);
    EXPECT_EQ(given.m_hDib, nullptr);
  }
}

TEST(FitDecode, OtherFormatsAreReducedAfterDecodingAndSmallOnesStayAsTheyAre) {
  velmora_test::TempDir dir;
  ASSERT_TRUE(velmora_test::WriteBmp(dir.File("wide.bmp"), 900, 300));
  ASSERT_TRUE(velmora_test::WriteBmp(dir.File("small.bmp"), 200, 100));
  CDibImage wide;
  ASSERT_EQ(wide.LoadFromFile(dir.File("wide.bmp"), {460, 1000}), gdi::kOk);
  EXPECT_EQ((PictureSize{wide.m_cx, wide.m_cy}), (PictureSize{450, 150}));
  // The gradient's blue is x and its green the file's row (counted from the bottom),
  // both modulo 256: output (10, 20) averages columns 20 and 21 (20.5, rounded up) and
  // the rows 40 and 41 from the top, the file's rows 259 and 258 (green 3 and 2).
  EXPECT_EQ(RgbAt(wide, 10, 20)[2], 21);
  EXPECT_EQ(RgbAt(wide, 10, 20)[1], 3);
  CDibImage small;
  ASSERT_EQ(small.LoadFromFile(dir.File("small.bmp"), {460, 1000}), gdi::kOk);
  EXPECT_EQ((PictureSize{small.m_cx, small.m_cy}), (PictureSize{200, 100}));
  EXPECT_EQ(RgbAt(small, 10, 20)[2], 10) << "1:1, pixel for pixel";
}

}  // namespace
