// HEIF pictures through libheif: HEIC (HEVC, decoded by libde265) and the AV1 pictures of
// HEIF files that do not name an AVIF brand (AV1, decoded by dav1d; files that name one go
// to the AVIF decoder first), read from the file's bytes in memory. Only the primary image
// is shown; a sequence shows the still image it carries as its primary item.
//
// Native formats reported: 32bppARGB when the primary image has an alpha plane (32bppPARGB
// when the file says its colour is multiplied by alpha), else
// 24bppRGB; a picture coded without chroma and without alpha 8bppIndexed with the grey
// palette (read from the file's own coding configuration, since libheif 1.15 tells it only
// once the picture is decoded; a grid picture of grey tiles shows as colour). Samples of
// 10 and 12 bits are brought to 8 bits by libheif (convert_hdr_to_8bit: the top bits of each
// sample, as stored; PQ and HLG pictures are not tone-mapped, their code values are shown).
// The conversion from YCbCr to RGB is libheif's, after the file's nclx matrix. libheif
// applies the file's transformations (clean aperture, rotation irot, mirror imir), so the
// rows are handed over upright and the orientation reported is 1.
//
// Declared colour: an ICC profile of a colr box (prof or rICC) when there is one, else the
// nclx box's primaries and transfer (CicpColour). A file without a colr box is untagged.
//
// Threads: libheif decodes the tiles of a grid picture on CodecWorkerThreads() threads;
// libde265 uses one; AV1 goes through the program's own dav1d decoder (HeifAv1.h), whose
// dav1d runs on CodecWorkerThreads() threads instead of one per core.
//
// libheif decodes the whole picture in one call, which cannot be given up half way: a
// decode no longer wanted stops before that call and between bands of the copy after it.
// A file cut short or damaged fails (libheif shows nothing of a partial bitstream).

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/CodecRows.h"
#include "platform/imaging/Decoder.h"
#include "platform/imaging/HeifAv1.h"
#include "platform/imaging/IsoBoxes.h"

namespace imaging {
namespace {

// Bytes per pixel libheif holds while it decodes a picture: its YCbCr or monochrome planes
// and alpha (up to 4 bytes a pixel at 8 bits, 8 at deeper ones) and the interleaved RGB(A)
// image it converts them to, which the rows are copied from. Both together stay within
// the picture limit, like the rows themselves.
constexpr std::uint64_t kLibheifBytesPerPixel = 12;

// Rows copied between two checks whether the decode is still wanted.
constexpr int kCopyBandRows = 64;

// Brands of the file-type box that name a still HEIF picture or a sequence with one.
constexpr std::array<std::string_view, 13> kHeifBrands = {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm",
                                                          "hevs", "mif1", "msf1", "mif2", "avif", "avis"};

struct ContextFree {
  void operator()(heif_context* context) const noexcept { heif_context_free(context); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const noexcept { heif_image_handle_release(handle); }
};
struct ImageRelease {
  void operator()(heif_image* image) const noexcept { heif_image_release(image); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* options) const noexcept { heif_decoding_options_free(options); }
};

// True when the primary item of the file is coded without chroma: its HEVC configuration
// (hvcC) records chroma format 0, or its AV1 configuration (av1C) the monochrome flag.
// libheif 1.15 tells that only once the picture is decoded. A grid, whose tiles carry the
// configuration, and anything unreadable answer false.
bool PrimaryIsMonochrome(std::span<const std::uint8_t> file) {
  for (const IsoBox& property : PrimaryItemProperties(file)) {
    if (property.type == "hvcC" && property.payload.size() > 16) {
      return (property.payload[16] & 3) == 0;
    }
    if (property.type == "av1C" && property.payload.size() > 2) {
      return (property.payload[2] & 0x10) != 0;
    }
  }
  return false;
}

struct NclxFree {
  void operator()(heif_color_profile_nclx* nclx) const noexcept { heif_nclx_color_profile_free(nclx); }
};

// The colour the primary image's colr boxes declare.
DeclaredColour HandleColour(const heif_image_handle* handle) {
  DeclaredColour colour;
  switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
      colour.SetProfileFrom(heif_image_handle_get_raw_color_profile_size(handle), [handle](std::uint8_t* bytes) {
        return heif_image_handle_get_raw_color_profile(handle, bytes).code == heif_error_Ok;
      });
      return colour;
    }
    case heif_color_profile_type_nclx: {
      heif_color_profile_nclx* read = nullptr;
      const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &read);
      const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(read);
      if (error.code == heif_error_Ok && nclx) {
        colour = CicpColour(nclx->color_primaries, nclx->transfer_characteristics);
      }
      return colour;
    }
    case heif_color_profile_type_not_present:
      break;
  }
  return colour;
}

// The declared colour, with the samples a grey picture's profile must match.
DeclaredColour HeifColourOf(const heif_image_handle* handle, PixelFormat format) {
  DeclaredColour colour = HandleColour(handle);
  if (format == PixelFormat8bppIndexed) {
    colour.samples = ColourSamples::kGrey;
  }
  return colour;
}

Refusal RefusalOf(const heif_error& error) {
  switch (error.code) {
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
      return Refusal::kUnsupported;
    case heif_error_Memory_allocation_error:
      return error.subcode == heif_suberror_Security_limit_exceeded ? Refusal::kTooLarge : Refusal::kOutOfMemory;
    default:
      return error.subcode == heif_suberror_Security_limit_exceeded ? Refusal::kTooLarge : Refusal::kDamaged;
  }
}

class HeifDecoder final : public Decoder {
 public:
  Refusal Open(std::span<const std::uint8_t> data) {
    UseCappedAv1Decoder();
    context_.reset(heif_context_alloc());
    if (!context_) {
      return Refusal::kOutOfMemory;
    }
    // Tiles of a grid picture (as phones write them) are decoded on the loader's thread
    // and this many workers.
    heif_context_set_max_decoding_threads(context_.get(), CodecWorkerThreads());
    // libheif refuses a side that reaches the limit it is given. Its own default allows
    // twice kMaxItemSide, and sizes beyond the primary image's are not seen by the caller (an
    // alpha grid of 30000 x 30000 pixels behind a picture of 8 x 16).
    heif_context_set_maximum_image_size_limit(context_.get(), kMaxItemSide + 1);
    heif_error error = heif_context_read_from_memory_without_copy(context_.get(), data.data(), data.size(), nullptr);
    if (error.code != heif_error_Ok) {
      return RefusalOf(error);
    }
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(context_.get(), &handle);
    handle_.reset(handle);
    if (error.code != heif_error_Ok || !handle_) {
      return error.code != heif_error_Ok ? RefusalOf(error) : Refusal::kDamaged;
    }
    // The size after the file's transformations: the picture as it is shown.
    const int width = heif_image_handle_get_width(handle_.get());
    const int height = heif_image_handle_get_height(handle_.get());
    if (width <= 0 || height <= 0) {
      return Refusal::kDamaged;
    }
    if (!DimensionsWithinLimits(width, height) ||
        !DimensionsWithinLimits(heif_image_handle_get_ispe_width(handle_.get()),
                                heif_image_handle_get_ispe_height(handle_.get()))) {
      return Refusal::kTooLarge;
    }
    info_.width = width;
    info_.height = height;
    if (heif_image_handle_has_alpha_channel(handle_.get()) != 0) {
      // libheif hands colour over as stored: multiplied by alpha where the file says so.
      info_.format =
          heif_image_handle_is_premultiplied_alpha(handle_.get()) != 0 ? PixelFormat32bppPARGB : PixelFormat32bppARGB;
    } else if (PrimaryIsMonochrome(data)) {
      info_.format = PixelFormat8bppIndexed;
      info_.palette = GreyPalette();
    } else {
      info_.format = PixelFormat24bppRGB;
    }
    info_.colour = HeifColourOf(handle_.get(), info_.format);
    const bool libheifWithin =
        BytesWithinLimit(static_cast<std::uint64_t>(width) * kLibheifBytesPerPixel, static_cast<std::uint64_t>(height));
    return WithinLimits(info_) && libheifWithin ? Refusal::kNone : Refusal::kTooLarge;
  }

  DecodeResult Decode(std::uint8_t* top, std::ptrdiff_t stride) override {
    if (DecodeCancelled()) {
      return DecodeResult::Cancelled();
    }
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) {
      return DecodeResult::Failed(Refusal::kOutOfMemory);
    }
    options->convert_hdr_to_8bit = 1;
    const bool alpha = (info_.format & PixelFormatAlpha) != 0;
    heif_image* decoded = nullptr;
    const heif_error error =
        heif_decode_image(handle_.get(), &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    if (error.code != heif_error_Ok || !image) {
      return DecodeResult::Failed(error.code == heif_error_Memory_allocation_error ? Refusal::kOutOfMemory
                                  : error.code == heif_error_Unsupported_feature   ? Refusal::kUnsupported
                                                                                   : Refusal::kDamaged);
    }
    int planeStride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &planeStride);
    const int channels = alpha ? 4 : 3;
    if (plane == nullptr || heif_image_get_width(image.get(), heif_channel_interleaved) != info_.width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != info_.height ||
        heif_image_get_bits_per_pixel(image.get(), heif_channel_interleaved) != channels * 8 ||
        planeStride < info_.width * channels) {
      return DecodeResult::Failed(Refusal::kDamaged);
    }
    const int outBytes = BitsPerPixel(info_.format) / 8;
    const auto width = static_cast<std::size_t>(info_.width);
    for (int y = 0; y < info_.height; ++y) {
      if (y % kCopyBandRows == 0 && DecodeCancelled()) {
        return DecodeResult::Cancelled();
      }
      InterleavedToNative(plane + static_cast<std::ptrdiff_t>(y) * planeStride, channels,
                          top + static_cast<std::ptrdiff_t>(y) * stride, outBytes, width);
    }
    return DecodeResult::Complete(info_.height);
  }

 private:
  std::unique_ptr<heif_context, ContextFree> context_;  // reads the bytes Open was given
  std::unique_ptr<heif_image_handle, HandleRelease> handle_;
};

}  // namespace

bool SniffHeif(std::span<const std::uint8_t> data) {
  return HasBrand(data, kHeifBrands);
}

std::unique_ptr<Decoder> OpenHeif(std::span<const std::uint8_t> data, Refusal& refusal) {
  return MakeOpenedDecoder<HeifDecoder>(data, refusal);
}

constinit const DecoderEntry kHeifDecoder = {"Heif", ".heic .heif .hif", SniffHeif, OpenHeif};

}  // namespace imaging
