// Our own reader of Windows and OS/2 bitmap files. The file already is a DIB, so the
// reader keeps the file's own depth wherever a DIB can hold it and converts only the
// layouts a DIB cannot show as they are.
//
// Headers: OS/2 1.x core (12 bytes, 3-byte palette entries), OS/2 2.x (16..64 bytes,
// except the sizes below), INFO (40), V2 (52, colour masks), V3 (56, alpha mask too),
// V4 (108) and V5 (124). Colour spaces and profiles are not applied; a V5 header's embedded
// profile, or its sRGB colour-space type, is reported in ImageInfo. A linked profile (a V5 header
// naming a profile file) is never opened: such a picture is untagged.
//
// | File layout                                   | Native format      | Palette               |
// |-----------------------------------------------|--------------------|-----------------------|
// | 1, 4, 8 bit, uncompressed                     | 1/4/8bppIndexed    | file's colour table   |
// | 4 bit RLE4, 8 bit RLE8 (bottom-up only)       | 4/8bppIndexed      | file's colour table   |
// | 2 bit, uncompressed                           | 4bppIndexed        | file's colour table   |
// | 16 bit gdi::kBiRgb, or masks 7C00/03E0/001F        | 16bppRGB555        | -                     |
// | 16 bit masks F800/07E0/001F                   | 16bppRGB565        | -                     |
// | 24 bit gdi::kBiRgb                                 | 24bppRGB           | -                     |
// | 32 bit gdi::kBiRgb, or masks FF0000/FF00/FF        | 32bppRGB (4th byte | -                     |
// |                                               | copied, unused)    |                       |
// | 16/32 bit, other masks with a nonzero alpha   | 32bppARGB          | -                     |
// | 16/32 bit, other masks without alpha          | 32bppRGB           | -                     |
// | 64 bit, BI_JPEG, BI_PNG, Huffman 1D, RLE24,   | refused            |                       |
// | top-down RLE, other depth/compression pairs   |                    |                       |
//
// An alpha mask is taken from V3 and later headers and from BI_ALPHABITFIELDS; gdi::kBiRgb
// files never carry alpha. The colour table holds biClrUsed entries (all 2^bpp when 0),
// never more than 2^bpp; entries the file lacks are black, and every entry is opaque.
//
// Damaged files: a pixel array cut short yields the rows that are present, the missing
// rows filled with zero bytes (index 0, or black); an RLE stream that ends early, or
// never sets some pixels, leaves those pixels at index 0. Runs that pass the end of a
// row are clipped. A bfOffBits that points inside the headers or past the end of the
// file is replaced by the position right after the colour table.

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/Decoder.h"
#include "platform/imaging/MaskChannel.h"

namespace imaging {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kInfoHeaderBytes = 40;

// Compression values of the headers.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

// Colour-space types of V4 and V5 headers, and the V5 header's size.
constexpr std::uint32_t kV5HeaderBytes = 124;
constexpr std::uint32_t kLcsSrgb = 0x73524742;          // 'sRGB'
constexpr std::uint32_t kLcsWindows = 0x57696E20;       // 'Win ': the system's colour space, sRGB
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

std::uint32_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// How the rows of the file become native rows.
enum class Layout {
  kCopy,    // the file's row bytes are the native row bytes
  kWiden2,  // 2-bit indices widened to 4 bits
  kRle8,
  kRle4,
  kMasked,  // 16- or 32-bit pixels read through colour masks into B, G, R, A bytes
};

// The parsed headers.
struct Header {
  std::uint32_t headerBytes = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative for top-down rows
  std::uint32_t bitCount = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t colorsUsed = 0;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  std::size_t paletteStart = 0;          // first byte after the headers and masks
  std::size_t paletteEntryBytes = 4;
  std::uint32_t colourSpace = 0;    // V5: the colour-space type
  std::uint32_t profileOffset = 0;  // V5: from the start of the header
  std::uint32_t profileBytes = 0;
};

bool IsOs2V2(std::uint32_t headerBytes) {
  return headerBytes >= 16 && headerBytes <= 64 && headerBytes != 40 && headerBytes != 52 && headerBytes != 56;
}

// Reads the headers; kNone when they are whole and of a kind this reader knows.
Refusal ReadHeader(std::span<const std::uint8_t> data, Header& h) {
  if (data.size() < kFileHeaderBytes + 4) {
    return Refusal::kDamaged;
  }
  const std::uint8_t* p = data.data() + kFileHeaderBytes;
  h.headerBytes = Le32(p);
  const bool known = h.headerBytes == kCoreHeaderBytes || IsOs2V2(h.headerBytes) || h.headerBytes == 40 ||
                     h.headerBytes == 52 || h.headerBytes == 56 || h.headerBytes == 108 || h.headerBytes == 124;
  if (!known) {
    return Refusal::kUnsupported;
  }
  if (data.size() - kFileHeaderBytes < h.headerBytes) {
    return Refusal::kDamaged;
  }
  if (h.headerBytes == kCoreHeaderBytes) {
    h.width = Le16(p + 4);
    h.height = Le16(p + 6);
    h.bitCount = Le16(p + 10);
    h.paletteEntryBytes = 3;
  } else {
    h.width = static_cast<std::int32_t>(Le32(p + 4));
    h.height = static_cast<std::int32_t>(Le32(p + 8));
    h.bitCount = Le16(p + 14);
    h.compression = h.headerBytes >= 20 ? Le32(p + 16) : kBiRgb;
    h.colorsUsed = h.headerBytes >= 36 ? Le32(p + 32) : 0;
  }
  if (h.headerBytes == kV5HeaderBytes) {
    h.colourSpace = Le32(p + 56);
    h.profileOffset = Le32(p + 112);
    h.profileBytes = Le32(p + 116);
  }
  h.paletteStart = kFileHeaderBytes + h.headerBytes;
  // OS/2 2.x numbers its compressions differently above RLE4 (Huffman 1D, RLE24):
  // none of those is supported.
  if (IsOs2V2(h.headerBytes) && h.compression > kBiRle4) {
    return Refusal::kUnsupported;
  }
  if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
    const bool alphaField = h.compression == kBiAlphaBitfields || h.headerBytes >= 56;
    const std::size_t count = alphaField ? 4 : 3;
    std::size_t at = kFileHeaderBytes + 40;
    if (h.headerBytes == kInfoHeaderBytes) {
      // The masks follow a 40-byte header; the colour table comes after them.
      h.paletteStart += count * 4;
    }
    if (data.size() < at + count * 4) {
      return Refusal::kDamaged;
    }
    for (std::size_t i = 0; i < count; ++i, at += 4) {
      h.masks[i] = Le32(data.data() + at);
    }
  }
  return Refusal::kNone;
}

// Chooses the native format and the row conversion for a header, and fills in the
// masks of a bit-field file that gives none. False when the depth and compression
// pair is not supported.
bool ChooseLayout(Header& h, PixelFormat& format, Layout& layout) {
  layout = Layout::kCopy;
  const std::uint32_t c = h.compression;
  switch (h.bitCount) {
    case 1:
      format = PixelFormat1bppIndexed;
      return c == kBiRgb;
    case 2:
      format = PixelFormat4bppIndexed;
      layout = Layout::kWiden2;
      return c == kBiRgb;
    case 4:
      format = PixelFormat4bppIndexed;
      layout = c == kBiRle4 ? Layout::kRle4 : Layout::kCopy;
      return c == kBiRgb || c == kBiRle4;
    case 8:
      format = PixelFormat8bppIndexed;
      layout = c == kBiRle8 ? Layout::kRle8 : Layout::kCopy;
      return c == kBiRgb || c == kBiRle8;
    case 24:
      format = PixelFormat24bppRGB;
      return c == kBiRgb;
    case 16:
    case 32:
      break;
    default:
      return false;
  }
  const bool wide = h.bitCount == 32;
  if (c == kBiRgb) {
    format = wide ? PixelFormat32bppRGB : PixelFormat16bppRGB555;
    return true;
  }
  if (c != kBiBitfields && c != kBiAlphaBitfields) {
    return false;
  }
  std::array<std::uint32_t, 4>& m = h.masks;
  if ((m[0] | m[1] | m[2]) == 0) {
    // No colour masks at all: read the channels where gdi::kBiRgb keeps them.
    m[0] = wide ? 0x00FF0000 : 0x7C00;
    m[1] = wide ? 0x0000FF00 : 0x03E0;
    m[2] = wide ? 0x000000FF : 0x001F;
  }
  if (m[3] == 0) {
    if (!wide && m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) {
      format = PixelFormat16bppRGB555;
      return true;
    }
    if (!wide && m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) {
      format = PixelFormat16bppRGB565;
      return true;
    }
    if (wide && m[0] == 0x00FF0000 && m[1] == 0x0000FF00 && m[2] == 0x000000FF) {
      format = PixelFormat32bppRGB;
      return true;
    }
  }
  format = m[3] != 0 ? PixelFormat32bppARGB : PixelFormat32bppRGB;
  layout = Layout::kMasked;
  return true;
}

class BmpDecoder final : public Decoder {
 public:
  static std::unique_ptr<Decoder> Open(std::span<const std::uint8_t> data, Refusal& refusal);
  DecodeResult Decode(std::uint8_t* top, std::ptrdiff_t stride) override;

 private:
  explicit BmpDecoder(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint8_t* Row(std::uint8_t* top, std::ptrdiff_t stride, std::int64_t y) const { return top + y * stride; }
  void ConvertRow(const std::uint8_t* src, std::uint8_t* dst) const;
  DecodeResult DecodeRle(std::uint8_t* top, std::ptrdiff_t stride) const;

  std::span<const std::uint8_t> data_;
  Layout layout_ = Layout::kCopy;
  std::size_t pixelStart_ = 0;
  std::size_t fileRowBytes_ = 0;  // row bytes in the file, padded to 4
  std::size_t usedRowBytes_ = 0;  // bytes of a file row that hold pixels
  std::size_t nativeRowBytes_ = 0;
  std::uint32_t bitCount_ = 0;
  bool bottomUp_ = true;
  std::array<MaskChannel, 4> channels_{};  // red, green, blue, alpha
};

// The colour a V5 header declares: an embedded profile lying wholly inside the file, or sRGB.
DeclaredColour ColourOf(std::span<const std::uint8_t> data, const Header& h) {
  DeclaredColour colour;
  if (h.colourSpace == kLcsSrgb || h.colourSpace == kLcsWindows) {
    colour.tag = ColourTag::kSrgb;
  } else if (h.colourSpace == kProfileEmbedded) {
    const std::uint64_t start = std::uint64_t{kFileHeaderBytes} + h.profileOffset;
    if (start + h.profileBytes <= data.size()) {
      colour.SetProfile(data.subspan(static_cast<std::size_t>(start), h.profileBytes));
    }
  }
  return colour;
}

std::unique_ptr<Decoder> BmpDecoder::Open(std::span<const std::uint8_t> data, Refusal& refusal) {
  Header h;
  refusal = ReadHeader(data, h);
  if (refusal != Refusal::kNone) {
    return nullptr;
  }
  if (h.width <= 0 || h.height == 0) {
    refusal = Refusal::kDamaged;
    return nullptr;
  }
  const std::int64_t rows = h.height > 0 ? h.height : -h.height;
  if (!DimensionsWithinLimits(h.width, rows)) {
    refusal = Refusal::kTooLarge;
    return nullptr;
  }
  std::unique_ptr<BmpDecoder> d(new (std::nothrow) BmpDecoder(data));
  if (!d) {
    refusal = Refusal::kOutOfMemory;
    return nullptr;
  }
  d->bottomUp_ = h.height > 0;
  if (!ChooseLayout(h, d->info_.format, d->layout_) ||
      (!d->bottomUp_ && (d->layout_ == Layout::kRle8 || d->layout_ == Layout::kRle4))) {
    refusal = Refusal::kUnsupported;
    return nullptr;
  }
  d->info_.width = static_cast<std::int32_t>(h.width);
  d->info_.height = static_cast<std::int32_t>(rows);
  if (!WithinLimits(d->info_)) {
    refusal = Refusal::kTooLarge;
    return nullptr;
  }
  d->info_.colour = ColourOf(data, h);
  d->bitCount_ = h.bitCount;
  const auto width = static_cast<std::uint64_t>(h.width);
  d->fileRowBytes_ = static_cast<std::size_t>((width * h.bitCount + 31) / 32 * 4);
  d->usedRowBytes_ = static_cast<std::size_t>((width * h.bitCount + 7) / 8);
  d->nativeRowBytes_ = static_cast<std::size_t>(NativeRowBytes(d->info_));
  for (std::size_t i = 0; i < 4; ++i) {
    d->channels_[i] = MaskChannel(h.masks[i]);
  }

  // The colour table: read up to the pixel array when bfOffBits is sane, else up to
  // the end of the file.
  std::size_t offBits = Le32(data.data() + 10);
  const bool offBitsSane = offBits >= h.paletteStart && offBits < data.size();
  const std::size_t paletteEnd = offBitsSane ? offBits : data.size();
  std::size_t entries = 0;
  if (h.bitCount <= 8) {
    const std::size_t full = std::size_t{1} << h.bitCount;
    entries = h.colorsUsed == 0 ? full : std::min<std::size_t>(h.colorsUsed, full);
    d->info_.palette.assign(entries, 0xFF000000u);
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t at = h.paletteStart + i * h.paletteEntryBytes;
      if (at + h.paletteEntryBytes > paletteEnd) {
        break;
      }
      const std::uint8_t* e = data.data() + at;
      d->info_.palette[i] = 0xFF000000u | (std::uint32_t{e[2]} << 16) | (std::uint32_t{e[1]} << 8) | e[0];
    }
  } else {
    // 16-, 24- and 32-bit files may carry a colour table for display on palette
    // devices; it is skipped.
    entries = std::min<std::size_t>(h.colorsUsed, 256);
  }
  if (!offBitsSane) {
    offBits = h.paletteStart + entries * h.paletteEntryBytes;
  }
  if (offBits >= data.size()) {
    refusal = Refusal::kDamaged;  // no pixel array
    return nullptr;
  }
  d->pixelStart_ = offBits;
  return d;
}

void BmpDecoder::ConvertRow(const std::uint8_t* src, std::uint8_t* dst) const {
  const auto width = static_cast<std::size_t>(info_.width);
  switch (layout_) {
    case Layout::kCopy:
      std::memcpy(dst, src, nativeRowBytes_);
      return;
    case Layout::kWiden2:
      for (std::size_t x = 0; x < width; x += 2) {
        const auto hi = static_cast<unsigned>((src[x / 4] >> (6 - 2 * (x % 4))) & 3);
        const auto lo = x + 1 < width ? static_cast<unsigned>((src[(x + 1) / 4] >> (6 - 2 * ((x + 1) % 4))) & 3) : 0u;
        dst[x / 2] = static_cast<std::uint8_t>((hi << 4) | lo);
      }
      return;
    case Layout::kMasked:
      for (std::size_t x = 0; x < width; ++x, dst += 4) {
        const std::uint32_t px = bitCount_ == 16 ? Le16(src + 2 * x) : Le32(src + 4 * x);
        dst[0] = channels_[2].Read(px, 0);
        dst[1] = channels_[1].Read(px, 0);
        dst[2] = channels_[0].Read(px, 0);
        dst[3] = channels_[3].Read(px, 0xFF);
      }
      return;
    case Layout::kRle8:
    case Layout::kRle4:
      return;
  }
}

// Runs an RLE8 or RLE4 stream over rows that were cleared to index 0. Rows count from
// the bottom of the picture. Pixels past the end of a row are dropped; the stream ends
// at its end-of-bitmap code or at the last row (complete: rows it skips are index 0 by
// the format's own rule), or where the file ends (incomplete: the rows below the one it
// ended in arrived).
DecodeResult BmpDecoder::DecodeRle(std::uint8_t* top, std::ptrdiff_t stride) const {
  const bool four = layout_ == Layout::kRle4;
  const auto width = static_cast<std::uint64_t>(info_.width);
  const auto height = static_cast<std::uint64_t>(info_.height);
  const std::uint8_t* d = data_.data();
  const std::size_t size = data_.size();
  std::size_t pos = pixelStart_;
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  auto put = [&](unsigned index) {
    if (x < width) {
      std::uint8_t* row = Row(top, stride, static_cast<std::int64_t>(height - 1 - y));
      if (four) {
        const unsigned b = row[x / 2];
        row[x / 2] = static_cast<std::uint8_t>((x % 2) == 0 ? ((b & 0x0Fu) | (index << 4)) : ((b & 0xF0u) | index));
      } else {
        row[x] = static_cast<std::uint8_t>(index);
      }
    }
    ++x;
  };
  const auto cutShort = [&] { return DecodeResult::Incomplete(static_cast<std::int32_t>(std::min(y, height))); };
  while (y < height && pos + 2 <= size) {
    const unsigned count = d[pos];
    const unsigned value = d[pos + 1];
    pos += 2;
    if (count > 0) {
      // An encoded run: one index (RLE8) or two alternating indices (RLE4).
      for (unsigned i = 0; i < count && x < width; ++i) {
        put(four ? ((i % 2) == 0 ? value >> 4 : value & 0x0F) : value);
      }
      x = std::min(x, width);
      continue;
    }
    if (value == 0) {  // end of line
      if (DecodeCancelled()) {
        return DecodeResult::Cancelled();
      }
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return DecodeResult::Complete(info_.height);
    } else if (value == 2) {  // delta: move right and up
      if (pos + 2 > size) {
        return cutShort();
      }
      x = std::min(x + d[pos], width);
      y += d[pos + 1];
      pos += 2;
    } else {  // an absolute run of `value` indices, padded to a 16-bit boundary
      const std::size_t bytes = four ? (value + 1) / 2 : value;
      const std::size_t available = std::min(bytes, size - pos);
      for (unsigned i = 0; i < value && x < width; ++i) {
        const std::size_t at = four ? i / 2 : i;
        if (at >= available) {
          return cutShort();
        }
        const unsigned b = d[pos + at];
        put(four ? ((i % 2) == 0 ? b >> 4 : b & 0x0F) : b);
      }
      if (available < bytes) {
        return cutShort();
      }
      pos += (bytes + 1) & ~std::size_t{1};
    }
  }
  return y >= height ? DecodeResult::Complete(info_.height) : cutShort();
}

DecodeResult BmpDecoder::Decode(std::uint8_t* top, std::ptrdiff_t stride) {
  const std::int64_t height = info_.height;
  if (layout_ == Layout::kRle8 || layout_ == Layout::kRle4) {
    for (std::int64_t y = 0; y < height; ++y) {
      std::memset(Row(top, stride, y), 0, nativeRowBytes_);
    }
    const DecodeResult result = DecodeRle(top, stride);
    return DecodeCancelled() ? DecodeResult::Cancelled() : result;
  }
  std::int32_t arrived = 0;
  for (std::int64_t y = 0; y < height; ++y) {
    if (DecodeCancelled()) {
      return DecodeResult::Cancelled();
    }
    const auto fileRow = static_cast<std::size_t>(bottomUp_ ? height - 1 - y : y);
    std::uint8_t* dst = Row(top, stride, y);
    const std::size_t available = data_.size() - pixelStart_;
    // Within the limits fileRow * fileRowBytes_ stays far below 2^64.
    if (fileRow * fileRowBytes_ + usedRowBytes_ <= available) {
      ConvertRow(data_.data() + pixelStart_ + fileRow * fileRowBytes_, dst);
      ++arrived;
    } else {
      std::memset(dst, 0, nativeRowBytes_);
    }
  }
  return DecodeResult::Arrived(arrived, info_.height);
}

}  // namespace

bool SniffBmp(std::span<const std::uint8_t> data) {
  return data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
}

std::unique_ptr<Decoder> OpenBmp(std::span<const std::uint8_t> data, Refusal& refusal) {
  return BmpDecoder::Open(data, refusal);
}

constinit const DecoderEntry kBmpDecoder = {"Bmp", ".bmp", SniffBmp, OpenBmp};

}  // namespace imaging
