// Hostile pictures against the decoders and the whole load: headers that claim
// enormous pictures (decompression bombs) are refused before anything of their size is
// allocated, every decoder survives corpus files cut short at many lengths without
// showing a byte it did not write, and the inputs the fuzzers found stay fixed.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/imaging/Decoder.h"
#include "tests/core/decode_harness.h"
#include "slots/DibImage.h"

// Sanitizer builds cannot limit the address space (the sanitizers reserve terabytes of
// it for their shadow memory); there the allocator's own hooks count every heap byte.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_COUNT_WITH_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_COUNT_WITH_HOOKS 1
#endif
#endif

#ifdef VELMORA_COUNT_WITH_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------
// Running a piece of work with a memory budget.

// How a bounded piece of work ended.
struct Bounded {
  bool finished = false;     // returned normally: not killed, not aborted
  bool result = false;       // what the work returned
  bool withinBudget = true;  // no more than the budget was allocated on the way
  std::string detail;
};

std::uint64_t StatusField(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line)) {
    if (line.starts_with(prefix)) {
      return std::stoull(line.substr(prefix.size())) * 1024;  // the kernel gives kB
    }
  }
  return 0;
}

// Resets the peak resident size the kernel keeps for this process.
void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

#ifdef VELMORA_COUNT_WITH_HOOKS

std::atomic<bool> gCounting{false};
std::atomic<std::int64_t> gCurrent{0};
std::atomic<std::int64_t> gPeak{0};

void OnMalloc(const volatile void*, std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) {
    const std::int64_t now = gCurrent.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
  }
}

void OnFree(const volatile void* p) {
  if (gCounting.load(std::memory_order_relaxed)) {
    gCurrent.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
  }
}

// Runs `work` in this process, counting the peak of heap bytes it holds (the hooks see
// every allocation, also libpng's and libtiff's) and the growth of resident memory
// (which covers memory mapped directly).
Bounded RunWithin(std::uint64_t budget, const std::function<bool()>& work) {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  Bounded out;
  if (!installed) {
    out.detail = "the allocator hooks could not be installed";
    out.withinBudget = false;
    return out;
  }
  ResetPeakResident();
  const std::uint64_t residentBefore = StatusField("VmRSS");
  gCurrent = 0;
  gPeak = 0;
  gCounting = true;
  out.result = work();
  gCounting = false;
  out.finished = true;
  const auto heapPeak = static_cast<std::uint64_t>(std::max<std::int64_t>(gPeak.load(), 0));
  const std::uint64_t residentPeak = StatusField("VmHWM");
  const std::uint64_t residentGrowth = residentPeak > residentBefore ? residentPeak - residentBefore : 0;
  out.withinBudget = heapPeak <= budget && residentGrowth <= budget;
  out.detail = "heap peak " + std::to_string(heapPeak) + " bytes, resident growth " + std::to_string(residentGrowth) +
               " bytes";
  return out;
}

#else

// Runs `work` in a child process whose address space may grow by at most `budget`
// bytes: any attempt to allocate the picture fails there, and the work must then fail
// cleanly instead of being killed or aborting on an exception.
Bounded RunWithin(std::uint64_t budget, const std::function<bool()>& work) {
  Bounded out;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    out.detail = "fork failed";
    return out;
  }
  if (pid == 0) {
    const std::uint64_t limit = StatusField("VmSize") + budget;
    const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) {
      ::_exit(3);
    }
    ResetPeakResident();
    const std::uint64_t residentBefore = StatusField("VmRSS");
    const bool result = work();
    const bool resident = StatusField("VmHWM") <= residentBefore + budget;
    ::_exit(resident ? (result ? 0 : 1) : 2);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) {
    out.detail = "killed by signal " + std::to_string(WTERMSIG(status));
    return out;
  }
  const int code = WEXITSTATUS(status);
  out.finished = code == 0 || code == 1 || code == 2;
  out.result = code == 0;
  out.withinBudget = code != 2;
  out.detail = "child exit status " + std::to_string(code);
  return out;
}

#endif

// "A few megabytes": room for libtiff's and libpng's small structures and the
// allocator's own bookkeeping, far below any of the pictures claimed below.
constexpr std::uint64_t kBombBudget = std::uint64_t{24} << 20;

// ---------------------------------------------------------------------------------
// Fixture writers. Each makes a real file of its format for the size it is given; the
// bombs below are these files with enormous sizes, and BombWritersMakeRealPictures
// shows that the same writers give pictures that decode at small sizes.

void PutLe16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutLe32(Bytes& out, std::uint32_t v) {
  PutLe16(out, v & 0xFFFFu);
  PutLe16(out, v >> 16);
}

void PutBe16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void PutBe32(Bytes& out, std::uint32_t v) {
  PutBe16(out, v >> 16);
  PutBe16(out, v & 0xFFFFu);
}

void PutPngChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBe32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Deflates `size` zero bytes from `zeros` with the given flush; the compressed bytes.
Bytes DeflateZeros(z_stream& z, const Bytes& zeros, std::size_t size, int flush) {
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
  out.resize(used);
  return out;
}

// The zlib stream of `rows` rows of `rowBytes` zero bytes each (filter byte included).
// Compressing a gigabyte of zeros takes many seconds, so the stream is built from
// blocks cut by full flushes: after one, the compressor starts afresh, and every block
// of the same rows compresses to the same bytes, which are then repeated. Adler-32 of
// n zero bytes is (n mod 65521) << 16 | 1.
Bytes ZeroRowsStream(std::uint64_t rowBytes, std::uint64_t rows) {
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
Bytes ZeroPng(std::uint32_t width, std::uint32_t height, std::uint8_t colourType, std::uint32_t storedRows) {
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

Bytes GreyPng(std::uint32_t width, std::uint32_t height) {
  return ZeroPng(width, height, 0, height);
}

Bytes RgbaPngOneRow(std::uint32_t width, std::uint32_t height) {
  return ZeroPng(width, height, 6, 1);
}

// A GIF with a two-colour table and one frame covering the logical screen; its LZW
// data gives the first 65536 pixels at most, each after a clear code so that the code
// size stays 3 bits.
Bytes Gif(std::uint32_t width, std::uint32_t height) {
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
Bytes Bmp(std::uint32_t width, std::int32_t height) {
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

Bytes TopDownBmp(std::uint32_t width, std::uint32_t height) {
  return Bmp(width, -static_cast<std::int32_t>(height));
}

Bytes BottomUpBmp(std::uint32_t width, std::uint32_t height) {
  return Bmp(width, static_cast<std::int32_t>(height));
}

// A little-endian TIFF, uncompressed, one strip per plane: 8-bit grey, or RGB with its
// planes stored apart (which goes through libtiff's RGBA interface). Pixel data is
// present for pictures of up to 4096 bytes per plane, else 16 bytes of it.
Bytes Tiff(std::uint32_t width, std::uint32_t height, bool planarRgb) {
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

Bytes GreyTiff(std::uint32_t width, std::uint32_t height) {
  return Tiff(width, height, false);
}

Bytes PlanarRgbTiff(std::uint32_t width, std::uint32_t height) {
  return Tiff(width, height, true);
}

// A baseline greyscale JPEG with one-code Huffman tables: every 8x8 block is flat mid
// grey (DC difference 0, then end of block: two bits per block).
Bytes Jpeg(std::uint32_t width, std::uint32_t height) {
  Bytes file = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  file.insert(file.end(), 64, 1);
  file.insert(file.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08});
  PutBe16(file, height);
  PutBe16(file, width);
  file.insert(file.end(), {0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x26});
  for (const std::uint8_t tableClass : {0x00, 0x10}) {
    file.push_back(tableClass);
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

// ---------------------------------------------------------------------------------
// Decompression bombs.

struct Writer {
  const char* name;
  Bytes (*make)(std::uint32_t width, std::uint32_t height);
  imaging::PixelFormat format;  // what a small picture of the writer decodes to
};

const Writer kWriters[] = {
    {"grey PNG", GreyPng, imaging::PixelFormat8bppIndexed},
    {"RGBA PNG", RgbaPngOneRow, imaging::PixelFormat32bppARGB},
    {"GIF", Gif, imaging::PixelFormat8bppIndexed},
    {"bottom-up BMP", BottomUpBmp, imaging::PixelFormat24bppRGB},
    {"top-down BMP", TopDownBmp, imaging::PixelFormat24bppRGB},
    {"grey TIFF", GreyTiff, imaging::PixelFormat8bppIndexed},
    {"planar RGB TIFF", PlanarRgbTiff, imaging::PixelFormat32bppARGB},
    {"JPEG", Jpeg, imaging::PixelFormat8bppIndexed},
};

// The writers make real pictures: at a small size each decodes, to its expected format.
// (The RGBA PNG holds one row of data; its other rows decode as missing, zero.)
TEST(Robustness, BombWritersMakeRealPictures) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const decode_harness::Decoded d = decode_harness::DecodeChecked(w.make(13, 9));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.format, w.format);
    EXPECT_EQ(d.info.width, 13);
    EXPECT_EQ(d.info.height, 9);
  }
}

// The grey PNG bomb is genuine: its few hundred kilobytes of compressed data inflate to
// the whole picture. Shown on a smaller sibling made the same way (the full bomb would
// take a second to inflate): 3 MB of zero rows in about 3 KB.
TEST(Robustness, ZeroRowsStreamInflatesToEveryRow) {
  constexpr std::uint64_t kRowBytes = 6001;
  constexpr std::uint64_t kRows = 520;  // several blocks and a short one at the end
  const Bytes stream = ZeroRowsStream(kRowBytes, kRows);
  EXPECT_LT(stream.size(), kRowBytes * kRows / 500);
  Bytes inflated(kRowBytes * kRows + 1, 0xAA);
  uLongf size = static_cast<uLongf>(inflated.size());
  ASSERT_EQ(uncompress(inflated.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  ASSERT_EQ(size, kRowBytes * kRows);
  EXPECT_EQ(std::count(inflated.begin(), inflated.begin() + static_cast<std::ptrdiff_t>(size), 0),
            static_cast<std::ptrdiff_t>(size));
}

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
const Bomb kBombs[] = {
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
};

TEST(Robustness, DecompressionBombsFailWithinAFewMegabytes) {
  for (const Bomb& bomb : kBombs) {
    SCOPED_TRACE(bomb.name);
    const Bytes file = bomb.make(bomb.width, bomb.height);
    ASSERT_LT(file.size(), std::size_t{2} << 20);
    const Bounded run = RunWithin(kBombBudget, [&file] {
      if (imaging::OpenDecoder(file) != nullptr) {
        return false;
      }
      CDibImage picture;
      return picture.LoadFromBytes(file) == E_FAIL && picture.m_hDib == nullptr;
    });
    EXPECT_TRUE(run.finished) << run.detail;
    EXPECT_TRUE(run.result) << "the header was not refused; " << run.detail;
    EXPECT_TRUE(run.withinBudget) << run.detail;
  }
}

// The same frame on a logical screen of one pixel: only the one visible pixel is
// decoded, and the frame's size costs nothing.
TEST(Robustness, HugeGifFrameOnATinyScreenCostsOneRow) {
  Bytes file = Gif(32768, 32767);
  file[6] = 1;  // logical screen 1 x 1
  file[7] = 0;
  file[8] = 1;
  file[9] = 0;
  const Bounded run = RunWithin(kBombBudget, [&file] {
    CDibImage picture;
    return picture.LoadFromBytes(file) == S_OK && picture.m_cx == 1 && picture.m_cy == 1;
  });
  EXPECT_TRUE(run.finished) << run.detail;
  EXPECT_TRUE(run.result) << run.detail;
  EXPECT_TRUE(run.withinBudget) << run.detail;
}

// ---------------------------------------------------------------------------------
// Truncation sweep over the corpus.

// Every regular file of the corpus that is not a suite's text, by the decoder whose
// sniffer claims it.
std::map<std::string, std::vector<std::filesystem::path>> CorpusByDecoder() {
  std::map<std::string, std::vector<std::filesystem::path>> out;
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::recursive_directory_iterator it(decode_harness::CorpusDir(), error), end;
       !error && it != end; it.increment(error)) {
    const std::string ext = it->path().extension().string();
    if (it->is_regular_file() && ext != ".txt" && ext != ".md" && ext != ".html" && ext != ".sha256") {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    const Bytes head = [&path] {
      Bytes bytes(16, 0);
      std::ifstream in(path, std::ios::binary);
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      return bytes;
    }();
    if (const imaging::DecoderEntry* entry = imaging::FindDecoder(head)) {
      out[std::string(entry->name)].push_back(path);
    }
  }
  return out;
}

// Up to `count` files spread evenly over the sorted list, each at most `maxBytes` long
// and opening to a picture of at most `maxPixelBytes` (so the sweep stays quick).
std::vector<Bytes> Selection(const std::vector<std::filesystem::path>& files, std::size_t count,
                             std::uint64_t maxBytes, std::uint64_t maxPixelBytes) {
  std::vector<Bytes> candidates;
  for (const auto& path : files) {
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (error || size > maxBytes) {
      continue;
    }
    Bytes bytes = decode_harness::ReadFileBytes(path);
    const std::unique_ptr<imaging::Decoder> decoder = imaging::OpenDecoder(bytes);
    if (decoder &&
        imaging::NativeRowBytes(decoder->Info()) * static_cast<std::uint64_t>(decoder->Info().height) <= maxPixelBytes) {
      candidates.push_back(std::move(bytes));
    }
  }
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < count && i < candidates.size(); ++i) {
    out.push_back(std::move(candidates[i * candidates.size() / std::min(count, candidates.size())]));
  }
  return out;
}

// Each file cut at every length below 64 (headers) and at 16 lengths spread over the
// rest; each prefix is decoded twice, into memory of opposite fill and row order, from
// a buffer of exactly its length, so that a read past the end, a crash, or a byte the
// decoder never wrote shows.
TEST(Robustness, EveryDecoderSurvivesCorpusFilesCutShort) {
  SKIP_WITHOUT_CORPUS("");
  const auto byDecoder = CorpusByDecoder();
  for (const imaging::DecoderEntry& entry : imaging::Decoders()) {
    const std::string name(entry.name);
    SCOPED_TRACE(name);
    const auto found = byDecoder.find(name);
    ASSERT_NE(found, byDecoder.end()) << "no corpus file for this decoder";
    const std::vector<Bytes> files = Selection(found->second, 40, 256 << 10, 2 << 20);
    EXPECT_GE(files.size(), 10u);
    for (std::size_t f = 0; f < files.size(); ++f) {
      const Bytes& file = files[f];
      std::vector<std::size_t> cuts;
      for (std::size_t n = 0; n < std::min<std::size_t>(64, file.size()); ++n) {
        cuts.push_back(n);
      }
      for (std::size_t i = 1; i <= 16 && file.size() > 64; ++i) {
        cuts.push_back(64 + (file.size() - 64) * i / 17);
      }
      for (const std::size_t n : cuts) {
        SCOPED_TRACE("file " + std::to_string(f) + " of " + std::to_string(file.size()) + " bytes cut to " +
                     std::to_string(n));
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        decode_harness::DecodeChecked(prefix);
        if (HasFailure()) {
          return;
        }
      }
    }
  }
}

}  // namespace
