/*
 * Checks the TIFF decoder against fixtures built at run time and against corpus files. A
 * TiffLayout describes a picture, WriteTiff has libtiff encode it into a MemFile, and the bytes
 * then go through DecodeChecked or OpenDecoder. The pattern functions make the source pixels, and
 * the conversion functions beside them give the rows expected back, so each pair has to change
 * together. Damage tests patch offsets and byte counts in a finished file and compare with
 * libtiff's own scanlines or with rows worked out by hand. The corpus tests take LibtiffRendering
 * as their reference and are skipped without the corpus.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/imaging/Decoder.h"
#include "tests/core/decode_harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using decode_harness::DecodeChecked;
using decode_harness::RefusalOf;
using namespace imaging;

// A growable in-memory file for libtiff, for writing fixtures and for reading the
// corpus through libtiff's own RGBA interface.
struct MemFile {
  // The only storage of the file. It grows under MemWrite and is lent to libtiff by MemMapWhole,
  // so nothing may resize it while a mapped handle is open.
  Bytes data{};
  // May lie beyond the end of `data` after a seek: a read there gives nothing, a write there grows
  // the file.
  std::uint64_t pos = 0;
};

// Gives a short count near the end and 0 at or past it, which libtiff takes as a failed read.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  // Has to come before the subtraction below, which is unsigned and would wrap to a huge count for
  // a position past the end.
  if (f->pos >= f->data.size()) {
    return 0;
  }
  const auto count = std::min(static_cast<std::size_t>(n), f->data.size() - static_cast<std::size_t>(f->pos));
  std::memcpy(buf, f->data.data() + f->pos, count);
  f->pos += count;
  return static_cast<tmsize_t>(count);
}

// Grows the file when the write ends beyond it. The resize fills any gap left by a seek with
// zeros: with 8 bytes held, a write of 4 at position 10 makes 14 bytes, of which bytes 8 and 9 are
// zero.
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  const auto count = static_cast<std::size_t>(n);
  if (f->data.size() < f->pos + count) {
    f->data.resize(static_cast<std::size_t>(f->pos) + count);
  }
  std::memcpy(f->data.data() + f->pos, buf, count);
  f->pos += count;
  return n;
}

// `off` is unsigned, so a step backwards arrives as a wrapped value and the addition wraps back to
// the right place. The position is not held within the file, because libtiff may seek past the end
// before it writes there.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  const std::uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->data.size() : 0;
  f->pos = base + off;
  return f->pos;
}

// The MemFile belongs to the caller and outlives the handle, which is how WriteTiff can still read
// the bytes after closing.
int MemClose(thandle_t) {
  return 0;
}
toff_t MemSize(thandle_t h) {
  return static_cast<MemFile*>(h)->data.size();
}
// Zero tells libtiff that the file cannot be mapped, so it fetches everything through MemRead.
int MemMap(thandle_t, void**, toff_t*) {
  return 0;
}
void MemUnmap(thandle_t, void*, toff_t) {}
// A result other than zero marks the message as handled, which keeps libtiff from passing it on to
// its global handler and filling the test output.
int Quiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// Closing also flushes what a handle opened for writing still holds, so the file is complete only
// after this has run.
struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

// `file` must outlive the handle, since libtiff keeps its address. The mode is libtiff's: "r"
// reads, "w" writes in host byte order, "wb" writes big-endian and "w8" writes BigTIFF. The handle
// is null when libtiff rejects the file.
TiffHandle OpenMem(MemFile& file, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  TiffHandle t(
      TIFFClientOpenExt("mem", mode, &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap, options));
  // libtiff has copied the handlers by now, so the options need not live as long as the handle.
  TIFFOpenOptionsFree(options);
  return t;
}

// Hands libtiff the bytes as a mapped file, as the decoder does.
int MemMapWhole(thandle_t h, void** base, toff_t* size) {
  // Lends out the vector's own bytes without copying them, which is why MemUnmap has nothing to
  // release.
  auto* f = static_cast<MemFile*>(h);
  *base = f->data.data();
  *size = f->data.size();
  return 1;
}

// Differs from OpenMem in the map callback and in being for reading only. Cut strips are the
// reason for it: the expected rows should come from libtiff working on mapped bytes.
TiffHandle OpenMapped(MemFile& file) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  TiffHandle t(TIFFClientOpenExt("mapped", "r", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMapWhole,
                                 MemUnmap, options));
  TIFFOpenOptionsFree(options);
  return t;
}

// A fixture: samples are given contiguous, rows top first as stored, 16-bit samples in
// host order (libtiff swaps them for big-endian files).
struct TiffLayout {
  // The defaults describe an 8-bit grey, uncompressed picture in one strip, so a fixture names
  // just what differs. Designated initialisers must follow the order of declaration, so moving a
  // field breaks the fixtures that use it.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t bits = 8;
  std::uint16_t samples = 1;
  int extra = -1;  // EXTRASAMPLE_* of the last sample, if any
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint32_t tile = 0;          // tile edge, 0 for strips
  std::uint32_t rowsPerStrip = 0;  // 0: one strip
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::uint16_t fillOrder = FILLORDER_MSB2LSB;
  // Passed to OpenMem as it is, so it also picks the byte order and classic or BigTIFF.
  const char* mode = "w";
  std::vector<std::uint16_t> colormap{};  // red, then green, then blue entries
  // Holds height times RowBytes bytes, each row starting on a whole byte. Planar fixtures give
  // their samples interleaved too; WriteImage separates them.
  Bytes pixels{};
  // Adds a page of one grey pixel behind the picture, which a decoder of the first page must
  // ignore.
  bool secondPage = false;
};

// Rounds up to whole bytes: 10 pixels of 1 bit take 2 bytes, and so do 3 pixels of 4 bits. The
// width is widened first so that the product is computed in std::size_t.
std::size_t RowBytes(const TiffLayout& s) {
  return (std::size_t{s.width} * s.samples * s.bits + 7) / 8;
}

// Sets the tags, writes the pixels, then ends the directory, so that a second call on the same
// handle starts a new page. Compression has to be set before the predictor and JPEG tags, because
// libtiff knows those only once their codec is chosen.
void WriteImage(TIFF* t, const TiffLayout& s) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(t, TIFFTAG_ORIENTATION, s.orientation);
  TIFFSetField(t, TIFFTAG_FILLORDER, s.fillOrder);
  // Makes the decoder undo horizontal differencing as well as LZW. libtiff refuses this predictor
  // for samples below 8 bits, so a bilevel or 4-bit layout cannot use LZW here.
  if (s.compression == COMPRESSION_LZW) {
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  if (s.compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
    // Lets the rows be handed over as plain RGB; the codec converts them to YCbCr itself.
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  // Zero is a valid kind (EXTRASAMPLE_UNSPECIFIED), so a negative value stands for no extra
  // sample.
  if (s.extra >= 0) {
    const std::uint16_t extra = static_cast<std::uint16_t>(s.extra);
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (s.photometric == PHOTOMETRIC_SEPARATED) {
    TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
  }
  if (!s.colormap.empty()) {
    // libtiff takes three separate tables of 2^bits entries each. A 4-bit map has 48 values, so
    // red starts at 0, green at 16 and blue at 32.
    const std::size_t n = s.colormap.size() / 3;
    TIFFSetField(t, TIFFTAG_COLORMAP, s.colormap.data(), s.colormap.data() + n, s.colormap.data() + 2 * n);
  }
  const std::size_t rowBytes = RowBytes(s);
  if (s.tile != 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, s.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, s.tile);
    // Whole bytes per pixel: a tiled layout must have samples times bits divisible by 8.
    const std::size_t pixelBytes = std::size_t{s.samples} * s.bits / 8;
    for (std::uint32_t ty = 0; ty < s.height; ty += s.tile) {
      for (std::uint32_t tx = 0; tx < s.width; tx += s.tile) {
        // libtiff reads a full tile from the buffer even at the picture's edge, so the part
        // outside the picture is zero padding. A 20 x 18 picture in tiles of 16 needs four of
        // them, the last holding 4 columns and 2 rows of picture.
        Bytes tile(std::size_t{s.tile} * s.tile * pixelBytes, 0);
        for (std::uint32_t y = ty; y < std::min(ty + s.tile, s.height); ++y) {
          // Cuts the copy at the right edge: for width 20 and the tile at 16, (20 - 16) * 3 = 12
          // bytes of each RGB row.
          const std::size_t count = (std::min(tx + s.tile, s.width) - tx) * pixelBytes;
          std::memcpy(tile.data() + (y - ty) * s.tile * pixelBytes, s.pixels.data() + y * rowBytes + tx * pixelBytes,
                      count);
        }
        EXPECT_GT(TIFFWriteTile(t, tile.data(), tx, ty, 0, 0), 0);
      }
    }
  } else {
    // Must be set before the first scanline, since it decides which strip a row belongs to.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip != 0 ? s.rowsPerStrip : s.height);
    // Separate planes are written one after another, each over the full height, so the source rows
    // are gone through once per plane.
    const std::uint16_t planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
    const std::size_t step = planes > 1 ? s.samples : 1;  // 8-bit samples when planar
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
      for (std::uint32_t y = 0; y < s.height; ++y) {
        // A copy, because libtiff may swap the bytes of the buffer it is given in place when it
        // writes a big-endian file, and the layout's pixels are still needed.
        Bytes row(s.pixels.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                  s.pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
        if (planes > 1) {
          Bytes one;
          // Picks one sample per pixel: plane 1 of a 5-pixel RGB row takes bytes 1, 4, 7, 10 and
          // 13.
          for (std::size_t x = plane; x < row.size(); x += step) {
            one.push_back(row[x]);
          }
          row = one;
        }
        EXPECT_EQ(TIFFWriteScanline(t, row.data(), y, plane), 1);
      }
    }
  }
  EXPECT_EQ(TIFFWriteDirectory(t), 1);
}

// Returns the finished file's bytes, whatever the layout's mode made of them.
Bytes WriteTiff(const TiffLayout& s) {
  MemFile file;
  {
    // The handle lives in a scope of its own so that it is closed, and all its data flushed into
    // `file`, before the bytes are returned.
    TiffHandle t = OpenMem(file, s.mode);
    EXPECT_NE(t, nullptr);
    WriteImage(t.get(), s);
    if (s.secondPage) {
      WriteImage(t.get(), {.width = 1, .height = 1, .pixels = {0x42}});
    }
  }
  return file.data;
}

// A hand-made single-strip grey TIFF, for headers libtiff would not write.
Bytes TinyTiff(std::uint32_t width, std::uint32_t height, std::uint32_t nextIfd) {
  // Little-endian mark, version 42 and the offset of the first directory, which follows at byte 8.
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&b](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  };
  // Tag, type (3 is SHORT, 4 is LONG) and value, in the ascending tag order TIFF asks for. The
  // strip's byte count stays 4 whatever the size, so the pixels fit a 2 x 2 picture and larger
  // sizes are a claim of the header alone.
  const std::uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1}, {262, 3, 1},
                                      {273, 4, 0},     {277, 3, 1},      {278, 4, height}, {279, 4, 4}};
  // Header, entry count, nine entries of 12 bytes and the next-directory offset: 8 + 2 + 108 + 4 =
  // 122. Adding an entry means changing the 9 here and in the count below.
  const std::uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
  put(9, 2);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(1, 4);
    // A SHORT sits in the first two bytes of the value field; written little-endian over four
    // bytes it lands there, with zeros behind it.
    put(e[0] == 273 ? dataAt : e[2], 4);
  }
  // Zero ends the chain; 8 points back at this same directory.
  put(nextIfd, 4);
  // Least significant byte first, so the strip reads 0x10, 0x20, 0x30, 0x40.
  put(0x40302010, 4);
  return b;
}

// Spreads n levels evenly from 0 to 255 as opaque ARGB entries; n must be at least 2 because of
// the division by n - 1. Two entries give black and white, 256 give the index itself. Inverted,
// the same indices run from white to black, as min-is-white needs.
std::vector<std::uint32_t> GreyPalette(std::size_t n, bool inverted) {
  std::vector<std::uint32_t> p;
  for (std::size_t i = 0; i < n; ++i) {
    auto v = static_cast<std::uint32_t>(i * 255 / (n - 1));
    v = inverted ? 255 - v : v;
    p.push_back(0xFF000000u | v * 0x010101u);
  }
  return p;
}

// A colour map of 2^bits entries and the palette it should give.
std::vector<std::uint16_t> ColorMap(int bits, bool sixteen) {
  // Red rises, green falls and blue rises at half the rate, so swapped channels or tables cannot
  // go unnoticed.
  const std::size_t n = std::size_t{1} << bits;
  std::vector<std::uint16_t> map(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::uint16_t>(i * 255 / (n - 1));
    // Times 257 repeats the byte in both halves, so 255 becomes 65535. Without it the 16-bit
    // entries hold plain 8-bit values. Both forms must decode to the palette of PaletteOf.
    map[i] = static_cast<std::uint16_t>(sixteen ? v * 257 : v);
    map[n + i] = static_cast<std::uint16_t>(sixteen ? (255 - v) * 257 : 255 - v);
    map[2 * n + i] = static_cast<std::uint16_t>(sixteen ? (v / 2) * 257 : v / 2);
  }
  return map;
}

// Has to use the same formulas as ColorMap. Entry 5 of a 4-bit map: v = 5 * 255 / 15 = 85, so red
// is 0x55, green 0xAA and blue 0x2A, giving 0xFF55AA2A.
std::vector<std::uint32_t> PaletteOf(int bits) {
  const std::size_t n = std::size_t{1} << bits;
  std::vector<std::uint32_t> p;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::uint32_t>(i * 255 / (n - 1));
    p.push_back(0xFF000000u | (v << 16) | ((255 - v) << 8) | (v / 2));
  }
  return p;
}

// Lays 16-bit samples out in host order, the form in which libtiff takes them and in which the
// expected rows are compared, whatever order the file has.
Bytes Host16(std::initializer_list<std::uint16_t> values) {
  Bytes b;
  for (const std::uint16_t v : values) {
    b.resize(b.size() + 2);
    std::memcpy(b.data() + b.size() - 2, &v, 2);
  }
  return b;
}

// An RGB picture whose every pixel differs, and its expected native rows through the
// RGBA interface (B, G, R, 255).
Bytes RgbPattern(std::uint32_t w, std::uint32_t h) {
  // The factors 9 and 13 are odd, so red and green repeat only after 256 columns or rows. The
  // pixel at x = 2, y = 1 is 18, 13, 6.
  Bytes b;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      b.push_back(static_cast<std::uint8_t>(x * 9));
      b.push_back(static_cast<std::uint8_t>(y * 13));
      b.push_back(static_cast<std::uint8_t>(x + y * 3 + 1));
    }
  }
  return b;
}

// The input must hold whole pixels of three bytes: {1, 2, 3} becomes {3, 2, 1, 255}.
Bytes AsBgra(const Bytes& rgb) {
  Bytes out;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    out.insert(out.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 0xFF});
  }
  return out;
}

// A grey picture of many levels, and its rows through the RGBA interface (B, G, R, 255),
// the levels inverted for min-is-white.
Bytes GreyPattern(std::uint32_t w, std::uint32_t h) {
  // Since 37 is odd, 256 pixels in a row all have different levels, starting 11, 48, 85, so a
  // shifted row or tile shows up.
  Bytes b(std::size_t{w} * h);
  for (std::size_t i = 0; i < b.size(); ++i) {
    b[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  return b;
}

// The level goes into all three colours; inverted, 200 becomes 55 in each.
Bytes GreyAsBgra(const Bytes& grey, bool inverted) {
  Bytes out;
  for (const std::uint8_t g : grey) {
    const auto v = static_cast<std::uint8_t>(inverted ? 255 - g : g);
    out.insert(out.end(), {v, v, v, 0xFF});
  }
  return out;
}

// An RGBA picture whose every pixel differs.
Bytes RgbaPattern(std::uint32_t w, std::uint32_t h) {
  // The alpha comes from the byte index, which moves in steps of three: 5, 26, 47 for the first
  // pixels.
  const Bytes rgb = RgbPattern(w, h);
  Bytes b;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    b.insert(b.end(), {rgb[i], rgb[i + 1], rgb[i + 2], static_cast<std::uint8_t>(i * 7 + 5)});
  }
  return b;
}

// R, G, B (, A) pixels of `pixelBytes` bytes as B, G, R (, A).
Bytes AsBgr(const Bytes& rgb, std::size_t pixelBytes = 3) {
  // Swaps the first and third byte of each pixel and leaves the rest, so with `pixelBytes` 4 the
  // alpha stays where it is. The size must be a multiple of `pixelBytes`.
  Bytes out = rgb;
  for (std::size_t i = 0; i < out.size(); i += pixelBytes) {
    std::swap(out[i], out[i + 2]);
  }
  return out;
}

// Pairs what is written with the format, palette and rows that must come back.
struct TiffCase {
  std::string name;
  TiffLayout layout;
  PixelFormat format;
  // Stays empty for formats without an index, and the test then requires that the decoder gives no
  // palette either.
  std::vector<std::uint32_t> palette{};
  Bytes pixels{};  // expected native rows, top first, packed
};

// The fixtures shared by the layout test and the truncation test. The first group expects a format
// close to the stored samples; the group after it, read through libtiff's RGBA interface, comes
// out as 32-bit pixels whatever the samples were.
std::vector<TiffCase> Cases() {
  std::vector<TiffCase> c;
  // Two rows of 10 pixels in two bytes each, the last six bits of a row being zero padding.
  const Bytes bilevel = {0xB3, 0x40, 0x4C, 0x80};
  c.push_back({"bilevel_minisblack",
               {.width = 10, .height = 2, .bits = 1, .pixels = bilevel},
               PixelFormat1bppIndexed,
               GreyPalette(2, false),
               bilevel});
  // For indexed formats the stored bits are kept and the palette is turned round instead, so the
  // expected rows equal those of the case before.
  c.push_back(
      {"bilevel_miniswhite_bigendian",
       {.width = 10, .height = 2, .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .mode = "wb", .pixels = bilevel},
       PixelFormat1bppIndexed,
       GreyPalette(2, true),
       bilevel});
  c.push_back({"palette1",
               {.width = 9,
                .height = 1,
                .photometric = PHOTOMETRIC_PALETTE,
                .bits = 1,
                .colormap = ColorMap(1, true),
                .pixels = {0xA5, 0x80}},
               PixelFormat1bppIndexed,
               PaletteOf(1),
               {0xA5, 0x80}});
  // Three 4-bit pixels fill a byte and a half; the low half of the second byte is padding.
  c.push_back({"palette4_16bit_map",
               {.width = 3,
                .height = 2,
                .photometric = PHOTOMETRIC_PALETTE,
                .bits = 4,
                .colormap = ColorMap(4, true),
                .pixels = {0x12, 0x30, 0xFE, 0xD0}},
               PixelFormat4bppIndexed,
               PaletteOf(4),
               {0x12, 0x30, 0xFE, 0xD0}});
  // The colour map holds values up to 255 instead of 65535 and must still give full-range colours.
  c.push_back({"palette8_8bit_map_lzw",
               {.width = 3,
                .height = 1,
                .photometric = PHOTOMETRIC_PALETTE,
                .compression = COMPRESSION_LZW,
                .colormap = ColorMap(8, false),
                .pixels = {0, 128, 255}},
               PixelFormat8bppIndexed,
               PaletteOf(8),
               {0, 128, 255}});
  // Three rows in strips of two leave a last strip of a single row.
  c.push_back({"grey8_lzw_multistrip",
               {.width = 3,
                .height = 3,
                .compression = COMPRESSION_LZW,
                .rowsPerStrip = 2,
                .pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9}},
               PixelFormat8bppIndexed,
               GreyPalette(256, false),
               {1, 2, 3, 4, 5, 6, 7, 8, 9}});
  c.push_back({"grey8_miniswhite",
               {.width = 2, .height = 1, .photometric = PHOTOMETRIC_MINISWHITE, .pixels = {0, 200}},
               PixelFormat8bppIndexed,
               GreyPalette(256, true),
               {0, 200}});
  // The first stored row is the picture's bottom one, yet it is expected first: orientation is not
  // applied to the rows.
  c.push_back({"grey8_bottom_left_as_stored",
               {.width = 1, .height = 2, .orientation = ORIENTATION_BOTLEFT, .pixels = {10, 20}},
               PixelFormat8bppIndexed,
               GreyPalette(256, false),
               {10, 20}});
  c.push_back({"grey8_bigtiff",
               {.width = 2, .height = 1, .mode = "w8", .pixels = {7, 9}},
               PixelFormat8bppIndexed,
               GreyPalette(256, false),
               {7, 9}});
  c.push_back({"grey8_first_page_only",
               {.width = 2, .height = 1, .pixels = {3, 4}, .secondPage = true},
               PixelFormat8bppIndexed,
               GreyPalette(256, false),
               {3, 4}});
  // The file holds the high byte first; the expected rows are in host order again.
  c.push_back({"grey16_bigendian",
               {.width = 2, .height = 1, .bits = 16, .mode = "wb", .pixels = Host16({0x1234, 0xFEDC})},
               PixelFormat16bppGrayScale,
               {},
               Host16({0x1234, 0xFEDC})});
  // 16-bit grey has no palette to invert, so the samples themselves are: 0xFFFF - 0x1234 = 0xEDCB,
  // and 0 becomes 0xFFFF.
  c.push_back(
      {"grey16_miniswhite",
       {.width = 2, .height = 1, .photometric = PHOTOMETRIC_MINISWHITE, .bits = 16, .pixels = Host16({0x1234, 0})},
       PixelFormat16bppGrayScale,
       {},
       Host16({0xEDCB, 0xFFFF})});
  c.push_back({"rgb8",
               {.width = 2,
                .height = 2,
                .photometric = PHOTOMETRIC_RGB,
                .samples = 3,
                .pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
               PixelFormat24bppRGB,
               {},
               {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}});
  c.push_back({"rgb16_bigendian",
               {.width = 1,
                .height = 1,
                .photometric = PHOTOMETRIC_RGB,
                .bits = 16,
                .samples = 3,
                .mode = "wb",
                .pixels = Host16({0x0102, 0x0304, 0x0506})},
               PixelFormat48bppRGB,
               {},
               Host16({0x0506, 0x0304, 0x0102})});
  // Same samples as the next case. The kind of alpha decides just the format, and the colours are
  // not multiplied or divided in either.
  c.push_back({"rgba8_unassociated",
               {.width = 1,
                .height = 1,
                .photometric = PHOTOMETRIC_RGB,
                .samples = 4,
                .extra = EXTRASAMPLE_UNASSALPHA,
                .pixels = {1, 2, 3, 4}},
               PixelFormat32bppARGB,
               {},
               {3, 2, 1, 4}});
  c.push_back({"rgba8_associated",
               {.width = 1,
                .height = 1,
                .photometric = PHOTOMETRIC_RGB,
                .samples = 4,
                .extra = EXTRASAMPLE_ASSOCALPHA,
                .pixels = {1, 2, 3, 4}},
               PixelFormat32bppPARGB,
               {},
               {3, 2, 1, 4}});
  // The inks keep their order; the swap of first and third sample applies to RGB alone.
  c.push_back({"cmyk8",
               {.width = 2,
                .height = 1,
                .photometric = PHOTOMETRIC_SEPARATED,
                .samples = 4,
                .pixels = {1, 2, 3, 4, 250, 251, 252, 253}},
               PixelFormat32bppCMYK,
               {},
               {1, 2, 3, 4, 250, 251, 252, 253}});
  // Strips of several rows, wide enough for whole steps of the vector reordering and a
  // tail, the last strip short; uncompressed ones converted from the file's bytes,
  // compressed ones through a strip buffer or straight into the rows.
  c.push_back({"rgb8_wide_strips_of_two",
               {.width = 37,
                .height = 5,
                .photometric = PHOTOMETRIC_RGB,
                .samples = 3,
                .rowsPerStrip = 2,
                .pixels = RgbPattern(37, 5)},
               PixelFormat24bppRGB,
               {},
               AsBgr(RgbPattern(37, 5))});
  // Four rows in strips of three, so the last strip has one row, and nine pixels leave a tail
  // after steps of eight or four.
  c.push_back({"rgba8_wide_lzw_strips_of_three",
               {.width = 9,
                .height = 4,
                .photometric = PHOTOMETRIC_RGB,
                .samples = 4,
                .extra = EXTRASAMPLE_UNASSALPHA,
                .compression = COMPRESSION_LZW,
                .rowsPerStrip = 3,
                .pixels = RgbaPattern(9, 4)},
               PixelFormat32bppARGB,
               {},
               AsBgr(RgbaPattern(9, 4), 4)});
  c.push_back(
      {"rgb16_bigendian_strips_of_two",
       {.width = 2,
        .height = 3,
        .photometric = PHOTOMETRIC_RGB,
        .bits = 16,
        .samples = 3,
        .rowsPerStrip = 2,
        .mode = "wb",
        .pixels = Host16({1, 2, 3, 0x0102, 0x0304, 0x0506, 7, 8, 9, 10, 11, 12, 0xFFFF, 0, 0x8000, 13, 14, 15})},
       PixelFormat48bppRGB,
       {},
       Host16({3, 2, 1, 0x0506, 0x0304, 0x0102, 9, 8, 7, 12, 11, 10, 0x8000, 0, 0xFFFF, 15, 14, 13})});
  c.push_back({"grey8_lzw_strip_per_row",
               {.width = 4,
                .height = 3,
                .compression = COMPRESSION_LZW,
                .rowsPerStrip = 1,
                .pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
               PixelFormat8bppIndexed,
               GreyPalette(256, false),
               {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
  // libtiff reverses the bits on writing, so the file's bytes differ from the ones given here, and
  // the decoder must reverse them back to get the same rows.
  c.push_back({"bilevel_lsb_first_strips_of_two",
               {.width = 10,
                .height = 3,
                .bits = 1,
                .rowsPerStrip = 2,
                .fillOrder = FILLORDER_LSB2MSB,
                .pixels = {0xB3, 0x40, 0x4C, 0x80, 0x01, 0xC0}},
               PixelFormat1bppIndexed,
               GreyPalette(2, false),
               {0xB3, 0x40, 0x4C, 0x80, 0x01, 0xC0}});
  c.push_back({"cmyk8_lzw_strips_of_two",
               {.width = 2,
                .height = 3,
                .photometric = PHOTOMETRIC_SEPARATED,
                .samples = 4,
                .compression = COMPRESSION_LZW,
                .rowsPerStrip = 2,
                .pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
               PixelFormat32bppCMYK,
               {},
               {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}});
  // Through the RGBA interface: tiles, planar samples, odd depths, alpha with grey.
  c.push_back({"rgb8_tiled",
               {.width = 20,
                .height = 18,
                .photometric = PHOTOMETRIC_RGB,
                .samples = 3,
                .tile = 16,
                .pixels = RgbPattern(20, 18)},
               PixelFormat32bppARGB,
               {},
               AsBgra(RgbPattern(20, 18))});
  c.push_back({"rgb8_tiled_bottom_left_as_stored",
               {.width = 20,
                .height = 18,
                .photometric = PHOTOMETRIC_RGB,
                .samples = 3,
                .tile = 16,
                .orientation = ORIENTATION_BOTLEFT,
                .pixels = RgbPattern(20, 18)},
               PixelFormat32bppARGB,
               {},
               AsBgra(RgbPattern(20, 18))});
  // Three tiles across and two down, with 5 columns in the last column of tiles and a single row
  // in the lower band.
  c.push_back({"rgb8_tiled_lzw",
               {.width = 37,
                .height = 17,
                .photometric = PHOTOMETRIC_RGB,
                .samples = 3,
                .compression = COMPRESSION_LZW,
                .tile = 16,
                .pixels = RgbPattern(37, 17)},
               PixelFormat32bppARGB,
               {},
               AsBgra(RgbPattern(37, 17))});
  // Tiled grey comes out as 32-bit colour, not as the indexed format that grey strips get.
  c.push_back({"grey8_tiled",
               {.width = 18, .height = 17, .tile = 16, .pixels = GreyPattern(18, 17)},
               PixelFormat32bppARGB,
               {},
               GreyAsBgra(GreyPattern(18, 17), false)});
  c.push_back({"grey8_miniswhite_tiled_packbits",
               {.width = 17,
                .height = 16,
                .photometric = PHOTOMETRIC_MINISWHITE,
                .compression = COMPRESSION_PACKBITS,
                .tile = 16,
                .pixels = GreyPattern(17, 16)},
               PixelFormat32bppARGB,
               {},
               GreyAsBgra(GreyPattern(17, 16), true)});
  // Seven rows in strips of three make three strips for each plane, nine in all.
  c.push_back({"rgb8_planar_multistrip",
               {.width = 5,
                .height = 7,
                .photometric = PHOTOMETRIC_RGB,
                .samples = 3,
                .planar = PLANARCONFIG_SEPARATE,
                .rowsPerStrip = 3,
                .pixels = RgbPattern(5, 7)},
               PixelFormat32bppARGB,
               {},
               AsBgra(RgbPattern(5, 7))});
  // The samples are 0, 15 and 8, scaled by 255 / 15 = 17 to 0, 255 and 136; the last half byte is
  // padding.
  c.push_back({"grey4",
               {.width = 3, .height = 1, .bits = 4, .pixels = {0x0F, 0x80}},
               PixelFormat32bppARGB,
               {},
               {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 136, 136, 136, 0xFF}});
  // The second pixel keeps its level of 200 at alpha 0, which shows that the colours were not
  // multiplied by alpha.
  c.push_back({"grey8_alpha_straight",
               {.width = 2, .height = 1, .samples = 2, .extra = EXTRASAMPLE_UNASSALPHA, .pixels = {200, 255, 200, 0}},
               PixelFormat32bppARGB,
               {},
               {200, 200, 200, 255, 200, 200, 200, 0}});
  // The counterpart of rgba8_unassociated with separate planes: libtiff's RGBA interface
  // multiplies the colours by alpha, so the format is the premultiplied one and alpha 0 leaves
  // nothing of 200, 100, 50.
  c.push_back({"rgba8_planar_premultiplied",
               {.width = 1,
                .height = 1,
                .photometric = PHOTOMETRIC_RGB,
                .samples = 4,
                .extra = EXTRASAMPLE_UNASSALPHA,
                .planar = PLANARCONFIG_SEPARATE,
                .pixels = {200, 100, 50, 0}},
               PixelFormat32bppPARGB,
               {},
               {0, 0, 0, 0}});
  return c;
}

TEST(TiffDecoder, DecodesEveryLayoutToItsNativeFormat) {
  for (const TiffCase& tc : Cases()) {
    SCOPED_TRACE(tc.name);
    const Bytes file = WriteTiff(tc.layout);
    const auto d = DecodeChecked(file);
    // A failed ASSERT ends the whole test, so later layouts are not tried; the EXPECTs below let
    // the loop go on.
    ASSERT_TRUE(d.opened);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.decoder, "Tiff");
    EXPECT_EQ(d.info.format, tc.format);
    EXPECT_EQ(d.info.width, static_cast<int>(tc.layout.width));
    EXPECT_EQ(d.info.height, static_cast<int>(tc.layout.height));
    EXPECT_EQ(d.info.palette, tc.palette);
    EXPECT_EQ(d.pixels, tc.pixels);
  }
}

// Rows packed top first (laid out as the file's strips are) get the same rows as padded,
// bottom-up ones, for strips of several rows and for one strip of over a mebibyte.
TEST(TiffDecoder, PackedRowsGetTheSameRowsAsPaddedOnes) {
  // `w` is the row length in bytes, not pixels: the CMYK layout of 3 pixels passes 12. The term i
  // / 977 shifts the ramp slowly, so rows far apart do not simply repeat with the period of 256.
  const auto ramp = [](std::uint32_t w, std::uint32_t h) {
    Bytes b(std::size_t{w} * h);
    for (std::size_t i = 0; i < b.size(); ++i) {
      b[i] = static_cast<std::uint8_t>(i * 31 + i / 977);
    }
    return b;
  };
  const std::vector<std::pair<const char*, TiffLayout>> layouts = {
      {"grey8_lzw_strips_of_four",
       {.width = 8, .height = 10, .compression = COMPRESSION_LZW, .rowsPerStrip = 4, .pixels = ramp(8, 10)}},
      {"cmyk8_packbits_strips_of_three",
       {.width = 3,
        .height = 7,
        .photometric = PHOTOMETRIC_SEPARATED,
        .samples = 4,
        .compression = COMPRESSION_PACKBITS,
        .rowsPerStrip = 3,
        .pixels = ramp(12, 7)}},
      {"grey8_lzw_one_strip_over_a_mebibyte",
       {.width = 1200, .height = 1000, .compression = COMPRESSION_LZW, .pixels = ramp(1200, 1000)}},
  };
  for (const auto& [name, layout] : layouts) {
    SCOPED_TRACE(name);
    const Bytes file = WriteTiff(layout);
    const auto checked = DecodeChecked(file);
    ASSERT_TRUE(checked.ok);
    // Grey and CMYK samples are kept as stored, so the layout's own pixels serve as the expected
    // rows.
    EXPECT_EQ(checked.pixels, layout.pixels);
    const std::unique_ptr<Decoder> decoder = OpenDecoder(file);
    ASSERT_NE(decoder, nullptr);
    // Filled with a value other than zero, so rows left unwritten do not pass for decoded or
    // cleared ones.
    Bytes packed(layout.pixels.size(), 0xEE);
    // A positive stride equal to the row length puts the rows top first without gaps, the same
    // arrangement as in a strip.
    ASSERT_EQ(decoder->Decode(packed.data(), static_cast<std::ptrdiff_t>(checked.rowBytes)).kind,
              DecodeKind::kComplete);
    EXPECT_EQ(packed, layout.pixels);
  }
}

// Replaces value `index` of the SHORT or LONG array of `tag` in a little-endian TIFF by what
// `change` makes of it.
template <typename Change>
void PatchArray(Bytes& file, std::uint16_t tag, std::uint32_t index, Change change) {
  // Reads `size` bytes with the lowest first, independent of the host's byte order.
  const auto le = [&file](std::size_t at, std::uint32_t size) {
    std::uint32_t v = 0;
    for (std::uint32_t b = 0; b < size; ++b) {
      v |= std::uint32_t{file[at + b]} << (8 * b);
    }
    return v;
  };
  // Classic TIFF keeps the first directory's offset at byte 4; a BigTIFF file has another header
  // and cannot be patched here.
  const std::uint32_t ifd = le(4, 4);
  for (std::uint32_t i = 0; i < le(ifd, 2); ++i) {
    // Entries follow the two-byte count and take 12 bytes each: tag at 0, type at 2, count at 4,
    // value or offset at 8.
    const std::size_t e = ifd + 2 + 12 * std::size_t{i};
    if (le(e, 2) == tag) {
      // Type 3 is SHORT, anything else is taken as LONG.
      const std::uint32_t size = le(e + 2, 2) == 3 ? 2 : 4;
      // Values of four bytes or fewer in all are kept in the entry itself.
      const std::size_t values = le(e + 4, 4) * size <= 4 ? e + 8 : le(e + 8, 4);
      // `index` is not compared with the entry's count, so the caller has to stay below it.
      const std::size_t at = values + std::size_t{index} * size;
      // The new value is cut to the array's element size: for a SHORT array just the low 16 bits
      // are stored.
      const std::uint32_t v = change(le(at, size));
      for (std::uint32_t b = 0; b < size; ++b) {
        file[at + b] = static_cast<std::uint8_t>(v >> (8 * b));
      }
      return;
    }
  }
  // Reached when no entry matches. It fails the test but does not stop it, so the caller goes on
  // with an unpatched file.
  ADD_FAILURE() << "no tag " << tag;
}

// Makes strip or tile `index` of `file` (little-endian) the bytes of strip or tile
// `donorIndex` of `donor`, appended to the file.
void SpliceStrile(Bytes& file, std::uint16_t offsetsTag, std::uint16_t countsTag, std::uint32_t index,
                  const Bytes& donor, std::uint32_t donorIndex) {
  // MemFile takes a copy of the donor, which leaves `donor` free to be read for the insertion
  // below.
  MemFile donorFile{donor};
  TiffHandle t = OpenMem(donorFile, "r");
  // Leaves this function alone; the calling test continues.
  ASSERT_NE(t, nullptr);
  const auto count = static_cast<std::uint32_t>(TIFFGetStrileByteCount(t.get(), donorIndex));
  const auto at = static_cast<std::ptrdiff_t>(TIFFGetStrileOffset(t.get(), donorIndex));
  // The size before the insertion is where the donor's bytes will start.
  const auto appended = static_cast<std::uint32_t>(file.size());
  file.insert(file.end(), donor.begin() + at, donor.begin() + at + count);
  // Offset and count have to change together, or the strip would read the new place with the old
  // length. The old bytes stay in the file without anything pointing at them.
  PatchArray(file, offsetsTag, index, [appended](std::uint32_t) { return appended; });
  PatchArray(file, countsTag, index, [count](std::uint32_t) { return count; });
}

// The second strip holds a row and a half: its byte count cut (compressed), or its offset
// moved so near the end of the file that only that much of it is there (uncompressed,
// where libtiff recomputes counts that look wrong). The rows that libtiff's scanline
// interface decodes from the bytes as this decoder hands them over (mapped) are kept, the
// rest are zero bytes.
TEST(TiffDecoder, ShortStripKeepsTheRowsTheScanlinesDecode) {
  // Nine rows in strips of three: 21 bytes to a row and 63 to a strip.
  constexpr std::uint32_t kWidth = 7;
  constexpr std::uint32_t kHeight = 9;
  constexpr std::uint32_t kRowBytes = kWidth * 3;
  const Bytes rgb = RgbPattern(kWidth, kHeight);
  for (const std::uint16_t compression : {std::uint16_t{COMPRESSION_NONE}, std::uint16_t{COMPRESSION_LZW}}) {
    SCOPED_TRACE(compression);
    Bytes file = WriteTiff({.width = kWidth,
                            .height = kHeight,
                            .photometric = PHOTOMETRIC_RGB,
                            .samples = 3,
                            .compression = compression,
                            .rowsPerStrip = 3,
                            .pixels = rgb});
    if (compression == COMPRESSION_NONE) {
      const auto size = static_cast<std::uint32_t>(file.size());
      // The strip now starts 21 * 3 / 2 = 31 bytes before the end, which is room for one whole row
      // and 10 bytes of the next.
      PatchArray(file, TIFFTAG_STRIPOFFSETS, 1, [size](std::uint32_t) { return size - kRowBytes * 3 / 2; });
    } else {
      // Halves the compressed length; how many rows that leaves depends on the LZW data, so the
      // count is measured below and not assumed.
      PatchArray(file, TIFFTAG_STRIPBYTECOUNTS, 1, [](std::uint32_t count) { return count / 2; });
    }
    MemFile mapped{file};
    TiffHandle t = OpenMapped(mapped);
    ASSERT_NE(t, nullptr);
    Bytes expected(rgb.size(), 0);
    Bytes line(kRowBytes);
    std::uint32_t good = 0;
    // Stops at the first row libtiff cannot read. The third strip is intact, but its rows are
    // expected to be zero too, since nothing after the cut is kept.
    while (good < kHeight && TIFFReadScanline(t.get(), line.data(), good, 0) >= 0) {
      const Bytes bgr = AsBgr(line);
      std::copy(bgr.begin(), bgr.end(), expected.begin() + good * kRowBytes);
      ++good;
    }
    // These two checks guard the fixture itself: without them a patch that missed, or one that
    // ruined the first strip, could still make the comparison agree.
    ASSERT_GE(good, 3u) << "the first strip is whole";
    ASSERT_LT(good, 6u) << "the second strip is cut";
    const auto d = DecodeChecked(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, expected) << good << " rows decode";
  }
}

// A Deflate strip whose stream holds more rows than the strip: libtiff's decode of the
// whole strip (through libdeflate) stops short of the strip's end when a repeated run
// reaches past it, reports success and leaves the rest unwritten. The rows show what the
// stream holds, all of them, as libtiff's scanlines decode them, and nothing of the strip
// before (whose rows a reused strip buffer would still hold).
TEST(TiffDecoder, DeflateStripLongerThanItsRowsShowsWhatItHolds) {
  if (!TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE)) {
    GTEST_SKIP() << "libtiff built without Deflate";
  }
  constexpr std::uint32_t kWidth = 64;
  constexpr std::ptrdiff_t kRow = kWidth;
  Bytes pixels(std::size_t{kWidth} * 48);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // The pattern repeats every 61 bytes, which gives Deflate long repeated runs, while rows of 64
    // bytes still differ from their neighbours.
    pixels[i] = static_cast<std::uint8_t>(i % 61 * 4);
  }
  // The same pixels with different strip heights, so that strips of one file can be put into the
  // other.
  const auto write = [&pixels](std::uint32_t rowsPerStrip) {
    return WriteTiff({.width = kWidth,
                      .height = 48,
                      .compression = COMPRESSION_ADOBE_DEFLATE,
                      .rowsPerStrip = rowsPerStrip,
                      .pixels = pixels});
  };
  // The third 16-row strip takes the stream of the second 24-row strip: rows 24 to 47.
  Bytes file = write(16);
  SpliceStrile(file, TIFFTAG_STRIPOFFSETS, TIFFTAG_STRIPBYTECOUNTS, 2, write(24), 1);
  const auto d = DecodeChecked(file);
  ASSERT_TRUE(d.ok);
  for (int y = 0; y < 48; ++y) {
    // Rows 0 to 31 come from their own strips. The third strip holds the stream that begins with
    // row 24, so row 32 shows row 24 and row 47 shows row 39.
    const std::ptrdiff_t from = y < 32 ? y : y - 8;
    EXPECT_EQ(d.RowVector(y), Bytes(pixels.begin() + from * kRow, pixels.begin() + (from + 1) * kRow)) << "row " << y;
  }
}

// The same for a tile, whose stream is that of a longer strip: what libtiff leaves
// unwritten shows as zero bytes, never as the tile read before it (all 0xEE here, a level
// the stream never has).
TEST(TiffDecoder, DeflateTileLongerThanTheTileShowsNothingOfAnotherTile) {
  if (!TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE)) {
    GTEST_SKIP() << "libtiff built without Deflate";
  }
  Bytes stream(std::size_t{64} * 48);
  for (std::size_t i = 0; i < stream.size(); ++i) {
    // Levels are 1, 5, 9 up to 241, all one more than a multiple of four. 0xEE is 238, two more
    // than one, so it cannot come from this stream.
    stream[i] = static_cast<std::uint8_t>(i % 61 * 4 + 1);
  }
  // Two tiles of 32 x 32 side by side, both filled with 0xEE at first.
  Bytes file = WriteTiff({.width = 64,
                          .height = 32,
                          .compression = COMPRESSION_ADOBE_DEFLATE,
                          .tile = 32,
                          .pixels = Bytes(std::size_t{64} * 32, 0xEE)});
  // The second tile (1024 bytes) takes the stream of a strip of 24 rows of 64 (1536).
  SpliceStrile(
      file, TIFFTAG_TILEOFFSETS, TIFFTAG_TILEBYTECOUNTS, 1,
      WriteTiff(
          {.width = 64, .height = 48, .compression = COMPRESSION_ADOBE_DEFLATE, .rowsPerStrip = 24, .pixels = stream}),
      0);
  const auto d = DecodeChecked(file);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.info.format, PixelFormat32bppARGB);
  for (int y = 0; y < 32; ++y) {
    const Bytes row = d.RowVector(y);
    // 32 pixels of four bytes make 128 bytes per tile row, three of every four being 0xEE and the
    // fourth the alpha of 255: 96 in all.
    EXPECT_EQ(std::count(row.begin(), row.begin() + 128, 0xEE), 96) << "row " << y << " of the first tile";
    EXPECT_EQ(std::count(row.begin() + 128, row.end(), 0xEE), 0) << "row " << y << " of the second tile";
  }
}

// A tile of the second band of tiles cut short: the first band is kept, the rest of the
// picture is zero bytes, as when the RGBA interface fails a band.
TEST(TiffDecoder, ShortTileClearsItsBandAndTheRest) {
  // Tiles of 16 make three bands, of 16, 16 and 8 rows.
  constexpr std::uint32_t kWidth = 37;
  constexpr std::uint32_t kHeight = 40;
  const Bytes rgb = RgbPattern(kWidth, kHeight);
  Bytes file = WriteTiff({.width = kWidth,
                          .height = kHeight,
                          .photometric = PHOTOMETRIC_RGB,
                          .samples = 3,
                          .compression = COMPRESSION_LZW,
                          .tile = 16,
                          .pixels = rgb});
  // Tiles are numbered across, then down: three to a band.
  PatchArray(file, TIFFTAG_TILEBYTECOUNTS, 4, [](std::uint32_t count) { return count / 3; });
  const auto d = DecodeChecked(file);
  ASSERT_TRUE(d.ok);
  Bytes expected = AsBgra(rgb);
  // Tile 4 is the middle one of the second band, so everything from row 16 on is expected as zero,
  // alpha included. The band's two intact tiles and the whole third band are cleared with it.
  std::fill(expected.begin() + 16 * kWidth * 4, expected.end(), std::uint8_t{0});
  EXPECT_EQ(d.pixels, expected);
}

TEST(TiffDecoder, YCbCrJpegThroughTheRgbaInterface) {
  if (!TIFFIsCODECConfigured(COMPRESSION_JPEG)) {
    GTEST_SKIP() << "libtiff built without JPEG";
  }
  const Bytes rgb = RgbPattern(16, 16);
  const Bytes file = WriteTiff({.width = 16,
                                .height = 16,
                                .photometric = PHOTOMETRIC_YCBCR,
                                .samples = 3,
                                .compression = COMPRESSION_JPEG,
                                .rowsPerStrip = 16,
                                .pixels = rgb});
  const auto d = DecodeChecked(file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.info.format, PixelFormat32bppARGB);
  const Bytes expected = AsBgra(rgb);
  // JPEG does not give the exact bytes back, so the largest difference of any byte is measured and
  // not equality.
  int worst = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    worst = std::max(worst, std::abs(int{expected[i]} - int{d.pixels[i]}));
  }
  EXPECT_LE(worst, 24) << "lossy, but the picture must be the same";
}

TEST(TiffDecoder, RefusesHeadersBeyondTheLimits) {
  // The same hand-made header with a harmless size opens, so the refusals below come from the
  // sizes and not from the way the file is built.
  EXPECT_NE(OpenDecoder(TinyTiff(2, 2, 0)), nullptr);
  const Bytes huge = TinyTiff(100000, 100000, 0);
  // The signature still makes it a TIFF; the size is turned down later, on opening, with a reason
  // of its own.
  EXPECT_EQ(FindDecoder(huge), &kTiffDecoder);
  EXPECT_EQ(RefusalOf(huge), Refusal::kTooLarge);
  // A side of zero counts as damage, not as a size beyond the limits.
  EXPECT_EQ(RefusalOf(TinyTiff(0, 5, 0)), Refusal::kDamaged);
  EXPECT_EQ(RefusalOf(TinyTiff(2000000, 1, 0)), Refusal::kTooLarge);
}

TEST(TiffDecoder, DirectoryLoopDoesNotHang) {
  // The first directory points back at itself; only the first page is read.
  const auto d = DecodeChecked(TinyTiff(2, 2, 8));
  ASSERT_TRUE(d.ok);
  // The four bytes of the strip, two to a row, as the first page holds them.
  EXPECT_EQ(d.pixels, (Bytes{0x10, 0x20, 0x30, 0x40}));
}

// Version 42 is classic TIFF and 43 BigTIFF, each in both byte orders.
TEST(TiffDecoder, SniffsAllFourSignatures) {
  for (const Bytes& magic :
       {Bytes{'I', 'I', 42, 0}, Bytes{'M', 'M', 0, 42}, Bytes{'I', 'I', 43, 0}, Bytes{'M', 'M', 0, 43}}) {
    EXPECT_TRUE(kTiffDecoder.sniff(magic));
  }
  // The version must be stored in the order the first two bytes announce.
  EXPECT_FALSE(kTiffDecoder.sniff(Bytes{'I', 'I', 0, 42}));
  // Three bytes are too few for a signature and must be turned down without reading a fourth.
  EXPECT_FALSE(kTiffDecoder.sniff(Bytes{'M', 'M', 42}));
}

TEST(TiffDecoder, CutStripsKeepTheRowsThatDecoded) {
  const Bytes rgb = RgbPattern(4, 8);
  Bytes file = WriteTiff(
      {.width = 4, .height = 8, .photometric = PHOTOMETRIC_RGB, .samples = 3, .rowsPerStrip = 1, .pixels = rgb});
  // Point the strips of rows 5.. past the end of the file.
  const auto le32 = [&file](std::size_t at) {
    return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
  };
  const std::uint32_t ifd = le32(4);
  const auto entries = static_cast<std::size_t>(file[ifd] | file[ifd + 1] << 8);
  bool patched = false;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t e = ifd + 2 + 12 * i;
    if ((file[e] | file[e + 1] << 8) == TIFFTAG_STRIPOFFSETS) {
      // The patch writes four bytes per offset and takes the entry's value as the array's
      // position. Eight LONGs are 32 bytes, too many to sit in the entry itself.
      ASSERT_EQ(file[e + 2], 4) << "offsets stored as LONG";
      const std::uint32_t values = le32(e + 8);
      for (std::size_t strip = 5; strip < 8; ++strip) {
        // Gives the offset 0x7F7F7F7F, over two billion and so far past the end of this small
        // file.
        std::memset(file.data() + values + 4 * strip, 0x7F, 4);
      }
      patched = true;
    }
  }
  // Without a patched array the file would decode whole and the checks below would fail for a
  // misleading reason.
  ASSERT_TRUE(patched);
  const auto d = DecodeChecked(file);
  ASSERT_TRUE(d.ok);
  // Decoding still counts as a success, but reports that just the first five rows are good.
  EXPECT_EQ(d.result, DecodeResult::Incomplete(5));
  for (int y = 0; y < 8; ++y) {
    // A row is 4 pixels of 3 bytes; from row 5 on it must stay zero.
    Bytes expected(12, 0);
    if (y < 5) {
      for (std::size_t x = 0; x < 4; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * 4 + x) * 3;
        expected[x * 3] = rgb[at + 2];
        expected[x * 3 + 1] = rgb[at + 1];
        expected[x * 3 + 2] = rgb[at];
      }
    }
    EXPECT_EQ(d.RowVector(y), expected) << "row " << y;
  }
}

// Takes its files from Cases(), so a layout added there is also tried cut short.
TEST(TiffDecoder, TruncationsNeverReadPastTheEnd) {
  for (const TiffCase& tc : Cases()) {
    SCOPED_TRACE(tc.name);
    decode_harness::CheckTruncations(WriteTiff(tc.layout), 3);
  }
}

// libtiff's own RGBA rendering of the first page, rows as stored, as premultiplied
// colours (libtiff leaves grey with unassociated alpha unmultiplied); empty when
// libtiff cannot render it.
std::vector<decode_harness::Rgba> LibtiffRendering(const Bytes& bytes) {
  // Opened without mapping, so libtiff reads through MemRead on a copy of the bytes.
  MemFile file{bytes};
  TiffHandle t = OpenMem(file, "r");
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  char message[1024];
  // The order matters: the handle is tested before it is used, and the RGBA check, which writes
  // its reason into `message`, comes before any rendering.
  if (!t || TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h) != 1 ||
      TIFFRGBAImageOK(t.get(), message) != 1) {
    return {};
  }
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_ORIENTATION, &orientation);
  std::vector<std::uint32_t> raster(std::size_t{w} * h);
  // Asking for the orientation the file already has makes libtiff leave the rows as stored, as the
  // decoder does. The last argument stops at the first error, so a damaged file gives no reference
  // instead of a partial one.
  if (TIFFReadRGBAImageOriented(t.get(), w, h, raster.data(), orientation, 1) != 1) {
    return {};
  }
  std::uint16_t photometric = 0;
  std::uint16_t extraCount = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  // The exception that needs correcting below: grey whose extra sample is straight alpha.
  const bool straightGrey = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
                            extraCount > 0 && extra[0] == EXTRASAMPLE_UNASSALPHA;
  std::vector<decode_harness::Rgba> out;
  for (const std::uint32_t v : raster) {
    // libtiff packs its raster with red in the lowest byte and alpha in the highest.
    decode_harness::Rgba px{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    if (straightGrey) {
      // The product of two 8-bit values reaches at most 255 * 255, which is therefore given as the
      // full range; at alpha 0 any level becomes 0.
      const auto times = [&px](std::uint8_t c) { return decode_harness::Scale(std::uint32_t{c} * px.a, 255 * 255); };
      // All four values are worked out before `px` is assigned, so each product uses the original
      // alpha.
      px = {times(px.r), times(px.g), times(px.b), px.a};
    }
    out.push_back(px);
  }
  return out;
}

// The suites' malformed files: they may fail, but must not crash or hang.
const std::set<std::string> kMalformed = {
    "test_ifd_loop_subifd.tif",
    "test_ifd_loop_to_first.tif",
    "test_ifd_loop_to_self.tif",
    "testfax3_bug_513.tiff",
};

// WebP-compressed files are refused: libtiff's WebP codec hands over buffer rows it
// never decoded when a strip's bitstream is smaller than the strip.
const std::set<std::string> kRefused = {
    "webp_lossless_rgba_alpha_fully_opaque.tif",
};

// Found by fuzzing: the suite's WebP file (a 20 x 20 bitstream) with its TIFF width
// raised to 151 decoded "successfully" with most of each row left as whatever libtiff's
// buffer held before. It must not show a byte that was not decoded.
TEST(TiffDecoderCorpus, WebpStripNarrowerThanThePictureShowsNothingUndecoded) {
  SKIP_WITHOUT_CORPUS("libtiff-test-images");
  const Bytes original = decode_harness::ReadFileBytes(decode_harness::CorpusDir() / "libtiff-test-images" /
                                                       "webp_lossless_rgba_alpha_fully_opaque.tif");
  // Has to precede the access to byte 18.
  ASSERT_GT(original.size(), 22u);
  ASSERT_EQ(original[18], 20);  // the ImageWidth entry's value
  // The true width of 20 is included: the file is refused for its compression, not because the
  // widths disagree. Each value fits the one byte that is patched.
  for (const int width : {20, 21, 40, 151}) {
    SCOPED_TRACE(width);
    Bytes patched = original;
    patched[18] = static_cast<std::uint8_t>(width);
    EXPECT_FALSE(DecodeChecked(patched).ok);
  }
}

// Every file libtiff itself can render must decode, to the same colours.
TEST(TiffDecoderCorpus, SuitesDecodeAsLibtiffRendersThem) {
  SKIP_WITHOUT_CORPUS("libtiff-test-images");
  for (const char* folder : {"libtiff-test-images", "libtiffpic"}) {
    for (const auto& path : decode_harness::CorpusFiles(decode_harness::CorpusDir() / folder)) {
      const Bytes bytes = decode_harness::ReadFileBytes(path);
      // The folders also hold files that other decoders claim or none does; they are not judged
      // here.
      if (FindDecoder(bytes) != &kTiffDecoder) {
        continue;
      }
      SCOPED_TRACE(path.string());
      const auto d = DecodeChecked(bytes);
      const auto reference = LibtiffRendering(bytes);
      // A refusal is accepted when libtiff gives no picture either or the name is in one of the
      // two lists. There are no pixels to compare then, hence the `continue`.
      if (!d.ok) {
        EXPECT_TRUE(reference.empty() || kMalformed.contains(path.filename().string()) ||
                    kRefused.contains(path.filename().string()))
            << "libtiff renders it, we do not";
        continue;
      }
      // Files that decode here but that libtiff cannot render have no reference and pass
      // unchecked.
      if (!reference.empty()) {
        EXPECT_EQ(decode_harness::CountMismatches(decode_harness::Render(d), reference, 2,
                                                  static_cast<std::size_t>(d.info.width)),
                  0u);
      }
    }
  }
}

TEST(TiffDecoderCorpus, MalformedFilesNeverCrashOrHang) {
  // Looks for the first suite alone, though the loop goes through four folders.
  SKIP_WITHOUT_CORPUS("image-tiff-tests");
  for (const char* folder : {"image-tiff-tests", "pillow-tests", "image-rs-image-tests", "wuffs-test-data"}) {
    for (const auto& path : decode_harness::CorpusFiles(decode_harness::CorpusDir() / folder)) {
      const Bytes bytes = decode_harness::ReadFileBytes(path);
      if (FindDecoder(bytes) == &kTiffDecoder) {
        SCOPED_TRACE(path.string());
        // The result is dropped on purpose: these files may decode or fail, and what counts is
        // that the call returns.
        DecodeChecked(bytes);
      }
    }
  }
}

}  // namespace
