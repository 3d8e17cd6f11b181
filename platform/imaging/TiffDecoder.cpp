// TIFF through libtiff, reading from memory. Only the first page (the first image file
// directory) is shown. Its rows are given as stored; the orientation tag is reported in
// ImageInfo (1 when absent or not one of the eight values) for the caller to apply.
//
// Layouts read into the rows in the file's order (strips, contiguous samples, unsigned
// integer samples):
//
// | Photometric, samples x bits               | Native format    | Palette / notes              |
// |-------------------------------------------|------------------|------------------------------|
// | min-is-black / min-is-white, 1 x 1        | 1bppIndexed      | {black, white}, or {white,   |
// |                                           |                  | black} for min-is-white      |
// | palette, 1 x 1, 1 x 4, 1 x 8              | 1/4/8bppIndexed  | the colour map (16-bit       |
// |                                           |                  | entries >> 8, or 8-bit maps  |
// |                                           |                  | as they are)                 |
// | min-is-black / min-is-white, 1 x 8        | 8bppIndexed      | grey ramp, reversed for      |
// |                                           |                  | min-is-white                 |
// | min-is-black / min-is-white, 1 x 16       | 16bppGrayScale   | min-is-white values inverted |
// | RGB, 3 x 8 / 3 x 16                       | 24bppRGB/48bppRGB| samples reordered to B, G, R |
// | RGB, 4 x 8, unassociated alpha            | 32bppARGB        |                              |
// | RGB, 4 x 8, associated alpha              | 32bppPARGB       |                              |
// | separated, CMYK ink set, 4 x 8            | 32bppCMYK        |                              |
//
// Everything else libtiff can read (tiles, planar samples, YCbCr, JPEG-compressed
// YCbCr, LogLuv, floating point, 2/4-bit grey, grey with alpha, 16-bit palettes) goes
// through libtiff's RGBA interface and becomes 32bppARGB, or 32bppPARGB where that
// interface hands colour multiplied by alpha: associated alpha, and RGB with
// unassociated alpha (which it multiplies in). Grey with unassociated alpha stays
// 32bppARGB. Depths the interface cannot read (6, 10, 12, 24, 32 bits and others)
// fail. Tiled 8-bit RGB and grey without alpha, contiguous, are read tile by tile into
// the rows as the interface's 32bppARGB (B, G, R, opaque alpha) without going through it.
//
// Uncompressed strips of the table's layouts go from the file's bytes straight into the
// rows, converted on the way where the table says so; compressed ones are decoded by
// libtiff a row at a time.
//
// An ICC profile (the ICC tag) is reported in ImageInfo, not applied.
//
// Damaged files: rows that fail to decode, and every row after them, are filled with
// zero bytes (index 0, black, or transparent), as long as at least one row decoded; a
// picture of which nothing decodes fails. libtiff's messages are swallowed per handle;
// its single allocations are capped at the picture limit.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/imaging/Cancel.h"
#include "platform/imaging/Decoder.h"

namespace imaging {
namespace {

// The bytes libtiff reads from, and its read position.
struct TiffSource {
  std::span<const std::uint8_t> data;
  std::uint64_t pos = 0;
};

tmsize_t ReadTiffBytes(thandle_t handle, void* buffer, tmsize_t size) {
  auto* source = static_cast<TiffSource*>(handle);
  if (size <= 0 || source->pos >= source->data.size()) {
    return 0;
  }
  const std::size_t count =
      std::min(static_cast<std::size_t>(size), source->data.size() - static_cast<std::size_t>(source->pos));
  std::memcpy(buffer, source->data.data() + source->pos, count);
  source->pos += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteTiffBytes(thandle_t, void*, tmsize_t) {
  return 0;
}

toff_t SeekTiff(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) {
    base = source->pos;
  } else if (whence == SEEK_END) {
    base = source->data.size();
  } else if (whence != SEEK_SET) {
    return static_cast<toff_t>(-1);
  }
  // Offsets relative to the current position or the end may be negative, passed as
  // their two's complement.
  const auto signedOffset = static_cast<std::int64_t>(offset);
  if (signedOffset < 0 && static_cast<std::uint64_t>(-(signedOffset + 1)) >= base) {
    return static_cast<toff_t>(-1);
  }
  source->pos = base + offset;
  return source->pos;
}

int CloseTiff(thandle_t) {
  return 0;
}

toff_t TiffSize(thandle_t handle) {
  return static_cast<TiffSource*>(handle)->data.size();
}

// Hands libtiff the bytes as its "mapped file". libtiff only ever reads a mapping it
// was given for reading (its own maps files read-only), so the constness holds.
// Reading tiles without a mapping fails in this libtiff for uncompressed tiles.
int MapTiff(thandle_t handle, void** base, toff_t* size) {
  auto* source = static_cast<TiffSource*>(handle);
  *base = const_cast<std::uint8_t*>(source->data.data());
  *size = source->data.size();
  return 1;
}

void UnmapTiff(thandle_t, void*, toff_t) {}

// Swallows a message of libtiff; returning nonzero keeps it from the process-wide handlers.
int SilenceTiff(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};
struct TiffOptionsFree {
  void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};

// Opens the first directory of the bytes `source` reads, libtiff's messages swallowed and
// its single allocations capped at the picture limit. Null when libtiff refuses them.
std::unique_ptr<TIFF, TiffCloser> OpenHandle(TiffSource& source) {
  std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) {
    return nullptr;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), SilenceTiff, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), SilenceTiff, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxPictureBytes));
  return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpenExt("memory", "r", &source, ReadTiffBytes, WriteTiffBytes,
                                                             SeekTiff, CloseTiff, TiffSize, MapTiff, UnmapTiff,
                                                             options.get()));
}

// R, G, B (and A) bytes of `width` pixels of `pixelBytes` (3 or 4) bytes written as B, G,
// R (and A). `src` and `dst` do not overlap.
void ReorderRgbScalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, std::size_t pixelBytes) {
  for (std::size_t x = 0; x < width; ++x, src += pixelBytes, dst += pixelBytes) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    if (pixelBytes == 4) {
      dst[3] = src[3];
    }
  }
}

#if defined(__x86_64__)
// The same with SSSE3's byte shuffle: four 4-byte pixels per step, or five 3-byte pixels
// per 16-byte load and store, whose last byte (the next pixel's first) the following
// step or the scalar tail writes again.
__attribute__((target("ssse3"))) void ReorderRgbSsse3(const std::uint8_t* src, std::uint8_t* dst, std::size_t width,
                                                      std::size_t pixelBytes) {
  std::size_t x = 0;
  if (pixelBytes == 4) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    for (; x + 4 <= width; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_shuffle_epi8(v, order));
    }
  } else {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    for (; x + 6 <= width; x += 5) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(v, order));
    }
  }
  ReorderRgbScalar(src + pixelBytes * x, dst + pixelBytes * x, width - x, pixelBytes);
}
#endif

void ReorderRgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, std::size_t pixelBytes) {
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3") != 0;
  if (ssse3) {
    ReorderRgbSsse3(src, dst, width, pixelBytes);
    return;
  }
#endif
  ReorderRgbScalar(src, dst, width, pixelBytes);
}

// R, G, B bytes of `width` pixels written as B, G, R and an opaque alpha.
void RgbToBgraScalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x, src += 3, dst += 4) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    dst[3] = 0xFF;
  }
}

#if defined(__x86_64__)
// Four pixels per step from a 16-byte load, of which the last 4 bytes are the next pixels'
// (so the loop leaves two pixels for the tail and never reads past the row).
__attribute__((target("ssse3"))) void RgbToBgraSsse3(const std::uint8_t* src, std::uint8_t* dst, std::size_t width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t x = 0;
  for (; x + 6 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
  }
  RgbToBgraScalar(src + 3 * x, dst + 4 * x, width - x);
}
#endif

void RgbToBgra(const std::uint8_t* src, std::uint8_t* dst, std::size_t width) {
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3") != 0;
  if (ssse3) {
    RgbToBgraSsse3(src, dst, width);
    return;
  }
#endif
  RgbToBgraScalar(src, dst, width);
}

// How Decode produces the rows.
enum class Path {
  kCopy,         // scanline bytes are the native row bytes
  kGrey16White,  // 16-bit min-is-white: values inverted
  kRgb8,         // R, G, B (and A) bytes reordered
  kRgb16,        // R, G, B 16-bit samples reordered
  kRgba,         // libtiff's RGBA interface
};

// Tiled layouts read tile by tile into the rows, in the 32bppARGB rows the RGBA interface
// would give them; anything else tiled goes through that interface.
enum class TileLayout {
  kNone,
  kRgb,           // R, G, B bytes
  kGrey,          // min-is-black grey bytes
  kGreyInverted,  // min-is-white grey bytes
};

// A TIFFRGBAImage after a successful TIFFRGBAImageBegin, ended exactly once.
struct RgbaImage {
  TIFFRGBAImage image{};
  bool begun = false;
  RgbaImage() = default;
  RgbaImage(const RgbaImage&) = delete;
  RgbaImage& operator=(const RgbaImage&) = delete;
  ~RgbaImage() {
    if (begun) {
      TIFFRGBAImageEnd(&image);
    }
  }
};

class TiffDecoder final : public Decoder {
 public:
  static std::unique_ptr<Decoder> Open(std::span<const std::uint8_t> data, Refusal& refusal);
  DecodeResult Decode(std::uint8_t* top, std::ptrdiff_t stride) override;

 private:
  explicit TiffDecoder(std::span<const std::uint8_t> data) : source_{data} {}

  bool ChooseDirectPath();
  bool ReadColorMap(std::uint16_t bits);
  bool BeginRgba();
  void ConvertRow(const std::uint8_t* src, std::uint8_t* dst) const;
  DecodeResult DecodeStrips(std::uint8_t* top, std::ptrdiff_t stride);
  DecodeResult ReadScanlines(TIFF* tif, std::uint8_t* top, std::ptrdiff_t stride, std::uint32_t from);
  DecodeResult DecodeRgba(std::uint8_t* top, std::ptrdiff_t stride);
  DecodeResult DecodeTiles(std::uint8_t* top, std::ptrdiff_t stride);
  void ClearRows(std::uint8_t* top, std::ptrdiff_t stride, std::int32_t from) const;

  TiffSource source_;  // must outlive tiff_, which reads through it
  std::unique_ptr<TIFF, TiffCloser> tiff_;
  RgbaImage rgba_;  // declared after tiff_: ended before the handle closes
  Path path_ = Path::kCopy;
  TileLayout tiles_ = TileLayout::kNone;
  std::uint16_t samples_ = 1;
  std::uint16_t bits_ = 1;  // per sample
  std::size_t rowBytes_ = 0;
};

std::vector<std::uint32_t> GreyRamp(std::uint32_t levels, bool minIsWhite) {
  std::vector<std::uint32_t> ramp(levels);
  for (std::uint32_t i = 0; i < levels; ++i) {
    std::uint32_t v = i * 255 / (levels - 1);
    if (minIsWhite) {
      v = 255 - v;
    }
    ramp[i] = 0xFF000000u | (v << 16) | (v << 8) | v;
  }
  return ramp;
}

bool TiffDecoder::ReadColorMap(std::uint16_t bits) {
  std::uint16_t* red = nullptr;
  std::uint16_t* green = nullptr;
  std::uint16_t* blue = nullptr;
  if (TIFFGetField(tiff_.get(), TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr || green == nullptr ||
      blue == nullptr) {
    return false;
  }
  const std::size_t count = std::size_t{1} << bits;
  // Some writers store 8-bit values in the 16-bit map; take those as they are.
  bool eightBit = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (red[i] > 255 || green[i] > 255 || blue[i] > 255) {
      eightBit = false;
      break;
    }
  }
  const unsigned shift = eightBit ? 0 : 8;
  info_.palette.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    info_.palette[i] = 0xFF000000u | (std::uint32_t{static_cast<std::uint16_t>(red[i] >> shift)} << 16) |
                       (std::uint32_t{static_cast<std::uint16_t>(green[i] >> shift)} << 8) |
                       static_cast<std::uint16_t>(blue[i] >> shift);
  }
  return true;
}

// Picks a row-by-row layout from the table above. False when the image needs the RGBA
// interface.
bool TiffDecoder::ChooseDirectPath() {
  TIFF* tif = tiff_.get();
  std::uint16_t& bits = bits_;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = 0;
  std::uint16_t inkSet = INKSET_CMYK;
  std::uint16_t extraCount = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples_);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1 ||
      (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID) ||
      (samples_ > 1 && planar != PLANARCONFIG_CONTIG)) {
    return false;
  }
  path_ = Path::kCopy;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool white = photometric == PHOTOMETRIC_MINISWHITE;
  if (TIFFIsTiled(tif)) {
    if (bits == 8 && extraCount == 0 && photometric == PHOTOMETRIC_RGB && samples_ == 3) {
      tiles_ = TileLayout::kRgb;
    } else if (bits == 8 && extraCount == 0 && grey && samples_ == 1) {
      tiles_ = white ? TileLayout::kGreyInverted : TileLayout::kGrey;
    }
    return false;
  }
  if (grey && samples_ == 1 && bits == 1) {
    info_.format = PixelFormat1bppIndexed;
    info_.palette = GreyRamp(2, white);
    return true;
  }
  if (grey && samples_ == 1 && bits == 8) {
    info_.format = PixelFormat8bppIndexed;
    info_.palette = GreyRamp(256, white);
    return true;
  }
  if (grey && samples_ == 1 && bits == 16) {
    info_.format = PixelFormat16bppGrayScale;
    path_ = white ? Path::kGrey16White : Path::kCopy;
    return true;
  }
  if (photometric == PHOTOMETRIC_PALETTE && samples_ == 1 && (bits == 1 || bits == 4 || bits == 8)) {
    info_.format = bits == 1 ? PixelFormat1bppIndexed : bits == 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
    return ReadColorMap(bits);
  }
  if (photometric == PHOTOMETRIC_RGB && samples_ == 3 && (bits == 8 || bits == 16)) {
    info_.format = bits == 8 ? PixelFormat24bppRGB : PixelFormat48bppRGB;
    path_ = bits == 8 ? Path::kRgb8 : Path::kRgb16;
    return true;
  }
  if (photometric == PHOTOMETRIC_RGB && samples_ == 4 && bits == 8 && extraCount == 1 && extra != nullptr &&
      (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
    info_.format = extra[0] == EXTRASAMPLE_ASSOCALPHA ? PixelFormat32bppPARGB : PixelFormat32bppARGB;
    path_ = Path::kRgb8;
    return true;
  }
  if (photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && samples_ == 4 && bits == 8) {
    info_.format = PixelFormat32bppCMYK;
    return true;
  }
  return false;
}

bool TiffDecoder::BeginRgba() {
  char message[1024] = {};
  if (TIFFRGBAImageOK(tiff_.get(), message) != 1 || TIFFRGBAImageBegin(&rgba_.image, tiff_.get(), 1, message) != 1) {
    return false;
  }
  rgba_.begun = true;
  // Ask for the rows in the order they are stored, so that nothing is flipped.
  rgba_.image.req_orientation = rgba_.image.orientation;
  // The interface multiplies unassociated alpha into RGB colour, but hands grey levels
  // with unassociated alpha over as they are.
  const int alpha = rgba_.image.alpha;
  const bool premultiplied = alpha == EXTRASAMPLE_ASSOCALPHA ||
                             (alpha == EXTRASAMPLE_UNASSALPHA && rgba_.image.photometric == PHOTOMETRIC_RGB);
  info_.format = premultiplied ? PixelFormat32bppPARGB : PixelFormat32bppARGB;
  info_.palette.clear();
  path_ = Path::kRgba;
  return true;
}

std::unique_ptr<Decoder> TiffDecoder::Open(std::span<const std::uint8_t> data, Refusal& refusal) {
  std::unique_ptr<TiffDecoder> d(new (std::nothrow) TiffDecoder(data));
  if (!d) {
    refusal = Refusal::kOutOfMemory;
    return nullptr;
  }
  d->tiff_ = OpenHandle(d->source_);
  if (!d->tiff_) {
    refusal = Refusal::kDamaged;
    return nullptr;
  }
  // libtiff's WebP codec decodes a strip whose bitstream is smaller than the strip
  // into part of its buffer and hands over the whole buffer, rows it never wrote
  // included (leftovers of earlier allocations). Such pictures are refused.
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(d->tiff_.get(), TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_WEBP) {
    refusal = Refusal::kUnsupported;
    return nullptr;
  }
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (TIFFGetField(d->tiff_.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(d->tiff_.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0) {
    refusal = Refusal::kDamaged;
    return nullptr;
  }
  if (!DimensionsWithinLimits(width, height)) {
    refusal = Refusal::kTooLarge;
    return nullptr;
  }
  d->info_.width = static_cast<std::int32_t>(width);
  d->info_.height = static_cast<std::int32_t>(height);
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  if (TIFFGetField(d->tiff_.get(), TIFFTAG_ORIENTATION, &orientation) == 1 && IsOrientation(orientation)) {
    d->info_.orientation = orientation;
  }
  std::uint16_t photometric = 0;
  if (TIFFGetField(d->tiff_.get(), TIFFTAG_PHOTOMETRIC, &photometric) == 1 &&
      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) {
    d->info_.colour.samples = ColourSamples::kGrey;
  }
  std::uint32_t profileBytes = 0;
  void* profile = nullptr;
  if (TIFFGetField(d->tiff_.get(), TIFFTAG_ICCPROFILE, &profileBytes, &profile) == 1 && profile != nullptr) {
    d->info_.colour.SetProfile({static_cast<const std::uint8_t*>(profile), profileBytes});
  }
  // Choosing the path allocates nothing of the picture's size.
  if (!d->ChooseDirectPath() && !d->BeginRgba()) {
    refusal = Refusal::kUnsupported;
    return nullptr;
  }
  if (!WithinLimits(d->info_)) {
    refusal = Refusal::kTooLarge;
    return nullptr;
  }
  d->rowBytes_ = static_cast<std::size_t>(NativeRowBytes(d->info_));
  refusal = Refusal::kNone;
  return d;
}

void TiffDecoder::ConvertRow(const std::uint8_t* src, std::uint8_t* dst) const {
  const auto width = static_cast<std::size_t>(info_.width);
  switch (path_) {
    case Path::kCopy:
      std::memcpy(dst, src, rowBytes_);
      return;
    case Path::kGrey16White:
      for (std::size_t x = 0; x < width; ++x) {
        std::uint16_t v = 0;
        std::memcpy(&v, src + 2 * x, 2);
        v = static_cast<std::uint16_t>(0xFFFF - v);
        std::memcpy(dst + 2 * x, &v, 2);
      }
      return;
    case Path::kRgb8:
      ReorderRgb(src, dst, width, samples_);
      return;
    case Path::kRgb16:
      for (std::size_t x = 0; x < width; ++x, src += 6, dst += 6) {
        std::memcpy(dst, src + 4, 2);
        std::memcpy(dst + 2, src + 2, 2);
        std::memcpy(dst + 4, src, 2);
      }
      return;
    case Path::kRgba:
      for (std::size_t x = 0; x < width; ++x, src += 4, dst += 4) {
        // libtiff packs each pixel as A << 24 | B << 16 | G << 8 | R in a host uint32.
        std::uint32_t v = 0;
        std::memcpy(&v, src, 4);
        dst[0] = static_cast<std::uint8_t>(v >> 16);
        dst[1] = static_cast<std::uint8_t>(v >> 8);
        dst[2] = static_cast<std::uint8_t>(v);
        dst[3] = static_cast<std::uint8_t>(v >> 24);
      }
      return;
  }
}

void TiffDecoder::ClearRows(std::uint8_t* top, std::ptrdiff_t stride, std::int32_t from) const {
  for (std::ptrdiff_t y = from; y < info_.height; ++y) {
    std::memset(top + y * stride, 0, rowBytes_);
  }
}

// Rows `from` to the last by libtiff's scanline interface. `from` starts a strip that
// libtiff has not begun to decode.
DecodeResult TiffDecoder::ReadScanlines(TIFF* tif, std::uint8_t* top, std::ptrdiff_t stride, std::uint32_t from) {
  const tmsize_t scanline = TIFFScanlineSize(tif);
  if (scanline <= 0 || static_cast<std::size_t>(scanline) < rowBytes_) {
    return DecodeResult::Failed(Refusal::kUnsupported);
  }
  // Cleared, because some codecs (CCITT fax) leave the bits after the last pixel unset.
  std::unique_ptr<std::uint8_t[]> line(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(scanline)]());
  if (!line) {
    return DecodeResult::Failed(Refusal::kOutOfMemory);
  }
  for (auto y = static_cast<std::int32_t>(from); y < info_.height; ++y) {
    if (DecodeCancelled()) {
      return DecodeResult::Cancelled();
    }
    if (TIFFReadScanline(tif, line.get(), static_cast<std::uint32_t>(y), 0) < 0) {
      ClearRows(top, stride, y);
      return y > 0 ? DecodeResult::Incomplete(y) : DecodeResult::CancelledOr(Refusal::kDamaged);
    }
    ConvertRow(line.get(), top + static_cast<std::ptrdiff_t>(y) * stride);
  }
  return DecodeResult::Complete(info_.height);
}

DecodeResult TiffDecoder::DecodeStrips(std::uint8_t* top, std::ptrdiff_t stride) {
  TIFF* tif = tiff_.get();
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  // Stored bytes are the scanline bytes unless libtiff would reverse their bits or swap
  // their 16-bit samples. Compressed strips are decoded by scanlines: libtiff's decode of a
  // whole damaged strip can report success with part of the strip unwritten (Deflate
  // whose stream ends early), where its scanlines fail or give the rows.
  const bool raw =
      compression == COMPRESSION_NONE && fillOrder == FILLORDER_MSB2LSB && (bits_ <= 8 || TIFFIsByteSwapped(tif) == 0);
  if (!raw) {
    return ReadScanlines(tif, top, stride, 0);
  }
  const tmsize_t scanlineSize = TIFFScanlineSize(tif);
  if (scanlineSize <= 0 || static_cast<std::size_t>(scanlineSize) < rowBytes_) {
    return DecodeResult::Failed(Refusal::kUnsupported);
  }
  const auto scanline = static_cast<std::size_t>(scanlineSize);
  const auto height = static_cast<std::uint32_t>(info_.height);
  std::uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
  const std::uint32_t strips = TIFFNumberOfStrips(tif);
  const std::span<const std::uint8_t> file = source_.data;
  std::uint32_t strip = 0;
  for (std::uint32_t y0 = 0; y0 < height; y0 += rowsPerStrip, ++strip) {
    if (DecodeCancelled()) {
      return DecodeResult::Cancelled();
    }
    const std::uint32_t rows = std::min(rowsPerStrip, height - y0);
    const std::size_t bytes = std::size_t{rows} * scanline;
    const std::uint64_t offset = strip < strips ? TIFFGetStrileOffset(tif, strip) : 0;
    if (strip >= strips || TIFFGetStrileByteCount(tif, strip) < bytes || offset > file.size() ||
        file.size() - offset < bytes) {
      // A strip not all in the file: its rows as libtiff's scanlines give them, which
      // keeps those that are there. libtiff has decoded nothing on this handle yet, so
      // it starts that strip afresh.
      return ReadScanlines(tif, top, stride, y0);
    }
    const std::uint8_t* from = file.data() + offset;
    for (std::uint32_t r = 0; r < rows; ++r) {
      ConvertRow(from + std::size_t{r} * scanline, top + static_cast<std::ptrdiff_t>(y0 + r) * stride);
    }
  }
  return DecodeResult::Complete(info_.height);
}

// Reads through the RGBA interface one band of whole strips or tiles at a time, so
// that each strip or tile is decoded once and the band buffer stays small unless the
// file stores the picture as one strip.
DecodeResult TiffDecoder::DecodeRgba(std::uint8_t* top, std::ptrdiff_t stride) {
  TIFF* tif = tiff_.get();
  std::uint32_t band = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
  }
  const auto height = static_cast<std::uint32_t>(info_.height);
  band = std::clamp<std::uint32_t>(band, 1, height);
  const auto width = static_cast<std::size_t>(info_.width);
  std::unique_ptr<std::uint32_t[]> raster(new (std::nothrow) std::uint32_t[width * band]);
  if (!raster) {
    return DecodeResult::Failed(Refusal::kOutOfMemory);
  }
  for (std::uint32_t y0 = 0; y0 < height; y0 += band) {
    if (DecodeCancelled()) {
      return DecodeResult::Cancelled();
    }
    const std::uint32_t rows = std::min(band, height - y0);
    rgba_.image.row_offset = static_cast<int>(y0);
    rgba_.image.col_offset = 0;
    if (TIFFRGBAImageGet(&rgba_.image, raster.get(), static_cast<std::uint32_t>(width), rows) != 1) {
      // The band's pixels are not all written; it and the rest of the picture stay clear.
      ClearRows(top, stride, static_cast<std::int32_t>(y0));
      return y0 > 0 ? DecodeResult::Incomplete(static_cast<std::int32_t>(y0))
                    : DecodeResult::CancelledOr(Refusal::kDamaged);
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
      ConvertRow(reinterpret_cast<const std::uint8_t*>(raster.get() + r * width),
                 top + static_cast<std::ptrdiff_t>(y0 + r) * stride);
    }
  }
  return DecodeResult::Complete(info_.height);
}

// Reads the tiles of each band of tile rows into the band's rows, as B, G, R and an opaque
// alpha: the bytes the RGBA interface gives for these layouts. A tile that does not read
// whole clears its band and the rest of the picture, as a band the interface cannot read
// does.
DecodeResult TiffDecoder::DecodeTiles(std::uint8_t* top, std::ptrdiff_t stride) {
  TIFF* tif = tiff_.get();
  std::uint32_t tileWidth = 0;
  std::uint32_t tileHeight = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
  const std::uint64_t tileBytes = std::uint64_t{tileWidth} * tileHeight * samples_;
  if (tileWidth == 0 || tileHeight == 0 || TIFFTileSize64(tif) != tileBytes || tileBytes > kMaxPictureBytes) {
    return DecodeRgba(top, stride);
  }
  std::unique_ptr<std::uint8_t[]> tile(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(tileBytes)]());
  if (!tile) {
    return DecodeResult::Failed(Refusal::kOutOfMemory);
  }
  // libtiff's decode of a damaged compressed tile can report success with part of the tile
  // unwritten: the buffer is cleared before each, so that those bytes show as zero rather
  // than as an earlier tile. An uncompressed tile is copied whole or fails.
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const bool clear = compression != COMPRESSION_NONE;
  const auto width = static_cast<std::uint32_t>(info_.width);
  const auto height = static_cast<std::uint32_t>(info_.height);
  const std::size_t tileRow = std::size_t{tileWidth} * samples_;
  for (std::uint32_t y0 = 0; y0 < height; y0 += tileHeight) {
    if (DecodeCancelled()) {
      return DecodeResult::Cancelled();
    }
    const std::uint32_t rows = std::min(tileHeight, height - y0);
    for (std::uint32_t x0 = 0; x0 < width; x0 += tileWidth) {
      if (clear) {
        std::memset(tile.get(), 0, static_cast<std::size_t>(tileBytes));
      }
      const tmsize_t got =
          TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, 0), tile.get(), static_cast<tmsize_t>(tileBytes));
      if (got != static_cast<tmsize_t>(tileBytes)) {
        ClearRows(top, stride, static_cast<std::int32_t>(y0));
        return y0 > 0 ? DecodeResult::Incomplete(static_cast<std::int32_t>(y0))
                      : DecodeResult::CancelledOr(Refusal::kDamaged);
      }
      const std::uint32_t columns = std::min(tileWidth, width - x0);
      for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint8_t* src = tile.get() + r * tileRow;
        std::uint8_t* dst = top + static_cast<std::ptrdiff_t>(y0 + r) * stride + std::ptrdiff_t{4} * x0;
        if (tiles_ == TileLayout::kRgb) {
          RgbToBgra(src, dst, columns);
        } else {
          const std::uint8_t flip = tiles_ == TileLayout::kGreyInverted ? 0xFF : 0x00;
          for (std::uint32_t x = 0; x < columns; ++x, dst += 4) {
            const auto v = static_cast<std::uint8_t>(src[x] ^ flip);
            dst[0] = v;
            dst[1] = v;
            dst[2] = v;
            dst[3] = 0xFF;
          }
        }
      }
    }
  }
  return DecodeResult::Complete(info_.height);
}

DecodeResult TiffDecoder::Decode(std::uint8_t* top, std::ptrdiff_t stride) {
  if (tiles_ != TileLayout::kNone) {
    return DecodeTiles(top, stride);
  }
  return path_ == Path::kRgba ? DecodeRgba(top, stride) : DecodeStrips(top, stride);
}

}  // namespace

bool SniffTiff(std::span<const std::uint8_t> data) {
  if (data.size() < 4) {
    return false;
  }
  const std::uint8_t* p = data.data();
  const bool little = p[0] == 'I' && p[1] == 'I' && (p[2] == 42 || p[2] == 43) && p[3] == 0;
  const bool big = p[0] == 'M' && p[1] == 'M' && p[2] == 0 && (p[3] == 42 || p[3] == 43);
  return little || big;
}

std::unique_ptr<Decoder> OpenTiff(std::span<const std::uint8_t> data, Refusal& refusal) {
  return TiffDecoder::Open(data, refusal);
}

constinit const DecoderEntry kTiffDecoder = {"Tiff", ".tif .tiff", SniffTiff, OpenTiff};

}  // namespace imaging
