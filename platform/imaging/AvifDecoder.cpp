// AVIF pictures through libavif over dav1d, read from the file's bytes in memory. 8-bit
// full-range pictures (what cameras, phones and encoders write by default) are converted
// from YCbCr to RGB by libyuv straight into the caller's rows; the others by libavif's own
// conversion, a band at a time. Only the
// primary item is shown: a sequence (avis) shows the still image it carries as its primary
// item, as libheif does.
//
// Native formats reported, as the HEIF decoder reports them for the same file: 32bppARGB
// when there is an alpha plane (32bppPARGB when the file says its colour is multiplied by
// alpha), else 24bppRGB; a picture coded without chroma and without alpha 8bppIndexed with
// the grey palette, its luma samples as they are stored. Samples of 10 and 12 bits are
// shown at 8 bits, but for HDR pictures (PQ or HLG, which are tone-mapped for the display):
// those with chroma come at 16 bits, 48bppRGB, or 64bppARGB with an alpha plane not
// multiplied into the colour. The conversion follows the matrix and range the file's nclx box
// declares, else the AV1 sequence header's.
//
// The clean aperture (clap) crops the stored picture; rotation (irot) and mirroring (imir)
// are reported as ImageInfo's orientation, and the rows are given as stored. The size
// recorded (ispe) is the stored picture's, before them.
//
// Declared colour: an ICC profile of a colr box when there is one, else the nclx box's
// primaries and transfer (CicpColour). A file without a colr box is untagged (the code
// points of the AV1 bitstream are not a declaration of the file's colour).
//
// Threads: libavif hands dav1d CodecWorkerThreads() threads. dav1d decodes the whole
// picture in one call, which cannot be given up half way: a decode no longer wanted stops
// before that call and between bands of the conversion after it. A file cut short or
// damaged fails (libavif shows nothing of a partial bitstream).

#include <avif/avif.h>
#include <libyuv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/CodecRows.h"
#include "platform/imaging/Decoder.h"
#include "platform/imaging/IsoBoxes.h"

namespace imaging {
namespace {

constexpr auto kMaxAvifSide = static_cast<std::uint32_t>(kMaxItemSide);

// Bytes per pixel libavif and dav1d hold while a picture is decoded: its YCbCr planes and
// alpha (up to 4 bytes a pixel at 8 bits, 8 at deeper ones), and as much again for a grid,
// whose tiles are copied into one picture. Within the picture limit, like the rows.
constexpr std::uint64_t kAvifBytesPerPixel8 = 8;
constexpr std::uint64_t kAvifBytesPerPixelDeep = 16;

// Rows converted between two checks whether the decode is still wanted. Even, so that
// every band starts on a row of 4:2:0 chroma.
constexpr std::uint32_t kBandRows = 64;

// Brands of the file-type box that name an AVIF picture or sequence.
constexpr std::array<std::string_view, 2> kAvifBrands = {"avif", "avis"};

struct DecoderDestroy {
  void operator()(avifDecoder* decoder) const noexcept { avifDecoderDestroy(decoder); }
};
struct ImageDestroy {
  void operator()(avifImage* image) const noexcept { avifImageDestroy(image); }
};
using ImagePtr = std::unique_ptr<avifImage, ImageDestroy>;

Refusal RefusalOf(avifResult result) {
  switch (result) {
    case AVIF_RESULT_OUT_OF_MEMORY:
      return Refusal::kOutOfMemory;
    case AVIF_RESULT_NOT_IMPLEMENTED:
      return Refusal::kUnsupported;
    default:
      return Refusal::kDamaged;
  }
}

// The orientation that turns the stored rows upright after a rotation of `quarters`
// quarter turns anticlockwise (irot), then, when `mirrored`, a mirroring (imir) of `mode`
// 0 (top and bottom exchanged) or 1 (left and right exchanged).
int OrientationOf(int quarters, bool mirrored, int mode) {
  // Indexed by quarters: the orientation of the rotation alone, then followed by a mirror
  // left to right, then by one top to bottom.
  constexpr int kTurned[4] = {1, 8, 3, 6};
  constexpr int kThenLeftRight[4] = {2, 7, 4, 5};
  constexpr int kThenTopBottom[4] = {4, 5, 2, 7};
  const int q = quarters & 3;
  if (!mirrored) {
    return kTurned[q];
  }
  return mode == 0 ? kThenTopBottom[q] : kThenLeftRight[q];
}

// The colour the primary item's colr boxes declare: the ICC profile that libavif read, or
// an nclx box's code points. libavif fills the code points from the AV1 bitstream when the
// file has no nclx box, so the box itself is looked for.
DeclaredColour AvifColourOf(std::span<const std::uint8_t> file, const avifImage& image, PixelFormat format) {
  DeclaredColour colour;
  if (image.icc.size > 0) {
    colour.SetProfile({image.icc.data, image.icc.size});
  } else {
    for (const IsoBox& property : PrimaryItemProperties(file)) {
      if (property.type == "colr" && property.payload.size() >= 4 &&
          std::memcmp(property.payload.data(), "nclx", 4) == 0) {
        colour = CicpColour(static_cast<std::uint16_t>(image.colorPrimaries),
                            static_cast<std::uint16_t>(image.transferCharacteristics));
        break;
      }
    }
  }
  if (format == PixelFormat8bppIndexed) {
    colour.samples = ColourSamples::kGrey;
  }
  return colour;
}

// The width and height the primary item's ispe property records; 0 x 0 when it has none.
void RecordedSize(std::span<const std::uint8_t> file, std::uint64_t& width, std::uint64_t& height) {
  width = height = 0;
  for (const IsoBox& property : PrimaryItemProperties(file)) {
    if (property.type == "ispe" && property.payload.size() >= 12) {
      const auto be = [&property](std::size_t at) {
        return std::uint64_t{property.payload[at]} << 24 | std::uint64_t{property.payload[at + 1]} << 16 |
               std::uint64_t{property.payload[at + 2]} << 8 | std::uint64_t{property.payload[at + 3]};
      };
      width = be(4);
      height = be(8);
      return;
    }
  }
}

// libyuv's constants for a full-range matrix it converts itself; null for the others. Its
// coefficients have 6 fractional bits and its blue one stops at 2: limited range needs
// more (BT.601's 2.018, BT.709's 2.112, BT.2020's 2.141) and would put strong blues two or
// three levels from what libheif showed.
const libyuv::YuvConstants* LibyuvMatrix(const avifImage& image) {
  if (image.yuvRange != AVIF_RANGE_FULL) {
    return nullptr;
  }
  switch (image.matrixCoefficients) {
    case AVIF_MATRIX_COEFFICIENTS_BT709:
      return &libyuv::kYuvF709Constants;
    case AVIF_MATRIX_COEFFICIENTS_BT470BG:
    case AVIF_MATRIX_COEFFICIENTS_BT601:
    case AVIF_MATRIX_COEFFICIENTS_UNSPECIFIED:
      return &libyuv::kYuvJPEGConstants;
    case AVIF_MATRIX_COEFFICIENTS_BT2020_NCL:
      return &libyuv::kYuvV2020Constants;
    default:
      return nullptr;
  }
}

class AvifDecoder final : public Decoder {
 public:
  Refusal Open(std::span<const std::uint8_t> data) {
    std::uint64_t recordedWidth = 0;
    std::uint64_t recordedHeight = 0;
    RecordedSize(data, recordedWidth, recordedHeight);
    if (recordedWidth > kMaxAvifSide || recordedHeight > kMaxAvifSide) {
      return Refusal::kTooLarge;
    }
    decoder_.reset(avifDecoderCreate());
    if (!decoder_) {
      return Refusal::kOutOfMemory;
    }
    avifDecoder& d = *decoder_;
    d.maxThreads = CodecWorkerThreads();
    d.codecChoice = AVIF_CODEC_CHOICE_DAV1D;
    d.imageDimensionLimit = kMaxAvifSide;
    d.imageSizeLimit = kMaxAvifSide * kMaxAvifSide;
    d.imageCountLimit = 1;
    // As lenient as libheif: files of older writers without pixi, or with a clap box whose
    // values are off, still show.
    d.strictFlags = AVIF_STRICT_DISABLED;
    d.ignoreExif = AVIF_TRUE;
    d.ignoreXMP = AVIF_TRUE;
    avifResult result = avifDecoderSetSource(&d, AVIF_DECODER_SOURCE_PRIMARY_ITEM);
    if (result == AVIF_RESULT_OK) {
      result = avifDecoderSetIOMemory(&d, data.data(), data.size());
    }
    if (result == AVIF_RESULT_OK) {
      result = avifDecoderParse(&d);
    }
    if (result != AVIF_RESULT_OK) {
      return RefusalOf(result);
    }
    const avifImage& image = *d.image;
    if (image.width == 0 || image.height == 0) {
      return Refusal::kDamaged;
    }
    if (image.width > kMaxAvifSide || image.height > kMaxAvifSide) {
      return Refusal::kTooLarge;
    }
    if (image.depth != 8 && image.depth != 10 && image.depth != 12) {
      return Refusal::kUnsupported;
    }
    crop_ = {0, 0, image.width, image.height};
    if ((image.transformFlags & AVIF_TRANSFORM_CLAP) != 0) {
      avifCropRect rect;
      avifDiagnostics diagnostics;
      avifDiagnosticsClearError(&diagnostics);
      if (avifCropRectConvertCleanApertureBox(&rect, &image.clap, image.width, image.height, image.yuvFormat,
                                              &diagnostics) == AVIF_TRUE &&
          rect.width > 0 && rect.height > 0) {
        crop_ = rect;
      }
    }
    info_.width = static_cast<std::int32_t>(crop_.width);
    info_.height = static_cast<std::int32_t>(crop_.height);
    const int quarters = (image.transformFlags & AVIF_TRANSFORM_IROT) != 0 ? image.irot.angle : 0;
    info_.orientation = OrientationOf(quarters, (image.transformFlags & AVIF_TRANSFORM_IMIR) != 0, image.imir.mode);
    if (d.alphaPresent == AVIF_TRUE) {
      info_.format = image.alphaPremultiplied == AVIF_TRUE ? PixelFormat32bppPARGB : PixelFormat32bppARGB;
    } else if (image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400) {
      info_.format = PixelFormat8bppIndexed;
      info_.palette = GreyPalette();
    } else {
      info_.format = PixelFormat24bppRGB;
    }
    info_.colour = AvifColourOf(data, image, info_.format);
    if (image.depth > 8 && info_.colour.tag == ColourTag::kChromaticities &&
        IsHdrCurve(info_.colour.chromaticities.curve)) {
      if (info_.format == PixelFormat24bppRGB) {
        info_.format = PixelFormat48bppRGB;
      } else if (info_.format == PixelFormat32bppARGB) {
        info_.format = PixelFormat64bppARGB;
      }
    }
    const std::uint64_t perPixel = image.depth > 8 ? kAvifBytesPerPixelDeep : kAvifBytesPerPixel8;
    const bool libavifWithin = BytesWithinLimit(std::uint64_t{image.width} * perPixel, image.height);
    return WithinLimits(info_) && libavifWithin ? Refusal::kNone : Refusal::kTooLarge;
  }

  DecodeResult Decode(std::uint8_t* top, std::ptrdiff_t stride) override {
    Conversion conversion;
    if (const DecodeResult prepared = Prepare(conversion); !prepared.Shown()) {
      return prepared;
    }
    for (std::uint32_t first = 0; first < conversion.view->height; first += kBandRows) {
      const std::uint32_t count = std::min(kBandRows, conversion.view->height - first);
      if (DecodeCancelled()) {
        return DecodeResult::Cancelled();
      }
      if (!ConvertRows(conversion, first, count, top + static_cast<std::ptrdiff_t>(first) * stride, stride)) {
        return DecodeResult::Failed(Refusal::kUnsupported);
      }
    }
    return DecodeResult::Complete(info_.height);
  }

  // A band at a time through memory of one band, for a picture turned upright or converted
  // to the display's colours as it is placed: the rows are never held whole twice.
  DecodeResult DecodeInBands(RowSink& sink) override {
    const std::uint64_t rowBytes = NativeRowBytes(info_);
    if (!BytesWithinLimit(rowBytes, kBandRows)) {
      return DecodeResult::Failed(Refusal::kTooLarge);
    }
    const std::unique_ptr<std::uint8_t[]> band(new (std::nothrow) std::uint8_t[rowBytes * kBandRows]);
    if (!band) {
      return DecodeResult::Failed(Refusal::kOutOfMemory);
    }
    Conversion conversion;
    if (const DecodeResult prepared = Prepare(conversion); !prepared.Shown()) {
      return prepared;
    }
    const auto stride = static_cast<std::ptrdiff_t>(rowBytes);
    for (std::uint32_t first = 0; first < conversion.view->height; first += kBandRows) {
      const std::uint32_t count = std::min(kBandRows, conversion.view->height - first);
      if (DecodeCancelled()) {
        return DecodeResult::Cancelled();
      }
      if (!ConvertRows(conversion, first, count, band.get(), stride)) {
        return DecodeResult::Failed(Refusal::kUnsupported);
      }
      if (const SinkReply reply =
              sink.TakeRows(band.get(), stride, static_cast<std::int32_t>(first), static_cast<std::int32_t>(count));
          reply.Stops()) {
        return reply.Result();
      }
    }
    return DecodeResult::Complete(info_.height);
  }

 private:
  // How the decoded planes become rows: the part shown, the way it is converted and what
  // the conversion needs of its own.
  struct Conversion {
    ImagePtr view;                                 // the decoded planes within the clean aperture
    bool grey = false;                             // luma only
    const libyuv::YuvConstants* libyuv = nullptr;  // 8-bit YCbCr by libyuv; else by libavif
    ImagePtr band;                                 // for libavif: a view of the rows it converts
    std::unique_ptr<std::uint8_t[]> bgra;          // for libavif: the rows it converts into
  };

  // Why libavif refused to decode the picture.
  static Refusal Reason(avifResult result) {
    switch (result) {
      case AVIF_RESULT_OUT_OF_MEMORY:
        return Refusal::kOutOfMemory;
      case AVIF_RESULT_NOT_IMPLEMENTED:
      case AVIF_RESULT_UNSUPPORTED_DEPTH:
      case AVIF_RESULT_NO_CODEC_AVAILABLE:
        return Refusal::kUnsupported;
      default:
        return Refusal::kDamaged;
    }
  }

  // Decodes the picture and chooses its conversion: kComplete, or why not (the decode
  // failed, is no longer wanted, or gives planes other than the header said).
  DecodeResult Prepare(Conversion& c) {
    if (DecodeCancelled()) {
      return DecodeResult::Cancelled();
    }
    if (const avifResult result = avifDecoderNextImage(decoder_.get()); result != AVIF_RESULT_OK) {
      return DecodeResult::CancelledOr(Reason(result));
    }
    const avifImage& decoded = *decoder_->image;
    const bool alpha = (info_.format & PixelFormatAlpha) != 0;
    if (decoded.width < crop_.x + crop_.width || decoded.height < crop_.y + crop_.height ||
        decoded.yuvPlanes[AVIF_CHAN_Y] == nullptr || (alpha && decoded.alphaPlane == nullptr) ||
        (decoded.depth != 8 && decoded.depth != 10 && decoded.depth != 12)) {
      return DecodeResult::Failed(Refusal::kDamaged);
    }
    c.grey = decoded.yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
    if (!c.grey && (decoded.yuvPlanes[AVIF_CHAN_U] == nullptr || decoded.yuvPlanes[AVIF_CHAN_V] == nullptr)) {
      return DecodeResult::Failed(Refusal::kDamaged);
    }
    if ((info_.format == PixelFormat24bppRGB && c.grey) || (info_.format == PixelFormat8bppIndexed && !c.grey)) {
      return DecodeResult::Failed(Refusal::kDamaged);  // a bitstream of another layout than the header's
    }
    c.view.reset(avifImageCreateEmpty());
    if (!c.view || avifImageSetViewRect(c.view.get(), &decoded, &crop_) != AVIF_RESULT_OK) {
      return DecodeResult::Failed(Refusal::kOutOfMemory);
    }
    const DecodeResult ready = DecodeResult::Complete(info_.height);
    if (c.grey) {
      return ready;
    }
    c.libyuv = c.view->depth == 8 ? LibyuvMatrix(*c.view) : nullptr;
    if (c.libyuv != nullptr) {
      return ready;
    }
    c.band.reset(avifImageCreateEmpty());
    c.bgra.reset(new (std::nothrow) std::uint8_t[std::size_t{c.view->width} * 8 * kBandRows]);
    return c.band && c.bgra ? ready : DecodeResult::Failed(Refusal::kOutOfMemory);
  }

  // Rows first..first + count - 1 (at most kBandRows) into `out`, row i at out + i * stride.
  bool ConvertRows(Conversion& c, std::uint32_t first, std::uint32_t count, std::uint8_t* out,
                   std::ptrdiff_t stride) const {
    if (c.grey) {
      WriteGrey(*c.view, first, count, out, stride);
      return true;
    }
    return c.libyuv != nullptr ? WriteThroughLibyuv(*c.view, *c.libyuv, first, count, out, stride)
                               : WriteThroughLibavif(c, first, count, out, stride);
  }

  // 8-bit YCbCr by libyuv, straight into the rows (libyuv's "RGB24" is B, G, R in memory,
  // its "ARGB" B, G, R, A).
  bool WriteThroughLibyuv(const avifImage& image, const libyuv::YuvConstants& matrix, std::uint32_t first,
                          std::uint32_t count, std::uint8_t* out, std::ptrdiff_t stride) const {
    const bool alpha = (info_.format & PixelFormatAlpha) != 0;
    const int shiftY = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420 ? 1 : 0;
    const auto rowStride = static_cast<int>(stride);
    const auto width = static_cast<int>(image.width);
    const std::size_t chromaFirst = first >> shiftY;
    const std::uint8_t* y = image.yuvPlanes[AVIF_CHAN_Y] + std::size_t{first} * image.yuvRowBytes[AVIF_CHAN_Y];
    const std::uint8_t* u = image.yuvPlanes[AVIF_CHAN_U] + chromaFirst * image.yuvRowBytes[AVIF_CHAN_U];
    const std::uint8_t* v = image.yuvPlanes[AVIF_CHAN_V] + chromaFirst * image.yuvRowBytes[AVIF_CHAN_V];
    const auto ys = static_cast<int>(image.yuvRowBytes[AVIF_CHAN_Y]);
    const auto us = static_cast<int>(image.yuvRowBytes[AVIF_CHAN_U]);
    const auto vs = static_cast<int>(image.yuvRowBytes[AVIF_CHAN_V]);
    const auto rows = static_cast<int>(count);
    int status = -1;
    if (alpha) {
      const std::uint8_t* a = image.alphaPlane + std::size_t{first} * image.alphaRowBytes;
      const auto as = static_cast<int>(image.alphaRowBytes);
      switch (image.yuvFormat) {
        case AVIF_PIXEL_FORMAT_YUV420:
          status = libyuv::I420AlphaToARGBMatrix(y, ys, u, us, v, vs, a, as, out, rowStride, &matrix, width, rows, 0);
          break;
        case AVIF_PIXEL_FORMAT_YUV422:
          status = libyuv::I422AlphaToARGBMatrix(y, ys, u, us, v, vs, a, as, out, rowStride, &matrix, width, rows, 0);
          break;
        case AVIF_PIXEL_FORMAT_YUV444:
          status = libyuv::I444AlphaToARGBMatrix(y, ys, u, us, v, vs, a, as, out, rowStride, &matrix, width, rows, 0);
          break;
        default:
          break;
      }
    } else {
      switch (image.yuvFormat) {
        case AVIF_PIXEL_FORMAT_YUV420:
          status = libyuv::I420ToRGB24Matrix(y, ys, u, us, v, vs, out, rowStride, &matrix, width, rows);
          break;
        case AVIF_PIXEL_FORMAT_YUV422:
          status = libyuv::I422ToRGB24Matrix(y, ys, u, us, v, vs, out, rowStride, &matrix, width, rows);
          break;
        case AVIF_PIXEL_FORMAT_YUV444:
          status = libyuv::I444ToRGB24Matrix(y, ys, u, us, v, vs, out, rowStride, &matrix, width, rows);
          break;
        default:
          break;
      }
    }
    return status == 0;
  }

  // Deeper samples, limited range and the matrices libyuv has no constants for (identity,
  // YCgCo, ...): libavif converts the rows into B, G, R, A rows of its own, which are then
  // written in the native format. Its own conversion, not libyuv's (see LibyuvMatrix).
  bool WriteThroughLibavif(Conversion& c, std::uint32_t first, std::uint32_t count, std::uint8_t* out,
                           std::ptrdiff_t stride) const {
    const bool alpha = (info_.format & PixelFormatAlpha) != 0;
    const avifCropRect rect = {0, first, c.view->width, count};
    if (avifImageSetViewRect(c.band.get(), c.view.get(), &rect) != AVIF_RESULT_OK) {
      return false;
    }
    const bool deep = (info_.format & PixelFormatExtended) != 0;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, c.band.get());
    rgb.format = deep && !alpha ? AVIF_RGB_FORMAT_BGR : AVIF_RGB_FORMAT_BGRA;
    rgb.depth = deep ? 16 : 8;
    rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_NEAREST;  // chroma repeated, as libheif does
    rgb.avoidLibYUV = AVIF_TRUE;
    rgb.ignoreAlpha = alpha ? AVIF_FALSE : AVIF_TRUE;
    rgb.alphaPremultiplied = c.band->alphaPremultiplied;  // the samples as stored
    rgb.pixels = c.bgra.get();
    const std::size_t rowBytes = std::size_t{c.view->width} * static_cast<std::size_t>(BitsPerPixel(info_.format) / 8);
    rgb.rowBytes = deep ? static_cast<std::uint32_t>(rowBytes) : c.view->width * 4;
    // 16-bit rows go straight to the caller's where they run down the memory, as its bands do.
    const bool direct = deep && stride >= static_cast<std::ptrdiff_t>(rowBytes) && stride <= UINT32_MAX;
    if (direct) {
      rgb.pixels = out;
      rgb.rowBytes = static_cast<std::uint32_t>(stride);
    }
    if (avifImageYUVToRGB(c.band.get(), &rgb) != AVIF_RESULT_OK) {
      return false;
    }
    if (direct) {
      return true;
    }
    if (deep) {
      // 16-bit B, G, R (and A) as libavif wrote them, the native format's rows.
      for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(out + static_cast<std::ptrdiff_t>(i) * stride, c.bgra.get() + i * rowBytes, rowBytes);
      }
      return true;
    }
    const auto w = static_cast<int>(c.view->width);
    const auto rows = static_cast<int>(count);
    const auto outStride = static_cast<int>(stride);
    return (alpha ? libyuv::ARGBCopy(c.bgra.get(), w * 4, out, outStride, w, rows)
                  : libyuv::ARGBToRGB24(c.bgra.get(), w * 4, out, outStride, w, rows)) == 0;
  }

  // A picture without chroma: its luma as stored, brought to 8 bits by its top bits; with
  // alpha, the same level in B, G and R.
  void WriteGrey(const avifImage& image, std::uint32_t first, std::uint32_t count, std::uint8_t* out,
                 std::ptrdiff_t stride) const {
    const bool alpha = (info_.format & PixelFormatAlpha) != 0;
    const int outBytes = BitsPerPixel(info_.format) / 8;
    const bool deep = image.depth > 8;
    const unsigned shift = image.depth - 8;
    const std::size_t width = image.width;
    const auto sample = [deep, shift](const std::uint8_t* row, std::size_t x) {
      if (!deep) {
        return row[x];
      }
      std::uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      return static_cast<std::uint8_t>(std::min(static_cast<unsigned>(v) >> shift, 255u));
    };
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t yRow = first + i;
      const std::uint8_t* luma = image.yuvPlanes[AVIF_CHAN_Y] + yRow * image.yuvRowBytes[AVIF_CHAN_Y];
      std::uint8_t* row = out + static_cast<std::ptrdiff_t>(i) * stride;
      if (outBytes == 1) {
        if (!deep) {
          std::memcpy(row, luma, width);
        } else {
          for (std::size_t x = 0; x < width; ++x) {
            row[x] = sample(luma, x);
          }
        }
        continue;
      }
      const std::uint8_t* a = alpha ? image.alphaPlane + yRow * image.alphaRowBytes : nullptr;
      for (std::size_t x = 0; x < width; ++x, row += outBytes) {
        row[0] = row[1] = row[2] = sample(luma, x);
        if (outBytes == 4) {
          row[3] = a != nullptr ? sample(a, x) : 0xFF;
        }
      }
    }
  }

  std::unique_ptr<avifDecoder, DecoderDestroy> decoder_;  // reads the bytes Open was given
  avifCropRect crop_{};                                   // the part of the stored picture shown
};

}  // namespace

bool SniffAvif(std::span<const std::uint8_t> data) {
  return HasBrand(data, kAvifBrands);
}

std::unique_ptr<Decoder> OpenAvif(std::span<const std::uint8_t> data, Refusal& refusal) {
  return MakeOpenedDecoder<AvifDecoder>(data, refusal);
}

constinit const DecoderEntry kAvifDecoder = {"Avif", ".avif", SniffAvif, OpenAvif};

}  // namespace imaging
