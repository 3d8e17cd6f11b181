/*
 * Checks the BMP reader first against bitmap files built in memory and then against picture files
 * on disk. A BmpLayout describes one file, WriteBmp turns it into bytes, and the decode harness
 * runs the reader on them, so the expected formats, palettes and rows can be written by hand
 * beside the input. The list from Cases feeds both the decoding test and the truncation test,
 * while refused layouts have a table of their own that names the Refusal expected. The corpus
 * tests have no hand-written pixels: they compare files that show the same picture with each
 * other, or check only whether a file decodes. Each of them is guarded by SKIP_WITHOUT_CORPUS.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/imaging/Decoder.h"
#include "tests/core/decode_harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using decode_harness::DecodeChecked;
using namespace imaging;

// Stores the low 16 bits of `v` in little-endian order, as BMP fields are: 0x1234 becomes 34 12.
// It overwrites bytes that must already exist, since operator[] neither grows the vector nor
// checks the index.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Low half first, so 0x11223344 is stored as 44 33 22 11. Needs four existing bytes from `at` on.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// What a hand-written bitmap file holds. Rows are given top first, unpadded; the
// writer pads them to 4 bytes and stores them bottom-up unless the height is negative.
struct BmpLayout {
  // Also decides which fields WriteBmp can store: compression needs at least 20 bytes, colorsUsed
  // at least 36. What a shorter header has no room for is left out of the file.
  std::uint32_t headerBytes = 40;  // 12 core, 16..64 OS/2 2.x, 40, 52, 56, 108, 124
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: top-down
  std::uint16_t bitCount = 8;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> palette{};  // 0x00RRGGBB
  // Red, green, blue, alpha. Left at zero they are still written, which is how a bit-field file
  // with empty masks is made.
  std::array<std::uint32_t, 4> masks{};  // written for compression 3 and 6
  // Written as given and never derived from the palette, so a case can make the header disagree
  // with the table that follows.
  std::uint32_t colorsUsed = 0;
  std::vector<Bytes> rows{};  // uncompressed rows, top first
  // When this is not empty, `rows` is ignored.
  Bytes rle{};                // the pixel array as is, for RLE
  // Any negative value means the true pixel position. Zero is a real override, which is why the
  // marker is -1, and the 64-bit type leaves room for every 32-bit offset beside it.
  std::int64_t offBits = -1;  // bfOffBits override
};

// Builds the file in order: 14 bytes of file header, the info header, any masks, the palette, then
// the pixels. Nothing is validated, because the refusal test needs impossible sizes and depths to
// reach the reader unchanged.
Bytes WriteBmp(const BmpLayout& s) {
  const bool core = s.headerBytes == 12;
  // Only the 40-byte header has its masks behind it, where they push the palette back. Longer
  // headers hold them as fields of their own, at the same file position, 14 + 40 = 54.
  const bool masksAfter = s.headerBytes == 40 && (s.compression == 3 || s.compression == 6);
  const std::size_t maskBytes = masksAfter ? (s.compression == 6 ? 16 : 12) : 0;
  // The core header's palette entries are three bytes; the other headers add a fourth, which stays
  // zero here.
  const std::size_t entry = core ? 3 : 4;
  const std::size_t paletteAt = 14 + s.headerBytes + maskBytes;
  const std::size_t pixelsAt = paletteAt + s.palette.size() * entry;
  Bytes b = {'B', 'M'};
  // Every byte up to the pixels exists from here on and is zero, so the Put calls below stay
  // inside the buffer and each field not set reads as 0.
  b.resize(pixelsAt, 0);
  // The override changes only the stored offset; the pixels still go to pixelsAt.
  Put32(b, 10, s.offBits >= 0 ? static_cast<std::uint32_t>(s.offBits) : static_cast<std::uint32_t>(pixelsAt));
  Put32(b, 14, s.headerBytes);
  // The core header has 16-bit width and height, so its later fields sit at other positions than
  // in the longer headers.
  if (core) {
    Put16(b, 18, static_cast<std::uint32_t>(s.width));
    Put16(b, 20, static_cast<std::uint32_t>(s.height));
    Put16(b, 22, 1);
    Put16(b, 24, s.bitCount);
  } else {
    Put32(b, 18, static_cast<std::uint32_t>(s.width));
    Put32(b, 22, static_cast<std::uint32_t>(s.height));
    Put16(b, 26, 1);
    Put16(b, 28, s.bitCount);
    // Offset 30 plus four bytes ends at 34, which is 14 + 20. A 16-byte header ends at 30, and
    // writing the field anyway would overwrite the start of the palette.
    if (s.headerBytes >= 20) {
      Put32(b, 30, s.compression);
    }
    if (s.headerBytes >= 36) {
      Put32(b, 46, s.colorsUsed);
    }
    if (s.compression == 3 || s.compression == 6) {
      // A 52-byte header has room for three masks only: they end at 54 + 12 = 66 = 14 + 52. A
      // fourth would land in the palette or pixels. Alpha is therefore written for compression 6,
      // or for headers of 56 bytes and more.
      const std::size_t count = s.compression == 6 || s.headerBytes >= 56 ? 4 : 3;
      for (std::size_t i = 0; i < count; ++i) {
        Put32(b, 54 + 4 * i, s.masks[i]);
      }
    }
  }
  for (std::size_t i = 0; i < s.palette.size(); ++i) {
    // Entries are stored blue, green, red, so 0x102030 becomes 30 20 10.
    b[paletteAt + i * entry] = static_cast<std::uint8_t>(s.palette[i]);
    b[paletteAt + i * entry + 1] = static_cast<std::uint8_t>(s.palette[i] >> 8);
    b[paletteAt + i * entry + 2] = static_cast<std::uint8_t>(s.palette[i] >> 16);
  }
  if (!s.rle.empty()) {
    b.insert(b.end(), s.rle.begin(), s.rle.end());
  } else {
    const bool topDown = s.height < 0;
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
      // Takes a copy, since the padding below must not alter the layout. With two rows stored
      // bottom-up, i = 0 picks row 1 and i = 1 picks row 0.
      Bytes row = s.rows[topDown ? i : s.rows.size() - 1 - i];
      // Rounds up to a multiple of four: 3 bytes become 4, 6 become 8, and 8 stay 8.
      row.resize((row.size() + 3) / 4 * 4, 0);
      b.insert(b.end(), row.begin(), row.end());
    }
  }
  // Comes last because the total length is known only once the pixels are appended.
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  return b;
}

// File palettes carry no alpha, while the decoder is expected to report opaque ARGB entries:
// 0x102030 becomes 0xFF102030.
std::vector<std::uint32_t> Opaque(const std::vector<std::uint32_t>& rgb) {
  std::vector<std::uint32_t> out;
  for (const std::uint32_t c : rgb) {
    out.push_back(0xFF000000u | c);
  }
  return out;
}

// One colour for each value of a 2-bit pixel. The last has three different channels, so a swapped
// channel order shows.
const std::vector<std::uint32_t> kFour = {0xFF0000, 0x00FF00, 0x0000FF, 0x102030};

// Entry i is i * 0x010203, so entry 2 is 0x020406 and its channels differ from each other. Entry
// 255 is 0x010100FD and overflows 24 bits. That does no harm: WriteBmp stores only the low three
// bytes, and Opaque covers the top byte with 0xFF, so both sides agree on 0xFF0100FD.
std::vector<std::uint32_t> Ramp(std::size_t n) {
  std::vector<std::uint32_t> p;
  for (std::size_t i = 0; i < n; ++i) {
    p.push_back(static_cast<std::uint32_t>(i * 0x010203));
  }
  return p;
}

// Pairs an input file with what the reader must deliver. `layout.rows` and `rows` are kept apart
// because some layouts are converted; both are unpadded and top first, whatever order the file
// uses.
struct BmpCase {
  std::string name;
  BmpLayout layout;
  PixelFormat format;
  std::vector<std::uint32_t> palette{};  // expected, ARGB
  std::vector<Bytes> rows{};             // expected native rows, top first
};

// A case added here is also cut short by the truncation test, so it must hold for both uses.
std::vector<BmpCase> Cases() {
  std::vector<BmpCase> c;
  // Indexed depths, across header kinds and row orders.
  c.push_back({"pal1_info_bottomup",
               {.headerBytes = 40,
                .width = 10,
                .height = 2,
                .bitCount = 1,
                .palette = {0xFF0000, 0x0000FF},
                .rows = {{0xB3, 0x40}, {0x4C, 0x80}}},
               PixelFormat1bppIndexed,
               Opaque({0xFF0000, 0x0000FF}),
               {{0xB3, 0x40}, {0x4C, 0x80}}});
  // Three 4-bit pixels take 12 bits, so the low half of each second byte is unused and zero. The
  // pixels start at 14 + 12 + 16 * 3 = 74.
  c.push_back({"pal4_core_bottomup",
               {.headerBytes = 12,
                .width = 3,
                .height = 2,
                .bitCount = 4,
                .palette = Ramp(16),
                .rows = {{0x12, 0x30}, {0x45, 0x60}}},
               PixelFormat4bppIndexed,
               Opaque(Ramp(16)),
               {{0x12, 0x30}, {0x45, 0x60}}});
  // The negative height stores the rows top first, yet the expected rows are the same as for a
  // bottom-up file. The palette is expected to have the 7 entries declared, not 256.
  c.push_back({"pal8_v5_topdown_colorsused",
               {.headerBytes = 124,
                .width = 3,
                .height = -2,
                .bitCount = 8,
                .palette = Ramp(7),
                .colorsUsed = 7,
                .rows = {{1, 2, 3}, {4, 5, 6}}},
               PixelFormat8bppIndexed,
               Opaque(Ramp(7)),
               {{1, 2, 3}, {4, 5, 6}}});
  // This header stops after the bit count. It can declare neither compression nor a palette
  // length, so the table must have all 256 entries.
  c.push_back(
      {"pal8_os2v2_short_header",
       {.headerBytes = 16, .width = 2, .height = 2, .bitCount = 8, .palette = Ramp(256), .rows = {{9, 8}, {7, 6}}},
       PixelFormat8bppIndexed,
       Opaque(Ramp(256)),
       {{9, 8}, {7, 6}}});
  c.push_back({"pal8_os2v2_full_header_topdown",
               {.headerBytes = 64,
                .width = 2,
                .height = -2,
                .bitCount = 8,
                .palette = Ramp(4),
                .colorsUsed = 4,
                .rows = {{1, 2}, {3, 0}}},
               PixelFormat8bppIndexed,
               Opaque(Ramp(4)),
               {{1, 2}, {3, 0}}});
  // Each 2-bit pixel becomes a 4-bit one. 0x1B is 00 01 10 11, the pixels 0 1 2 3, and the top
  // bits of 0x40 give 1, so the row becomes 01 23 10.
  c.push_back({"pal2_widened_to_4bpp",
               {.headerBytes = 40,
                .width = 5,
                .height = 2,
                .bitCount = 2,
                .palette = kFour,
                .rows = {{0x1B, 0x40}, {0xE4, 0x80}}},
               PixelFormat4bppIndexed,
               Opaque(kFour),
               {{0x01, 0x23, 0x10}, {0x32, 0x10, 0x20}}});
  // Palette length: clamped to the depth; a bfOffBits inside the table cuts it short,
  // and the entries it lacks are black.
  c.push_back({"pal4_colorsused_clamped",
               {.headerBytes = 40,
                .width = 2,
                .height = 1,
                .bitCount = 4,
                .palette = Ramp(16),
                .colorsUsed = 1000,
                .rows = {{0x5F}}},
               PixelFormat4bppIndexed,
               Opaque(Ramp(16)),
               {{0x5F}}});
  {
    // colorsUsed stays 0, which stands for the full 256 entries at 8 bits.
    BmpLayout s{.headerBytes = 40, .width = 2, .height = 1, .bitCount = 8, .palette = Ramp(4), .rows = {{1, 3}}};
    s.offBits = 14 + 40 + 4 * 4;  // table declared as 256 entries, only 4 present
    std::vector<std::uint32_t> expect = Opaque(Ramp(4));
    // Entries 4 to 255 are expected as opaque black, so a pixel index beyond the stored table
    // still has a colour.
    expect.resize(256, 0xFF000000u);
    c.push_back({"pal8_short_table_black", s, PixelFormat8bppIndexed, expect, {{1, 3}}});
  }
  {
    // The pixels really start at 14 + 40 + 256 * 4 = 1078, and the reader has to arrive there
    // without the stored offset.
    BmpLayout s{.headerBytes = 40, .width = 2, .height = 1, .bitCount = 8, .palette = Ramp(256), .rows = {{1, 3}}};
    s.offBits = 0;  // wrong: the pixels follow the table
    c.push_back({"pal8_bad_offbits", s, PixelFormat8bppIndexed, Opaque(Ramp(256)), {{1, 3}}});
  }
  // 16 bits.
  c.push_back({"rgb16_birgb_555",
               {.headerBytes = 40,
                .width = 2,
                .height = 2,
                .bitCount = 16,
                .rows = {{0x1F, 0x7C, 0xE0, 0x03}, {0x00, 0x80, 0x34, 0x12}}},
               PixelFormat16bppRGB555,
               {},
               {{0x1F, 0x7C, 0xE0, 0x03}, {0x00, 0x80, 0x34, 0x12}}});
  // The masks follow the header here, so the pixels start at 14 + 40 + 12 = 66. Little-endian 00
  // F8 is 0xF800, pure red, and 1F 00 is pure blue.
  c.push_back({"rgb16_bitfields_565_info",
               {.headerBytes = 40,
                .width = 2,
                .height = -1,
                .bitCount = 16,
                .compression = 3,
                .masks = {0xF800, 0x07E0, 0x001F},
                .rows = {{0x00, 0xF8, 0x1F, 0x00}}},
               PixelFormat16bppRGB565,
               {},
               {{0x00, 0xF8, 0x1F, 0x00}}});
  // The same masks, but inside the header: the pixels follow at 66 with nothing in between.
  c.push_back({"rgb16_bitfields_565_v2",
               {.headerBytes = 52,
                .width = 1,
                .height = 1,
                .bitCount = 16,
                .compression = 3,
                .masks = {0xF800, 0x07E0, 0x001F},
                .rows = {{0xE0, 0x07}}},
               PixelFormat16bppRGB565,
               {},
               {{0xE0, 0x07}}});
  // Masks that spell out 5-5-5 must give the native 555 format, with the bytes left alone, instead
  // of a conversion to 32 bits.
  c.push_back({"rgb16_bitfields_555_v4",
               {.headerBytes = 108,
                .width = 1,
                .height = 1,
                .bitCount = 16,
                .compression = 3,
                .masks = {0x7C00, 0x03E0, 0x001F},
                .rows = {{0xE0, 0x03}}},
               PixelFormat16bppRGB555,
               {},
               {{0xE0, 0x03}}});
  // The first pixel is 0xF84C: alpha F, red 8, green 4, blue C. Each 4-bit value is widened by
  // repeating it, which gives CC 44 88 FF in blue, green, red, alpha order. The second pixel shows
  // that alpha 0 stays 0.
  c.push_back({"rgba16_4444_v3",
               {.headerBytes = 56,
                .width = 2,
                .height = 1,
                .bitCount = 16,
                .compression = 3,
                .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
                .rows = {{0x4C, 0xF8, 0x00, 0x00}}},
               PixelFormat32bppARGB,
               {},
               {{0xCC, 0x44, 0x88, 0xFF, 0, 0, 0, 0}}});
  // 0x7C00 has full red and a clear alpha bit. The pixel is fully transparent, yet its red must
  // survive as FF.
  c.push_back({"rgba16_1555_alphabitfields",
               {.headerBytes = 40,
                .width = 1,
                .height = 1,
                .bitCount = 16,
                .compression = 6,
                .masks = {0x7C00, 0x03E0, 0x001F, 0x8000},
                .rows = {{0x00, 0x7C}}},
               PixelFormat32bppARGB,
               {},
               {{0x00, 0x00, 0xFF, 0x00}}});
  // 24 and 32 bits.
  c.push_back({"rgb24_os2v2_bottomup",
               {.headerBytes = 64,
                .width = 2,
                .height = 2,
                .bitCount = 24,
                .rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}},
               PixelFormat24bppRGB,
               {},
               {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}});
  // Without an alpha mask the fourth byte has no meaning: it is passed through as it is, 0x77 or
  // 0, and the format stays RGB.
  c.push_back({"rgb32_birgb_v4_fourth_byte_kept",
               {.headerBytes = 108, .width = 1, .height = 2, .bitCount = 32, .rows = {{1, 2, 3, 0x77}, {4, 5, 6, 0}}},
               PixelFormat32bppRGB,
               {},
               {{1, 2, 3, 0x77}, {4, 5, 6, 0}}});
  // These masks describe the native byte order, so the row is expected unchanged, including the 9
  // in the unused byte.
  c.push_back({"rgb32_standard_bitfields",
               {.headerBytes = 40,
                .width = 1,
                .height = 1,
                .bitCount = 32,
                .compression = 3,
                .masks = {0xFF0000, 0xFF00, 0xFF},
                .rows = {{1, 2, 3, 9}}},
               PixelFormat32bppRGB,
               {},
               {{1, 2, 3, 9}}});
  // The colour masks are the native ones again, but the fourth mask makes the last byte alpha, and
  // the format becomes ARGB.
  c.push_back({"rgba32_v5_alpha",
               {.headerBytes = 124,
                .width = 2,
                .height = -1,
                .bitCount = 32,
                .compression = 3,
                .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                .rows = {{1, 2, 3, 0x80, 4, 5, 6, 0}}},
               PixelFormat32bppARGB,
               {},
               {{1, 2, 3, 0x80, 4, 5, 6, 0}}});
  // The bytes form 0x44332211, where red is the lowest byte, 0x11. The pixel has to be rearranged
  // to blue 33, green 22, red 11. Once converted, the unused byte is filled with FF and the file's
  // 0x44 is dropped.
  c.push_back({"rgb32_xbgr_masks",
               {.headerBytes = 40,
                .width = 1,
                .height = 1,
                .bitCount = 32,
                .compression = 3,
                .masks = {0xFF, 0xFF00, 0xFF0000},
                .rows = {{0x11, 0x22, 0x33, 0x44}}},
               PixelFormat32bppRGB,
               {},
               {{0x33, 0x22, 0x11, 0xFF}}});
  // The pixel is 0x3FF80000. Red is 0x3FF, the 10-bit maximum, and becomes FF; green is 0x200,
  // half of the range, and becomes 80; blue is 0.
  c.push_back({"rgb32_101010_masks",
               {.headerBytes = 40,
                .width = 1,
                .height = 1,
                .bitCount = 32,
                .compression = 3,
                .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
                .rows = {{0x00, 0x00, 0xF8, 0x3F}}},
               PixelFormat32bppRGB,
               {},
               {{0x00, 0x80, 0xFF, 0xFF}}});
  // Twelve zero bytes stand where the masks belong. The reader is expected to fall back to 5-5-5,
  // as for an uncompressed 16-bit file.
  c.push_back({"rgb16_bitfields_without_masks",
               {.headerBytes = 40,
                .width = 1,
                .height = 1,
                .bitCount = 16,
                .compression = 3,
                .masks = {},
                .rows = {{0x1F, 0x00}}},
               PixelFormat16bppRGB555,
               {},
               {{0x1F, 0x00}}});
  // RLE8: a run past the row end is clipped, absolute run, end of line, delta, end of
  // bitmap; pixels never set stay index 0.
  c.push_back({"rle8_runs_delta_eol",
               {.headerBytes = 40,
                .width = 4,
                .height = 3,
                .bitCount = 8,
                .compression = 1,
                .palette = Ramp(16),
                .colorsUsed = 16,
                .rle = {6, 7, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 0, 1, 9, 0, 1}},
               PixelFormat8bppIndexed,
               Opaque(Ramp(16)),
               {{0, 0, 9, 0}, {1, 2, 3, 0}, {7, 7, 7, 7}}});
  // RLE starts at the bottom row. The run 2,1 sets two pixels there and leaves x at 2; the delta
  // 0,2,0,2 moves up two rows without changing x; the run 1,3 then sets the last pixel of the top
  // row. The data stops with no end-of-bitmap code, and the decode must still succeed.
  c.push_back({"rle8_delta_up_and_early_end",
               {.headerBytes = 40,
                .width = 3,
                .height = 3,
                .bitCount = 8,
                .compression = 1,
                .palette = Ramp(4),
                .colorsUsed = 4,
                .rle = {2, 1, 0, 2, 0, 2, 1, 3}},
               PixelFormat8bppIndexed,
               Opaque(Ramp(4)),
               {{0, 0, 3}, {0, 0, 0}, {1, 1, 0}}});
  // A 4-bit run alternates the two halves of its byte: 5,0x12 gives 1 2 1 2 1 in the bottom row.
  // After the end of line, 0,3 announces three literal pixels, 3 4 5, and the rest of the top row
  // stays 0.
  c.push_back({"rle4_runs_absolute",
               {.headerBytes = 40,
                .width = 5,
                .height = 2,
                .bitCount = 4,
                .compression = 2,
                .palette = Ramp(16),
                .rle = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1}},
               PixelFormat4bppIndexed,
               Opaque(Ramp(16)),
               {{0x34, 0x50, 0x00}, {0x12, 0x12, 0x10}}});
  // Five literal pixels fill three bytes, so one padding byte follows to reach an even count. Were
  // it not skipped, the reader would take 0,2 for a delta instead of reading the run 2,0xAB. The
  // row is 1 2 3 4 5 A B 0.
  c.push_back({"rle4_absolute_odd_padding",
               {.headerBytes = 40,
                .width = 8,
                .height = 1,
                .bitCount = 4,
                .compression = 2,
                .palette = Ramp(16),
                .rle = {0, 5, 0x12, 0x34, 0x50, 0, 2, 0xAB, 0, 1}},
               PixelFormat4bppIndexed,
               Opaque(Ramp(16)),
               {{0x12, 0x34, 0x5A, 0xB0}}});
  return c;
}

TEST(BmpDecoder, DecodesEveryLayoutToItsNativeFormat) {
  for (const BmpCase& tc : Cases()) {
    // Names the case in each failure message, as the assertions below are shared by the whole
    // list.
    SCOPED_TRACE(tc.name);
    const Bytes file = WriteBmp(tc.layout);
    const auto d = DecodeChecked(file);
    // A failed ASSERT leaves the whole test, so the cases after this one are not run.
    ASSERT_TRUE(d.opened);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.decoder, "Bmp");
    EXPECT_EQ(d.info.format, tc.format);
    EXPECT_EQ(d.info.width, tc.layout.width);
    EXPECT_EQ(d.info.height, std::abs(tc.layout.height));
    EXPECT_EQ(d.info.palette, tc.palette);
    // Must be an ASSERT: the loop below indexes tc.rows by the decoded height.
    ASSERT_EQ(static_cast<std::size_t>(d.info.height), tc.rows.size());
    for (int y = 0; y < d.info.height; ++y) {
      EXPECT_EQ(d.RowVector(y), tc.rows[static_cast<std::size_t>(y)]) << "row " << y;
    }
  }
}

// Checks the reason as well as the refusal: kUnsupported for valid features the reader lacks,
// kDamaged for headers or data that make no sense, kTooLarge for size alone.
TEST(BmpDecoder, RefusesWhatItCannotShow) {
  struct Case {
    std::string name;
    BmpLayout layout;
    Refusal refusal;
    std::size_t cutTo = 0;  // when nonzero, the file is cut to this many bytes
  };
  // Fields left out keep the BmpLayout defaults, a 40-byte header and no compression. Most pixel
  // arrays are only a few zero bytes, enough that a missing array is not the reason for the
  // refusal. INT32_MIN has no positive counterpart in 32 bits, so a reader that simply negates the
  // height would overflow.
  const Case refused[] = {
      {"64bit", {.width = 1, .height = 1, .bitCount = 64, .rows = {Bytes(8)}}, Refusal::kUnsupported},
      {"jpeg", {.width = 1, .height = 1, .bitCount = 24, .compression = 4, .rows = {Bytes(4)}}, Refusal::kUnsupported},
      {"png", {.width = 1, .height = 1, .bitCount = 24, .compression = 5, .rows = {Bytes(4)}}, Refusal::kUnsupported},
      {"rle_topdown",
       {.width = 1, .height = -1, .bitCount = 8, .compression = 1, .palette = Ramp(2), .rle = {1, 1}},
       Refusal::kUnsupported},
      {"rle8_at_4bit",
       {.width = 1, .height = 1, .bitCount = 4, .compression = 1, .palette = Ramp(2), .rle = {1, 1}},
       Refusal::kUnsupported},
      {"os2_huffman",
       {.headerBytes = 64,
        .width = 8,
        .height = 1,
        .bitCount = 1,
        .compression = 3,
        .palette = Ramp(2),
        .rows = {Bytes(4)}},
       Refusal::kUnsupported},
      {"os2_rle24",
       {.headerBytes = 64, .width = 1, .height = 1, .bitCount = 24, .compression = 4, .rows = {Bytes(4)}},
       Refusal::kUnsupported},
      {"bitcount_7", {.width = 1, .height = 1, .bitCount = 7, .rows = {Bytes(4)}}, Refusal::kUnsupported},
      {"zero_width", {.width = 0, .height = 1, .bitCount = 24, .rows = {Bytes(4)}}, Refusal::kDamaged},
      {"negative_width", {.width = -3, .height = 1, .bitCount = 24, .rows = {Bytes(4)}}, Refusal::kDamaged},
      {"zero_height", {.width = 1, .height = 0, .bitCount = 24, .rows = {Bytes(4)}}, Refusal::kDamaged},
      {"min_height", {.width = 1, .height = INT32_MIN, .bitCount = 24, .rows = {Bytes(4)}}, Refusal::kTooLarge},
      {"unknown_header_size",
       {.headerBytes = 200, .width = 1, .height = 1, .bitCount = 24, .rows = {Bytes(4)}},
       Refusal::kUnsupported},
      // A version 5 header of 124 bytes, the file cut after 40 of them.
      {"header_cut_short", {.headerBytes = 124, .width = 1, .height = 1, .bitCount = 24}, Refusal::kDamaged, 14 + 40},
      {"no_pixel_array", {.width = 1, .height = 1, .bitCount = 24}, Refusal::kDamaged},
      // Headers claiming far more than the picture limit: refused before any allocation.
      {"huge_24bit", {.width = 100000, .height = 100000, .bitCount = 24, .rows = {Bytes(4)}}, Refusal::kTooLarge},
      {"huge_rle8",
       {.width = 100000, .height = 100000, .bitCount = 8, .compression = 1, .palette = Ramp(2), .rle = {0, 1}},
       Refusal::kTooLarge},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    Bytes file = WriteBmp(c.layout);
    if (c.cutTo != 0) {
      // Cut after writing, so the header still declares its full 124 bytes.
      file.resize(c.cutTo);
    }
    // The file must still be recognised as a BMP; the refusal has to come from its reader, not
    // from a failed lookup.
    EXPECT_EQ(FindDecoder(file), &kBmpDecoder);
    EXPECT_EQ(decode_harness::RefusalOf(file), c.refusal);
  }
}

TEST(BmpDecoder, SniffsOnlyTheMagic) {
  Bytes file = WriteBmp({.width = 1, .height = 1, .bitCount = 24, .rows = {{1, 2, 3}}});
  EXPECT_EQ(FindDecoder(file), &kBmpDecoder);
  file[1] = 'A';
  // Asks only that this reader is not chosen, and leaves open what the lookup returns instead.
  EXPECT_NE(FindDecoder(file), &kBmpDecoder);
  // One byte cannot hold the two-byte magic, so the answer must be no, without looking at the
  // second byte.
  EXPECT_FALSE(kBmpDecoder.sniff(std::span<const std::uint8_t>(file.data(), 1)));
}

TEST(BmpDecoder, TruncatedPixelArrayKeepsTheRowsPresent) {
  // Bottom-up: the file stores the bottom row first, so cutting the file loses the top.
  BmpLayout s{
      .width = 2, .height = 3, .bitCount = 24, .rows = {{1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3}}};
  Bytes file = WriteBmp(s);
  // Each 6-byte row is padded to 8, so the file has 54 + 24 = 78 bytes and keeps 68. The 14 pixel
  // bytes left are the whole bottom row and the 6 real bytes of the middle one, which therefore
  // counts as present.
  file.resize(file.size() - 8 - 2);  // the top row is gone, the middle row lacks its padding only
  const auto d = DecodeChecked(file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.result, DecodeResult::Incomplete(2)) << "the two rows the file holds, at the bottom";
  // The lost row is expected as zeros, not as leftover memory.
  EXPECT_EQ(d.RowVector(0), Bytes(6, 0));
  EXPECT_EQ(d.RowVector(1), Bytes(6, 2));
  EXPECT_EQ(d.RowVector(2), Bytes(6, 3));
}

// Reuses the full list so that cuts fall into every header kind, mask block, palette and RLE
// stream it contains.
TEST(BmpDecoder, TruncationsNeverReadPastTheEnd) {
  for (const BmpCase& tc : Cases()) {
    SCOPED_TRACE(tc.name);
    decode_harness::CheckTruncations(WriteBmp(tc.layout), 1);
  }
}

// Renders every file of a group and requires the same colours: the suite stores one
// picture in many layouts.
void ExpectSameRendering(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  // Empty until the first file is rendered; that file is then the yardstick for the others. An
  // error in it shows up as mismatches in the rest of the group.
  std::vector<decode_harness::Rgba> reference;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto d = DecodeChecked(decode_harness::ReadFileBytes(folder / name));
    // Leaves only this helper. The calling test goes on with its next group, although it is
    // already marked as failed.
    ASSERT_TRUE(d.ok);
    const auto rendered = decode_harness::Render(d);
    if (reference.empty()) {
      reference = rendered;
    } else {
      EXPECT_EQ(decode_harness::CountMismatches(rendered, reference, 0, static_cast<std::size_t>(d.info.width)), 0u);
    }
  }
}

TEST(BmpDecoderCorpus, SuiteGoodFilesDecodeAndAgree) {
  SKIP_WITHOUT_CORPUS("bmpsuite/g");
  const auto folder = decode_harness::CorpusDir() / "bmpsuite/g";
  for (const auto& path : decode_harness::CorpusFiles(folder)) {
    SCOPED_TRACE(path.string());
    const auto d = DecodeChecked(decode_harness::ReadFileBytes(path));
    EXPECT_TRUE(d.ok);
  }
  ExpectSameRendering(
      folder, {"pal8.bmp", "pal8-0.bmp", "pal8os2.bmp", "pal8topdown.bmp", "pal8v4.bmp", "pal8v5.bmp", "pal8rle.bmp"});
  ExpectSameRendering(folder, {"pal4.bmp", "pal4rle.bmp"});
  ExpectSameRendering(folder, {"rgb24.bmp", "rgb24pal.bmp", "rgb32.bmp", "rgb32bf.bmp", "rgb32bfdef.bmp"});
  // The 5-5-5 files form a group apart from the 5-6-5 ones below, as green with five bits and
  // green with six widen to different values.
  ExpectSameRendering(folder, {"rgb16.bmp", "rgb16bfdef.bmp"});
  ExpectSameRendering(folder, {"rgb16-565.bmp", "rgb16-565pal.bmp"});
}

TEST(BmpDecoderCorpus, QuestionableAndBadFilesNeverCrash) {
  SKIP_WITHOUT_CORPUS("bmpsuite");
  // Formats the reader refuses by design; everything else in q/ must decode.
  const std::map<std::string, std::string> refused = {
      {"pal1huffmsb.bmp", "Huffman 1D"}, {"rgb24jpeg.bmp", "embedded JPEG"}, {"rgb24png.bmp", "embedded PNG"},
      {"rgb24rle24.bmp", "RLE24"},       {"rgba64.bmp", "64 bits"},
  };
  for (const auto& path : decode_harness::CorpusFiles(decode_harness::CorpusDir() / "bmpsuite/q")) {
    SCOPED_TRACE(path.string());
    const auto d = DecodeChecked(decode_harness::ReadFileBytes(path));
    // Works both ways: a file on the list that begins to decode fails the test too, so a newly
    // supported format means removing its entry. Only the map's keys are looked up; the texts are
    // notes.
    EXPECT_EQ(d.ok, !refused.contains(path.filename().string()));
  }
  // Nothing is expected of these files beyond getting through DecodeChecked, whose result is
  // dropped. Files that the lookup gives to another reader, or to none, are passed over.
  for (const char* folder : {"bmpsuite/b", "bmpsuite/x", "image-rs-image-tests", "pillow-tests", "wuffs-test-data"}) {
    for (const auto& path : decode_harness::CorpusFiles(decode_harness::CorpusDir() / folder)) {
      const Bytes bytes = decode_harness::ReadFileBytes(path);
      if (FindDecoder(bytes) == &kBmpDecoder) {
        SCOPED_TRACE(path.string());
        DecodeChecked(bytes);
      }
    }
  }
}

TEST(BmpDecoderCorpus, AlphaComesOnlyFromAlphaMasks) {
  SKIP_WITHOUT_CORPUS("bmpsuite/q");
  const auto q = decode_harness::CorpusDir() / "bmpsuite/q";
  const auto d = DecodeChecked(decode_harness::ReadFileBytes(q / "rgba32abf.bmp"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.info.format, PixelFormat32bppARGB);
  const auto d4444 = DecodeChecked(decode_harness::ReadFileBytes(q / "rgba16-4444.bmp"));
  ASSERT_TRUE(d4444.ok);
  EXPECT_EQ(d4444.info.format, PixelFormat32bppARGB);
  const auto fake = DecodeChecked(decode_harness::ReadFileBytes(q / "rgb32fakealpha.bmp"));
  ASSERT_TRUE(fake.ok);
  // Whatever the fourth byte holds, the format must stay RGB as long as no alpha mask declares it.
  EXPECT_EQ(fake.info.format, PixelFormat32bppRGB);
}

}  // namespace
