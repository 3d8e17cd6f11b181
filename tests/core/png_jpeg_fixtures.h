#pragma once

// Helpers for the JPEG and PNG decoder tests: encoders that make small pictures with known pixels
// in memory, and a decode that checks the row contract of imaging::Decoder on the way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/imaging/Decoder.h"

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The corpus folder of public test images, or empty when it is absent.
inline std::filesystem::path CorpusDir(const char* suite) {
  const std::filesystem::path dir = std::filesystem::path(VELMORA_CORPUS_DIR) / suite;
  return std::filesystem::is_directory(dir) ? dir : std::filesystem::path();
}

// Regular files under `dir` (recursively), sorted by path so that failures are reproducible.
inline std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One decoded picture: its header, whether Decode succeeded, and its rows packed top first
// (NativeRowBytes apart).
struct Decoded {
  imaging::ImageInfo info;
  bool decoded = false;
  std::size_t rowBytes = 0;
  Bytes pixels;

  const std::uint8_t* Row(std::int32_t y) const { return pixels.data() + static_cast<std::size_t>(y) * rowBytes; }
};

// Opens `data` through the decoder table and, when it opens, decodes it into a bottom-up buffer
// (negative stride) whose rows carry 5 bytes of padding, every byte first set to `fill`. Checks
// that the padding is untouched. Empty when no decoder opens the data.
inline std::optional<Decoded> DecodeBottomUp(std::span<const std::uint8_t> data, std::uint8_t fill) {
  std::unique_ptr<imaging::Decoder> decoder = imaging::OpenDecoder(data);
  if (!decoder) {
    return std::nullopt;
  }
  Decoded out;
  out.info = decoder->Info();
  out.rowBytes = static_cast<std::size_t>(imaging::NativeRowBytes(out.info));
  const std::size_t stride = out.rowBytes + 5;
  const auto height = static_cast<std::size_t>(out.info.height);
  Bytes buffer(stride * height, fill);
  std::uint8_t* top = buffer.data() + (height - 1) * stride;
  out.decoded = decoder->Decode(top, -static_cast<std::ptrdiff_t>(stride));
  out.pixels.resize(out.rowBytes * height);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = top - static_cast<std::ptrdiff_t>(y * stride);
    std::memcpy(out.pixels.data() + y * out.rowBytes, row, out.rowBytes);
    for (std::size_t i = out.rowBytes; i < stride; ++i) {
      EXPECT_EQ(row[i], fill) << "padding byte " << i << " of row " << y << " was written";
    }
  }
  return out;
}

// Decodes `data` twice, into buffers filled with 0x00 and with 0xFF. A decode that reports success
// must have written every byte, so both must then agree; both runs must also agree on the outcome.
// Returns the first run (empty when the data does not open).
inline std::optional<Decoded> DecodeChecked(std::span<const std::uint8_t> data) {
  std::optional<Decoded> zeros = DecodeBottomUp(data, 0x00);
  std::optional<Decoded> ones = DecodeBottomUp(data, 0xFF);
  EXPECT_EQ(zeros.has_value(), ones.has_value());
  if (zeros && ones) {
    EXPECT_EQ(zeros->decoded, ones->decoded);
    if (zeros->decoded && ones->decoded) {
      EXPECT_TRUE(zeros->pixels == ones->pixels) << "a successful decode left bytes unwritten";
    }
  }
  return zeros;
}

// DecodeChecked of a file's content.
inline std::optional<Decoded> DecodeFile(const std::filesystem::path& path) {
  const Bytes bytes = ReadFile(path);
  return DecodeChecked(bytes);
}

// The pixels of a picture as 8-bit R, G, B (for comparing decodes of one picture in different
// formats). Handles the formats the JPEG and PNG decoders report.
inline std::vector<std::uint8_t> ToRgb(const Decoded& d) {
  using namespace imaging;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(d.info.width) * static_cast<std::size_t>(d.info.height) * 3);
  for (std::int32_t y = 0; y < d.info.height; ++y) {
    const std::uint8_t* row = d.Row(y);
    for (std::int32_t x = 0; x < d.info.width; ++x) {
      const auto ux = static_cast<std::size_t>(x);
      std::uint8_t r = 0;
      std::uint8_t g = 0;
      std::uint8_t b = 0;
      switch (d.info.format) {
        case PixelFormat1bppIndexed:
        case PixelFormat4bppIndexed:
        case PixelFormat8bppIndexed: {
          const auto bpp = static_cast<std::size_t>(BitsPerPixel(d.info.format));
          const std::size_t bit = ux * bpp;
          const unsigned index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
          const std::uint32_t argb = index < d.info.palette.size() ? d.info.palette[index] : 0xFF000000u;
          r = static_cast<std::uint8_t>(argb >> 16);
          g = static_cast<std::uint8_t>(argb >> 8);
          b = static_cast<std::uint8_t>(argb);
          break;
        }
        case PixelFormat16bppGrayScale:
          r = g = b = row[ux * 2 + 1];
          break;
        case PixelFormat24bppRGB:
          b = row[ux * 3];
          g = row[ux * 3 + 1];
          r = row[ux * 3 + 2];
          break;
        case PixelFormat32bppARGB:
          b = row[ux * 4];
          g = row[ux * 4 + 1];
          r = row[ux * 4 + 2];
          break;
        case PixelFormat48bppRGB:
          b = row[ux * 6 + 1];
          g = row[ux * 6 + 3];
          r = row[ux * 6 + 5];
          break;
        case PixelFormat64bppARGB:
          b = row[ux * 8 + 1];
          g = row[ux * 8 + 3];
          r = row[ux * 8 + 5];
          break;
        case PixelFormat32bppCMYK: {
          const unsigned k = 255u - row[ux * 4 + 3];
          r = static_cast<std::uint8_t>((255u - row[ux * 4]) * k / 255u);
          g = static_cast<std::uint8_t>((255u - row[ux * 4 + 1]) * k / 255u);
          b = static_cast<std::uint8_t>((255u - row[ux * 4 + 2]) * k / 255u);
          break;
        }
        default:
          ADD_FAILURE() << "format " << d.info.format << " not expected here";
          return rgb;
      }
      rgb.push_back(r);
      rgb.push_back(g);
      rgb.push_back(b);
    }
  }
  return rgb;
}

// Mean and largest absolute difference of two equally long byte sequences.
struct Difference {
  double mean = 0;
  int largest = 0;
};

inline Difference Compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  Difference d;
  if (a.size() != b.size() || a.empty()) {
    d.mean = 255;
    d.largest = 255;
    return d;
  }
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int diff = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    sum += static_cast<std::uint64_t>(diff);
    d.largest = std::max(d.largest, diff);
  }
  d.mean = static_cast<double>(sum) / static_cast<double>(a.size());
  return d;
}

}  // namespace fixtures
