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

// A photograph-like picture: smooth gradients with a little texture, varied by `seed`.
// With `orientation` 1 to 8 the file carries an Exif segment recording it, as a camera
// writes; with 0 it has none. With `bRed` it is red all over, with the same grain, for
// measurements that look for the picture on the screen.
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
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
  std::uint32_t noise = 0x9E3779B9u * static_cast<std::uint32_t>(seed + 1);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>(noise >> 28) - 8;
      JSAMPLE* px = &row[static_cast<std::size_t>(x) * 3];
      px[0] = static_cast<JSAMPLE>(std::clamp(x * 255 / width + grain, 0, 255));
      px[1] = static_cast<JSAMPLE>(std::clamp(y * 255 / height + grain, 0, 255));
      px[2] = static_cast<JSAMPLE>(std::clamp((seed * 64 + (x + y) / 16) % 256 + grain, 0, 255));
      if (bRed) {
        px[0] = static_cast<JSAMPLE>(220 + grain);
        px[1] = static_cast<JSAMPLE>(30 + grain);
        px[2] = static_cast<JSAMPLE>(30 + grain);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

// Writes the folder: four distinct pictures, the others hard links to them.
inline bool WritePhotoFolder(const std::filesystem::path& dir, int pictures, std::int32_t width, std::int32_t height,
                             int orientation = 0) {
  constexpr int kDistinct = 4;
  for (int i = 0; i < pictures; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%05d.jpg", i);
    const std::filesystem::path path = dir / name;
    if (i < kDistinct) {
      if (!WritePhotoJpeg(path.string(), width, height, i, orientation)) return false;
    } else {
      std::snprintf(name, sizeof name, "p%05d.jpg", i % kDistinct);
      std::error_code error;
      std::filesystem::create_hard_link(dir / name, path, error);
      if (error && !std::filesystem::copy_file(dir / name, path, error)) return false;
    }
  }
  return true;
}

}  // namespace tools
