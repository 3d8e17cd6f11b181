// The decoder tests' one harness: decode a byte string through the decoder table twice,
// top row first and bottom row first into differently filled memory, ask why a file is
// refused, cut fixtures short, walk corpus folders and render decoded rows to colours for
// comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/imaging/Decoder.h"
#include "platform/imaging/FileBytes.h"

namespace decode_harness {

using Bytes = std::vector<std::uint8_t>;

// One decoded picture: its header and its rows, top row first, packed.
struct Decoded {
  bool opened = false;
  bool ok = false;  // the rows are shown: result is complete or incomplete
  imaging::DecodeResult result = imaging::DecodeResult::Failed(imaging::Refusal::kNone);
  std::string decoder;  // name of the table entry that claimed the bytes
  imaging::ImageInfo info;
  std::size_t rowBytes = 0;
  std::vector<std::uint8_t> pixels;

  const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * rowBytes; }
  std::vector<std::uint8_t> RowVector(int y) const { return {Row(y), Row(y) + rowBytes}; }
};

// Pictures larger than this are decoded once, into untouched memory, instead of
// twice into filled buffers (fuzz files may claim up to the picture limit).
inline constexpr std::size_t kCheckedBytes = std::size_t{64} << 20;

// Opens `bytes` and decodes them into a top-down buffer filled with 0x00, then opens
// them again and decodes into a bottom-up buffer (negative stride) filled with 0xFF.
// Each row is followed by guard bytes that must stay untouched. Both decodes must
// agree on their result and, when their rows are shown (incomplete ones too), on every
// byte: that proves every byte of every row was written, as the rule for rows that did
// not arrive has it.
inline Decoded DecodeChecked(std::span<const std::uint8_t> bytes) {
  Decoded out;
  const imaging::DecoderEntry* entry = imaging::FindDecoder(bytes);
  std::unique_ptr<imaging::Decoder> first = imaging::OpenDecoder(bytes);
  if (!first) {
    return out;
  }
  out.opened = true;
  out.decoder = std::string(entry->name);
  out.info = first->Info();
  out.rowBytes = static_cast<std::size_t>(imaging::NativeRowBytes(out.info));
  const auto height = static_cast<std::size_t>(out.info.height);
  constexpr std::size_t kGuard = 3;
  const std::size_t stride = out.rowBytes + kGuard;
  if (stride * height > kCheckedBytes) {
    std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[stride * height]);
    out.result = first->Decode(raw.get(), static_cast<std::ptrdiff_t>(stride));
    out.ok = out.result.Shown();
    return out;
  }
  std::vector<std::uint8_t> down(stride * height, 0x00);
  std::vector<std::uint8_t> up(stride * height, 0xFF);
  for (std::size_t y = 0; y < height; ++y) {
    std::memset(down.data() + y * stride + out.rowBytes, 0xA5, kGuard);
    std::memset(up.data() + y * stride + out.rowBytes, 0x5A, kGuard);
  }
  const imaging::DecodeResult resultDown = first->Decode(down.data(), static_cast<std::ptrdiff_t>(stride));
  std::unique_ptr<imaging::Decoder> second = imaging::OpenDecoder(bytes);
  if (!second) {
    ADD_FAILURE() << "the bytes opened once but not twice";
    return out;
  }
  const imaging::DecodeResult resultUp =
      second->Decode(up.data() + (height - 1) * stride, -static_cast<std::ptrdiff_t>(stride));
  EXPECT_EQ(resultDown, resultUp) << "decoding depends on the row order";
  EXPECT_TRUE(resultDown.kind != imaging::DecodeKind::kFailed || resultDown.reason != imaging::Refusal::kNone)
      << "a failure without a reason";
  EXPECT_TRUE(resultDown.kind != imaging::DecodeKind::kComplete || resultDown.rows == out.info.height)
      << "a complete decode counts every row";
  EXPECT_TRUE(resultDown.rows >= 0 && resultDown.rows <= out.info.height) << "rows beyond the picture";
  EXPECT_NE(resultDown.kind, imaging::DecodeKind::kCancelled) << "cancelled without a cancel";
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* guardDown = down.data() + y * stride + out.rowBytes;
    const std::uint8_t* guardUp = up.data() + y * stride + out.rowBytes;
    if (std::count(guardDown, guardDown + kGuard, 0xA5) != kGuard ||
        std::count(guardUp, guardUp + kGuard, 0x5A) != kGuard) {
      ADD_FAILURE() << "bytes after row " << y << " were written";
      break;
    }
  }
  out.result = resultDown;
  out.ok = resultDown.Shown() && resultUp.Shown();
  if (!out.ok) {
    return out;
  }
  out.pixels.resize(out.rowBytes * height);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* a = down.data() + y * stride;
    const std::uint8_t* b = up.data() + (height - 1 - y) * stride;
    if (std::memcmp(a, b, out.rowBytes) != 0) {
      ADD_FAILURE() << "row " << y << " differs between the 0x00- and 0xFF-filled decodes: not every byte written";
      out.ok = false;
      return out;
    }
    std::memcpy(out.pixels.data() + y * out.rowBytes, a, out.rowBytes);
  }
  return out;
}

// Why OpenDecoder refuses `bytes`; kNone when it opens them.
inline imaging::Refusal RefusalOf(std::span<const std::uint8_t> bytes) {
  imaging::Refusal refusal = imaging::Refusal::kNone;
  const std::unique_ptr<imaging::Decoder> decoder = imaging::OpenDecoder(bytes, &refusal);
  EXPECT_EQ(decoder != nullptr, refusal == imaging::Refusal::kNone) << "a decoder and a refusal disagree";
  return refusal;
}

}  // namespace decode_harness

namespace imaging {

// Lets test failures name refusals and results in the probe's words.
inline void PrintTo(Refusal refusal, std::ostream* os) {
  *os << RefusalName(refusal);
}

inline void PrintTo(DecodeKind kind, std::ostream* os) {
  *os << DecodeKindName(kind);
}

inline void PrintTo(const DecodeResult& result, std::ostream* os) {
  *os << DecodeKindName(result.kind);
  if (result.kind == DecodeKind::kIncomplete) {
    *os << " " << result.rows << " rows";
  } else if (result.kind == DecodeKind::kFailed) {
    *os << " " << RefusalName(result.reason);
  }
}

}  // namespace imaging

namespace decode_harness {

// Decodes every prefix of `bytes` whose length is a multiple of `step`, plus the last
// few lengths, each from a buffer of exactly that size (so that the sanitizer sees any
// read past its end). DecodeChecked does the checking of each; on top, the whole file
// is shown, and an incomplete prefix never counts more rows that arrived than a longer
// incomplete one (bytes added to a file never take rows away).
inline void CheckTruncations(std::span<const std::uint8_t> bytes, std::size_t step) {
  std::vector<std::size_t> cuts;
  for (std::size_t n = 0; n < bytes.size(); n += step) {
    cuts.push_back(n);
  }
  for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
    cuts.push_back(bytes.size() - back);
  }
  {
    const Decoded whole = DecodeChecked(bytes);
    EXPECT_TRUE(whole.ok) << "the whole file";
  }
  std::sort(cuts.begin(), cuts.end());
  std::int32_t rowsBefore = 0;
  std::size_t cutBefore = 0;
  for (const std::size_t n : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(bytes.size()));
    const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const Decoded d = DecodeChecked(prefix);
    if (d.result.kind == imaging::DecodeKind::kIncomplete) {
      EXPECT_GE(d.result.rows, rowsBefore) << "fewer rows than the cut at " << cutBefore << " gave";
      rowsBefore = d.result.rows;
      cutBefore = n;
    }
  }
}

inline std::filesystem::path CorpusDir() {
  return std::filesystem::path(VELMORA_CORPUS_DIR);
}

// Regular files under `folder` (recursively), sorted by path so that failures are
// reproducible.
inline std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file()) {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// FilesUnder, leaving out the suites' text files and the PNG renderings some suites keep
// beside their pictures.
inline std::vector<std::filesystem::path> CorpusFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files = FilesUnder(folder);
  std::erase_if(files, [](const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".txt" || ext == ".md" || ext == ".html" || ext == ".png";
  });
  return files;
}

// The file's bytes in a buffer of exactly their size (empty for an empty file).
inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::file_size(path, error) == 0 && !error) {
    return {};
  }
  imaging::FileBytes file;
  // The program's own form of the path: UTF-8 (std::filesystem holds UTF-16 on Windows).
  const std::u8string utf8 = path.u8string();
  if (!file.Read(std::string(utf8.begin(), utf8.end()).c_str())) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return {file.Bytes().begin(), file.Bytes().end()};
}

// DecodeChecked of a file's content.
inline Decoded DecodeFile(const std::filesystem::path& path) {
  return DecodeChecked(ReadFileBytes(path));
}

#define SKIP_WITHOUT_CORPUS(folder)                                                           \
  do {                                                                                        \
    if (!std::filesystem::is_directory(decode_harness::CorpusDir() / (folder))) {             \
      GTEST_SKIP() << "corpus folder " << (folder) << " not found under " VELMORA_CORPUS_DIR; \
    }                                                                                         \
  } while (false)

// One pixel as premultiplied R, G, B, A bytes, for comparing pictures across formats.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

inline std::uint8_t Scale(std::uint32_t v, std::uint32_t max) {
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

inline Rgba FromArgb(std::uint32_t c) {
  return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c), 0xFF};
}

inline std::uint16_t U16(const std::uint8_t* p) {
  std::uint16_t v = 0;
  std::memcpy(&v, p, 2);
  return v;
}

// Renders the decoded rows to premultiplied colours (16-bit channels keep their high
// byte; CMYK uses the plain conversion without ink limits).
inline std::vector<Rgba> Render(const Decoded& d) {
  using namespace imaging;
  const auto width = static_cast<std::size_t>(d.info.width);
  std::vector<Rgba> out;
  out.reserve(width * static_cast<std::size_t>(d.info.height));
  const int bpp = BitsPerPixel(d.info.format);
  for (int y = 0; y < d.info.height; ++y) {
    const std::uint8_t* row = d.Row(y);
    for (std::size_t x = 0; x < width; ++x) {
      Rgba px;
      if (IsIndexed(d.info.format)) {
        const auto bits = static_cast<std::size_t>(bpp);
        const std::size_t bit = x * bits;
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        px = index < d.info.palette.size() ? FromArgb(d.info.palette[index]) : Rgba{0, 0, 0, 0xFF};
      } else if (d.info.format == PixelFormat16bppRGB555 || d.info.format == PixelFormat16bppRGB565) {
        const std::uint32_t v = U16(row + 2 * x);
        const bool six = d.info.format == PixelFormat16bppRGB565;
        px = six ? Rgba{Scale(v >> 11, 31), Scale((v >> 5) & 63, 63), Scale(v & 31, 31), 0xFF}
                 : Rgba{Scale((v >> 10) & 31, 31), Scale((v >> 5) & 31, 31), Scale(v & 31, 31), 0xFF};
      } else if (d.info.format == PixelFormat16bppGrayScale) {
        const auto v = static_cast<std::uint8_t>(U16(row + 2 * x) >> 8);
        px = {v, v, v, 0xFF};
      } else if (d.info.format == PixelFormat24bppRGB || d.info.format == PixelFormat32bppRGB) {
        const std::uint8_t* p = row + x * static_cast<std::size_t>(bpp / 8);
        px = {p[2], p[1], p[0], 0xFF};
      } else if (d.info.format == PixelFormat32bppARGB || d.info.format == PixelFormat32bppPARGB) {
        const std::uint8_t* p = row + x * 4;
        px = {p[2], p[1], p[0], p[3]};
        if (d.info.format == PixelFormat32bppARGB) {
          px = {Scale(px.r * px.a, 255 * 255), Scale(px.g * px.a, 255 * 255), Scale(px.b * px.a, 255 * 255), px.a};
        }
      } else if (d.info.format == PixelFormat64bppARGB) {
        const std::uint8_t* p = row + x * 8;
        px = {static_cast<std::uint8_t>(U16(p + 4) >> 8), static_cast<std::uint8_t>(U16(p + 2) >> 8),
              static_cast<std::uint8_t>(U16(p) >> 8), static_cast<std::uint8_t>(U16(p + 6) >> 8)};
        px = {Scale(px.r * px.a, 255 * 255), Scale(px.g * px.a, 255 * 255), Scale(px.b * px.a, 255 * 255), px.a};
      } else if (d.info.format == PixelFormat48bppRGB) {
        const std::uint8_t* p = row + x * 6;
        px = {static_cast<std::uint8_t>(U16(p + 4) >> 8), static_cast<std::uint8_t>(U16(p + 2) >> 8),
              static_cast<std::uint8_t>(U16(p) >> 8), 0xFF};
      } else if (d.info.format == PixelFormat32bppCMYK) {
        const std::uint8_t* p = row + x * 4;
        const unsigned k = 255u - p[3];
        px = {static_cast<std::uint8_t>(k * (255u - p[0]) / 255), static_cast<std::uint8_t>(k * (255u - p[1]) / 255),
              static_cast<std::uint8_t>(k * (255u - p[2]) / 255), 0xFF};
      } else {
        ADD_FAILURE() << "no rendering for format " << std::hex << d.info.format;
        return out;
      }
      out.push_back(px);
    }
  }
  return out;
}

// Counts pixels whose channels differ by more than `tolerance`, and reports the first.
inline std::size_t CountMismatches(const std::vector<Rgba>& a, const std::vector<Rgba>& b, int tolerance,
                                   std::size_t width) {
  if (a.size() != b.size()) {
    ADD_FAILURE() << "pictures of " << a.size() << " and " << b.size() << " pixels";
    return a.size() + b.size();
  }
  std::size_t bad = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = std::max(
        {std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b), std::abs(a[i].a - b[i].a)});
    if (d > tolerance && bad++ == 0) {
      ADD_FAILURE() << "pixel (" << i % width << ", " << i / width << "): " << int{a[i].r} << "," << int{a[i].g} << ","
                    << int{a[i].b} << "," << int{a[i].a} << " vs " << int{b[i].r} << "," << int{b[i].g} << ","
                    << int{b[i].b} << "," << int{b[i].a};
    }
  }
  return bad;
}

// The mean difference of the red, green and blue channels of two renderings of one
// picture; 255 when their sizes differ or they are empty.
inline double MeanColourDifference(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
  if (a.size() != b.size() || a.empty()) {
    ADD_FAILURE() << "pictures of " << a.size() << " and " << b.size() << " pixels";
    return 255;
  }
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sum +=
        static_cast<std::uint64_t>(std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b));
  }
  return static_cast<double>(sum) / static_cast<double>(a.size() * 3);
}

}  // namespace decode_harness
