// An AV1 decoder for libheif (its decoder plugin interface, version 3) over dav1d, with
// dav1d's threads capped. It does what libheif's own dav1d decoder does: the pushed
// bitstream (the av1C box's OBUs, then the item's data) decoded into one picture, handed to
// libheif as YCbCr planes (monochrome for a picture without chroma, as alpha planes are) at
// the picture's own depth, with the bitstream's colour description.

#include "platform/imaging/HeifAv1.h"

#include <dav1d/dav1d.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/imaging/CodecRows.h"
#include "platform/imaging/Decoder.h"
#include "platform/imaging/FileBytes.h"

namespace imaging {
namespace {

// Above libheif's own decoders for AV1 (dav1d's is 150, aom's 100).
constexpr int kPriority = 200;

// Everything pushed so far, in memory that grows without throwing: libheif calls the
// plug-in through its C interface, which no exception may cross.
struct Av1Decoder {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;

  // Appends `count` bytes; false when the memory for them cannot be had.
  bool Append(const std::uint8_t* bytes, std::size_t count) {
    if (count > capacity - size) {
      const std::size_t wanted = std::max(size + count, capacity > kMaxFileBytes / 2 ? size + count : capacity * 2);
      std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[wanted]);
      if (!grown) {
        return false;
      }
      if (size > 0) {
        std::memcpy(grown.get(), data.get(), size);
      }
      data = std::move(grown);
      capacity = wanted;
    }
    std::memcpy(data.get() + size, bytes, count);
    size += count;
    return true;
  }
};

heif_error Ok() {
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

heif_error Failed(const char* message) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

const char* PluginName() {
  return "dav1d, threads capped";
}

int SupportsFormat(heif_compression_format format) {
  return format == heif_compression_AV1 ? kPriority : 0;
}

heif_error NewDecoder(void** decoder) {
  *decoder = new (std::nothrow) Av1Decoder;
  return *decoder != nullptr ? Ok() : heif_error{heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""};
}

void FreeDecoder(void* decoder) {
  delete static_cast<Av1Decoder*>(decoder);
}

heif_error PushData(void* decoder, const void* data, std::size_t size) {
  auto& d = *static_cast<Av1Decoder*>(decoder);
  if (size > kMaxFileBytes - d.size) {
    return Failed("too much data");
  }
  if (size > 0 && !d.Append(static_cast<const std::uint8_t*>(data), size)) {
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""};
  }
  return Ok();
}

void SetStrictDecoding(void*, int) {}

struct ContextClose {
  void operator()(Dav1dContext* context) const noexcept { dav1d_close(&context); }
};

// A dav1d picture, released once.
struct Picture {
  Dav1dPicture picture{};
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture() { dav1d_picture_unref(&picture); }
};

// Decodes the first picture of the bitstream.
bool DecodePicture(const std::uint8_t* bitstream, std::size_t bytes, Picture& out) {
  Dav1dSettings settings;
  dav1d_default_settings(&settings);
  settings.n_threads = CodecWorkerThreads();
  settings.max_frame_delay = 1;
  settings.all_layers = 0;
  // A frame of more pixels than the largest picture of 8-bit grey is refused by dav1d.
  settings.frame_size_limit = static_cast<unsigned>(kMaxPictureBytes);
  Dav1dContext* raw = nullptr;
  if (dav1d_open(&raw, &settings) != 0) {
    return false;
  }
  const std::unique_ptr<Dav1dContext, ContextClose> context(raw);
  Dav1dData data{};
  std::uint8_t* buffer = dav1d_data_create(&data, bytes);
  if (buffer == nullptr) {
    return false;
  }
  std::memcpy(buffer, bitstream, bytes);
  bool ok = false;
  for (;;) {
    if (data.sz > 0) {
      const int sent = dav1d_send_data(context.get(), &data);
      if (sent < 0 && sent != DAV1D_ERR(EAGAIN)) {
        break;
      }
    }
    const int got = dav1d_get_picture(context.get(), &out.picture);
    if (got == 0) {
      ok = true;
      break;
    }
    if (got != DAV1D_ERR(EAGAIN) || data.sz == 0) {
      // All data sent and no picture: dav1d drains on EAGAIN once more, then gives up.
      if (got == DAV1D_ERR(EAGAIN) && dav1d_get_picture(context.get(), &out.picture) == 0) {
        ok = true;
      }
      break;
    }
  }
  dav1d_data_unref(&data);
  return ok;
}

heif_error DecodeImage(void* decoder, heif_image** out) {
  const auto& d = *static_cast<Av1Decoder*>(decoder);
  Picture p;
  if (d.size == 0 || !DecodePicture(d.data.get(), d.size, p)) {
    return Failed("dav1d decodes nothing");
  }
  const Dav1dPictureParameters& params = p.picture.p;
  const bool mono = params.layout == DAV1D_PIXEL_LAYOUT_I400;
  const heif_chroma chroma = mono                                       ? heif_chroma_monochrome
                             : params.layout == DAV1D_PIXEL_LAYOUT_I420 ? heif_chroma_420
                             : params.layout == DAV1D_PIXEL_LAYOUT_I422 ? heif_chroma_422
                                                                        : heif_chroma_444;
  heif_image* image = nullptr;
  heif_error error =
      heif_image_create(params.w, params.h, mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, chroma, &image);
  if (error.code != heif_error_Ok) {
    return error;
  }
  const int shiftX = chroma == heif_chroma_420 || chroma == heif_chroma_422 ? 1 : 0;
  const int shiftY = chroma == heif_chroma_420 ? 1 : 0;
  const int bytes = params.bpc > 8 ? 2 : 1;
  const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < (mono ? 1 : 3); ++c) {
    const int w = c == 0 ? params.w : (params.w + shiftX) >> shiftX;
    const int h = c == 0 ? params.h : (params.h + shiftY) >> shiftY;
    error = heif_image_add_plane(image, channels[c], w, h, params.bpc);
    int stride = 0;
    std::uint8_t* plane = error.code == heif_error_Ok ? heif_image_get_plane(image, channels[c], &stride) : nullptr;
    if (plane == nullptr) {
      heif_image_release(image);
      return error.code != heif_error_Ok ? error : Failed("no plane");
    }
    const auto* src = static_cast<const std::uint8_t*>(p.picture.data[c]);
    const std::ptrdiff_t srcStride = p.picture.stride[c == 0 ? 0 : 1];
    for (int y = 0; y < h; ++y) {
      std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, src + y * srcStride,
                  static_cast<std::size_t>(w) * static_cast<std::size_t>(bytes));
    }
  }
  if (const Dav1dSequenceHeader* seq = p.picture.seq_hdr) {
    if (heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc()) {
      nclx->color_primaries = static_cast<heif_color_primaries>(seq->pri);
      nclx->transfer_characteristics = static_cast<heif_transfer_characteristics>(seq->trc);
      nclx->matrix_coefficients = static_cast<heif_matrix_coefficients>(seq->mtrx);
      nclx->full_range_flag = static_cast<std::uint8_t>(seq->color_range);
      heif_image_set_nclx_color_profile(image, nclx);
      heif_nclx_color_profile_free(nclx);
    }
  }
  *out = image;
  return Ok();
}

const heif_decoder_plugin kPlugin = {
    3,           PluginName, nullptr,     nullptr,           SupportsFormat,  NewDecoder,
    FreeDecoder, PushData,   DecodeImage, SetStrictDecoding, "velmora-dav1d",
};

}  // namespace

void UseCappedAv1Decoder() {
  static std::once_flag once;
  std::call_once(once, [] { heif_register_decoder_plugin(&kPlugin); });
}

}  // namespace imaging
