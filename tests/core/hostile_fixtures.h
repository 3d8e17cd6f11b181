// Writers of hostile pictures for the robustness tests and the bomb benchmark: real
// files of each format for any size their headers can state, made in memory. At small
// sizes they decode; at enormous ones they are decompression bombs.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/imaging/PixelFormat.h"
#include "tools/exif_block.h"

namespace hostile {

using Bytes = std::vector<std::uint8_t>;

inline void PutLe16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void PutLe32(Bytes& out, std::uint32_t v) {
  PutLe16(out, v & 0xFFFFu);
  PutLe16(out, v >> 16);
}

inline void PutBe16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline void PutBe32(Bytes& out, std::uint32_t v) {
  PutBe16(out, v >> 16);
  PutBe16(out, v & 0xFFFFu);
}

inline void PutPngChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBe32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Deflates `size` zero bytes from `zeros` with the given flush; the compressed bytes.
inline Bytes DeflateZeros(z_stream& z, const Bytes& zeros, std::size_t size, int flush) {
  Bytes out(size / 64 + 1024);
  z.next_in = const_cast<Bytef*>(zeros.data());
  z.avail_in = static_cast<uInt>(size);
  std::size_t used = 0;
  do {
    if (used == out.size()) {
      out.resize(out.size() * 2);
    }
    z.next_out = out.data() + used;
    z.avail_out = static_cast<uInt>(out.size() - used);
    deflate(&z, flush);
    used = out.size() - z.avail_out;
  } while (z.avail_out == 0);
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(used), out.end());
  return out;
}

// The zlib stream of `rows` rows of `rowBytes` zero bytes each (filter byte included).
// Compressing a gigabyte of zeros takes many seconds, so the stream is built from
// blocks cut by full flushes: after one, the compressor starts afresh, and every block
// of the same rows compresses to the same bytes, which are then repeated. Adler-32 of
// n zero bytes is (n mod 65521) << 16 | 1.
inline Bytes ZeroRowsStream(std::uint64_t rowBytes, std::uint64_t rows) {
  const std::uint64_t blockRows = std::max<std::uint64_t>(1, (std::uint64_t{4} << 20) / rowBytes);
  const Bytes zeros(static_cast<std::size_t>(std::min(rows, blockRows) * rowBytes), 0);
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  Bytes out;
  Bytes repeated;  // a whole block that is not the first
  for (std::uint64_t done = 0; done < rows;) {
    const std::uint64_t n = std::min(blockRows, rows - done);
    if (n == blockRows && done != 0 && !repeated.empty()) {
      out.insert(out.end(), repeated.begin(), repeated.end());
    } else {
      const Bytes block = DeflateZeros(z, zeros, static_cast<std::size_t>(n * rowBytes), Z_FULL_FLUSH);
      if (n == blockRows && done != 0) {
        repeated = block;
      }
      out.insert(out.end(), block.begin(), block.end());
    }
    done += n;
  }
  const Bytes tail = DeflateZeros(z, zeros, 0, Z_FINISH);
  deflateEnd(&z);
  out.insert(out.end(), tail.begin(), tail.end() - 4);
  PutBe32(out, static_cast<std::uint32_t>(((rowBytes * rows) % 65521) << 16 | 1));
  return out;
}

// A PNG of `width` x `height` zero pixels (black, or transparent) of the colour type
// and 8-bit samples, with the compressed data for its first `storedRows` rows.
inline Bytes ZeroPng(std::uint32_t width, std::uint32_t height, std::uint8_t colourType, std::uint32_t storedRows) {
  const std::uint32_t channels = colourType == 6 ? 4 : colourType == 2 ? 3 : 1;
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutBe32(ihdr, width);
  PutBe32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, colourType, 0, 0, 0});
  PutPngChunk(file, "IHDR", ihdr);
  PutPngChunk(file, "IDAT", ZeroRowsStream(std::uint64_t{width} * channels + 1, storedRows));
  PutPngChunk(file, "IEND", {});
  return file;
}

inline Bytes GreyPng(std::uint32_t width, std::uint32_t height) {
  return ZeroPng(width, height, 0, height);
}

inline Bytes RgbaPngOneRow(std::uint32_t width, std::uint32_t height) {
  return ZeroPng(width, height, 6, 1);
}

// A real RGBA PNG of 16384 x 16384 zero pixels: a gigabyte of pixels, the most a
// picture may have, from a file of about a megabyte. Decoding it whole takes seconds.
inline Bytes GigabytePng() {
  return ZeroPng(16384, 16384, 6, 16384);
}

// Writes `bytes` as the whole content of the file at `path`; true when it was written.
inline bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// A GIF with a two-colour table and one frame covering the logical screen; its LZW
// data gives the first 65536 pixels at most, each after a clear code so that the code
// size stays 3 bits.
inline Bytes Gif(std::uint32_t width, std::uint32_t height) {
  Bytes file = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe16(file, width);
  PutLe16(file, height);
  file.insert(file.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  file.push_back(0x2C);
  PutLe16(file, 0);
  PutLe16(file, 0);
  PutLe16(file, width);
  PutLe16(file, height);
  file.insert(file.end(), {0x00, 0x02});
  const std::uint64_t pixels = std::min<std::uint64_t>(std::uint64_t{width} * height, 65536);
  std::vector<unsigned> codes;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    codes.push_back(4);           // clear
    codes.push_back(i % 3 == 0);  // index 0 or 1
  }
  codes.push_back(5);  // end of information
  Bytes data((codes.size() * 3 + 7) / 8, 0);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    for (unsigned bit = 0; bit < 3; ++bit) {
      if ((codes[i] >> bit) & 1u) {
        const std::size_t at = i * 3 + bit;
        data[at / 8] = static_cast<std::uint8_t>(data[at / 8] | (1u << (at % 8)));
      }
    }
  }
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    file.push_back(static_cast<std::uint8_t>(n));
    file.insert(file.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  file.insert(file.end(), {0x00, 0x3B});
  return file;
}

// A 24-bit BMP; `height` negative for rows stored top first. Pixel data is present for
// pictures of up to 4096 bytes, else only 16 bytes of it.
inline Bytes Bmp(std::uint32_t width, std::int32_t height) {
  const std::uint64_t rowBytes = (std::uint64_t{width} * 24 + 31) / 32 * 4;
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
  const std::uint64_t pixelBytes = rowBytes * rows <= 4096 ? rowBytes * rows : 16;
  Bytes file = {'B', 'M'};
  PutLe32(file, static_cast<std::uint32_t>(54 + pixelBytes));
  PutLe32(file, 0);
  PutLe32(file, 54);
  PutLe32(file, 40);
  PutLe32(file, width);
  PutLe32(file, static_cast<std::uint32_t>(height));
  PutLe16(file, 1);
  PutLe16(file, 24);
  for (int i = 0; i < 6; ++i) {
    PutLe32(file, 0);
  }
  for (std::uint64_t i = 0; i < pixelBytes; ++i) {
    file.push_back(static_cast<std::uint8_t>(i * 7));
  }
  return file;
}

inline Bytes TopDownBmp(std::uint32_t width, std::uint32_t height) {
  return Bmp(width, -static_cast<std::int32_t>(height));
}

inline Bytes BottomUpBmp(std::uint32_t width, std::uint32_t height) {
  return Bmp(width, static_cast<std::int32_t>(height));
}

// A little-endian TIFF, uncompressed, one strip per plane: 8-bit grey, or RGB with its
// planes stored apart (which goes through libtiff's RGBA interface). Pixel data is
// present for pictures of up to 4096 bytes per plane, else 16 bytes of it.
inline Bytes Tiff(std::uint32_t width, std::uint32_t height, bool planarRgb) {
  const std::uint32_t planes = planarRgb ? 3 : 1;
  const std::uint64_t planeBytes = std::uint64_t{width} * height;
  const auto stripBytes = static_cast<std::uint32_t>(planeBytes <= 4096 ? planeBytes : 16);
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG
    std::vector<std::uint32_t> values;
  };
  const std::vector<Entry> entries = {
      {256, 4, {width}},
      {257, 4, {height}},
      {258, 3, std::vector<std::uint32_t>(planes, 8)},
      {259, 3, {1}},
      {262, 3, {planarRgb ? 2u : 1u}},
      {273, 4, std::vector<std::uint32_t>(planes, 0)},  // filled in below
      {277, 3, {planes}},
      {278, 4, {height}},
      {279, 4, std::vector<std::uint32_t>(planes, stripBytes)},
      {284, 3, {planarRgb ? 2u : 1u}},
  };
  // Layout: header, IFD, out-of-line values, then the strips.
  const std::uint32_t ifdBytes = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  std::uint32_t extra = 8 + ifdBytes;
  std::vector<std::uint32_t> extraAt(entries.size(), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint32_t size = (entries[i].type == 3 ? 2u : 4u) * static_cast<std::uint32_t>(entries[i].values.size());
    if (size > 4) {
      extraAt[i] = extra;
      extra += size;
    }
  }
  Bytes file = {'I', 'I', 42, 0};
  PutLe32(file, 8);
  PutLe16(file, static_cast<std::uint32_t>(entries.size()));
  Bytes out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::vector<std::uint32_t> values = entries[i].values;
    if (entries[i].tag == 273) {
      for (std::uint32_t p = 0; p < planes; ++p) {
        values[p] = extra + p * stripBytes;
      }
    }
    Bytes packed;
    for (const std::uint32_t v : values) {
      entries[i].type == 3 ? PutLe16(packed, v) : PutLe32(packed, v);
    }
    PutLe16(file, entries[i].tag);
    PutLe16(file, entries[i].type);
    PutLe32(file, static_cast<std::uint32_t>(values.size()));
    if (packed.size() > 4) {
      PutLe32(file, extraAt[i]);
      out.insert(out.end(), packed.begin(), packed.end());
    } else {
      packed.resize(4, 0);
      file.insert(file.end(), packed.begin(), packed.end());
    }
  }
  PutLe32(file, 0);
  file.insert(file.end(), out.begin(), out.end());
  for (std::uint64_t i = 0; i < std::uint64_t{stripBytes} * planes; ++i) {
    file.push_back(static_cast<std::uint8_t>(i * 5));
  }
  return file;
}

inline Bytes GreyTiff(std::uint32_t width, std::uint32_t height) {
  return Tiff(width, height, false);
}

inline Bytes PlanarRgbTiff(std::uint32_t width, std::uint32_t height) {
  return Tiff(width, height, true);
}

// A baseline greyscale JPEG with one-code Huffman tables: every 8x8 block is flat mid
// grey (DC difference 0, then end of block: two bits per block).
inline Bytes Jpeg(std::uint32_t width, std::uint32_t height) {
  Bytes file = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  file.insert(file.end(), 64, 1);
  file.insert(file.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08});
  PutBe16(file, height);
  PutBe16(file, width);
  file.insert(file.end(), {0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x26});
  for (const int tableClass : {0x00, 0x10}) {
    file.push_back(static_cast<std::uint8_t>(tableClass));
    file.push_back(1);  // one code of length 1 ...
    file.insert(file.end(), 15, 0);
    file.push_back(0);  // ... for symbol 0 (DC category 0, or AC end of block)
  }
  file.insert(file.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  const std::uint64_t blocks =
      std::min<std::uint64_t>((std::uint64_t{width} + 7) / 8 * ((std::uint64_t{height} + 7) / 8), 4096);
  const std::uint64_t bits = blocks * 2;
  Bytes data(static_cast<std::size_t>((bits + 7) / 8), 0);
  if (bits % 8 != 0) {
    data.back() = static_cast<std::uint8_t>((1u << (8 - bits % 8)) - 1);  // padding with ones
  }
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

// One marker segment of a JPEG: its marker (the byte after 0xFF) and the bytes after its
// length field (at most 65533).
struct Segment {
  std::uint8_t marker;
  Bytes payload;
};

// `count` segments of `marker`, each holding `payload`.
inline std::vector<Segment> Repeated(std::uint8_t marker, const Bytes& payload, std::size_t count) {
  return std::vector<Segment>(count, Segment{marker, payload});
}

// `jpeg` with `segments` inserted in order right after its start-of-image marker. Empty APP1
// segments by the hundred thousand make a file of a few hundred kilobytes in which a reader
// that keeps every marker it meets in a list spends time in the square of their number.
inline Bytes WithSegments(const Bytes& jpeg, const std::vector<Segment>& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const Segment& s : segments) {
    out.push_back(0xFF);
    out.push_back(s.marker);
    PutBe16(out, static_cast<std::uint32_t>(s.payload.size() + 2));
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Bits written least significant first, as WebP's lossless and JPEG XL's headers take them.
struct BitWriter {
  Bytes out;
  unsigned used = 0;  // bits of the last byte in use
  void Put(std::uint64_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      if (used % 8 == 0) {
        out.push_back(0);
      }
      out.back() = static_cast<std::uint8_t>(out.back() | (((value >> i) & 1u) << (used % 8)));
      used = (used + 1) % 8;
    }
  }
};

inline void PutRiffChunk(Bytes& out, const char* fourcc, const Bytes& payload) {
  out.insert(out.end(), fourcc, fourcc + 4);
  PutLe32(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() % 2 != 0) {
    out.push_back(0);
  }
}

inline Bytes Riff(const Bytes& chunks) {
  Bytes file = {'R', 'I', 'F', 'F'};
  PutLe32(file, static_cast<std::uint32_t>(chunks.size() + 4));
  file.insert(file.end(), {'W', 'E', 'B', 'P'});
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

// A lossless WebP bitstream (VP8L, at most 16384 x 16384) of black pixels: five prefix codes
// of one symbol each, after which every pixel costs no bits at all. Twelve bytes for any size.
inline Bytes Vp8l(std::uint32_t width, std::uint32_t height) {
  BitWriter bits;
  bits.Put(0x2F, 8);        // signature
  bits.Put(width - 1, 14);  // size
  bits.Put(height - 1, 14);
  bits.Put(0, 1);  // no alpha
  bits.Put(0, 3);  // version 0
  bits.Put(0, 1);  // no transform
  bits.Put(0, 1);  // no colour cache
  bits.Put(0, 1);  // no meta prefix codes
  for (int code = 0; code < 5; ++code) {
    bits.Put(1, 1);  // a simple code ...
    bits.Put(0, 1);  // ... of one symbol ...
    bits.Put(0, 1);  // ... written in one bit ...
    bits.Put(0, 1);  // ... symbol 0
  }
  return bits.out;
}

inline Bytes WebpLossless(std::uint32_t width, std::uint32_t height) {
  Bytes chunks;
  PutRiffChunk(chunks, "VP8L", Vp8l(width, height));
  return Riff(chunks);
}

// An animated WebP on a canvas of `width` x `height` (up to 2^24 each) with `frames` frames
// of 1 x 1 black pixel each.
inline Bytes WebpAnimation(std::uint32_t width, std::uint32_t height, std::uint32_t frames) {
  Bytes chunks;
  Bytes vp8x = {0x02, 0, 0, 0};  // animation
  for (const std::uint32_t v : {width - 1, height - 1}) {
    vp8x.insert(vp8x.end(),
                {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)});
  }
  PutRiffChunk(chunks, "VP8X", vp8x);
  PutRiffChunk(chunks, "ANIM", {0, 0, 0, 0, 0, 0});
  Bytes frame(15, 0);  // at (0, 0), 1 x 1, 100 ms
  frame[12] = 100;
  frame.push_back(0x02);  // no blending
  PutRiffChunk(frame, "VP8L", Vp8l(1, 1));
  for (std::uint32_t i = 0; i < frames; ++i) {
    PutRiffChunk(chunks, "ANMF", frame);
  }
  return Riff(chunks);
}

inline Bytes WebpCanvas(std::uint32_t width, std::uint32_t height) {
  return WebpAnimation(width, height, 1);
}

// The headers of a JPEG XL codestream for a picture of `width` x `height` (up to 2^30 each),
// every metadata field at its default, and no frame.
inline Bytes JxlHeader(std::uint32_t width, std::uint32_t height) {
  BitWriter bits;
  bits.Put(0x0AFF, 16);  // signature
  bits.Put(0, 1);        // not a small size
  bits.Put(3, 2);        // height: 30 bits follow
  bits.Put(height - 1, 30);
  bits.Put(0, 3);  // no aspect ratio: the width follows
  bits.Put(3, 2);
  bits.Put(width - 1, 30);
  bits.Put(1, 1);  // all metadata default
  bits.out.resize(bits.out.size() + 16, 0);
  return bits.out;
}

// Found by fuzzing: a HEIC of 8 x 16 pixels whose alpha plane is a grid declaring a picture
// far larger (libheif decoded it before it found the sizes disagree: gigabytes). 934 bytes.
inline Bytes HeifHugeAlphaGrid() {
  static constexpr const char kHex[] =
      "0000001c6674797068656963000000006d696631686569636d696166000003106d657461000000000000002168646c720000000000000000"
      "70696374000000000000000000000000000000000e7069746d00000000000200000018696461740000000000100008000000006d69663200"
      "000060696c6f630100000044400004000100000000000003340001000000000000004b000200010000000000000001000000000000000800"
      "03000000000000037f0001000000000000002700040001000000000000000100000008000000080000006269696e66000000000004000000"
      "15696e66650200000100010000687663310000000015696e66650200000000020000677269640000000015696e6665020000010003000068"
      "7663310000000015696e666502010000000400006772696400000001c569707270000001966970636f000000766876634301037000000000"
      "00000000001ef000fcfdf8f800000f03200001001840010c01ffff03700000030090000003000003001eba0240210001002a420101037000"
      "00030090000003000003001ea020810596eaae9ae6e04040c0800000030080000003008422000100064401c173c189000000146973706500"
      "00000000000040000000400000000969726f7403000000146973706500000000000000080000001000000010706978690000000003080808"
      "00000071687663430104080000000000000000001ef000fcfcf8f800000f03200001001740010c01ffff0408000003009ff800000300001e"
      "ba024021000100264201010408000003009ff800000300001ec08204165baaba6b9b02000003000200000300021022000100064401c173c1"
      "8900000014697370650000000000000040000000400000000969726f740300000014697370650000000000000008000000100000000e7069"
      "786900000000010800000027617578430000000075726e3a6d7065673a686576633a323031353a61757869643a31000000002769706d6100"
      "000000000000040001028102000203030485000302860700040408098a8b0000003669726566000000000000000e64696d67000200010001"
      "0000000e64696d670004000100030000000e6175786c0004000100020000007a6d646174000000472801af1321a04068f520c0770e17c6eb"
      "e0e00452a42b305cbdbf339b7794b7b8b822acf1ef7c4115e8cdfd8482d118bab2761712dcd784bf9de8d373ba94ef21a0afd14639759200"
      "0000232801ae26426a24e7bf52d9cb935bf1884180ea0b408069d936106be21489406f72fa57";
  Bytes file;
  for (std::size_t i = 0; i + 1 < sizeof kHex; i += 2) {
    const auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    file.push_back(static_cast<std::uint8_t>(nibble(kHex[i]) << 4 | nibble(kHex[i + 1])));
  }
  return file;
}

struct Writer {
  const char* name;
  Bytes (*make)(std::uint32_t width, std::uint32_t height);
  imaging::PixelFormat format;  // what a small picture of the writer decodes to
};

inline constexpr Writer kWriters[] = {
    {"grey PNG", GreyPng, imaging::PixelFormat8bppIndexed},
    {"RGBA PNG", RgbaPngOneRow, imaging::PixelFormat32bppARGB},
    {"GIF", Gif, imaging::PixelFormat8bppIndexed},
    {"bottom-up BMP", BottomUpBmp, imaging::PixelFormat24bppRGB},
    {"top-down BMP", TopDownBmp, imaging::PixelFormat24bppRGB},
    {"grey TIFF", GreyTiff, imaging::PixelFormat8bppIndexed},
    {"planar RGB TIFF", PlanarRgbTiff, imaging::PixelFormat32bppARGB},
    {"JPEG", Jpeg, imaging::PixelFormat8bppIndexed},
    {"lossless WebP", WebpLossless, imaging::PixelFormat24bppRGB},
};

struct Bomb {
  const char* name;
  Bytes (*make)(std::uint32_t width, std::uint32_t height);
  std::uint32_t width;
  std::uint32_t height;
};

// Headers claiming pictures far beyond what the program shows (a DIB of more than
// 1 GiB). The grey PNG of 60000 x 20000 is a real one of about 1 MB whose data inflates
// to 1.2 GB: its picture would be 1.2 GB as 8-bit rows, and the decoder must not learn
// that by inflating it.
inline constexpr Bomb kBombs[] = {
    {"grey PNG 60000 x 20000, 1 MB inflating to 1.2 GB", GreyPng, 60000, 20000},
    {"RGBA PNG 100000 x 100000", RgbaPngOneRow, 100000, 100000},
    {"RGBA PNG 16385 x 16384 (just over 1 GiB as 32-bit)", RgbaPngOneRow, 16385, 16384},
    {"GIF 65535 x 65535", Gif, 65535, 65535},
    {"GIF 65535 x 16384 (8-bit rows within 1 GiB, a 32-bit DIB not)", Gif, 65535, 16384},
    {"bottom-up BMP 100000 x 100000", BottomUpBmp, 100000, 100000},
    {"top-down BMP 100000 x 100000", TopDownBmp, 100000, 100000},
    {"grey TIFF 100000 x 100000", GreyTiff, 100000, 100000},
    {"planar RGB TIFF 100000 x 100000", PlanarRgbTiff, 100000, 100000},
    {"JPEG 65500 x 65500", Jpeg, 65500, 65500},
    {"WebP animation canvas 65535 x 65535", WebpCanvas, 65535, 65535},
    {"WebP animation canvas 16777216 x 16777216", WebpCanvas, 16777216, 16777216},
    {"JPEG XL 65535 x 65535", JxlHeader, 65535, 65535},
    {"JPEG XL 1073741824 x 1073741824", JxlHeader, 1u << 30, 1u << 30},
};

// Exif segments (the bytes of a JPEG's APP1 segment after its length) as a hostile file
// may hold them, and the orientation the reader must make of each: what the directory
// records when it can be read whole, else 1 (as stored).
struct ExifCase {
  const char* name;
  Bytes (*make)();
  int orientation;
};

inline Bytes ExifWithOrientation(bool bigEndian, std::uint32_t value, std::uint32_t ifdOffset = 8,
                                 std::uint32_t next = 0) {
  return tools::ExifSegment(tools::TiffBlock(bigEndian, {{tools::kOrientationTag, 3, 1, value}}, ifdOffset, next));
}

// Offsets into a segment made by ExifWithOrientation: the TIFF header follows the six
// bytes of the signature; its first directory's entry count follows the header.
inline constexpr std::size_t kExifTiffStart = 6;
inline constexpr std::size_t kExifEntryCount = kExifTiffStart + 8;

inline constexpr ExifCase kExifCases[] = {
    {"little-endian 6", [] { return ExifWithOrientation(false, 6); }, 6},
    {"big-endian 8", [] { return ExifWithOrientation(true, 8); }, 8},
    {"big-endian 3 after other entries",
     [] {
       return tools::ExifSegment(tools::TiffBlock(
           true, {{0x010F, 2, 4, 0x41424300}, {0x0110, 2, 4, 0x58595A00}, {tools::kOrientationTag, 3, 1, 3}}));
     },
     3},
    {"no orientation entry",
     [] {
       return tools::ExifSegment(tools::TiffBlock(false, {{0x010F, 2, 4, 0}}));
     },
     1},
    {"value 0", [] { return ExifWithOrientation(false, 0); }, 1},
    {"value 9", [] { return ExifWithOrientation(true, 9); }, 1},
    {"value 0xFFFF", [] { return ExifWithOrientation(false, 0xFFFF); }, 1},
    {"stored as LONG",
     [] {
       return tools::ExifSegment(tools::TiffBlock(false, {{tools::kOrientationTag, 4, 1, 6}}));
     },
     1},
    {"count 2",
     [] {
       return tools::ExifSegment(tools::TiffBlock(false, {{tools::kOrientationTag, 3, 2, 6}}));
     },
     1},
    {"two entries that agree",
     [] {
       return tools::ExifSegment(
           tools::TiffBlock(false, {{tools::kOrientationTag, 3, 1, 5}, {tools::kOrientationTag, 3, 1, 5}}));
     },
     5},
    {"two entries that disagree",
     [] {
       return tools::ExifSegment(
           tools::TiffBlock(true, {{tools::kOrientationTag, 3, 1, 6}, {tools::kOrientationTag, 3, 1, 8}}));
     },
     1},
    {"directory cut short in its entry",
     [] {
       Bytes b = ExifWithOrientation(false, 6);
       b.resize(kExifEntryCount + 2 + 10);
       return b;
     },
     1},
    {"directory cut short before its count",
     [] {
       Bytes b = ExifWithOrientation(false, 6);
       b.resize(kExifEntryCount + 1);
       return b;
     },
     1},
    {"first directory past the end", [] { return ExifWithOrientation(false, 6, 0xFFFFFFF0u); }, 1},
    {"first directory just past the end", [] { return ExifWithOrientation(true, 6, 26); }, 1},
    {"first directory inside the header", [] { return ExifWithOrientation(false, 6, 4); }, 1},
    {"directory naming itself as the next", [] { return ExifWithOrientation(false, 6, 8, 8); }, 6},
    {"huge entry count",
     [] {
       Bytes b = ExifWithOrientation(false, 6);
       b[kExifEntryCount] = 0xFF;
       b[kExifEntryCount + 1] = 0xFF;
       return b;
     },
     1},
    {"mixed byte-order mark",
     [] {
       Bytes b = ExifWithOrientation(false, 6);
       b[kExifTiffStart + 1] = 'M';
       return b;
     },
     1},
    {"not 42",
     [] {
       Bytes b = ExifWithOrientation(true, 6);
       b[kExifTiffStart + 3] = 43;
       return b;
     },
     1},
    {"signature only", [] { return Bytes{'E', 'x', 'i', 'f', 0, 0}; }, 1},
    {"empty", [] { return Bytes{}; }, 1},
    {"XMP segment", [] { return Bytes{'h', 't', 't', 'p', ':', '/', '/', 0, 'I', 'I', 42, 0, 8, 0, 0, 0}; }, 1},
};

}  // namespace hostile
