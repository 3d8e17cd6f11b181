// CDibImage: the pixel-format policy, the conversions, palettes, limits, the DIB layout
// and loading from files.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/Decoder.h"
#include "slots/DibImage.h"
#include "slots/DibMemory.h"
#include "tests/core/hostile_fixtures.h"
#include "tests/core/strip_fixtures.h"
#include "tests/core/system_fixtures.h"
#include "tools/DibBmp.h"

namespace {

using namespace imaging;

// A decoder that knows no file: it reports what the test gives it and writes the
// native rows the test gives it (or, without rows, a fixed byte pattern).
class FakeDecoder : public Decoder {
 public:
  // The buffer is sized from info_, so its fields are set first. A negative height gives no rows,
  // and when a row has no bytes the buffer is empty and the division by rowBytes is never reached.
  FakeDecoder(PixelFormat format, std::int32_t width, std::int32_t height, std::vector<std::uint32_t> palette = {}) {
    info_.format = format;
    info_.width = width;
    info_.height = height;
    info_.palette = std::move(palette);
    const auto rowBytes = static_cast<std::size_t>(NativeRowBytes(info_));
    rows_.resize(rowBytes * static_cast<std::size_t>(std::max(height, 0)));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // The pattern steps by 7 along a row and by 31 more at each new row, so shifted or swapped
      // rows show up. With rows of 15 bytes, row 0 starts with 1 and row 1 with 15 * 7 + 31 + 1 =
      // 137.
      rows_[i] = static_cast<std::uint8_t>(i * 7 + i / rowBytes * 31 + 1);
    }
  }

  // Native bytes of row y.
  std::uint8_t* Row(std::int32_t y) { return rows_.data() + static_cast<std::size_t>(y) * RowBytes(); }
  std::size_t RowBytes() const { return static_cast<std::size_t>(NativeRowBytes(info_)); }
  void FailDecode() { EndWith(DecodeResult::Failed(Refusal::kDamaged)); }
  void SetOrientation(int orientation) { info_.orientation = orientation; }
  // What Decode is to end with instead of kComplete.
  void EndWith(DecodeResult result) { end_ = result; }

  DecodeResult Decode(std::uint8_t* top, std::ptrdiff_t stride) override {
    if (!end_) {
      end_ = DecodeResult::Complete(info_.height);
    }
    // An incomplete decode writes the rows that arrived and zero bytes in the others; a
    // failing or cancelled one has written part of the rows before it gives up.
    const std::int32_t rows = end_->kind == DecodeKind::kIncomplete ? end_->rows
                              : end_->Shown()                       ? info_.height
                                                                    : info_.height / 2;
    for (std::int32_t y = 0; y < info_.height; ++y) {
      if (y < rows) {
        std::memcpy(top + y * stride, Row(y), RowBytes());
      } else if (end_->Shown()) {
        std::memset(top + y * stride, 0, RowBytes());
      }
    }
    return *end_;
  }

 private:
  std::vector<std::uint8_t> rows_;
  std::optional<DecodeResult> end_;
};

// DIB rows are rounded up to whole 32-bit words. 5 pixels of 24 bits give (120 + 31) / 32 = 4
// words, so 16 bytes; 10 pixels of 1 bit give 41 / 32 = 1 word, so 4 bytes.
std::int32_t DibRowBytes(std::int32_t width, std::int32_t bpp) {
  return (width * bpp + 31) / 32 * 4;
}

// Entry 1 is 0x80010203 and entry 2 is 0x80020406: the channels rise at different speeds, so a
// swapped channel or entry changes the table.
std::vector<std::uint32_t> GreyPalette(std::size_t n) {
  std::vector<std::uint32_t> p(n);
  for (std::size_t i = 0; i < n; ++i) {
    p[i] = 0x80000000u | static_cast<std::uint32_t>(i * 0x010203);
  }
  return p;
}

// What a native format must turn into. For indexed formats, tableEntries is also the size of the
// palette handed to the fake decoder.
struct PolicyCase {
  const char* name;
  PixelFormat format;
  std::int32_t bpp;
  bool alpha;
  std::uint32_t tableEntries;
  std::uint32_t compression;
  bool rowsCopied;  // the native rows land in the DIB unchanged
};

// Formats a DIB can hold as they are keep their depth and bytes; the others become 32-bit pixels,
// with alpha where the source has it. RGB565 needs kBiBitfields because kBiRgb at 16 bits means
// 5-5-5.
const PolicyCase kPolicy[] = {
    {"1bppIndexed", PixelFormat1bppIndexed, 1, false, 2, gdi::kBiRgb, true},
    {"4bppIndexed", PixelFormat4bppIndexed, 4, false, 16, gdi::kBiRgb, true},
    {"8bppIndexed", PixelFormat8bppIndexed, 8, false, 256, gdi::kBiRgb, true},
    {"16bppRGB555", PixelFormat16bppRGB555, 16, false, 0, gdi::kBiRgb, true},
    {"16bppRGB565", PixelFormat16bppRGB565, 16, false, 0, gdi::kBiBitfields, true},
    {"24bppRGB", PixelFormat24bppRGB, 24, false, 0, gdi::kBiRgb, true},
    {"32bppRGB", PixelFormat32bppRGB, 32, false, 0, gdi::kBiRgb, true},
    {"32bppARGB", PixelFormat32bppARGB, 32, true, 0, gdi::kBiRgb, true},
    {"16bppARGB1555", PixelFormat16bppARGB1555, 32, true, 0, gdi::kBiRgb, false},
    {"32bppPARGB", PixelFormat32bppPARGB, 32, true, 0, gdi::kBiRgb, false},
    {"64bppARGB", PixelFormat64bppARGB, 32, true, 0, gdi::kBiRgb, false},
    {"64bppPARGB", PixelFormat64bppPARGB, 32, true, 0, gdi::kBiRgb, false},
    {"16bppGrayScale", PixelFormat16bppGrayScale, 32, false, 0, gdi::kBiRgb, false},
    {"48bppRGB", PixelFormat48bppRGB, 32, false, 0, gdi::kBiRgb, false},
    {"32bppCMYK", PixelFormat32bppCMYK, 32, false, 0, gdi::kBiRgb, false},
};

TEST(DibPolicy, EveryFormatGetsItsDepthAlphaTableAndLayout) {
  for (const PolicyCase& c : kPolicy) {
    // These widths leave different remainders: at 24 bits they give 3, 15, 30 and 99 bytes in rows
    // of 4, 16, 32 and 100, and at 1 bit a width of 33 needs a second word.
    for (const std::int32_t width : {1, 5, 10, 33}) {
      SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
      constexpr std::int32_t kHeight = 3;
      FakeDecoder decoder(c.format, width, kHeight,
                          IsIndexed(c.format) ? GreyPalette(c.tableEntries) : std::vector<std::uint32_t>{});
      CDibImage picture;
      ASSERT_EQ(picture.ConvertDecoded(decoder), gdi::kOk);
      EXPECT_EQ(picture.SourceFormat(), c.format);
      EXPECT_EQ(picture.m_cx, width);
      EXPECT_EQ(picture.m_cy, kHeight);
      EXPECT_EQ(picture.m_nBpp, c.bpp);
      EXPECT_EQ(picture.m_bAlpha, c.alpha);
      EXPECT_TRUE(picture.m_bDibSection);
      EXPECT_EQ(picture.m_nTransparent, -1);
      EXPECT_EQ(picture.ColorTableEntries(), c.tableEntries);
      EXPECT_EQ(picture.Compression(), c.compression);
      const std::int32_t rowBytes = DibRowBytes(width, c.bpp);
      // Bottom-up: the top row is the last one in memory.
      EXPECT_EQ(picture.m_nRowStep, -rowBytes);
      // The row step is negative, so the last row of the picture has the lowest address, where the
      // pixel block starts.
      const std::uint8_t* bottom = picture.m_pTopRow + (kHeight - 1) * picture.m_nRowStep;
      for (std::int32_t y = 0; y < kHeight; ++y) {
        const std::uint8_t* row = picture.m_pTopRow + y * picture.m_nRowStep;
        EXPECT_EQ(row, bottom + (kHeight - 1 - y) * rowBytes);
        // A converted row is width * 4 bytes and has no padding, so the loop over padding bytes
        // has work only for copied rows. Converted pixel values are checked in DibConvert.
        const std::size_t used = c.rowsCopied ? decoder.RowBytes() : static_cast<std::size_t>(width) * 4;
        if (c.rowsCopied) {
          EXPECT_EQ(std::memcmp(row, decoder.Row(y), used), 0) << "row " << y;
        }
        // The decoder does not write these bytes, so the picture has to clear them itself.
        for (std::size_t i = used; i < static_cast<std::size_t>(rowBytes); ++i) {
          EXPECT_EQ(row[i], 0) << "padding byte " << i << " of row " << y;
        }
      }
    }
  }
}

TEST(DibPolicy, RowBytesOfTheClassicCases) {
  // A 24-bit picture 5 wide: 15 bytes of pixels in rows of 16; a 1-bit picture 10 wide:
  // 2 bytes in rows of 4, with a 2-colour table.
  FakeDecoder jpeg(PixelFormat24bppRGB, 5, 2);
  CDibImage a;
  ASSERT_EQ(a.ConvertDecoded(jpeg), gdi::kOk);
  EXPECT_EQ(a.m_nRowStep, -16);
  FakeDecoder bilevel(PixelFormat1bppIndexed, 10, 2, {0xFF000000, 0xFFFFFFFF});
  CDibImage b;
  ASSERT_EQ(b.ConvertDecoded(bilevel), gdi::kOk);
  EXPECT_EQ(b.m_nRowStep, -4);
  EXPECT_EQ(b.ColorTableEntries(), 2u);
  EXPECT_EQ(b.ColorTable()[1].rgbRed, 255);
}

// The masks come in the order red, green, blue, with 5, 6 and 5 bits. A 5-5-5 picture has no
// masks, so Masks() gives null and its callers must allow for that.
TEST(DibPolicy, Rgb565KeepsItsMasks) {
  FakeDecoder decoder(PixelFormat16bppRGB565, 4, 1);
  CDibImage picture;
  ASSERT_EQ(picture.ConvertDecoded(decoder), gdi::kOk);
  ASSERT_NE(picture.Masks(), nullptr);
  EXPECT_EQ(picture.Masks()[0], 0xF800u);
  EXPECT_EQ(picture.Masks()[1], 0x07E0u);
  EXPECT_EQ(picture.Masks()[2], 0x001Fu);
  FakeDecoder rgb555(PixelFormat16bppRGB555, 4, 1);
  CDibImage plain;
  ASSERT_EQ(plain.ConvertDecoded(rgb555), gdi::kOk);
  EXPECT_EQ(plain.Masks(), nullptr);
}

// One native pixel and the 32-bit pixel it must become.
struct ConversionCase {
  const char* name;
  PixelFormat format;
  // Exactly one pixel. Its size also serves as the step from one pixel to the next, so a case here
  // needs a format of whole bytes.
  std::vector<std::uint8_t> native;
  std::uint8_t b, g, r, a;
};

// Splits each value low byte first: 0x1234 becomes 0x34, 0x12.
std::vector<std::uint8_t> U16s(std::initializer_list<std::uint16_t> values) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint16_t v : values) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return bytes;
}

// Independent references: rounding through floating point.
std::uint8_t Round16(double v16) {
  // 65535 / 255 is 257, so this is v16 / 257 rounded: 128 gives 0.498 and becomes 0, 129 gives
  // 0.502 and becomes 1.
  return static_cast<std::uint8_t>(std::lround(v16 * 255.0 / 65535.0));
}
// Ink and black each take away their share of the light: Light(128, 64) is 127 * 191 / 255 = 95.1,
// so 95.
std::uint8_t Light(double ink, double black) {
  return static_cast<std::uint8_t>(std::lround((255.0 - ink) * (255.0 - black) / 255.0));
}

// Premultiplied colours are divided by their alpha: 64 at alpha 128 is 64 * 255 / 128 = 127.5 and
// becomes 128, while 200 at alpha 100 would be 510 and stops at 255. With alpha 0 there is nothing
// to divide by, and the whole pixel becomes 0.
TEST(DibConvert, PixelForPixel) {
  // The 5-bit channels of ARGB1555 widen by repeating their top bits: 16 becomes 128 + 4 = 132,
  // and 3 becomes 24, where rounding 3 * 255 / 31 would give 25. A clear alpha bit keeps the
  // colour and gives alpha 0.
  const ConversionCase cases[] = {
      {"grey black", PixelFormat16bppGrayScale, U16s({0}), 0, 0, 0, 255},
      {"grey white", PixelFormat16bppGrayScale, U16s({65535}), 255, 255, 255, 255},
      {"grey 128 rounds down", PixelFormat16bppGrayScale, U16s({128}), 0, 0, 0, 255},
      {"grey 129 rounds up", PixelFormat16bppGrayScale, U16s({129}), 1, 1, 1, 255},
      {"grey mid", PixelFormat16bppGrayScale, U16s({0x7FFF}), Round16(0x7FFF), Round16(0x7FFF), Round16(0x7FFF), 255},
      {"48 channels in order B G R", PixelFormat48bppRGB, U16s({0x1234, 0xABCD, 0xFFFF}), Round16(0x1234),
       Round16(0xABCD), 255, 255},
      {"cmyk no ink is white", PixelFormat32bppCMYK, {0, 0, 0, 0}, 255, 255, 255, 255},
      {"cmyk full black", PixelFormat32bppCMYK, {0, 0, 0, 255}, 0, 0, 0, 255},
      {"cmyk cyan is no red", PixelFormat32bppCMYK, {255, 0, 0, 0}, 255, 255, 0, 255},
      {"cmyk mixed", PixelFormat32bppCMYK, {128, 20, 200, 64}, Light(200, 64), Light(20, 64), Light(128, 64), 255},
      {"1555 opaque", PixelFormat16bppARGB1555, U16s({0x8000 | (31 << 10) | (0 << 5) | 16}), 132, 0, 255, 255},
      {"1555 transparent", PixelFormat16bppARGB1555, U16s({(1 << 10) | (2 << 5) | 3}), 24, 16, 8, 0},
      {"pargb half", PixelFormat32bppPARGB, {64, 32, 0, 128}, 128, 64, 0, 128},
      {"pargb opaque unchanged", PixelFormat32bppPARGB, {10, 20, 30, 255}, 10, 20, 30, 255},
      {"pargb zero alpha", PixelFormat32bppPARGB, {9, 9, 9, 0}, 0, 0, 0, 0},
      {"pargb colour above alpha is limited", PixelFormat32bppPARGB, {200, 0, 0, 100}, 255, 0, 0, 100},
      {"64 argb", PixelFormat64bppARGB, U16s({0x0100, 0x8000, 0xFFFF, 0x4000}), Round16(0x0100), Round16(0x8000), 255,
       Round16(0x4000)},
      {"64 pargb half", PixelFormat64bppPARGB, U16s({0x2000, 0x4000, 0x8000, 0x8000}), 64, 128, 255, 128},
      {"64 pargb zero alpha", PixelFormat64bppPARGB, U16s({5, 5, 5, 0}), 0, 0, 0, 0},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Two pixels in two rows, the same native pixel everywhere, so row order and
    // pixel stepping are exercised too.
    FakeDecoder decoder(c.format, 2, 2);
    for (std::int32_t y = 0; y < 2; ++y) {
      for (std::size_t x = 0; x < 2; ++x) {
        std::memcpy(decoder.Row(y) + x * c.native.size(), c.native.data(), c.native.size());
      }
    }
    CDibImage picture;
    ASSERT_EQ(picture.ConvertDecoded(decoder), gdi::kOk);
    for (std::int32_t y = 0; y < 2; ++y) {
      for (std::int32_t x = 0; x < 2; ++x) {
        const std::uint8_t* p = picture.m_pTopRow + y * picture.m_nRowStep + 4 * x;
        EXPECT_EQ(p[0], c.b);
        EXPECT_EQ(p[1], c.g);
        EXPECT_EQ(p[2], c.r);
        EXPECT_EQ(p[3], c.a);
      }
    }
  }
}

// The file's palette may be shorter or longer than the depth can index: 5 entries at 1 bit leave
// 2, 300 at 4 bits leave 16, and 3 at 8 bits leave 3.
TEST(DibPolicy, PalettesAreClampedAndMissingEntriesStayBlack) {
  struct Case {
    PixelFormat format;
    std::size_t fileEntries;
  };
  for (const Case c :
       {Case{PixelFormat8bppIndexed, 3}, Case{PixelFormat8bppIndexed, 0}, Case{PixelFormat1bppIndexed, 5},
        Case{PixelFormat4bppIndexed, 300}, Case{PixelFormat8bppIndexed, 256}}) {
    SCOPED_TRACE(std::to_string(c.format) + " with " + std::to_string(c.fileEntries) + " entries");
    std::vector<std::uint32_t> palette(c.fileEntries);
    for (std::size_t i = 0; i < palette.size(); ++i) {
      // Counting from i + 1 keeps entry 0 from being black, so it cannot be mistaken for a missing
      // one. The mask keeps the product out of the top byte, whose 0x7F must not reach the table.
      palette[i] = 0x7F000000u | static_cast<std::uint32_t>(((i + 1) * 0x0A0B0C) & 0xFFFFFF);
    }
    FakeDecoder decoder(c.format, 3, 1, palette);
    CDibImage picture;
    ASSERT_EQ(picture.ConvertDecoded(decoder), gdi::kOk);
    const gdi::RGBQUAD* table = picture.ColorTable();
    ASSERT_NE(table, nullptr);
    // The table always has room for 256 entries; beyond what the file gives and the
    // depth can index, every entry is black.
    const std::size_t reach = std::size_t{1} << BitsPerPixel(c.format);
    for (std::size_t i = 0; i < 256; ++i) {
      const bool fromFile = i < c.fileEntries && i < reach;
      const std::uint32_t argb = fromFile ? palette[i] : 0;
      EXPECT_EQ(table[i].rgbBlue, static_cast<std::uint8_t>(argb)) << i;
      EXPECT_EQ(table[i].rgbGreen, static_cast<std::uint8_t>(argb >> 8)) << i;
      EXPECT_EQ(table[i].rgbRed, static_cast<std::uint8_t>(argb >> 16)) << i;
      EXPECT_EQ(table[i].rgbReserved, 0) << "palette alpha is dropped, entry " << i;
    }
  }
}

TEST(DibPolicy, FailuresLeaveThePictureEmpty) {
  FakeDecoder broken(PixelFormat24bppRGB, 7, 6);
  broken.FailDecode();
  FakeDecoder brokenConverted(PixelFormat48bppRGB, 7, 6);
  brokenConverted.FailDecode();
  FakeDecoder zeroWidth(PixelFormat24bppRGB, 0, 6);
  FakeDecoder unknownFormat(0x00022A10, 4, 4);  // claims to suit a DIB, but 42 bits
  FakeDecoder noConversion(0x00002011, 4, 4);   // 32 bits of unknown meaning
  for (FakeDecoder* d : {&broken, &brokenConverted, &zeroWidth, &unknownFormat, &noConversion}) {
    CDibImage picture;
    EXPECT_EQ(picture.ConvertDecoded(*d), gdi::kFail);
    EXPECT_EQ(picture.LastDecodeResult().kind, DecodeKind::kFailed);
    EXPECT_NE(picture.LastDecodeResult().reason, Refusal::kNone) << "a failure says why";
    EXPECT_EQ(picture.m_hDib, nullptr);
    EXPECT_EQ(picture.m_pTopRow, nullptr);
    EXPECT_EQ(picture.m_cx, 0);
    EXPECT_EQ(picture.m_cy, 0);
    EXPECT_EQ(picture.m_nBpp, 0);
    EXPECT_FALSE(picture.m_bAlpha);
  }
}

// The picture's result is its decoder's, on every way the rows go into the DIB: straight,
// converted from a format a DIB cannot hold, turned upright in bands, and reduced to a fit
// view. Incomplete pictures are kept and shown (their missing rows black), cancelled and
// failed ones are not, and each says which it was.
TEST(DibPolicy, ThePicturesResultIsItsDecoders) {
  struct Way {
    const char* name;
    PixelFormat format;
    int orientation;
    PictureSize fitView;
  };
  const Way ways[] = {
      {"straight", PixelFormat24bppRGB, 1, {}},
      {"converted", PixelFormat48bppRGB, 1, {}},
      {"turned in bands", PixelFormat24bppRGB, 6, {}},
      {"reduced", PixelFormat24bppRGB, 1, {4, 3}},
  };
  const DecodeResult ends[] = {
      DecodeResult::Complete(6),
      DecodeResult::Incomplete(2),
      DecodeResult::Cancelled(),
      DecodeResult::Failed(Refusal::kDamaged),
  };
  for (const Way& way : ways) {
    for (const DecodeResult& end : ends) {
      SCOPED_TRACE(std::string(way.name) + ", " + std::string(DecodeKindName(end.kind)));
      FakeDecoder decoder(way.format, 8, 6);
      decoder.SetOrientation(way.orientation);
      decoder.EndWith(end);
      CDibImage picture;
      EXPECT_EQ(picture.ConvertDecoded(decoder, way.fitView), end.Shown() ? gdi::kOk : gdi::kFail);
      EXPECT_EQ(picture.LastDecodeResult(), end);
      EXPECT_EQ(picture.m_hDib != nullptr, end.Shown());
      if (end.kind == DecodeKind::kIncomplete && way.fitView == PictureSize{}) {
        // Stored rows 2 to 5 did not arrive: black wherever they land upright.
        const auto black = [&](std::int32_t x, std::int32_t y) {
          const std::uint8_t* px = picture.m_pTopRow + y * picture.m_nRowStep + x * (picture.m_nBpp / 8);
          return px[0] == 0 && px[1] == 0 && px[2] == 0;
        };
        const bool turned = way.orientation == 6;
        EXPECT_FALSE(turned ? black(picture.m_cx - 1, 0) : black(0, 1)) << "a row that arrived";
        EXPECT_TRUE(turned ? black(picture.m_cx - 3, 0) : black(0, 2)) << "a row that did not arrive";
      }
    }
  }
}

// A load that stops between reads of the file is cancelled, not failed, as the picture
// says, without the caller asking the thread's scope.
TEST(DibPolicy, ACancelledLoadSaysSo) {
  const std::vector<std::uint8_t> file = hostile::BottomUpBmp(16, 16);
  std::atomic<std::int32_t> state{0};
  CDibImage wanted;
  EXPECT_EQ(wanted.LoadFromBytes(file), gdi::kOk);
  EXPECT_EQ(wanted.LastDecodeResult(), DecodeResult::Complete(16));
  imaging::CancelScope scope(state, 1);
  CDibImage unwanted;
  EXPECT_EQ(unwanted.LoadFromBytes(file), gdi::kFail);
  EXPECT_EQ(unwanted.LastDecodeResult(), DecodeResult::Cancelled());
}

// Recycled pixel memory still holds the pixels of the picture it came from: a new
// picture must not show any of them, not even in the row padding.
TEST(DibPolicy, RecycledMemoryShowsNothingOld) {
  constexpr std::int32_t kWidth = 1001;  // 3003 bytes of pixels in rows of 3004
  constexpr std::int32_t kHeight = 700;  // over the size from which blocks are recycled
  {
    CDibImage old;
    ASSERT_TRUE(old.CreateDib(kWidth, kHeight, 24, gdi::kBiRgb, nullptr, 0));
    const std::int32_t rowBytes = -old.m_nRowStep;
    // Starts at the bottom row, which has the lowest address, and covers 3004 * 700 = 2102800
    // bytes, padding included.
    std::memset(old.m_pTopRow + (kHeight - 1) * old.m_nRowStep, 0xAB, static_cast<std::size_t>(rowBytes) * kHeight);
  }
  // The old picture gave its block back when the scope ended. Without this check, the ones below
  // could pass on memory that was new and zero anyway.
  ASSERT_GE(dib::CachedPixelBlocks(), 1u);
  FakeDecoder decoder(PixelFormat24bppRGB, kWidth, kHeight);
  CDibImage picture;
  ASSERT_EQ(picture.ConvertDecoded(decoder), gdi::kOk);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    // The pixels fill bytes 0 to 3002, so 3003 is the single padding byte of the row.
    ASSERT_EQ(picture.m_pTopRow[y * picture.m_nRowStep + 3003], 0) << "row " << y;
  }
  // CreateDib itself hands out a clear picture, recycled or not.
  picture.FreeDib();
  // The picture just freed held the decoder's pattern, so its block is dirty again if it is handed
  // out here.
  CDibImage created;
  ASSERT_TRUE(created.CreateDib(kWidth, kHeight, 24, gdi::kBiRgb, nullptr, 0));
  const std::uint8_t* block = created.m_pTopRow + (kHeight - 1) * created.m_nRowStep;
  const std::size_t bytes = static_cast<std::size_t>(-created.m_nRowStep) * kHeight;
  std::size_t nonZero = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    nonZero += block[i] != 0 ? 1 : 0;
  }
  EXPECT_EQ(nonZero, 0u);
}

// The window thread and the loader free and make pictures at the same time; the
// recycled memory each gets is its own.
TEST(DibCreate, PicturesMadeAndFreedOnTwoThreads) {
  // One thread's work: a new picture must be all zero, and the thread's own mark must still be
  // there after the other thread had time to run. A failed zero check means old pixels came
  // through; a failed mark check means two pictures share memory.
  const auto work = [](std::uint8_t mark, bool* clean) {
    for (int i = 0; i < 40; ++i) {
      CDibImage picture;
      // The widths 700, 710 and 720 ask for 1400000, 1420000 and 1440000 bytes in turn, so freed
      // blocks of one size meet requests for another.
      if (!picture.CreateDib(700 + 10 * (i % 3), 500, 32, gdi::kBiRgb, nullptr, 0)) {
        *clean = false;
        return;
      }
      const std::size_t bytes = static_cast<std::size_t>(-picture.m_nRowStep) * 500;
      std::uint8_t* block = picture.m_pTopRow + 499 * picture.m_nRowStep;
      *clean = *clean && std::all_of(block, block + bytes, [](std::uint8_t b) { return b == 0; });
      std::memset(block, mark, bytes);
      // Gives the other thread a chance to run between the fill and the second check, when shared
      // memory would show.
      std::this_thread::yield();
      *clean = *clean && std::all_of(block, block + bytes, [mark](std::uint8_t b) { return b == mark; });
    }
  };
  // One flag per thread, read only after join(), so the flags need no lock.
  bool cleanA = true;
  bool cleanB = true;
  std::thread a(work, std::uint8_t{0x11}, &cleanA);
  std::thread b(work, std::uint8_t{0x22}, &cleanB);
  a.join();
  b.join();
  EXPECT_TRUE(cleanA);
  EXPECT_TRUE(cleanB);
  EXPECT_LE(dib::CachedPixelBlocks(), dib::kCachedBlocksMax);
  EXPECT_LE(dib::CachedPixelBytes(), dib::kCachedBytesMax);
}

// A row of 32768 pixels at 32 bits is 131072 bytes, so 8192 rows are exactly 1 GiB and one more is
// too many, whichever way up they are stored. A refusal must leave the picture empty.
TEST(DibCreate, RefusesBadArgumentsAndSizesBeyondTheLimit) {
  const std::uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
  struct Case {
    const char* name;
    std::int32_t cx, cy, bpp;
    std::uint32_t compression;
    const std::uint32_t* masks;
  };
  // A negative height asks for top-down rows, so the size depends on its absolute value, which
  // INT32_MIN does not have in 32 bits. At 0x7FFFFFFF both ways, the byte count does not even fit
  // a signed 64-bit number.
  const Case refused[] = {
      {"zero width", 0, 10, 24, gdi::kBiRgb, nullptr},
      {"zero height", 10, 0, 24, gdi::kBiRgb, nullptr},
      {"negative width", -3, 10, 24, gdi::kBiRgb, nullptr},
      {"2 bits", 10, 10, 2, gdi::kBiRgb, nullptr},
      {"64 bits", 10, 10, 64, gdi::kBiRgb, nullptr},
      {"masks on 24 bits", 10, 10, 24, gdi::kBiBitfields, masks},
      {"masks missing", 10, 10, 16, gdi::kBiBitfields, nullptr},
      {"run-length", 10, 10, 8, 1, nullptr},
      {"one row over 1 GiB", 32768, 8193, 32, gdi::kBiRgb, nullptr},
      {"top-down one row over 1 GiB", 32768, -8193, 32, gdi::kBiRgb, nullptr},
      {"overflowing 32-bit sizes", 0x7FFFFFFF, 0x7FFFFFFF, 32, gdi::kBiRgb, nullptr},
      {"most negative height", 100, INT32_MIN, 8, gdi::kBiRgb, nullptr},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    CDibImage picture;
    EXPECT_FALSE(picture.CreateDib(c.cx, c.cy, c.bpp, c.compression, c.masks, 0));
    EXPECT_EQ(picture.m_hDib, nullptr);
    EXPECT_EQ(picture.m_cx, 0);
  }
  // Exactly the limit is allowed (the memory is reserved, never touched here).
  CDibImage largest;
  EXPECT_TRUE(largest.CreateDib(32768, 8192, 32, gdi::kBiRgb, nullptr, 0));
  EXPECT_EQ(largest.m_cy, 8192);
}

TEST(DibCreate, OrientationAlphaAndFreeDib) {
  CDibImage picture;
  ASSERT_TRUE(picture.CreateDib(3, -4, 32, gdi::kBiRgb, nullptr, DIB_CREATE_ALPHA));
  EXPECT_EQ(picture.m_cy, 4);
  EXPECT_EQ(picture.m_nRowStep, 12);  // top-down
  EXPECT_TRUE(picture.m_bAlpha);
  const std::uint8_t* top = picture.m_pTopRow;
  // ReadDibInfo rereads the header: the alpha flag and transparency are reset, and
  // the orientation can be asked for or taken from the stored height.
  picture.ReadDibInfo(DIB_ORIENT_AUTO);
  EXPECT_FALSE(picture.m_bAlpha);
  EXPECT_EQ(picture.m_nRowStep, 12);
  EXPECT_EQ(picture.m_pTopRow, top);
  picture.ReadDibInfo(DIB_ORIENT_BOTTOMUP);
  EXPECT_EQ(picture.m_nRowStep, -12);
  // Read as bottom-up, the same memory has its top row last, 3 rows of 12 bytes further on.
  EXPECT_EQ(picture.m_pTopRow, top + 36);

  ASSERT_TRUE(picture.CreateDib(3, 4, 8, gdi::kBiRgb, nullptr, 0));
  picture.ReadDibInfo(DIB_ORIENT_AUTO);
  EXPECT_EQ(picture.m_nRowStep, -4);
  const gdi::RGBQUAD red{0, 0, 255, 0};
  // Asks for 5 entries but hands over one, so SetPalette has to cut the count to the end of the
  // table before it reads the source.
  picture.SetPalette(255, 5, &red);  // only entry 255 is in reach
  EXPECT_EQ(picture.ColorTable()[255].rgbRed, 255);
  picture.FreeDib();
  EXPECT_EQ(picture.m_hDib, nullptr);
  EXPECT_EQ(picture.m_pTopRow, nullptr);
  EXPECT_EQ(picture.m_nRowStep, 0);
  EXPECT_EQ(picture.m_nBpp, 0);
  EXPECT_FALSE(picture.m_bDibSection);
  EXPECT_EQ(picture.m_nTransparent, -1);
  EXPECT_EQ(picture.ColorTable(), nullptr);
}

// A scratch folder of its own for each test, removed afterwards.
class DibFileTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on the folder.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  std::string Path(const char* name) const { return dir_.File(name); }
  velmora_test::TempDir dir_;
};

TEST_F(DibFileTest, WhatIsNotAPictureFileFailsAtOnce) {
  const velmora_test::SpecialFile special(dir_.path());
  // On POSIX systems, opening a fifo for reading waits for a writer, so a loader that opened it
  // like a plain file would hang here.
  const std::string fifo = special.Path();
  ASSERT_FALSE(fifo.empty());
  const std::string junk = Path("junk.png");
  std::ofstream(velmora_test::FsPath(junk)) << "this is not a picture";
  const std::string empty = Path("empty.bmp");
  std::ofstream{velmora_test::FsPath(empty)};
  // The last path goes on after a NUL. A C call would stop there and see the name of junk.png;
  // std::string keeps the full length.
  const std::string cases[] = {"",
                               Path("missing.jpg"),
                               dir_.path(),
                               fifo,
                               junk,
                               empty,
                               velmora_test::NullDevice(),
                               junk + std::string(1, '\0') + "more"};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    CDibImage picture;
    EXPECT_EQ(picture.LoadFromFile(path), gdi::kFail);
    EXPECT_EQ(picture.m_hDib, nullptr);
    EXPECT_EQ(picture.SourceFormat(), 0u);
  }
}

// Pictures of every depth written as BMP files (the probe tool's writer) come back from
// LoadFromFile as they were, where the BMP reader keeps the format.
TEST_F(DibFileTest, BmpFilesRoundTrip) {
  // At 13 pixels each of these depths has row padding: 2, 7, 13, 26 and 39 bytes go into rows of
  // 4, 8, 16, 28 and 40.
  const PixelFormat formats[] = {PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed,
                                 PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat24bppRGB};
  for (const PixelFormat format : formats) {
    SCOPED_TRACE(format);
    FakeDecoder decoder(
        format, 13, 5,
        IsIndexed(format) ? GreyPalette(std::size_t{1} << BitsPerPixel(format)) : std::vector<std::uint32_t>{});
    CDibImage original;
    ASSERT_EQ(original.ConvertDecoded(decoder), gdi::kOk);
    const std::string path = Path("round.bmp");
    ASSERT_TRUE(dib::WriteBmpFile(original, path.c_str()));
    CDibImage loaded;
    const std::int32_t status = loaded.LoadFromFile(path);
    ASSERT_EQ(status, gdi::kOk);
    EXPECT_EQ(loaded.SourceFormat(), format);
    ASSERT_EQ(loaded.m_nBpp, original.m_nBpp);
    ASSERT_EQ(loaded.m_nRowStep, original.m_nRowStep);
    for (std::int32_t y = 0; y < 5; ++y) {
      // Whole rows are compared, padding included. The row steps were found equal just before, and
      // the minus sign turns the bottom-up step into a length.
      EXPECT_EQ(std::memcmp(loaded.m_pTopRow + y * loaded.m_nRowStep, original.m_pTopRow + y * original.m_nRowStep,
                            static_cast<std::size_t>(-original.m_nRowStep)),
                0);
    }
    if (IsIndexed(format)) {
      EXPECT_EQ(std::memcmp(loaded.ColorTable(), original.ColorTable(), 4 * original.ColorTableEntries()), 0);
    }
  }
}

}  // namespace
