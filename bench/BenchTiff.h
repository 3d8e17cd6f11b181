#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Writes `pixels` (R, G, B per pixel, top row first) as a TIFF at `path` with `compression`
// (LZW with the horizontal predictor) in strips of `rowsPerStrip` rows (0 for libtiff's
// default strip size), or in square tiles of `tile` pixels when that is not 0.
inline bool WriteRgbTiff(const std::string& path, const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                         std::uint32_t height, std::uint16_t compression, std::uint32_t rowsPerStrip,
                         std::uint32_t tile = 0) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) {
    return false;
  }
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{3});
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8});
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t{PHOTOMETRIC_RGB});
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, std::uint16_t{PLANARCONFIG_CONTIG});
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_LZW) {
    TIFFSetField(t, TIFFTAG_PREDICTOR, std::uint16_t{PREDICTOR_HORIZONTAL});
  }
  const std::size_t rowBytes = std::size_t{width} * 3;
  bool ok = true;
  if (tile != 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
    std::vector<std::uint8_t> buffer(std::size_t{tile} * tile * 3);
    for (std::uint32_t ty = 0; ok && ty < height; ty += tile) {
      for (std::uint32_t tx = 0; ok && tx < width; tx += tile) {
        for (std::uint32_t y = 0; y < tile; ++y) {
          for (std::uint32_t x = 0; x < tile * 3; ++x) {
            const std::uint32_t sy = ty + y < height ? ty + y : height - 1;
            const std::uint32_t sx = tx * 3 + x < rowBytes ? tx * 3 + x : static_cast<std::uint32_t>(rowBytes - 1);
            buffer[std::size_t{y} * tile * 3 + x] = pixels[std::size_t{sy} * rowBytes + sx];
          }
        }
        ok = TIFFWriteTile(t, buffer.data(), tx, ty, 0, 0) > 0;
      }
    }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip != 0 ? rowsPerStrip : TIFFDefaultStripSize(t, 0));
    for (std::uint32_t y = 0; ok && y < height; ++y) {
      ok = TIFFWriteScanline(t, const_cast<std::uint8_t*>(pixels.data() + std::size_t{y} * rowBytes), y, 0) == 1;
    }
  }
  TIFFClose(t);
  return ok;
}

}  // namespace bench
