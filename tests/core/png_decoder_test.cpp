// The PNG decoder: every colour type and depth to its native format and pixels, interlaced or not,
// refusals and limits, damaged and truncated data, public corpora.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <set>
#include <tuple>
#include <utility>

#include "platform/imaging/Decoder.h"
#include "tests/core/decode_harness.h"

namespace {

using namespace decode_harness;
using namespace imaging;

// How a test picture is made.
struct PngLayout {
  // Becomes part of the generated test name, so within kCases it must be unique and made of
  // letters and digits; TruncatedFiles leaves it empty and traces by bits per pixel instead.
  const char* name;
  int colourType;
  int depth;
  bool trns;        // with a tRNS chunk
  int paletteSize;  // entries of PLTE (palette pictures only)
  // The format the decoder has to report. ExpectedPixel and ExpectedPalette also choose their
  // branch by it, so a wrong entry here changes the wanted pixels too.
  PixelFormat expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const PngLayout& layout, std::ostream* os) {
  *os << layout.name;
}

constexpr int kWidth = 13;  // odd, and not a multiple of 8: sub-byte rows end in part of a byte
constexpr int kHeight = 11;

// The default covers greyscale and palette pictures, which store one sample per pixel.
int Channels(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

// The sample stored for channel c of pixel (x, y): a palette index, or a level of `depth` bits whose
// high and low bytes differ at 16 bits.
unsigned Sample(const PngLayout& layout, int x, int y, int c) {
  // A pure function of its arguments: EncodePng writes these values and ExpectedPixel recomputes
  // them, so no reference picture is needed. The step of 5 per channel tells swapped channels
  // apart: at 8 bits, pixel (0, 0) of an RGB picture is 3, 8, 13.
  const auto k = static_cast<unsigned>(x * 7 + y * 13 + c * 5 + 3);
  if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
    // Keeps the index inside PLTE: with 3 entries at 2 bits, index 3 would fit the depth but have
    // no colour.
    return k % static_cast<unsigned>(layout.paletteSize);
  }
  if (layout.depth == 16) {
    // For k = 3 the high byte is 111 and the low byte 33, giving 28449; a decoder that swaps the
    // two bytes is therefore caught.
    return ((k * 37) % 256) * 256 + (k * 11) % 256;
  }
  return k % (1u << layout.depth);
}

// The casts wrap modulo 256: entry 3 is 111, 290 - 256 = 34 and 260 - 256 = 4. The odd multipliers
// keep all 256 possible entries distinct, so a wrong index shows up as a wrong colour.
png_color PaletteEntry(int i) {
  return {static_cast<png_byte>(i * 37), static_cast<png_byte>(i * 91 + 17), static_cast<png_byte>(i * 53 + 101)};
}

// Alpha of palette entry i when the file has a tRNS chunk; entries past the chunk are opaque.
constexpr int kTransEntries = 5;
// The five entries get 0, 60, 120, 180 and 240, which covers full transparency and partial alpha.
// Both tRNS palettes in kCases are longer than five, so they also exercise the opaque remainder.
unsigned PaletteAlpha(unsigned i) {
  return i < kTransEntries ? (i * 60) % 256 : 255;
}

// Writes the Sample pattern through libpng into memory. The layout must be a combination of colour
// type and depth that PNG permits, and the palette and transparency have to be set before
// png_write_info, which emits the chunks that precede the image data.
Bytes EncodePng(const PngLayout& layout, bool interlaced, int width = kWidth, int height = kHeight) {
  Bytes file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, png_size_t length) {
        // libpng delivers the file in pieces, so each call appends; the I/O pointer is the address
        // of `file`, which has to outlive the writing.
        auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), layout.depth,
               layout.colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  png_color_16 transColour{};
  if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < layout.paletteSize; ++i) {
      palette.push_back(PaletteEntry(i));
    }
    png_set_PLTE(png, info, palette.data(), layout.paletteSize);
    // Filled for every palette picture, but written to the file only when layout.trns is set
    // below.
    for (unsigned i = 0; i < kTransEntries; ++i) {
      alphas.push_back(static_cast<png_byte>(PaletteAlpha(i)));
    }
  }
  // PNG has two kinds of tRNS: a palette picture stores the alphas, a greyscale or RGB one a
  // single colour at the file's own depth. Both are passed and libpng writes the one that fits the
  // colour type. For Rgb8Trns the colour is (3, 8, 13), for Grey1Trns it is 3 % 2 = 1.
  if (layout.trns) {
    // The colour of pixel (0, 0) is the transparent one.
    transColour.gray = static_cast<png_uint_16>(Sample(layout, 0, 0, 0));
    transColour.red = static_cast<png_uint_16>(Sample(layout, 0, 0, 0));
    transColour.green = static_cast<png_uint_16>(Sample(layout, 0, 0, 1));
    transColour.blue = static_cast<png_uint_16>(Sample(layout, 0, 0, 2));
    png_set_tRNS(png, info, alphas.empty() ? nullptr : alphas.data(), static_cast<int>(alphas.size()), &transColour);
  }
  png_write_info(png, info);
  const int channels = Channels(layout.colourType);
  // Rounded up to whole bytes: 13 pixels of 2 bits are 26 bits, and (26 + 7) / 8 gives 4 bytes.
  const auto rowBytes = static_cast<std::size_t>((width * channels * layout.depth + 7) / 8);
  // All rows are kept until the end because Adam7 passes over the picture seven times. The outer
  // vector has its final size from the start, so the row pointers collected below stay valid.
  std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(rowBytes, 0));
  std::vector<png_bytep> rowPointers;
  for (int y = 0; y < height; ++y) {
    Bytes& row = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const unsigned v = Sample(layout, x, y, c);
        // Position of the sample in bits from the start of the row. PNG packs the leftmost pixel
        // into the high bits: at depth 2, pixel 5 starts at bit 10, so it goes into byte 1 shifted
        // left by 8 - 2 - 2 = 4.
        const auto bit = static_cast<std::size_t>((x * channels + c) * layout.depth);
        if (layout.depth == 16) {
          // PNG stores 16-bit samples high byte first; NativePixel reads the decoded ones low byte
          // first.
          row[bit / 8] = static_cast<std::uint8_t>(v >> 8);
          row[bit / 8 + 1] = static_cast<std::uint8_t>(v);
        } else {
          row[bit / 8] =
              static_cast<std::uint8_t>(row[bit / 8] | (v << (8 - layout.depth - static_cast<int>(bit % 8))));
        }
      }
    }
    rowPointers.push_back(row.data());
  }
  // Takes the whole picture and runs the interlace passes itself, so both values of `interlaced`
  // share this call.
  png_write_image(png, rowPointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

// libpng's rounding of a 16-bit sample to 8 bits.
unsigned To8(unsigned v16) {
  // Rounds to nearest instead of dropping the low byte: 255 gives (65025 + 32895) >> 16 = 1, where
  // the high byte alone would be 0. The largest sample, 65535, gives 255 without overflowing 32
  // bits.
  return (v16 * 255 + 32895) >> 16;
}

// The native channels of pixel (x, y) as the decoder must give them, in byte order (B, G, R, A):
// one value for indexed and greyscale formats, 16-bit values for the extended formats.
std::vector<unsigned> ExpectedPixel(const PngLayout& layout, int x, int y) {
  const auto s = [&](int c) { return Sample(layout, x, y, c); };
  // Stretches a level to the full 8-bit range. The division is exact at each depth below 16, since
  // 1, 3, 15 and 255 all divide 255: a 2-bit level of 2 becomes 2 * 255 / 3 = 170.
  const auto level8 = [&](unsigned v) { return layout.depth == 16 ? To8(v) : v * 255 / ((1u << layout.depth) - 1); };
  // Compared at the stored depth, before any reduction to 8 bits, so 16-bit colours that merely
  // round to the same value stay opaque. The pattern repeats at low depths, so other pixels can
  // match too: in Grey4Trns, pixel (3, 7) has k = 115 and 115 % 16 = 3, the level of pixel (0, 0).
  // Palette pictures are excluded because their tRNS holds alpha per entry.
  const bool transparentColour =
      layout.trns && layout.colourType != PNG_COLOR_TYPE_PALETTE &&
      (layout.colourType == PNG_COLOR_TYPE_GRAY
           ? s(0) == Sample(layout, 0, 0, 0)
           : s(0) == Sample(layout, 0, 0, 0) && s(1) == Sample(layout, 0, 0, 1) && s(2) == Sample(layout, 0, 0, 2));
  switch (layout.expected) {
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat16bppGrayScale:
      return {s(0)};
    case PixelFormat8bppIndexed:
      // A palette index passes through unchanged, while a grey level is widened to serve as an
      // index into the 256-step grey ramp of ExpectedPalette.
      return {layout.colourType == PNG_COLOR_TYPE_PALETTE ? s(0) : level8(s(0))};
    case PixelFormat24bppRGB:
    case PixelFormat48bppRGB:
      return {s(2), s(1), s(0)};
    case PixelFormat64bppARGB:
      return {s(2), s(1), s(0), s(3)};
    case PixelFormat32bppARGB:
      // Several colour types end up in this format, so their channels are worked out by colour
      // type below.
      break;
    default:
      ADD_FAILURE() << "unexpected format";
      return {};
  }
  switch (layout.colourType) {
    case PNG_COLOR_TYPE_PALETTE: {
      const png_color c = PaletteEntry(static_cast<int>(s(0)));
      return {c.blue, c.green, c.red, PaletteAlpha(s(0))};
    }
    case PNG_COLOR_TYPE_GRAY:
      // The colour is kept where alpha is 0: the transparent pixel still has to carry its own grey
      // level, not black.
      return {level8(s(0)), level8(s(0)), level8(s(0)), transparentColour ? 0u : 255u};
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return {level8(s(0)), level8(s(0)), level8(s(0)), level8(s(1))};
    case PNG_COLOR_TYPE_RGB:
      return {level8(s(2)), level8(s(1)), level8(s(0)), transparentColour ? 0u : 255u};
    default:
      return {level8(s(2)), level8(s(1)), level8(s(0)), level8(s(3))};
  }
}

// The native channels of a decoded pixel, read by the byte layouts of PixelFormat.h.
std::vector<unsigned> NativePixel(const Decoded& d, int x, int y) {
  const std::uint8_t* row = d.Row(y);
  const auto ux = static_cast<std::size_t>(x);
  const int bpp = BitsPerPixel(d.info.format);
  if (IsIndexed(d.info.format)) {
    const std::size_t bit = ux * static_cast<std::size_t>(bpp);
    // The leftmost pixel sits in the high bits: at 4 bits, x = 3 starts at bit 12, so it is the
    // low half of byte 1 (shift 8 - 4 - 4 = 0).
    return {(row[bit / 8] >> (8 - bpp - static_cast<int>(bit % 8))) & ((1u << bpp) - 1)};
  }
  std::vector<unsigned> channels;
  // The extended formats hold 16 bits per channel, so 64 bits make four channels and 48 make
  // three; the others hold one byte per channel.
  const bool wide = (d.info.format & PixelFormatExtended) != 0;
  const int count = wide ? bpp / 16 : bpp / 8;
  for (int c = 0; c < count; ++c) {
    const std::size_t at = ux * static_cast<std::size_t>(bpp / 8) + static_cast<std::size_t>(wide ? c * 2 : c);
    channels.push_back(wide ? row[at] | (unsigned{row[at + 1]} << 8) : row[at]);
  }
  return channels;
}

std::vector<std::uint32_t> ExpectedPalette(const PngLayout& layout) {
  std::vector<std::uint32_t> palette;
  // This branch has to come first: Palette1 and Palette8 share their formats with greyscale
  // pictures but must keep the file's own colours. The wanted size is that of PLTE, so Palette2
  // expects 3 entries, not 16. Formats without a palette fall through all branches and expect an
  // empty one.
  if (layout.colourType == PNG_COLOR_TYPE_PALETTE && IsIndexed(layout.expected)) {
    for (int i = 0; i < layout.paletteSize; ++i) {
      const png_color c = PaletteEntry(i);
      palette.push_back(0xFF000000u | (unsigned{c.red} << 16) | (unsigned{c.green} << 8) | c.blue);
    }
  } else if (layout.expected == PixelFormat1bppIndexed) {
    palette = {0xFF000000u, 0xFFFFFFFFu};
  } else if (layout.expected == PixelFormat8bppIndexed) {
    for (std::uint32_t g = 0; g < 256; ++g) {
      // Repeats the level in red, green and blue: 170 becomes 0xFFAAAAAA.
      palette.push_back(0xFF000000u | (g * 0x010101u));
    }
  }
  return palette;
}

// Formats grow where no native one fits: 2-bit palettes become 4-bit, 2-bit and 4-bit greys 8-bit,
// and anything with a tRNS chunk 32-bit ARGB. RefusesFromTheHeader and DamagedImageDataFails use
// entry 16, Rgb8, by position, so new cases belong after it.
const PngLayout kCases[] = {
    {"Palette1", PNG_COLOR_TYPE_PALETTE, 1, false, 2, PixelFormat1bppIndexed},
    {"Palette2", PNG_COLOR_TYPE_PALETTE, 2, false, 3, PixelFormat4bppIndexed},
    {"Palette4", PNG_COLOR_TYPE_PALETTE, 4, false, 11, PixelFormat4bppIndexed},
    {"Palette8", PNG_COLOR_TYPE_PALETTE, 8, false, 200, PixelFormat8bppIndexed},
    {"Palette4Trns", PNG_COLOR_TYPE_PALETTE, 4, true, 16, PixelFormat32bppARGB},
    {"Palette8Trns", PNG_COLOR_TYPE_PALETTE, 8, true, 256, PixelFormat32bppARGB},
    {"Grey1", PNG_COLOR_TYPE_GRAY, 1, false, 0, PixelFormat1bppIndexed},
    {"Grey2", PNG_COLOR_TYPE_GRAY, 2, false, 0, PixelFormat8bppIndexed},
    {"Grey4", PNG_COLOR_TYPE_GRAY, 4, false, 0, PixelFormat8bppIndexed},
    {"Grey8", PNG_COLOR_TYPE_GRAY, 8, false, 0, PixelFormat8bppIndexed},
    {"Grey16", PNG_COLOR_TYPE_GRAY, 16, false, 0, PixelFormat16bppGrayScale},
    {"Grey1Trns", PNG_COLOR_TYPE_GRAY, 1, true, 0, PixelFormat32bppARGB},
    {"Grey4Trns", PNG_COLOR_TYPE_GRAY, 4, true, 0, PixelFormat32bppARGB},
    {"Grey16Trns", PNG_COLOR_TYPE_GRAY, 16, true, 0, PixelFormat32bppARGB},
    {"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 0, PixelFormat32bppARGB},
    {"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 0, PixelFormat32bppARGB},
    {"Rgb8", PNG_COLOR_TYPE_RGB, 8, false, 0, PixelFormat24bppRGB},
    {"Rgb16", PNG_COLOR_TYPE_RGB, 16, false, 0, PixelFormat48bppRGB},
    {"Rgb8Trns", PNG_COLOR_TYPE_RGB, 8, true, 0, PixelFormat32bppARGB},
    {"Rgb16Trns", PNG_COLOR_TYPE_RGB, 16, true, 0, PixelFormat32bppARGB},
    {"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0, PixelFormat32bppARGB},
    {"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 0, PixelFormat64bppARGB},
};

class PngFormat : public testing::TestWithParam<std::tuple<PngLayout, bool>> {};

// Each colour type and depth gives its native format, size and palette, and every pixel in the
// documented byte layout, interlaced or not, whatever the row order of the destination.
TEST_P(PngFormat, NativeFormatAndPixels) {
  const auto& [layout, interlaced] = GetParam();
  const Bytes file = EncodePng(layout, interlaced);
  ASSERT_TRUE(FindDecoder(file) == &kPngDecoder);
  const Decoded d = DecodeChecked(file);
  ASSERT_TRUE(d.opened);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.info.format, layout.expected);
  EXPECT_EQ(d.info.width, kWidth);
  EXPECT_EQ(d.info.height, kHeight);
  EXPECT_EQ(d.info.palette, ExpectedPalette(layout));
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::vector<unsigned> want = ExpectedPixel(layout, x, y);
      const std::vector<unsigned> got = NativePixel(d, x, y);
      // The counter advances on mismatches alone, as && skips it otherwise. The first three are
      // described, and the total is checked after the loops, so a wholly wrong picture does not
      // flood the log.
      if (want != got && wrong++ < 3) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << testing::PrintToString(got) << ", expected "
                      << testing::PrintToString(want);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Runs every layout twice, plain and with Adam7, under names such as Grey16 and Grey16Interlaced.
INSTANTIATE_TEST_SUITE_P(Generated, PngFormat, testing::Combine(testing::ValuesIn(kCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<PngLayout, bool>>& param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) ? "Interlaced" : "");
                         });

// -- Hand-made files ------------------------------------------------------------------------------

void AppendBigEndian(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

// Appends a chunk with a correct CRC.
void AppendChunk(Bytes& out, const char type[5], const Bytes& data) {
  // The length counts the data alone, whereas the CRC covers the type and the data but not the
  // length; that is why `start` is taken after the length is written.
  AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  AppendBigEndian(out, static_cast<std::uint32_t>(crc));
}

// A PNG whose header claims the given size, followed by a few bytes of image data.
Bytes ClaimingSize(std::uint32_t width, std::uint32_t height, std::uint8_t colourType) {
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  AppendBigEndian(ihdr, width);
  AppendBigEndian(ihdr, height);
  // Bit depth 8, the colour type, then compression, filter and interlace methods, all 0. With
  // width and height this makes the 13 bytes of IHDR, and AppendChunk gives them a valid CRC, so a
  // refusal comes from the claimed values.
  ihdr.insert(ihdr.end(), {8, colourType, 0, 0, 0});
  AppendChunk(file, "IHDR", ihdr);
  AppendChunk(file, "IDAT", Bytes{0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  AppendChunk(file, "IEND", Bytes{});
  return file;
}

// Headers beyond the limits are refused from the header alone, before anything of their size is
// allocated; so are damaged headers.
TEST(PngDecoder, RefusesFromTheHeader) {
  const Bytes good = EncodePng(kCases[16], false);
  // Shows that the untouched file opens, so the refusals of its altered copies come from the
  // alterations.
  ASSERT_NE(OpenDecoder(good), nullptr);
  Bytes badHeaderCrc = good;
  // Offset 20 follows 8 bytes of signature, 8 of length and type and 4 of width, so it is the top
  // byte of the height. The height then reads 16777227 instead of 11, yet kDamaged is expected:
  // the CRC mismatch has to take precedence over a size limit.
  badHeaderCrc[20] ^= 0x01;  // a byte of IHDR's data
  Bytes badSignature = good;
  badSignature[4] = 'g';

  struct Case {
    const char* why;
    Bytes file;
    Refusal refusal;
  };
  // The kinds of refusal are kept apart: a legal size beyond the decoder's limits is kTooLarge,
  // one PNG itself forbids (zero, or 2^31 and more) is kDamaged, and a file whose signature does
  // not match is kUnknownFormat. The bare signature is already recognised as PNG, hence kDamaged.
  const Case refusals[] = {
      {"100000 × 100000 RGBA (a decompression bomb's header)", ClaimingSize(100000, 100000, 6), Refusal::kTooLarge},
      {"wider than any decoder accepts", ClaimingSize((1u << 20) + 1, 1, 0), Refusal::kTooLarge},
      {"taller than PNG allows", ClaimingSize(1, 0x80000000u, 0), Refusal::kDamaged},
      {"zero width", ClaimingSize(0, 10, 2), Refusal::kDamaged},
      {"unknown colour type", ClaimingSize(4, 4, 5), Refusal::kDamaged},
      {"bad IHDR CRC", badHeaderCrc, Refusal::kDamaged},
      {"bad signature", badSignature, Refusal::kUnknownFormat},
      {"signature only", Bytes(good.begin(), good.begin() + 8), Refusal::kDamaged},
      {"cut inside IHDR", Bytes(good.begin(), good.begin() + 20), Refusal::kDamaged},
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(decode_harness::RefusalOf(c.file), c.refusal) << c.why;
  }
}

// Offset of the first IDAT chunk's data, and its length.
std::pair<std::size_t, std::size_t> FirstIdat(const Bytes& file) {
  // Starts after the 8-byte signature and steps over whole chunks; the bound ensures that length
  // and type can be read.
  for (std::size_t i = 8; i + 8 <= file.size();) {
    const std::size_t length =
        (std::size_t{file[i]} << 24) | (std::size_t{file[i + 1]} << 16) | (std::size_t{file[i + 2]} << 8) | file[i + 3];
    if (std::memcmp(file.data() + i + 4, "IDAT", 4) == 0) {
      return {i + 8, length};
    }
    // Length, type and CRC add 12 bytes to the data: IHDR at offset 8 with 13 bytes leads to the
    // next chunk at 33.
    i += length + 12;
  }
  ADD_FAILURE() << "no IDAT chunk";
  return {0, 0};
}

// Damaged image data fails the decode (every byte of the result is then unspecified).
TEST(PngDecoder, DamagedImageDataFails) {
  const Bytes good = EncodePng(kCases[16], false);
  const std::size_t idat = FirstIdat(good).first;
  ASSERT_GT(idat, 0u);
  Bytes badCrc = good;
  // Changes a byte within the image data and leaves the stored chunk CRC as it was. The header is
  // intact, so the decoder still opens and the failure has to come from the decode.
  badCrc[idat + 6] ^= 0x40;
  const Decoded d = DecodeChecked(badCrc);
  ASSERT_TRUE(d.opened);
  EXPECT_FALSE(d.ok);
}

TEST(PngDecoder, SniffsTheSignature) {
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(kPngDecoder.sniff(signature));
  EXPECT_FALSE(kPngDecoder.sniff(std::span(signature).first(7)));
  Bytes crlfDamage = signature;
  // The carriage return at index 4 turned into a line feed, the kind of damage a text-mode
  // transfer does and the signature is designed to reveal.
  crlfDamage[4] = '\n';
  EXPECT_FALSE(kPngDecoder.sniff(crlfDamage));
}

// A file cut anywhere never crashes, and a decode that reports success has written every byte. A
// file cut inside its image data shows the rows that decoded, the rest zero (transparent).
TEST(PngDecoder, TruncatedFiles) {
  const PngLayout rgba{"", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0, PixelFormat32bppARGB};
  const PngLayout palette{"", PNG_COLOR_TYPE_PALETTE, 2, false, 4, PixelFormat4bppIndexed};
  for (const PngLayout* layout : {&rgba, &palette}) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(testing::Message() << BitsPerPixel(layout->expected) << " bpp"
                                      << (interlaced ? ", interlaced" : ""));
      const Bytes file = EncodePng(*layout, interlaced, 61, 47);
      const Decoded full = DecodeChecked(file);
      ASSERT_EQ(full.result, DecodeResult::Complete(47));
      for (std::size_t n = 0; n < file.size(); n += (n < 100 ? 1 : 13)) {
        SCOPED_TRACE(n);
        DecodeChecked(std::span(file).first(n));
      }
      const auto [idat, length] = FirstIdat(file);
      const Decoded part = DecodeChecked(std::span(file).first(idat + length / 2));
      ASSERT_TRUE(part.opened);
      ASSERT_TRUE(part.ok);
      ASSERT_EQ(part.result.kind, DecodeKind::kIncomplete);
      EXPECT_GT(part.result.rows, 0);
      if (!interlaced) {
        // The rows that arrived are the whole file's; the others are zero bytes.
        const std::int32_t rows = part.result.rows;
        EXPECT_LT(rows, 47);
        EXPECT_TRUE(std::equal(full.Row(0), full.Row(rows), part.Row(0)));
        for (std::int32_t y = rows; y < 47; ++y) {
          EXPECT_TRUE(std::all_of(part.Row(y), part.Row(y) + part.rowBytes, [](std::uint8_t b) { return b == 0; }))
              << "row " << y;
        }
      }
    }
  }
}

// -- Public corpora ------------------------------------------------------------------------------

bool Decodes(const Decoded& d) {
  return d.opened && d.ok;
}

// The PngSuite: the x*.png files are invalid and must fail; all others decode, and each interlaced
// picture equals its non-interlaced twin.
TEST(PngCorpus, PngSuite) {
  SKIP_WITHOUT_CORPUS("pngsuite");
  const std::filesystem::path dir = decode_harness::CorpusDir() / "pngsuite";
  int valid = 0;
  for (const std::filesystem::path& path : decode_harness::FilesUnder(dir)) {
    if (path.extension() != ".png") {
      continue;
    }
    SCOPED_TRACE(path.filename().string());
    const std::string name = path.filename().string();
    const Decoded d = DecodeFile(path);
    if (name[0] == 'x') {
      EXPECT_FALSE(Decodes(d));
      continue;
    }
    ASSERT_TRUE(Decodes(d));
    ++valid;
    if (name.rfind("basi", 0) == 0) {
      // The twin differs in the fourth letter of its name: basi0g01.png is compared with
      // basn0g01.png.
      const Decoded twin = DecodeFile(dir / ("basn" + name.substr(4)));
      ASSERT_TRUE(Decodes(twin));
      EXPECT_EQ(d.info.format, twin.info.format);
      EXPECT_EQ(d.info.palette, twin.info.palette);
      EXPECT_TRUE(d.pixels == twin.pixels);
    }
  }
  // Guards against a nearly empty corpus folder, with which the loop would pass without testing
  // much.
  EXPECT_GT(valid, 150);
}

// libpng's test images decode; its crashers and the fuzzed files of image-png never crash.
TEST(PngCorpus, LibpngAndFuzzedFiles) {
  SKIP_WITHOUT_CORPUS("libpng-testpngs");
  SKIP_WITHOUT_CORPUS("image-png-tests");
  const std::filesystem::path libpng = decode_harness::CorpusDir() / "libpng-testpngs";
  const std::filesystem::path imagePng = decode_harness::CorpusDir() / "image-png-tests";
  for (const std::filesystem::path& path : decode_harness::FilesUnder(libpng)) {
    if (path.extension() != ".png") {
      continue;
    }
    SCOPED_TRACE(path.string());
    const Decoded d = DecodeFile(path);
    const std::string folder = path.parent_path().filename().string();
    // Pictures in these two folders are still decoded above, but either outcome is accepted.
    if (folder != "crashers" && folder != "badpal") {
      EXPECT_TRUE(Decodes(d));
    }
  }
  for (const char* sub : {"fuzz-corpus-decode-sample", "fuzz-regressions"}) {
    for (const std::filesystem::path& path : decode_harness::FilesUnder(imagePng / sub)) {
      SCOPED_TRACE(path.string());
      // The result is dropped because fuzzed input may decode or fail; the test is that the call
      // returns. No extension filter applies here, unlike in the loop above.
      DecodeFile(path);
    }
  }
}

// image-png's bug-fix files: x_* are invalid and fail, the others decode.
TEST(PngCorpus, ImagePngBugfixes) {
  SKIP_WITHOUT_CORPUS("image-png-tests/bugfixes");
  const std::filesystem::path dir = decode_harness::CorpusDir() / "image-png-tests/bugfixes";
  for (const std::filesystem::path& path : decode_harness::FilesUnder(dir)) {
    if (path.extension() != ".png") {
      continue;
    }
    SCOPED_TRACE(path.filename().string());
    const Decoded d = DecodeFile(path);
    // rfind limited to position 0 returns 0 exactly when the name starts with x_, so the
    // right-hand side is true for the files that must decode.
    EXPECT_EQ(Decodes(d), path.filename().string().rfind("x_", 0) != 0);
  }
}

// Truncated files show what decoded; the interlaced and regular copies of a picture agree.
TEST(PngCorpus, TruncatedAndInterlacedPhotos) {
  SKIP_WITHOUT_CORPUS("wuffs-test-data");
  const std::filesystem::path dir = decode_harness::CorpusDir() / "wuffs-test-data";
  const Decoded regular = DecodeFile(dir / "hippopotamus.regular.png");
  const Decoded interlaced = DecodeFile(dir / "hippopotamus.interlaced.png");
  ASSERT_TRUE(Decodes(regular) && Decodes(interlaced));
  EXPECT_TRUE(regular.pixels == interlaced.pixels);
  for (const char* name : {"hippopotamus.regular.truncated.png", "hippopotamus.interlaced.truncated.png"}) {
    SCOPED_TRACE(name);
    const Decoded d = DecodeFile(dir / name);
    ASSERT_TRUE(Decodes(d));
    EXPECT_EQ(d.result.kind, DecodeKind::kIncomplete);
    // The interlaced file's first pass is through: every row arrived in its coarser form.
    EXPECT_GT(d.result.rows, 0);
    EXPECT_LE(d.result.rows, d.info.height);
    EXPECT_EQ(d.info.width, regular.info.width);
    EXPECT_EQ(d.info.height, regular.info.height);
  }
  const Decoded cut = DecodeFile(dir / "hippopotamus.regular.truncated.png");
  EXPECT_LT(cut.result.rows, cut.info.height);
  EXPECT_TRUE(std::equal(cut.Row(0), cut.Row(1), regular.Row(0)));
}

}  // namespace
