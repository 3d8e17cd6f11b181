// Colour profiles made with Little CMS (each made once per process: a profile's header holds
// the time it was made, and the same profile must be the same bytes), and small pictures of every format that can carry
// one, with the profile embedded: for the colour tests and benchmarks.
#pragma once

#include <gif_lib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/jpeg_writer.h"

namespace colour_fixtures {

using Bytes = std::vector<std::uint8_t>;

inline Bytes SaveProfile(cmsHPROFILE profile) {
  Bytes bytes;
  cmsUInt32Number size = 0;
  if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
  }
  cmsCloseProfile(profile);
  return bytes;
}

// An RGB matrix/shaper profile of the primaries and white point (CIE xy) and one curve.
inline Bytes RgbProfile(const double (&xy)[8], cmsToneCurve* curve) {
  const cmsCIExyY white = {xy[0], xy[1], 1.0};
  const cmsCIExyYTRIPLE primaries = {{xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}, {xy[6], xy[7], 1.0}};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  Bytes bytes = SaveProfile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return bytes;
}

// The sRGB curve, as a parametric curve of type 4.
inline cmsToneCurve* SrgbCurve() {
  const double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, params);
}

inline Bytes AdobeRgb() {
  static const Bytes profile =
      RgbProfile({0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06}, cmsBuildGamma(nullptr, 563.0 / 256.0));
  return profile;
}

inline Bytes DisplayP3() {
  static const Bytes profile = RgbProfile({0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}, SrgbCurve());
  return profile;
}

inline Bytes ProPhoto() {
  static const Bytes profile =
      RgbProfile({0.3457, 0.3585, 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001}, cmsBuildGamma(nullptr, 1.8));
  return profile;
}

inline Bytes Srgb() {
  static const Bytes profile = SaveProfile(cmsCreate_sRGBProfile());
  return profile;
}

inline Bytes Grey22() {
  static const Bytes profile = [] {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    Bytes bytes = SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
  }();
  return profile;
}

// A small public CMYK profile of a Debian package (libgs-common); empty when absent.
inline Bytes PackagedCmyk() {
  Bytes bytes;
  if (FILE* f = std::fopen("/usr/share/color/icc/ghostscript/ps_cmyk.icc", "rb")) {
    std::uint8_t buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(f);
  }
  return bytes;
}

// Pixels of a test picture: a spread of saturated, dark and light colours (R, G, B top row
// first), the same for every format.
inline Bytes RgbSamples(int width, int height, int channels) {
  Bytes samples(static_cast<std::size_t>(width * height * channels));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = samples.data() + static_cast<std::size_t>((y * width + x) * channels);
      for (int c = 0; c < channels; ++c) {
        p[c] = static_cast<std::uint8_t>((x * 37 + y * 91 + c * 113 + (x * y) % 7 * 29) % 256);
      }
      if (channels == 4) {
        p[3] = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));  // alpha
      }
    }
  }
  return samples;
}

// The APP2 segments (after their length fields) that carry `profile` in `count` chunks.
inline std::vector<Bytes> IccChunks(const Bytes& profile, int count) {
  std::vector<Bytes> chunks;
  const std::size_t per = (profile.size() + static_cast<std::size_t>(count) - 1) / static_cast<std::size_t>(count);
  for (int i = 0; i < count; ++i) {
    Bytes chunk = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    chunk.push_back(static_cast<std::uint8_t>(i + 1));
    chunk.push_back(static_cast<std::uint8_t>(count));
    const std::size_t from = std::min(profile.size(), per * static_cast<std::size_t>(i));
    const std::size_t to = std::min(profile.size(), from + per);
    chunk.insert(chunk.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
                 profile.begin() + static_cast<std::ptrdiff_t>(to));
    chunks.push_back(chunk);
  }
  return chunks;
}

// A JPEG of `samples` (RGB or grey, per `components`) with the given APP1 and APP2 segments.
inline Bytes Jpeg(int width, int height, int components, const Bytes& samples, const std::vector<Bytes>& app2,
                  const Bytes& app1 = {}) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (!app1.empty()) {
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  }
  for (const Bytes& segment : app2) {
    jpeg_write_marker(&cinfo, JPEG_APP0 + 2, segment.data(), static_cast<unsigned>(segment.size()));
  }
  const auto rowBytes = static_cast<std::size_t>(width * components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * rowBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes file(out, out + size);
  std::free(out);
  return file;
}

inline void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The colour chunks of a PNG besides iCCP: sRGB, cHRM (white, red, green, blue as CIE xy) and
// gAMA.
struct PngColourChunks {
  bool srgb = false;
  const double* chromaticities = nullptr;  // 8 values, or null: no cHRM
  double gamma = 0;                        // gAMA, or 0: none
};

// A PNG of `samples` (grey, RGB or RGBA, per `channels`) with an iCCP chunk holding `profile`
// (none when empty) and the other colour chunks of `chunks`.
inline Bytes Png(int width, int height, int channels, const Bytes& samples, const Bytes& profile,
                 const PngColourChunks& chunks = {}) {
  Bytes file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &file, AppendPng, nullptr);
  const int type = channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!profile.empty()) {
    png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                 static_cast<png_uint_32>(profile.size()));
  }
  if (chunks.srgb) {
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  }
  if (const double* c = chunks.chromaticities) {
    png_set_cHRM(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
  }
  if (chunks.gamma > 0) {
    png_set_gAMA(png, info, chunks.gamma);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, samples.data() + static_cast<std::size_t>(y * width * channels));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file;
}

// A TIFF of `samples` (RGB or CMYK, per `channels`) with its ICC tag, written by libtiff.
inline Bytes Tiff(int width, int height, int channels, const Bytes& samples, const Bytes& profile) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("velmora-colour-" + std::to_string(::getpid()) + ".tif")).string();
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) {
    return {};
  }
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, channels == 4 ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
  if (!profile.empty()) {
    TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
  }
  for (int y = 0; y < height; ++y) {
    TIFFWriteScanline(t, const_cast<std::uint8_t*>(samples.data() + static_cast<std::size_t>(y * width * channels)),
                      static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(t);
  Bytes file;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
      file.insert(file.end(), buffer, buffer + n);
    }
    std::fclose(f);
  }
  std::remove(path.c_str());
  return file;
}

inline void Le(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
}

// A 24-bit bottom-up BMP with a V5 header; `colourSpace` 'MBED' embeds `profile` after the
// pixels, 'LINK' names it as a file (the bytes are a path), 'sRGB' says sRGB.
inline Bytes BmpV5(int width, int height, const Bytes& samples, std::uint32_t colourSpace, const Bytes& profile) {
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
  const std::uint32_t pixelStart = 14 + 124;
  const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
  Bytes file = {'B', 'M'};
  Le(file, pixelStart + pixelBytes + static_cast<std::uint32_t>(profile.size()), 4);
  Le(file, 0, 4);
  Le(file, pixelStart, 4);
  Le(file, 124, 4);
  Le(file, static_cast<std::uint32_t>(width), 4);
  Le(file, static_cast<std::uint32_t>(height), 4);
  Le(file, 1, 2);
  Le(file, 24, 2);
  Le(file, 0, 4);  // BI_RGB
  Le(file, pixelBytes, 4);
  Le(file, 2835, 4);
  Le(file, 2835, 4);
  Le(file, 0, 4);
  Le(file, 0, 4);
  for (int i = 0; i < 4; ++i) Le(file, 0, 4);  // masks
  Le(file, colourSpace, 4);
  for (int i = 0; i < 9 + 3; ++i) Le(file, 0, 4);  // endpoints, gammas
  Le(file, 4, 4);                                  // intent: perceptual
  Le(file, 124 + pixelBytes, 4);                   // profile, from the header's start
  Le(file, static_cast<std::uint32_t>(profile.size()), 4);
  Le(file, 0, 4);
  for (int y = height - 1; y >= 0; --y) {
    const std::uint8_t* row = samples.data() + static_cast<std::size_t>(y * width * 3);
    for (int x = 0; x < width; ++x) {
      file.push_back(row[3 * x + 2]);
      file.push_back(row[3 * x + 1]);
      file.push_back(row[3 * x]);
    }
    for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < rowBytes; ++pad) file.push_back(0);
  }
  file.insert(file.end(), profile.begin(), profile.end());
  return file;
}

inline int AppendGif(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A one-frame GIF of 16 colours from the samples' first pixels, with the ICC application
// extension holding `profile` (none when empty).
inline Bytes Gif(int width, int height, const Bytes& samples, const Bytes& profile) {
  Bytes file;
  int error = 0;
  GifFileType* gif = EGifOpen(&file, AppendGif, &error);
  if (gif == nullptr) {
    return {};
  }
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i) {
    colours[i] = {samples[static_cast<std::size_t>(3 * i)], samples[static_cast<std::size_t>(3 * i + 1)],
                  samples[static_cast<std::size_t>(3 * i + 2)]};
  }
  ColorMapObject* map = GifMakeMapObject(16, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 4, 0, map);
  if (!profile.empty()) {
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "ICCRGBG1012");
    for (std::size_t at = 0; at < profile.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, profile.size() - at);
      EGifPutExtensionBlock(gif, static_cast<int>(n), profile.data() + at);
    }
    EGifPutExtensionTrailer(gif);
  }
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((x + y) % 16);
    EGifPutLine(gif, line.data(), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return file;
}

}  // namespace colour_fixtures
