// Pictures of today's formats made in memory by their own libraries' encoders: libwebp with
// its muxer, libheif with x265 (HEIC) and aom (AVIF), libjxl. For the tests' fixtures and
// the fuzzers' seeds. Each writer returns no bytes when its encoder fails.
#pragma once

#include <jxl/encode.h>
#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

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
  return bytes;
}

struct MuxDelete {
  void operator()(WebPMux* mux) const noexcept { WebPMuxDelete(mux); }
};

inline Bytes Assemble(WebPMux* mux) {
  WebPData out;
  WebPDataInit(&out);
  if (mux == nullptr || WebPMuxAssemble(mux, &out) != WEBP_MUX_OK) {
    return {};
  }
  Bytes bytes(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  return bytes;
}

// The WebP with a chunk (fourcc "EXIF", "ICCP", ...) added.
inline Bytes WebpWithChunk(const Bytes& webp, const char* fourcc, const Bytes& payload) {
  const WebPData image = {webp.data(), webp.size()};
  const std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&image, 1));
  const WebPData chunk = {payload.data(), payload.size()};
  if (!mux || WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) != WEBP_MUX_OK) {
    return {};
  }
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
  bool ok = mux && WebPMuxSetAnimationParams(mux.get(), &params) == WEBP_MUX_OK;
  for (const Frame& f : frames) {
    WebPMuxFrameInfo info{};
    info.bitstream = {f.webp.data(), f.webp.size()};
    info.x_offset = f.x;
    info.y_offset = f.y;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    ok = ok && WebPMuxPushFrame(mux.get(), &info, 1) == WEBP_MUX_OK;
  }
  ok = ok && WebPMuxSetCanvasSize(mux.get(), width, height) == WEBP_MUX_OK;
  return ok ? Assemble(mux.get()) : Bytes{};
}

// ---------------------------------------------------------------------------------
// HEIF: HEIC through x265, AVIF through aom.

struct HeifOptions {
  heif_compression_format compression = heif_compression_HEVC;
  bool lossless = false;
  int quality = 90;
  int orientation = 1;
  bool fastest = false;          // the encoder's fastest setting (for the benchmarks' large pictures)
  bool premultiplied = false;    // the file says its colour is multiplied by alpha
  const char* chroma = nullptr;  // the encoder's chroma ("420", "422", "444"); else 444 lossless, 420 lossy
  int matrix = 0;                // nclx matrix coefficients (ITU-T H.273) when not 0
  bool limitedRange = false;     // YCbCr samples in the limited (video) range
};

// The colr boxes of a HEIF file.
struct HeifColour {
  Bytes iccProfile;  // written in a colr box of type prof when not empty
  // An nclx colr box of these colour primaries and transfer characteristics (ITU-T H.273)
  // when not 0; with a profile as well, both boxes are written.
  int nclxPrimaries = 0;
  int nclxTransfer = 0;
  bool noColr = false;  // no colr box at all (libheif writes a default nclx otherwise)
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
inline Bytes Heif(const Source& s, const HeifOptions& o, const HeifColour& colour = {}) {
  const std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
  heif_encoder* raw = nullptr;
  if (heif_context_get_encoder_for_format(ctx.get(), o.compression, &raw).code != heif_error_Ok) {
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
  if (!colour.iccProfile.empty()) {
    heif_image_set_raw_color_profile(image.get(), "prof", colour.iccProfile.data(), colour.iccProfile.size());
  }
  if (o.lossless || colour.nclxPrimaries != 0 || o.matrix != 0 || o.limitedRange) {
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (o.matrix != 0) {
      nclx->matrix_coefficients = static_cast<heif_matrix_coefficients>(o.matrix);
    }
    nclx->full_range_flag = o.limitedRange ? 0 : 1;
    if (colour.nclxPrimaries != 0) {
      nclx->color_primaries = static_cast<heif_color_primaries>(colour.nclxPrimaries);
      nclx->transfer_characteristics = static_cast<heif_transfer_characteristics>(colour.nclxTransfer);
    }
    if (o.lossless) {
      // RGB kept as RGB (matrix coefficients 0): the only lossless way through YCbCr planes.
      nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
      nclx->full_range_flag = 1;
    }
    heif_image_set_nclx_color_profile(image.get(), nclx);
    heif_nclx_color_profile_free(nclx);
  }
  if (o.lossless) {
    heif_encoder_set_lossless(encoder.get(), 1);
    heif_encoder_set_parameter(encoder.get(), "chroma", o.chroma != nullptr ? o.chroma : "444");
  } else {
    heif_encoder_set_lossy_quality(encoder.get(), o.quality);
    heif_encoder_set_parameter(encoder.get(), "chroma", o.chroma != nullptr ? o.chroma : "420");
  }
  if (o.fastest) {
    heif_encoder_set_parameter(encoder.get(), o.compression == heif_compression_AV1 ? "speed" : "preset",
                               o.compression == heif_compression_AV1 ? "9" : "ultrafast");
  }
  heif_image_set_premultiplied_alpha(image.get(), o.premultiplied ? 1 : 0);
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = static_cast<heif_orientation>(o.orientation);
  options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
  options->macOS_compatibility_workaround_no_nclx_profile = colour.noColr ? 1 : 0;
  heif_image_handle* handle = nullptr;
  const heif_error error = heif_context_encode_image(ctx.get(), image.get(), encoder.get(), options, &handle);
  heif_encoding_options_free(options);
  if (error.code != heif_error_Ok) {
    return {};
  }
  heif_image_handle_release(handle);
  Bytes bytes;
  heif_writer writer{1, WriteToBytes};
  if (heif_context_write(ctx.get(), &writer, &bytes).code != heif_error_Ok) {
    return {};
  }
  return bytes;
}

// A grid HEIC of `whole` cut into tiles of `tile` x `tile` pixels (its sides whole tiles,
// 8-bit RGB), each coded on its own by libheif's encoder with `o`, the grid `width` x
// `height` (the tiles of the last row and column cut by it), written box by box as phones
// write theirs: the grid's description in idat, its tiles by a dimg reference, each tile's
// own hvcC, all sharing the ispe and colr properties.
inline Bytes HeifGrid(const Source& whole, int tile, int width, int height, const HeifOptions& o) {
  const auto be = [](Bytes& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
      out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  };
  const auto box = [&be](const char* type, const Bytes& payload, int version = -1) {
    Bytes out;
    be(out, static_cast<std::uint32_t>(payload.size() + 8 + (version >= 0 ? 4 : 0)), 4);
    out.insert(out.end(), type, type + 4);
    if (version >= 0) {
      be(out, static_cast<std::uint32_t>(version) << 24, 4);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  // A box of a single-picture file, whole (`payload` false) or its payload.
  const auto find = [](const Bytes& file, const char* type, bool payload) {
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    const std::size_t at = text.find(type) - 4;
    const std::size_t size = (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
                             (std::size_t{file[at + 2]} << 8) | std::size_t{file[at + 3]};
    return payload ? Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                           file.begin() + static_cast<std::ptrdiff_t>(at + size))
                   : Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                           file.begin() + static_cast<std::ptrdiff_t>(at + size));
  };
  const int rows = whole.height / tile;
  const int columns = whole.width / tile;
  const int tiles = rows * columns;
  std::vector<Bytes> hvcC;
  std::vector<Bytes> data;
  Bytes colr;
  for (int t = 0; t < tiles; ++t) {
    Source part{tile, tile, 3, 8, {}, {}};
    for (int y = 0; y < tile; ++y) {
      const auto row = static_cast<std::size_t>(((t / columns) * tile + y) * whole.width + (t % columns) * tile) * 3;
      part.samples.insert(part.samples.end(), whole.samples.begin() + static_cast<std::ptrdiff_t>(row),
                          whole.samples.begin() + static_cast<std::ptrdiff_t>(row) + tile * 3);
    }
    const Bytes file = Heif(part, o);
    hvcC.push_back(find(file, "hvcC", false));
    data.push_back(find(file, "mdat", true));
    colr = find(file, "colr", false);
  }
  const auto gridId = static_cast<std::uint32_t>(tiles + 1);
  const auto meta = [&](std::uint32_t dataStart) {
    Bytes hdlr(4, 0);
    hdlr.insert(hdlr.end(), {'p', 'i', 'c', 't'});
    hdlr.resize(hdlr.size() + 13, 0);
    Bytes pitm;
    be(pitm, gridId, 2);
    Bytes iloc{0x44, 0x00};
    be(iloc, gridId, 2);
    std::uint32_t offset = dataStart;
    for (int t = 0; t < tiles; ++t) {
      be(iloc, static_cast<std::uint32_t>(t + 1), 2), be(iloc, 0, 2), be(iloc, 0, 2), be(iloc, 1, 2);
      be(iloc, offset, 4), be(iloc, static_cast<std::uint32_t>(data[static_cast<std::size_t>(t)].size()), 4);
      offset += static_cast<std::uint32_t>(data[static_cast<std::size_t>(t)].size());
    }
    be(iloc, gridId, 2), be(iloc, 1, 2), be(iloc, 0, 2), be(iloc, 1, 2), be(iloc, 0, 4), be(iloc, 8, 4);
    Bytes iinf;
    be(iinf, gridId, 2);
    for (std::uint32_t id = 1; id <= gridId; ++id) {
      Bytes infe;
      be(infe, id, 2), be(infe, 0, 2);
      infe.insert(infe.end(), id == gridId ? "grid" : "hvc1", (id == gridId ? "grid" : "hvc1") + 4);
      infe.push_back(0);
      const Bytes b = box("infe", infe, 2);
      iinf.insert(iinf.end(), b.begin(), b.end());
    }
    Bytes dimg;
    be(dimg, gridId, 2), be(dimg, static_cast<std::uint32_t>(tiles), 2);
    for (std::uint32_t id = 1; id < gridId; ++id) {
      be(dimg, id, 2);
    }
    Bytes ipco;
    for (const Bytes& b : hvcC) {
      ipco.insert(ipco.end(), b.begin(), b.end());
    }
    for (const auto& [w, h] : {std::pair{tile, tile}, std::pair{width, height}}) {
      Bytes ispe;
      be(ispe, static_cast<std::uint32_t>(w), 4), be(ispe, static_cast<std::uint32_t>(h), 4);
      const Bytes b = box("ispe", ispe, 0);
      ipco.insert(ipco.end(), b.begin(), b.end());
    }
    ipco.insert(ipco.end(), colr.begin(), colr.end());
    const auto tileIspe = static_cast<std::uint32_t>(tiles + 1);
    Bytes ipma;
    be(ipma, gridId, 4);
    for (std::uint32_t id = 1; id < gridId; ++id) {
      be(ipma, id, 2), ipma.push_back(3), ipma.push_back(static_cast<std::uint8_t>(0x80 | id));
      ipma.push_back(static_cast<std::uint8_t>(tileIspe)), ipma.push_back(static_cast<std::uint8_t>(tileIspe + 2));
    }
    be(ipma, gridId, 2), ipma.push_back(2), ipma.push_back(static_cast<std::uint8_t>(tileIspe + 1));
    ipma.push_back(static_cast<std::uint8_t>(tileIspe + 2));
    Bytes iprp = box("ipco", ipco);
    const Bytes ipmaBox = box("ipma", ipma, 0);
    iprp.insert(iprp.end(), ipmaBox.begin(), ipmaBox.end());
    Bytes idat{0, 0, static_cast<std::uint8_t>(rows - 1), static_cast<std::uint8_t>(columns - 1)};
    be(idat, static_cast<std::uint32_t>(width), 2), be(idat, static_cast<std::uint32_t>(height), 2);
    Bytes children;
    for (const Bytes& b : {box("hdlr", hdlr, 0), box("pitm", pitm, 0), box("iloc", iloc, 1), box("iinf", iinf, 0),
                           box("iref", box("dimg", dimg), 0), box("iprp", iprp), box("idat", idat)}) {
      children.insert(children.end(), b.begin(), b.end());
    }
    return box("meta", children, 0);
  };
  Bytes ftyp{'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'};
  Bytes file = box("ftyp", ftyp);
  const std::size_t metaSize = meta(0).size();
  const Bytes metaBox = meta(static_cast<std::uint32_t>(file.size() + metaSize + 8));
  file.insert(file.end(), metaBox.begin(), metaBox.end());
  Bytes mdat;
  for (const Bytes& d : data) {
    mdat.insert(mdat.end(), d.begin(), d.end());
  }
  const Bytes mdatBox = box("mdat", mdat);
  file.insert(file.end(), mdatBox.begin(), mdatBox.end());
  return file;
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

// Closes the encoder's input and returns the whole file; no bytes when `ok` is false (a step
// before failed) or the encoder fails.
inline Bytes FinishJxl(JxlEncoder* enc, bool ok) {
  JxlEncoderCloseInput(enc);
  Bytes out(4096);
  std::uint8_t* next = out.data();
  std::size_t avail = out.size();
  JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
  while ((status = JxlEncoderProcessOutput(enc, &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
    const auto used = static_cast<std::size_t>(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + used;
    avail = out.size() - used;
  }
  if (!ok || status != JXL_ENC_SUCCESS) {
    return {};
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  return out;
}

// Encodes the source with libjxl in sRGB (or in `encoding` when one is given), or in the space of
// `iccProfile` when one is given (lossless keeps the original colour space; lossy pictures are
// stored in XYB).
inline Bytes Jxl(const Source& s, const JxlOptions& o, const Bytes& iccProfile = {},
                 const JxlColorEncoding* encoding = nullptr) {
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
  bool ok = JxlEncoderSetBasicInfo(enc.get(), &info) == JXL_ENC_SUCCESS;
  if (iccProfile.empty()) {
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
    if (encoding != nullptr) {
      colour = *encoding;
    }
    ok = ok && JxlEncoderSetColorEncoding(enc.get(), &colour) == JXL_ENC_SUCCESS;
  } else {
    ok = ok && JxlEncoderSetICCProfile(enc.get(), iccProfile.data(), iccProfile.size()) == JXL_ENC_SUCCESS;
  }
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
      ok = ok && JxlEncoderAddImageFrame(settings, &format, f.data(), f.size() * sizeof(float)) == JXL_ENC_SUCCESS;
    } else if (s.bits == 8) {
      Bytes samples = s.samples;
      for (auto& v : samples) {
        v = static_cast<std::uint8_t>(std::min(255, v + 40 * frame));
      }
      ok = ok && JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) == JXL_ENC_SUCCESS;
    } else {
      std::vector<std::uint16_t> samples = s.deep;
      for (auto& v : samples) {
        v = static_cast<std::uint16_t>(v << (16 - s.bits));  // libjxl takes 16-bit buffers at full scale
      }
      ok = ok && JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size() * 2) == JXL_ENC_SUCCESS;
    }
  }
  return FinishJxl(enc.get(), ok);
}

// One layer of a picture made by JxlLayers: a flat colour on a rectangle of the canvas.
struct JxlLayer {
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
  std::uint32_t duration = 0;  // ticks shown, in an animation; 0 composes it into the next frame
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// A lossless R G B JPEG XL of `width` x `height` made of `layers` in order, each replacing
// the canvas where it lies; an animation (ten ticks a second) when `animated`. Layers of one
// pixel on a large canvas make a file of a few bytes a layer whose decode composes the whole
// canvas for each.
inline Bytes JxlLayers(int width, int height, const std::vector<JxlLayer>& layers, bool animated) {
  const std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> enc(JxlEncoderCreate(nullptr), JxlEncoderDestroy);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = static_cast<std::uint32_t>(width);
  info.ysize = static_cast<std::uint32_t>(height);
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.uses_original_profile = JXL_TRUE;
  if (animated) {
    info.have_animation = JXL_TRUE;
    info.animation.tps_numerator = 10;
    info.animation.tps_denominator = 1;
  }
  bool ok = JxlEncoderSetBasicInfo(enc.get(), &info) == JXL_ENC_SUCCESS;
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
  ok = ok && JxlEncoderSetColorEncoding(enc.get(), &colour) == JXL_ENC_SUCCESS;
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
  JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1);
  const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (const JxlLayer& layer : layers) {
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.duration = layer.duration;
    header.layer_info.have_crop = JXL_TRUE;
    header.layer_info.crop_x0 = layer.x;
    header.layer_info.crop_y0 = layer.y;
    header.layer_info.xsize = static_cast<std::uint32_t>(layer.width);
    header.layer_info.ysize = static_cast<std::uint32_t>(layer.height);
    header.layer_info.blend_info.blendmode = JXL_BLEND_REPLACE;
    ok = ok && JxlEncoderSetFrameHeader(settings, &header) == JXL_ENC_SUCCESS;
    Bytes samples;
    for (int i = 0; i < layer.width * layer.height; ++i) {
      samples.push_back(layer.red);
      samples.push_back(layer.green);
      samples.push_back(layer.blue);
    }
    ok = ok && JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) == JXL_ENC_SUCCESS;
  }
  return FinishJxl(enc.get(), ok);
}

}  // namespace tools
