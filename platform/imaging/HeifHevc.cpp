// An HEVC decoder for libheif (its decoder plugin interface, version 3) over libde265, with
// libde265's worker threads running. It does what libheif's own libde265 decoder does: the
// pushed data (the hvcC box's parameter sets, then the item's data, each NAL unit after a
// 4-byte big-endian length) decoded into its last picture, handed to libheif as YCbCr
// planes (monochrome for a picture without chroma, as alpha planes are) at the picture's
// own depth, with the bitstream's colour description. Only the number of worker threads
// differs (CodecWorkerThreads(), fewer while other decoders of the plug-in run), which
// libde265's pixels do not depend on, and a picture with decoding errors fails instead of
// being handed over with the blocks that did not decode.

#include "platform/imaging/HeifHevc.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/imaging/CodecRows.h"
#include "platform/imaging/HevcRows.h"

namespace imaging {
namespace {

// Above libheif's own libde265 decoder (100).
constexpr int kPriority = 200;

// Decoders of this plug-in alive at once: libheif runs one for each tile of a grid picture
// it decodes side by side (on CodecWorkerThreads() threads), and the loader's decodes may
// overlap. Each one beyond the first runs a worker thread fewer, down to one, so that the
// decodes together keep about CodecWorkerThreads() cores busy.
std::atomic<int> g_liveDecoders{0};

struct HevcDecoder {
  HevcDecoder() { ++g_liveDecoders; }
  ~HevcDecoder() { --g_liveDecoders; }
  HevcDecoder(const HevcDecoder&) = delete;
  HevcDecoder& operator=(const HevcDecoder&) = delete;

  De265Decoder context;
  bool strict = false;
};

struct ImageRelease {
  void operator()(heif_image* image) const noexcept { heif_image_release(image); }
};

heif_error Ok() {
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

heif_error Failed(const char* message) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

heif_error OutOfMemory() {
  return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""};
}

const char* PluginName() {
  return "libde265, worker threads";
}

int SupportsFormat(heif_compression_format format) {
  return format == heif_compression_HEVC ? kPriority : 0;
}

// libde265 allocates with new: no exception leaves these functions into libheif's C calls.
heif_error NewDecoder(void** decoder) {
  *decoder = nullptr;
  try {
    std::unique_ptr<HevcDecoder> d(new (std::nothrow) HevcDecoder);
    if (!d) {
      return OutOfMemory();
    }
    d->context = NewThreadedDe265Decoder(std::max(1, CodecWorkerThreads() - (g_liveDecoders.load() - 1)));
    if (!d->context) {
      return OutOfMemory();
    }
    *decoder = d.release();
    return Ok();
  } catch (...) {
    return OutOfMemory();
  }
}

void FreeDecoder(void* decoder) {
  delete static_cast<HevcDecoder*>(decoder);
}

void SetStrictDecoding(void* decoder, int strict) {
  static_cast<HevcDecoder*>(decoder)->strict = strict != 0;
}

heif_error PushData(void* decoder, const void* data, std::size_t size) {
  auto& d = *static_cast<HevcDecoder*>(decoder);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  try {
    for (std::size_t at = 0; at < size;) {
      if (size - at < 4) {
        return {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, ""};
      }
      const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                                 (std::size_t{bytes[at + 2]} << 8) | std::size_t{bytes[at + 3]};
      at += 4;
      if (length > size - at) {
        return {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, ""};
      }
      // libde265 copies the unit; it fails only when it cannot get the memory.
      if (!de265_isOK(de265_push_NAL(d.context.get(), bytes + at, static_cast<int>(length), 0, nullptr))) {
        return OutOfMemory();
      }
      at += length;
    }
    return Ok();
  } catch (...) {
    return OutOfMemory();
  }
}

// The picture's planes copied into a new libheif image, as libheif's own decoder copies
// them (every plane at the luma plane's depth, else the picture is refused).
heif_error ToHeifImage(const de265_image* picture, std::unique_ptr<heif_image, ImageRelease>& out) {
  const de265_chroma chroma = de265_get_chroma_format(picture);
  const bool mono = chroma == de265_chroma_mono;
  const heif_chroma heifChroma = mono                         ? heif_chroma_monochrome
                                 : chroma == de265_chroma_420 ? heif_chroma_420
                                 : chroma == de265_chroma_422 ? heif_chroma_422
                                                              : heif_chroma_444;
  heif_image* created = nullptr;
  heif_error error = heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                                       mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, heifChroma, &created);
  std::unique_ptr<heif_image, ImageRelease> image(created);
  if (error.code != heif_error_Ok) {
    return error;
  }
  const int depth = de265_get_bits_per_pixel(picture, 0);
  const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < (mono ? 1 : 3); ++c) {
    if (de265_get_bits_per_pixel(picture, c) != depth) {
      return {heif_error_Unsupported_feature, heif_suberror_Unsupported_color_conversion, "planes of different depths"};
    }
    int srcStride = 0;
    const std::uint8_t* src = de265_get_image_plane(picture, c, &srcStride);
    const int w = de265_get_image_width(picture, c);
    const int h = de265_get_image_height(picture, c);
    if (src == nullptr || w <= 0 || h <= 0) {
      return {heif_error_Decoder_plugin_error, heif_suberror_Invalid_image_size, ""};
    }
    error = heif_image_add_plane(image.get(), channels[c], w, h, depth);
    if (error.code != heif_error_Ok) {
      return error;
    }
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), channels[c], &stride);
    if (plane == nullptr) {
      return Failed("no plane");
    }
    const auto rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>((depth + 7) / 8);
    for (int y = 0; y < h; ++y) {
      std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, src + static_cast<std::ptrdiff_t>(y) * srcStride,
                  rowBytes);
    }
  }
  out = std::move(image);
  return Ok();
}

struct NclxFree {
  void operator()(heif_color_profile_nclx* nclx) const noexcept { heif_nclx_color_profile_free(nclx); }
};

// The bitstream's colour description (its VUI, or libde265's defaults without one) as the
// image's nclx profile; code points libheif does not know are a warning on the image, or
// with strict decoding an error.
heif_error SetNclx(const HevcDecoder& d, const de265_image* picture, heif_image* image) {
  const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(heif_nclx_color_profile_alloc());
  if (!nclx) {
    return OutOfMemory();
  }
  const heif_error set[3] = {
      heif_nclx_color_profile_set_color_primaries(
          nclx.get(), static_cast<std::uint16_t>(de265_get_image_colour_primaries(picture))),
      heif_nclx_color_profile_set_transfer_characteristics(
          nclx.get(), static_cast<std::uint16_t>(de265_get_image_transfer_characteristics(picture))),
      heif_nclx_color_profile_set_matrix_coefficients(
          nclx.get(), static_cast<std::uint16_t>(de265_get_image_matrix_coefficients(picture))),
  };
  for (const heif_error& error : set) {
    if (error.code != heif_error_Ok) {
      if (d.strict) {
        return error;
      }
      heif_image_add_decoding_warning(image, error);
    }
  }
  nclx->full_range_flag = de265_get_image_full_range_flag(picture) != 0 ? 1 : 0;
  return heif_image_set_nclx_color_profile(image, nclx.get());
}

heif_error DecodeImage(void* decoder, heif_image** out) {
  *out = nullptr;
  auto& d = *static_cast<HevcDecoder*>(decoder);
  try {
    std::unique_ptr<heif_image, ImageRelease> image;
    if (!de265_isOK(de265_flush_data(d.context.get()))) {
      return OutOfMemory();
    }
    // Everything pushed is decoded; a stream of several pictures gives its last one.
    for (int more = 1; more != 0;) {
      more = 0;
      if (de265_decode(d.context.get(), &more) != DE265_OK) {
        break;
      }
      if (const de265_image* picture = de265_get_next_picture(d.context.get())) {
        heif_error error = ToHeifImage(picture, image);
        if (error.code == heif_error_Ok) {
          error = SetNclx(d, picture, image.get());
        }
        de265_release_next_picture(d.context.get());
        if (error.code != heif_error_Ok) {
          return error;
        }
      }
    }
    if (!image) {
      return Failed("libde265 decodes nothing");
    }
    *out = image.release();
    return Ok();
  } catch (...) {
    return OutOfMemory();
  }
}

const heif_decoder_plugin kPlugin = {
    3,           PluginName, nullptr,     nullptr,           SupportsFormat,         NewDecoder,
    FreeDecoder, PushData,   DecodeImage, SetStrictDecoding, kThreadedHevcDecoderId,
};

}  // namespace

void UseThreadedHevcDecoder() {
  static std::once_flag once;
  std::call_once(once, [] { heif_register_decoder_plugin(&kPlugin); });
}

}  // namespace imaging
