// Pictures shown upright: the orientation a JPEG's Exif segment, a TIFF's own tag or a
// PNG's eXIf chunk records is applied while decoding, so that the DIB holds the picture as
// it is meant to be seen. The Exif reader is hostile-input code and has its own table.

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/Decoder.h"
#include "slots/DibImage.h"
#include "tests/core/decode_harness.h"
#include "tests/core/hostile_fixtures.h"
#include "tests/core/jpeg_writer.h"
#include "tests/core/orientation_fixtures.h"
#include "tools/exif_block.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using orientation_fixtures::Corner;
using orientation_fixtures::Fixture;
using orientation_fixtures::kBL;
using orientation_fixtures::kBR;
using orientation_fixtures::kQuadrants;
using orientation_fixtures::kTL;
using orientation_fixtures::kTR;
using orientation_fixtures::QuadrantAt;
using orientation_fixtures::UprightPicture;

// ---------------------------------------------------------------------------------
// The Exif reader on hostile segments.

TEST(ExifReader, HostileSegmentsReadAsRecordedOrAsStored) {
  for (const hostile::ExifCase& c : hostile::kExifCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(imaging::ExifOrientation(c.make()), c.orientation);
  }
}

// ---------------------------------------------------------------------------------
// The eight orientations on small asymmetric pictures, for each format that records one.

// Which stored quadrant lands in each corner of the upright picture (top-left,
// top-right, bottom-left, bottom-right), per orientation 1 to 8.
constexpr std::array<std::array<Corner, 4>, 9> kUprightCorners = {{
    {},
    {kTL, kTR, kBL, kBR},  // 1 as stored
    {kTR, kTL, kBR, kBL},  // 2 mirrored left to right
    {kBR, kBL, kTR, kTL},  // 3 turned half round
    {kBL, kBR, kTL, kTR},  // 4 mirrored top to bottom
    {kTL, kBL, kTR, kBR},  // 5 mirrored along the main diagonal
    {kBL, kTL, kBR, kTR},  // 6 turned a quarter clockwise
    {kBR, kTR, kBL, kTL},  // 7 mirrored along the other diagonal
    {kTR, kBR, kTL, kBL},  // 8 turned a quarter anticlockwise
}};

// The colour (ARGB) of stored pixel (x, y) of a picture stored `width` x `height`.
using StoredColour = std::uint32_t (*)(int x, int y, int width, int height);

// The picture's pixel as ARGB (alpha 255 for pictures without alpha), palette resolved.
std::uint32_t PixelAt(const CDibImage& dib, int x, int y) {
  const std::uint8_t* row = dib.m_pTopRow + static_cast<std::ptrdiff_t>(y) * dib.m_nRowStep;
  const auto index = [&](int bpp) {
    const auto bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bpp);
    return (row[bit / 8] >> (8 - bpp - static_cast<int>(bit % 8))) & ((1 << bpp) - 1);
  };
  if (dib.m_nBpp <= 8) {
    const gdi::RGBQUAD& q = dib.ColorTable()[index(dib.m_nBpp)];
    return 0xFF000000u | std::uint32_t{q.rgbRed} << 16 | std::uint32_t{q.rgbGreen} << 8 | q.rgbBlue;
  }
  const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * (dib.m_nBpp / 8);
  const std::uint32_t alpha = dib.m_bAlpha ? p[3] : 0xFFu;
  return alpha << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
      return false;
    }
  }
  return true;
}

Bytes RgbJpegOf(int width, int height, int orientation, StoredColour colour) {
  Bytes samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y, width, height);
      samples.insert(samples.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                     static_cast<std::uint8_t>(c)});
    }
  }
  const jpeg_writer::JpegLayout layout{"", width, height, JCS_RGB, 3, JCS_YCbCr, 1, false, false, false, 100};
  return tools::WithApp1(jpeg_writer::EncodeJpeg(layout, samples), tools::OrientationSegment(orientation));
}

Bytes RgbJpeg(int width, int height, int orientation) {
  return RgbJpegOf(width, height, orientation, QuadrantAt);
}

// The four quadrants as grey levels of their green: the grey JPEG becomes an 8-bit DIB.
Bytes GreyJpeg(int width, int height, int orientation) {
  Bytes samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      samples.push_back(static_cast<std::uint8_t>(QuadrantAt(x, y, width, height) >> 8));
    }
  }
  const jpeg_writer::JpegLayout layout{"", width, height, JCS_GRAYSCALE, 1, JCS_GRAYSCALE, 1, false, false, false, 100};
  return tools::WithApp1(jpeg_writer::EncodeJpeg(layout, samples), tools::OrientationSegment(orientation));
}

// A TIFF written by libtiff with its orientation tag: RGB, RGB with alpha (alpha differs per
// quadrant), 16-bit RGB (converted to 32 bits) or 4-bit palette (pixels packed two a byte).
// The RGB samples are `colour`'s; alpha and the palette index follow the quadrants.
enum class TiffKind { kRgb8, kRgba8, kRgb16, kPalette4 };

Bytes WriteTiff(int width, int height, int orientation, TiffKind kind, StoredColour colour = QuadrantAt) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("velmora-orientation-" + std::to_string(::getpid()) + ".tif"))
          .string();
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) {
    ADD_FAILURE() << "cannot write " << path;
    return {};
  }
  const std::uint16_t samples = kind == TiffKind::kRgba8 ? 4 : kind == TiffKind::kPalette4 ? 1 : 3;
  const std::uint16_t bits = kind == TiffKind::kRgb16 ? 16 : kind == TiffKind::kPalette4 ? 4 : 8;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, kind == TiffKind::kPalette4 ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
  TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(orientation));
  if (kind == TiffKind::kRgba8) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  std::vector<std::uint16_t> map(3 * 16, 0);
  for (std::size_t i = 0; i < kQuadrants.size(); ++i) {
    map[i] = static_cast<std::uint16_t>(((kQuadrants[i] >> 16) & 0xFF) * 257);
    map[16 + i] = static_cast<std::uint16_t>(((kQuadrants[i] >> 8) & 0xFF) * 257);
    map[32 + i] = static_cast<std::uint16_t>((kQuadrants[i] & 0xFF) * 257);
  }
  if (kind == TiffKind::kPalette4) {
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 16, map.data() + 32);
  }
  for (int y = 0; y < height; ++y) {
    Bytes row(static_cast<std::size_t>((width * samples * bits + 7) / 8), 0);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y, width, height);
      const auto q = static_cast<std::uint8_t>((x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0));
      const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                    static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - 50 * q)};
      const auto at = static_cast<std::size_t>(x);
      switch (kind) {
        case TiffKind::kPalette4:
          row[at / 2] = static_cast<std::uint8_t>(row[at / 2] | (at % 2 == 0 ? q << 4 : q));
          break;
        case TiffKind::kRgb16:
          for (std::size_t s = 0; s < 3; ++s) {
            const std::uint16_t v = static_cast<std::uint16_t>(rgba[s] * 257);
            std::memcpy(row.data() + (at * 3 + s) * 2, &v, 2);
          }
          break;
        default:
          std::memcpy(row.data() + at * samples, rgba, samples);
          break;
      }
    }
    TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(t);
  Bytes bytes = decode_harness::ReadFileBytes(path);
  std::filesystem::remove(path);
  return bytes;
}

// With alpha the quadrants' alpha is 255, 205, 155 and 105.
std::uint32_t WithQuadrantAlpha(std::uint32_t colour, Corner quadrant) {
  return (colour & 0xFFFFFFu) | static_cast<std::uint32_t>(255 - 50 * quadrant) << 24;
}

const Fixture kFixtures[] = {
    {"RgbJpeg", 32, 16, 24, 12, RgbJpeg},
    {"GreyJpeg", 32, 16, 8, 6, GreyJpeg},
    {"RgbTiff", 6, 4, 24, 0, [](int w, int h, int o) { return WriteTiff(w, h, o, TiffKind::kRgb8); }},
    {"RgbaTiff", 6, 4, 32, 0, [](int w, int h, int o) { return WriteTiff(w, h, o, TiffKind::kRgba8); }},
    {"Rgb16Tiff", 6, 4, 32, 0, [](int w, int h, int o) { return WriteTiff(w, h, o, TiffKind::kRgb16); }},
    {"Palette4Tiff", 5, 3, 4, 0, [](int w, int h, int o) { return WriteTiff(w, h, o, TiffKind::kPalette4); }},
};

TEST_P(UprightPicture, EveryOrientationPutsTheCornersWhereTheyAreSeen) {
  const Fixture& f = GetParam();
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const Bytes bytes = f.make(f.width, f.height, orientation);
    CDibImage dib;
    ASSERT_EQ(dib.LoadFromBytes(bytes), gdi::kOk);
    const bool swapped = orientation >= 5;
    EXPECT_EQ(dib.m_cx, swapped ? f.height : f.width);
    EXPECT_EQ(dib.m_cy, swapped ? f.width : f.height);
    EXPECT_EQ(dib.m_nBpp, f.bpp);
    EXPECT_LT(dib.m_nRowStep, 0) << "the DIB is stored bottom row first";
    const int right = dib.m_cx - 1;
    const int bottom = dib.m_cy - 1;
    const int at[4][2] = {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}};
    for (int corner = 0; corner < 4; ++corner) {
      const Corner from = kUprightCorners[static_cast<std::size_t>(orientation)][static_cast<std::size_t>(corner)];
      std::uint32_t expected = kQuadrants[from];
      if (f.bpp == 8) {
        const std::uint32_t g = (expected >> 8) & 0xFF;
        expected = 0xFF000000u | g << 16 | g << 8 | g;
      }
      if (dib.m_bAlpha) {
        expected = WithQuadrantAlpha(expected, from);
      }
      const std::uint32_t actual = PixelAt(dib, at[corner][0], at[corner][1]);
      EXPECT_TRUE(Near(actual, expected, f.tolerance))
          << "corner " << corner << ": " << std::hex << actual << ", expected " << expected;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, UprightPicture, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<Fixture>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------
// Every pixel where its orientation puts it, on pictures taller than one band of the
// decoders (32 rows, 64 for JPEG: the rows after the first band must land by their own
// row numbers) and on a 1-bit picture (pixels packed eight a byte, a width that leaves
// part of a byte).

struct Point {
  int x;
  int y;
};

// The stored pixel seen at (u, v) of the upright picture, per orientation 1 to 8, for a
// picture stored w x h.
using StoredPoint = Point (*)(int u, int v, int w, int h);
const StoredPoint kStoredPoint[9] = {
    nullptr,
    [](int u, int v, int, int) {
      return Point{u, v};
    },  // 1 as stored
    [](int u, int v, int w, int) {
      return Point{w - 1 - u, v};
    },  // 2 mirrored left to right
    [](int u, int v, int w, int h) {
      return Point{w - 1 - u, h - 1 - v};
    },  // 3 turned half round
    [](int u, int v, int, int h) {
      return Point{u, h - 1 - v};
    },  // 4 mirrored top to bottom
    [](int u, int v, int, int) {
      return Point{v, u};
    },  // 5 along the main diagonal
    [](int u, int v, int, int h) {
      return Point{v, h - 1 - u};
    },  // 6 a quarter clockwise
    [](int u, int v, int w, int h) {
      return Point{w - 1 - v, h - 1 - u};
    },  // 7 along the other diagonal
    [](int u, int v, int w, int) {
      return Point{w - 1 - v, u};
    },  // 8 a quarter anticlockwise
};

// A colour that tells every pixel of a picture up to 36 x 84 apart: red from the column,
// green from the row, in steps wide enough for a JPEG's error.
std::uint32_t GradientAt(int x, int y, int /*width*/, int /*height*/) {
  return 0xFF000000u | static_cast<std::uint32_t>(30 + 6 * x) << 16 | static_cast<std::uint32_t>(4 + 3 * y) << 8 |
         0x80u;
}

// Black and white in a pattern that no mirroring or turn maps onto itself.
std::uint32_t OneBitAt(int x, int y, int /*width*/, int /*height*/) {
  return ((x + 2 * y) % 3 == 0) != (y > 40 && x < 4) ? 0xFFFFFFFFu : 0xFF000000u;
}

// A 1-bit grey PNG of OneBitAt's pixels with an eXIf chunk recording `orientation`.
Bytes OneBitPng(int width, int height, int orientation) {
  const auto rowBytes = static_cast<std::size_t>((width + 7) / 8);
  Bytes raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter type None
    Bytes row(rowBytes, 0);
    for (int x = 0; x < width; ++x) {
      std::uint8_t& byte = row[static_cast<std::size_t>(x / 8)];
      if (OneBitAt(x, y, width, height) == 0xFFFFFFFFu) byte = static_cast<std::uint8_t>(byte | 0x80 >> (x % 8));
    }
    raw.insert(raw.end(), row.begin(), row.end());
  }
  uLongf deflatedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes deflated(deflatedSize);
  if (compress(deflated.data(), &deflatedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) {
    ADD_FAILURE() << "zlib's compress failed";
    return {};
  }
  deflated.resize(deflatedSize);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  hostile::PutBe32(ihdr, static_cast<std::uint32_t>(width));
  hostile::PutBe32(ihdr, static_cast<std::uint32_t>(height));
  ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});  // 1 bit, grey, deflate, no filter choice, not interlaced
  hostile::PutPngChunk(png, "IHDR", ihdr);
  hostile::PutPngChunk(
      png, "eXIf", tools::TiffBlock(true, {{tools::kOrientationTag, 3, 1, static_cast<std::uint32_t>(orientation)}}));
  hostile::PutPngChunk(png, "IDAT", deflated);
  hostile::PutPngChunk(png, "IEND", {});
  return png;
}

// A picture and the colour of each of its stored pixels.
struct PixelFixture {
  Fixture picture;
  StoredColour colour;
};

const PixelFixture kPixelFixtures[] = {
    {{"TallRgbJpeg", 36, 70, 24, 6, [](int w, int h, int o) { return RgbJpegOf(w, h, o, GradientAt); }}, GradientAt},
    {{"TallRgbTiff", 9, 70, 24, 0, [](int w, int h, int o) { return WriteTiff(w, h, o, TiffKind::kRgb8, GradientAt); }},
     GradientAt},
    {{"TallOneBitPng", 13, 70, 1, 0, OneBitPng}, OneBitAt},
};

// A failure names the fixture rather than dumping its bytes.
void PrintTo(const PixelFixture& f, std::ostream* os) {
  *os << f.picture.name;
}

class UprightPixels : public testing::TestWithParam<PixelFixture> {};

TEST_P(UprightPixels, EveryPixelLandsWhereItsOrientationMapsIt) {
  const Fixture& f = GetParam().picture;
  const StoredColour colour = GetParam().colour;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    CDibImage dib;
    ASSERT_EQ(dib.LoadFromBytes(f.make(f.width, f.height, orientation)), gdi::kOk);
    const bool swapped = orientation >= 5;
    ASSERT_EQ(dib.m_cx, swapped ? f.height : f.width);
    ASSERT_EQ(dib.m_cy, swapped ? f.width : f.height);
    ASSERT_EQ(dib.m_nBpp, f.bpp);
    int wrong = 0;
    for (int v = 0; v < dib.m_cy; ++v) {
      for (int u = 0; u < dib.m_cx; ++u) {
        const Point from = kStoredPoint[orientation](u, v, f.width, f.height);
        const std::uint32_t expected = colour(from.x, from.y, f.width, f.height);
        const std::uint32_t actual = PixelAt(dib, u, v);
        if (Near(actual, expected, f.tolerance)) continue;
        // The first few misplaced pixels say enough.
        if (++wrong <= 3) {
          ADD_FAILURE() << "upright (" << u << ", " << v << ") from stored (" << from.x << ", " << from.y
                        << "): " << std::hex << actual << ", expected " << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels not where orientation " << orientation << " puts them";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, UprightPixels, testing::ValuesIn(kPixelFixtures),
                         [](const testing::TestParamInfo<PixelFixture>& p) {
                           return std::string(p.param.picture.name);
                         });

// The decoders report what the file records and leave their rows as stored: a second APP1
// segment that is not Exif, before or after the Exif one, changes nothing; a broken Exif
// segment is 1 and the picture still decodes; a PNG's eXIf chunk counts as well.
TEST(UprightPicture, DecodersReportTheRecordedOrientation) {
  const Bytes jpeg = RgbJpeg(16, 8, 1);
  const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
  const Bytes exif6 = tools::OrientationSegment(6);
  Bytes truncated = exif6;
  truncated.resize(truncated.size() - 6);
  Bytes png;
  {
    const Bytes grey = hostile::GreyPng(4, 2);
    const Bytes exif = tools::TiffBlock(true, {{tools::kOrientationTag, 3, 1, 8}});
    png.assign(grey.begin(), grey.begin() + 33);  // signature and IHDR
    hostile::PutPngChunk(png, "eXIf", exif);
    png.insert(png.end(), grey.begin() + 33, grey.end());
  }
  struct Case {
    const char* name;
    Bytes bytes;
    int orientation;
  };
  const Case cases[] = {
      {"jpeg_without_exif", jpeg, 1},
      {"jpeg_exif_6", tools::WithApp1(jpeg, exif6), 6},
      {"jpeg_xmp_before_exif", tools::WithApp1(tools::WithApp1(jpeg, exif6), xmp), 6},
      {"jpeg_xmp_after_exif", tools::WithApp1(tools::WithApp1(jpeg, xmp), exif6), 6},
      {"jpeg_exif_cut_short", tools::WithApp1(jpeg, truncated), 1},
      {"png_exif_8", png, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    imaging::Refusal refusal = imaging::Refusal::kDamaged;
    const std::unique_ptr<imaging::Decoder> decoder = imaging::OpenDecoder(c.bytes, &refusal);
    ASSERT_NE(decoder, nullptr) << static_cast<int>(refusal);
    EXPECT_EQ(decoder->Info().orientation, c.orientation);
    CDibImage dib;
    EXPECT_EQ(dib.LoadFromBytes(c.bytes), gdi::kOk);
  }
}

// A decode given up while its rows are being turned gives up: the TIFF decoder reads the
// whole picture first and hands it over in bands afterwards, so a scope that turns once
// the rows are read (after as many questions as the picture as stored needs) stops the
// turning.
TEST(UprightPicture, CancelledWhileTurningGivesUp) {
  struct Counter {
    int asked = 0;
    int allowed = 1 << 30;
  };
  const auto wanted = [](const void* context) {
    auto* counter = const_cast<Counter*>(static_cast<const Counter*>(context));
    return ++counter->asked <= counter->allowed;
  };
  Counter asStored;
  {
    imaging::CancelScope scope(wanted, &asStored);
    CDibImage dib;
    ASSERT_EQ(dib.LoadFromBytes(WriteTiff(40, 200, 1, TiffKind::kRgb8)), gdi::kOk);
  }
  Counter turned{0, asStored.asked};
  {
    imaging::CancelScope scope(wanted, &turned);
    CDibImage dib;
    EXPECT_EQ(dib.LoadFromBytes(WriteTiff(40, 200, 6, TiffKind::kRgb8)), gdi::kFail);
    EXPECT_EQ(dib.m_hDib, nullptr);
  }
  EXPECT_GT(turned.asked, turned.allowed) << "the turning never asked";
}

}  // namespace
