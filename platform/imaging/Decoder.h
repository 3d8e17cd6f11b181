#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/imaging/PixelFormat.h"

namespace imaging {

// Largest picture any decoder accepts: the bytes of its rows in the decoder's
// native format, and the bytes of the DIB the picture becomes, each at most this.
// Checked from the header, before anything of the picture's size is allocated.
inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 30;

// Largest width or height any decoder accepts (keeps every row-size product far
// from overflowing 32-bit arithmetic).
inline constexpr std::int32_t kMaxDimension = 1 << 20;

// What a decoder learnt from the file's header.
struct ImageInfo {
  PixelFormat format = 0;             // native format of the rows Decode writes
  std::int32_t width = 0;             // pixels, > 0
  std::int32_t height = 0;            // pixels, > 0
  std::vector<std::uint32_t> palette; // ARGB entries (alpha 24..31, red 16..23, green 8..15,
                                      // blue 0..7), for indexed formats; the file's own length
};

// Bytes one row of `info` occupies in its native format, without padding.
std::uint64_t NativeRowBytes(const ImageInfo& info);

// True when width, height and the native row bytes × height are within the limits above.
bool WithinLimits(const ImageInfo& info);

// One opened picture. The decoder reads from the bytes it was opened on, which the
// caller keeps alive for the decoder's whole life.
class Decoder {
 public:
  virtual ~Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  const ImageInfo& Info() const { return info_; }

  // Writes every row of the picture in Info().format, top row first: row y starts at
  // top + y * stride (stride may be negative) and receives NativeRowBytes(Info())
  // bytes; bytes beyond those are not touched. Returns true when every one of those
  // bytes was written. A file cut short or damaged after the header either yields the
  // rows that decoded with the rest filled (true), or false. After false the rows'
  // contents are unspecified. Called at most once.
  virtual bool Decode(std::uint8_t* top, std::ptrdiff_t stride) = 0;

 protected:
  Decoder() = default;
  ImageInfo info_;
};

// One entry of the decoder table.
struct DecoderEntry {
  std::string_view name;
  // True when the bytes start like a file of this format.
  bool (*sniff)(std::span<const std::uint8_t> data);
  // Reads the header. Null when the file is not usable (damaged header, unsupported
  // layout, beyond the limits).
  std::unique_ptr<Decoder> (*open)(std::span<const std::uint8_t> data);
};

// The decoder table, in the order the sniffers are tried.
std::span<const DecoderEntry> Decoders();

// The entry whose sniffer accepts the bytes, or null.
const DecoderEntry* FindDecoder(std::span<const std::uint8_t> data);

// Sniffs and opens. Null when no decoder knows the bytes or the one that does refuses them.
std::unique_ptr<Decoder> OpenDecoder(std::span<const std::uint8_t> data);

// The decoders of the table, one per format (each defined in its own source file).
extern const DecoderEntry kJpegDecoder;
extern const DecoderEntry kPngDecoder;
extern const DecoderEntry kGifDecoder;
extern const DecoderEntry kBmpDecoder;
extern const DecoderEntry kTiffDecoder;

}  // namespace imaging
