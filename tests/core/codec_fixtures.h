// The fixtures of today's formats (tools/codec_writers.h makes them), and their libraries'
// plain decodes into RGBA buffers: the reference the program's decoders are compared with.
#pragma once

#include <gtest/gtest.h>
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <libheif/heif.h>
#include <png.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/core/decode_harness.h"
#include "tools/codec_writers.h"

namespace codec_fixtures {

using Bytes = std::vector<std::uint8_t>;
using tools::AnimatedWebp;
using tools::Heif;
using tools::HeifGrid;
using tools::HeifOptions;
using tools::Jxl;
using tools::JxlOptions;
using tools::Pattern;
using tools::Source;
using tools::Webp;
using tools::WebpWithChunk;

// The source as premultiplied colours (16-bit samples scaled to 8 bits), for comparisons.
inline std::vector<decode_harness::Rgba> Rgba(const Source& s) {
  std::vector<decode_harness::Rgba> out;
  const std::size_t n = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
  const std::uint32_t max = (1u << s.bits) - 1;
  for (std::size_t p = 0; p < n; ++p) {
    std::uint8_t v[4] = {0, 0, 0, 255};
    for (int c = 0; c < s.channels; ++c) {
      const std::size_t i = p * static_cast<std::size_t>(s.channels) + static_cast<std::size_t>(c);
      v[c] = s.bits == 8 ? s.samples[i] : decode_harness::Scale(s.deep[i], max);
    }
    decode_harness::Rgba px;
    if (s.channels <= 2) {
      px = {v[0], v[0], v[0], s.channels == 2 ? v[1] : std::uint8_t{255}};
    } else {
      px = {v[0], v[1], v[2], v[3]};
    }
    out.push_back({decode_harness::Scale(px.r * px.a, 255 * 255), decode_harness::Scale(px.g * px.a, 255 * 255),
                   decode_harness::Scale(px.b * px.a, 255 * 255), px.a});
  }
  return out;
}

// RGBA bytes (not premultiplied), top row first, as premultiplied colours.
inline std::vector<decode_harness::Rgba> FromRgbaBytes(const std::uint8_t* rgba, std::size_t pixels) {
  Source s{static_cast<int>(pixels), 1, 4, 8, Bytes(rgba, rgba + pixels * 4), {}};
  return Rgba(s);
}

// ---------------------------------------------------------------------------------
// WebP.

// libwebp's plain decode to RGBA.
inline std::vector<decode_harness::Rgba> ReferenceWebp(const Bytes& webp) {
  int w = 0;
  int h = 0;
  std::uint8_t* rgba = WebPDecodeRGBA(webp.data(), webp.size(), &w, &h);
  if (rgba == nullptr) {
    ADD_FAILURE() << "libwebp does not decode the fixture";
    return {};
  }
  auto out = FromRgbaBytes(rgba, static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  WebPFree(rgba);
  return out;
}

// ---------------------------------------------------------------------------------
// HEIF: HEIC through x265, AVIF through aom.

// A deep AVIF made by avifenc (libavif with aom) from a 16-bit PNG of the source, in a
// temporary folder: aom 3.6 through libheif 1.15 writes past its buffers encoding deep
// pictures. Empty when avifenc is not installed (the caller skips).
inline Bytes DeepAvifByTool(const Source& s, int depth, const std::string& options = "") {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("velmora-avifenc-" + std::to_string(::getpid()) + "-" + std::to_string(depth));
  std::filesystem::create_directories(dir);
  const std::string png = (dir / "in.png").string();
  const std::string avif = (dir / "out.avif").string();
  FILE* f = std::fopen(png.c_str(), "wb");
  png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(w);
  png_init_io(w, f);
  png_set_IHDR(w, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 16,
               s.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w, info);
  const std::uint32_t max = (1u << s.bits) - 1;
  for (int y = 0; y < s.height; ++y) {
    Bytes row;
    for (int i = 0; i < s.width * s.channels; ++i) {
      const auto v =
          static_cast<std::uint16_t>(s.deep[static_cast<std::size_t>(y * s.width * s.channels + i)] * 65535u / max);
      row.insert(row.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    }
    png_write_row(w, row.data());
  }
  png_write_end(w, info);
  png_destroy_write_struct(&w, &info);
  std::fclose(f);
  const std::string command =
      "avifenc -d " + std::to_string(depth) + " -s 10 " + options + " '" + png + "' '" + avif + "' >/dev/null 2>&1";
  Bytes bytes;
  if (std::system(command.c_str()) == 0) {
    bytes = decode_harness::ReadFileBytes(avif);
  }
  std::filesystem::remove_all(dir);
  return bytes;
}

// libheif's plain decode of the primary image to 8-bit RGBA, transformations applied, with
// its own decoders (its dav1d for AV1 and its libde265 for HEVC, which the program replaces
// with its own).
inline std::vector<decode_harness::Rgba> ReferenceHeif(const Bytes& file) {
  const std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->convert_hdr_to_8bit = 1;
  const auto decode = [&](const char* decoder) {
    options->decoder_id = decoder;
    return heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options).code ==
           heif_error_Ok;
  };
  if (heif_context_read_from_memory_without_copy(ctx.get(), file.data(), file.size(), nullptr).code != heif_error_Ok ||
      heif_context_get_primary_image_handle(ctx.get(), &handle).code != heif_error_Ok ||
      !(decode("dav1d") || decode("libde265") || decode(nullptr))) {
    heif_decoding_options_free(options);
    heif_image_handle_release(handle);
    ADD_FAILURE() << "libheif does not decode the fixture";
    return {};
  }
  heif_decoding_options_free(options);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  const int w = heif_image_get_width(image, heif_channel_interleaved);
  const int h = heif_image_get_height(image, heif_channel_interleaved);
  std::vector<decode_harness::Rgba> out;
  for (int y = 0; y < h; ++y) {
    const auto row = FromRgbaBytes(plane + y * stride, static_cast<std::size_t>(w));
    out.insert(out.end(), row.begin(), row.end());
  }
  heif_image_release(image);
  heif_image_handle_release(handle);
  return out;
}

// ---------------------------------------------------------------------------------
// JPEG XL.

// libjxl's plain decode of the first frame to 8-bit RGBA, orientation kept as stored, lossy
// pictures asked for in `preferred` (sRGB when null) and, where `whiteNits` is above 0 and
// below the picture's intensity target, tone-mapped to that white (asked for at the basic
// info, before libjxl reads the colour encoding, as its documentation does).
inline std::vector<decode_harness::Rgba> ReferenceJxl(const Bytes& file, const JxlColorEncoding* preferred = nullptr,
                                                      float whiteNits = 0) {
  const std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> dec(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
  JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
  JxlDecoderSetKeepOrientation(dec.get(), JXL_TRUE);
  JxlDecoderSetInput(dec.get(), file.data(), file.size());
  JxlDecoderCloseInput(dec.get());
  JxlBasicInfo info{};
  Bytes rgba;
  const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
    if (status == JXL_DEC_BASIC_INFO) {
      JxlDecoderGetBasicInfo(dec.get(), &info);
      if (whiteNits > 0 && info.intensity_target > whiteNits) {
        JxlDecoderSetDesiredIntensityTarget(dec.get(), whiteNits);
      }
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      JxlColorEncoding srgb;
      JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
      JxlDecoderSetPreferredColorProfile(dec.get(), preferred != nullptr ? preferred : &srgb);
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      rgba.resize(std::size_t{info.xsize} * info.ysize * 4);
      JxlDecoderSetImageOutBuffer(dec.get(), &format, rgba.data(), rgba.size());
    } else if (status == JXL_DEC_FULL_IMAGE) {
      return FromRgbaBytes(rgba.data(), rgba.size() / 4);
    } else {
      ADD_FAILURE() << "libjxl does not decode the fixture";
      return {};
    }
  }
}

}  // namespace codec_fixtures
