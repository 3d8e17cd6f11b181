#pragma once

// Folders of large photograph-like JPEG pictures for the tools and benchmarks that
// browse them.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// After <cstdio>: the header needs FILE and size_t.
#include <jpeglib.h>

#include "tools/exif_block.h"

namespace tools {

// A photograph-like picture, R, G, B per pixel, top row first: smooth gradients with a
// little texture, varied by `seed`. With `bRed` it is red all over, with the same grain,
// for measurements that look for the picture on the screen.
inline std::vector<std::uint8_t> PhotoRgb(std::int32_t width, std::int32_t height, int seed, bool bRed = false) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  std::uint32_t noise = 0x9E3779B9u * static_cast<std::uint32_t>(seed + 1);
  std::size_t i = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>(noise >> 28) - 8;
      if (bRed) {
        pixels[i++] = static_cast<std::uint8_t>(220 + grain);
        pixels[i++] = static_cast<std::uint8_t>(30 + grain);
        pixels[i++] = static_cast<std::uint8_t>(30 + grain);
        continue;
      }
      pixels[i++] = static_cast<std::uint8_t>(std::clamp(x * 255 / width + grain, 0, 255));
      pixels[i++] = static_cast<std::uint8_t>(std::clamp(y * 255 / height + grain, 0, 255));
      pixels[i++] = static_cast<std::uint8_t>(std::clamp((seed * 64 + (x + y) / 16) % 256 + grain, 0, 255));
    }
  }
  return pixels;
}

// The photograph-like picture as a JPEG. With `orientation` 1 to 8 the file carries an
// Exif segment recording it, as a camera writes; with 0 it has none. `bRed` as for PhotoRgb.
inline bool WritePhotoJpeg(const std::string& path, std::int32_t width, std::int32_t height, int seed,
                           int orientation = 0, bool bRed = false) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (orientation != 0) {
    const std::vector<std::uint8_t> exif = OrientationSegment(orientation);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  std::vector<std::uint8_t> pixels = PhotoRgb(width, height, seed, bRed);
  for (std::int32_t y = 0; y < height; ++y) {
    JSAMPROW rows[1] = {pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

// Writes a folder of `pictures` files named p00000.EXT, p00001.EXT, ...: four distinct
// pictures written by `write(path, index)`, the others hard links to them.
template <typename Write>
bool WritePictureFolder(const std::filesystem::path& dir, int pictures, const std::string& extension, Write write) {
  constexpr int kDistinct = 4;
  const auto name = [&extension](int i) {
    char number[16];
    std::snprintf(number, sizeof number, "p%05d.", i);
    return number + extension;
  };
  for (int i = 0; i < pictures; ++i) {
    const std::filesystem::path path = dir / name(i);
    if (i < kDistinct) {
      if (!write(path.string(), i)) return false;
    } else {
      std::error_code error;
      std::filesystem::create_hard_link(dir / name(i % kDistinct), path, error);
      if (error && !std::filesystem::copy_file(dir / name(i % kDistinct), path, error)) return false;
    }
  }
  return true;
}

// The folder of JPEG photos.
inline bool WritePhotoFolder(const std::filesystem::path& dir, int pictures, std::int32_t width, std::int32_t height,
                             int orientation = 0) {
  return WritePictureFolder(dir, pictures, "jpg", [&](const std::string& path, int i) {
    return WritePhotoJpeg(path, width, height, i, orientation);
  });
}

}  // namespace tools
