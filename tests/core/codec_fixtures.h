// Pictures of today's formats made in memory by their own libraries' encoders (libwebp with
// its muxer, libheif with x265 and aom, libjxl), and the same libraries' plain decodes of
// them into RGBA buffers: the reference the program's decoders are compared with.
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

namespace codec_fixtures {

using Bytes = std::vector<std::uint8_t>;

// A picture to encode: interleaved samples, grey (1), grey + alpha (2), R G B (3) or R G B A
// (4), top row first; 8-bit samples in `samples`, or 16-bit ones in `deep` (of which the low
// `bits` bits are used).
struct Source {
  int width = 0;
  int height = 0;
  int channels = 3;
  int bits = 8;
  Bytes samples;
  std::vector<std::uint16_t> deep;
};

// A busy pattern that shows channels swapped, rows flipped, columns shifted: every pixel
// differs from its neighbours, alpha (when present) runs across the picture.
inline Source Pattern(int width, int height, int channels, int bits = 8) {
  Source s{width, height, channels, bits, {}, {}};
  const auto count =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels);
  const std::uint32_t max = (1u << bits) - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = static_cast<int>(i % static_cast<std::size_t>(channels));
    const auto p = static_cast<int>(i / static_cast<std::size_t>(channels));
    const int x = p % width;
    const int y = p / width;
    // Smooth enough for lossy encoders to keep, different in every channel.
    std::uint32_t v = 0;
    const bool alphaChannel = (channels == 2 && c == 1) || (channels == 4 && c == 3);
    if (alphaChannel) {
      v = static_cast<std::uint32_t>(x * 255 / std::max(1, width - 1));
      v = std::max<std::uint32_t>(v, 40);
    } else if (c == 0) {
      v = static_cast<std::uint32_t>((x * 200 / std::max(1, width - 1)) + 30);
    } else if (c == 1) {
      v = static_cast<std::uint32_t>((y * 220 / std::max(1, height - 1)) + 20);
    } else {
      v = static_cast<std::uint32_t>(((x + y) * 180 / std::max(1, width + height - 2)) + 50);
    }
    if (bits == 8) {
      s.samples.push_back(static_cast<std::uint8_t>(v));
    } else {
      s.deep.push_back(static_cast<std::uint16_t>(v * max / 255));
    }
  }
  return s;
}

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

// A still WebP of an 8-bit RGB or RGBA source: lossless, or lossy at `quality`.
inline Bytes Webp(const Source& s, bool lossless, float quality = 90) {
  std::uint8_t* out = nullptr;
  const int stride = s.width * s.channels;
  std::size_t size = 0;
  if (s.channels == 4) {
    size = lossless ? WebPEncodeLosslessRGBA(s.samples.data(), s.width, s.height, stride, &out)
                    : WebPEncodeRGBA(s.samples.data(), s.width, s.height, stride, quality, &out);
  } else {
    size = lossless ? WebPEncodeLosslessRGB(s.samples.data(), s.width, s.height, stride, &out)
                    : WebPEncodeRGB(s.samples.data(), s.width, s.height, stride, quality, &out);
  }
  Bytes bytes(out, out + size);
  WebPFree(out);
  EXPECT_FALSE(bytes.empty()) << "WebP encoding failed";
  return bytes;
}

struct MuxDelete {
  void operator()(WebPMux* mux) const noexcept { WebPMuxDelete(mux); }
};

inline Bytes Assemble(WebPMux* mux) {
  WebPData out;
  WebPDataInit(&out);
  EXPECT_EQ(WebPMuxAssemble(mux, &out), WEBP_MUX_OK);
  Bytes bytes(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  return bytes;
}

// The WebP with a chunk (fourcc "EXIF", "ICCP", ...) added.
inline Bytes WebpWithChunk(const Bytes& webp, const char* fourcc, const Bytes& payload) {
  const WebPData image = {webp.data(), webp.size()};
  const std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&image, 1));
  const WebPData chunk = {payload.data(), payload.size()};
  EXPECT_EQ(WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1), WEBP_MUX_OK);
  return Assemble(mux.get());
}

// An animation on a canvas of `width` x `height`: each frame a still WebP placed at its
// (even) offset.
struct Frame {
  Bytes webp;
  int x = 0;
  int y = 0;
};
inline Bytes AnimatedWebp(int width, int height, const std::vector<Frame>& frames) {
  const std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxNew());
  const WebPMuxAnimParams params = {0, 0};
  EXPECT_EQ(WebPMuxSetAnimationParams(mux.get(), &params), WEBP_MUX_OK);
  for (const Frame& f : frames) {
    WebPMuxFrameInfo info{};
    info.bitstream = {f.webp.data(), f.webp.size()};
    info.x_offset = f.x;
    info.y_offset = f.y;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    EXPECT_EQ(WebPMuxPushFrame(mux.get(), &info, 1), WEBP_MUX_OK);
  }
  EXPECT_EQ(WebPMuxSetCanvasSize(mux.get(), width, height), WEBP_MUX_OK);
  return Assemble(mux.get());
}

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

struct HeifOptions {
  heif_compression_format compression = heif_compression_HEVC;
  bool lossless = false;
  int quality = 90;
  int orientation = 1;
};

inline heif_error WriteToBytes(heif_context*, const void* data, std::size_t size, void* userdata) {
  auto* out = static_cast<Bytes*>(userdata);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// Encodes the source as the primary image of a new HEIF file: 8-bit sources as
// interleaved RGB(A), deeper ones as 16-bit little-endian interleaved samples, grey ones as
// a monochrome plane (with an alpha plane for grey + alpha).
inline Bytes Heif(const Source& s, const HeifOptions& o) {
  const std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
  heif_encoder* raw = nullptr;
  if (heif_context_get_encoder_for_format(ctx.get(), o.compression, &raw).code != heif_error_Ok) {
    ADD_FAILURE() << "no HEIF encoder for this compression";
    return {};
  }
  const std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(raw, heif_encoder_release);
  const bool grey = s.channels <= 2;
  const bool alpha = s.channels == 2 || s.channels == 4;
  heif_image* rawImage = nullptr;
  heif_chroma chroma = heif_chroma_monochrome;
  if (!grey) {
    chroma = s.bits == 8 ? (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB)
                         : (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE);
  }
  heif_image_create(s.width, s.height, grey ? heif_colorspace_monochrome : heif_colorspace_RGB, chroma, &rawImage);
  std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
  const auto copyPlane = [&](heif_channel channel, int channels, int first, int count) {
    heif_image_add_plane(image.get(), channel, s.width, s.height, s.bits);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), channel, &stride);
    const int bytes = s.bits == 8 ? 1 : 2;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        for (int c = 0; c < count; ++c) {
          const auto i =
              (static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x)) *
                  static_cast<std::size_t>(s.channels) +
              static_cast<std::size_t>(first + c);
          std::uint8_t* out = plane + y * stride + (x * count + c) * bytes;
          if (bytes == 1) {
            *out = s.samples[i];
          } else {
            std::memcpy(out, &s.deep[i], 2);
          }
        }
      }
    }
    (void)channels;
  };
  if (grey) {
    copyPlane(heif_channel_Y, 1, 0, 1);
    if (alpha) {
      copyPlane(heif_channel_Alpha, 1, 1, 1);
    }
  } else {
    copyPlane(heif_channel_interleaved, s.channels, 0, s.channels);
  }
  if (o.lossless) {
    heif_encoder_set_lossless(encoder.get(), 1);
    heif_encoder_set_parameter(encoder.get(), "chroma", "444");
    // RGB kept as RGB (matrix coefficients 0): the only lossless way through YCbCr planes.
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image.get(), nclx);
    heif_nclx_color_profile_free(nclx);
  } else {
    heif_encoder_set_lossy_quality(encoder.get(), o.quality);
    heif_encoder_set_parameter(encoder.get(), "chroma", "420");
  }
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = static_cast<heif_orientation>(o.orientation);
  heif_image_handle* handle = nullptr;
  const heif_error error = heif_context_encode_image(ctx.get(), image.get(), encoder.get(), options, &handle);
  heif_encoding_options_free(options);
  if (error.code != heif_error_Ok) {
    ADD_FAILURE() << "HEIF encoding failed: " << error.message;
    return {};
  }
  heif_image_handle_release(handle);
  Bytes bytes;
  heif_writer writer{1, WriteToBytes};
  EXPECT_EQ(heif_context_write(ctx.get(), &writer, &bytes).code, heif_error_Ok);
  return bytes;
}

// A deep AVIF made by avifenc (libavif with aom) from a 16-bit PNG of the source, in a
// temporary folder: aom 3.6 through libheif 1.15 writes past its buffers encoding deep
// pictures. Empty when avifenc is not installed (the caller skips).
inline Bytes DeepAvifByTool(const Source& s, int depth) {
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
      "avifenc -d " + std::to_string(depth) + " -s 10 '" + png + "' '" + avif + "' >/dev/null 2>&1";
  Bytes bytes;
  if (std::system(command.c_str()) == 0) {
    bytes = decode_harness::ReadFileBytes(avif);
  }
  std::filesystem::remove_all(dir);
  return bytes;
}

// libheif's plain decode of the primary image to 8-bit RGBA, transformations applied.
inline std::vector<decode_harness::Rgba> ReferenceHeif(const Bytes& file) {
  const std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->convert_hdr_to_8bit = 1;
  if (heif_context_read_from_memory_without_copy(ctx.get(), file.data(), file.size(), nullptr).code != heif_error_Ok ||
      heif_context_get_primary_image_handle(ctx.get(), &handle).code != heif_error_Ok ||
      heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options).code !=
          heif_error_Ok) {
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

struct JxlOptions {
  bool lossless = true;
  float distance = 1.0F;  // for lossy pictures
  int orientation = 1;
  int frames = 1;       // more than one: an animation whose frames differ (each one lighter)
  bool floats = false;  // the samples handed to the encoder as 32-bit floating point
};

// Encodes the source with libjxl in sRGB (lossless keeps the original colour space; lossy
// pictures are stored in XYB).
inline Bytes Jxl(const Source& s, const JxlOptions& o) {
  const std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> enc(JxlEncoderCreate(nullptr), JxlEncoderDestroy);
  const bool alpha = s.channels == 2 || s.channels == 4;
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = static_cast<std::uint32_t>(s.width);
  info.ysize = static_cast<std::uint32_t>(s.height);
  info.bits_per_sample = o.floats ? 32 : static_cast<std::uint32_t>(s.bits);
  info.exponent_bits_per_sample = o.floats ? 8 : 0;
  info.num_color_channels = s.channels <= 2 ? 1 : 3;
  info.alpha_bits = alpha ? info.bits_per_sample : 0;
  info.alpha_exponent_bits = alpha ? info.exponent_bits_per_sample : 0;
  info.num_extra_channels = alpha ? 1 : 0;
  info.uses_original_profile = o.lossless ? JXL_TRUE : JXL_FALSE;
  info.orientation = static_cast<JxlOrientation>(o.orientation);
  if (o.frames > 1) {
    info.have_animation = JXL_TRUE;
    info.animation.tps_numerator = 10;
    info.animation.tps_denominator = 1;
  }
  EXPECT_EQ(JxlEncoderSetBasicInfo(enc.get(), &info), JXL_ENC_SUCCESS);
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
  EXPECT_EQ(JxlEncoderSetColorEncoding(enc.get(), &colour), JXL_ENC_SUCCESS);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
  if (o.lossless) {
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  } else {
    JxlEncoderSetFrameDistance(settings, o.distance);
  }
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
  for (int frame = 0; frame < o.frames; ++frame) {
    if (o.frames > 1) {
      JxlFrameHeader header;
      JxlEncoderInitFrameHeader(&header);
      header.duration = 1;
      JxlEncoderSetFrameHeader(settings, &header);
    }
    const JxlPixelFormat format = {static_cast<std::uint32_t>(s.channels),
                                   o.floats ? JXL_TYPE_FLOAT : (s.bits == 8 ? JXL_TYPE_UINT8 : JXL_TYPE_UINT16),
                                   JXL_NATIVE_ENDIAN, 0};
    if (o.floats) {
      std::vector<float> f;
      for (const std::uint8_t v : s.samples) {
        f.push_back(static_cast<float>(v) / 255.0F);
      }
      EXPECT_EQ(JxlEncoderAddImageFrame(settings, &format, f.data(), f.size() * sizeof(float)), JXL_ENC_SUCCESS);
    } else if (s.bits == 8) {
      Bytes samples = s.samples;
      for (auto& v : samples) {
        v = static_cast<std::uint8_t>(std::min(255, v + 40 * frame));
      }
      EXPECT_EQ(JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()), JXL_ENC_SUCCESS);
    } else {
      std::vector<std::uint16_t> samples = s.deep;
      for (auto& v : samples) {
        v = static_cast<std::uint16_t>(v << (16 - s.bits));  // libjxl takes 16-bit buffers at full scale
      }
      EXPECT_EQ(JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size() * 2), JXL_ENC_SUCCESS);
    }
  }
  JxlEncoderCloseInput(enc.get());
  Bytes out(4096);
  std::uint8_t* next = out.data();
  std::size_t avail = out.size();
  JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
  while ((status = JxlEncoderProcessOutput(enc.get(), &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
    const auto used = static_cast<std::size_t>(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + used;
    avail = out.size() - used;
  }
  EXPECT_EQ(status, JXL_ENC_SUCCESS);
  out.resize(static_cast<std::size_t>(next - out.data()));
  return out;
}

// libjxl's plain decode of the first frame to 8-bit RGBA, orientation kept as stored, lossy
// pictures asked for in sRGB.
inline std::vector<decode_harness::Rgba> ReferenceJxl(const Bytes& file) {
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
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      JxlColorEncoding srgb;
      JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
      JxlDecoderSetPreferredColorProfile(dec.get(), &srgb);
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
