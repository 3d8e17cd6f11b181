/*
 * Finds the decoder for a file's bytes, opens it and holds the picture to the size limits.
 * OpenDecoder asks each table entry's sniffer in turn, lets the first match read the header, and
 * drops the decoder again if its native rows are too large. The limit checks build on one another
 * and test the dimensions before any byte count, so the unsigned arithmetic sees positive sizes
 * only. DecodeInBands is the fallback for decoders that do not produce bands themselves: it runs
 * Decode once into its own buffer and feeds the sink from there.
 */
#include "platform/imaging/Decoder.h"

#include <algorithm>
#include <array>
#include <new>

#include "platform/imaging/Cancel.h"

namespace imaging {

std::uint64_t NativeRowBytes(const ImageInfo& info) {
  const auto bits = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(BitsPerPixel(info.format));
  // Rounds up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
  return (bits + 7) / 8;
}

std::int32_t UprightWidth(const ImageInfo& info) {
  return SwapsAxes(info.orientation) ? info.height : info.width;
}

std::int32_t UprightHeight(const ImageInfo& info) {
  return SwapsAxes(info.orientation) ? info.width : info.height;
}

bool DimensionsWithinLimits(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension;
}

// Rounding the quotient down loses nothing, since rowBytes is whole too; a product of exactly
// kMaxPictureBytes still passes.
bool BytesWithinLimit(std::uint64_t rowBytes, std::uint64_t rows) {
  // Written as a division so that no product of the two can overflow.
  return rows == 0 || rowBytes <= kMaxPictureBytes / rows;
}

bool NativeWithinLimits(const ImageInfo& info) {
  // The order matters: a negative width or height would turn into a huge unsigned number in the
  // byte checks. A format of 0 bits per pixel is refused, as its rows would count as empty and
  // pass any byte limit.
  return DimensionsWithinLimits(info.width, info.height) && BitsPerPixel(info.format) != 0 &&
         BytesWithinLimit(NativeRowBytes(info), static_cast<std::uint64_t>(info.height));
}

// At 4 bytes a pixel, 16384 x 16384 is exactly 2^30 bytes and passes; one more row does not.
bool DibWithinLimits(std::int32_t width, std::int32_t height) {
  return DimensionsWithinLimits(width, height) &&
         BytesWithinLimit(static_cast<std::uint64_t>(width) * 4, static_cast<std::uint64_t>(height));
}

bool WithinLimits(const ImageInfo& info) {
  return NativeWithinLimits(info) && DibWithinLimits(UprightWidth(info), UprightHeight(info));
}

std::string_view RefusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
      return "none";
    case Refusal::kUnknownFormat:
      return "unknown format";
    case Refusal::kDamaged:
      return "damaged";
    case Refusal::kUnsupported:
      return "unsupported";
    case Refusal::kTooLarge:
      return "too large";
    case Refusal::kOutOfMemory:
      return "out of memory";
    case Refusal::kUnreadable:
      return "unreadable";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new one is not handled.
  return "unknown reason";
}

std::string_view DecodeKindName(DecodeKind kind) {
  switch (kind) {
    case DecodeKind::kComplete:
      return "complete";
    case DecodeKind::kIncomplete:
      return "incomplete";
    case DecodeKind::kCancelled:
      return "cancelled";
    case DecodeKind::kFailed:
      return "failed";
  }
  return "unknown result";
}

DecodeResult DecodeResult::CancelledOr(Refusal why) {
  return DecodeCancelled() ? Cancelled() : Failed(why);
}

DecodeResult Decoder::DecodeInBands(RowSink& sink) {
  // Bands of this many rows keep the sink's work on memory that is still in the cache.
  constexpr std::int32_t kBandRows = 32;
  const std::uint64_t rowBytes = NativeRowBytes(info_);
  const auto height = static_cast<std::uint64_t>(info_.height);
  // Bounds the product computed for the allocation below.
  if (!BytesWithinLimit(rowBytes, height)) {
    return DecodeResult::Failed(Refusal::kTooLarge);
  }
  std::unique_ptr<std::uint8_t[]> whole(new (std::nothrow) std::uint8_t[rowBytes * height]);
  if (!whole) {
    return DecodeResult::Failed(Refusal::kOutOfMemory);
  }
  const auto stride = static_cast<std::ptrdiff_t>(rowBytes);
  const DecodeResult result = Decode(whole.get(), stride);
  // A cancelled or failed decode leaves unspecified rows, so the sink gets none of them.
  if (!result.Shown()) {
    return result;
  }
  // A height of 70 gives bands of 32, 32 and 6 rows, starting at 0, 32 and 64. After an incomplete
  // decode the rows that did not arrive are handed over too.
  for (std::int32_t first = 0; first < info_.height; first += kBandRows) {
    const std::int32_t count = std::min(kBandRows, info_.height - first);
    if (const SinkReply reply = sink.TakeRows(whole.get() + first * stride, stride, first, count); reply.Stops()) {
      return reply.Result();
    }
  }
  return result;
}

namespace {

// The decoder table, in the order the sniffers are tried. Their magic numbers do not
// overlap, but for AVIF's brands, which HEIF's sniffer also knows: AVIF comes first.
// Adding a format: write its decoder file with its entry, add the entry here and its
// fuzz target to fuzz/decoders.txt, and test it.
constexpr std::array kTable = {
    &kJpegDecoder, &kPngDecoder,  &kGifDecoder,  &kBmpDecoder, &kTiffDecoder,
    &kWebpDecoder, &kAvifDecoder, &kHeifDecoder, &kJxlDecoder,
};

}  // namespace

std::span<const DecoderEntry* const> Decoders() {
  return kTable;
}

const DecoderEntry* FindDecoder(std::span<const std::uint8_t> data) {
  for (const DecoderEntry* entry : kTable) {
    if (entry->sniff(data)) {
      return entry;
    }
  }
  return nullptr;
}

std::unique_ptr<Decoder> OpenDecoder(std::span<const std::uint8_t> data, Refusal* refusal) {
  Refusal why = Refusal::kUnknownFormat;
  std::unique_ptr<Decoder> decoder;
  if (const DecoderEntry* entry = FindDecoder(data)) {
    // Cleared before the call so that a null decoder with no reason given can be told apart below.
    why = Refusal::kNone;
    decoder = entry->open(data, why);
    // Only the native rows are checked here; the size of the DIB is left to the decoder or the
    // caller.
    if (decoder && !NativeWithinLimits(decoder->Info())) {
      decoder.reset();
      why = Refusal::kTooLarge;
    } else if (!decoder && why == Refusal::kNone) {
      why = Refusal::kDamaged;  // a decoder that forgot to say why
    }
  }
  if (refusal != nullptr) {
    *refusal = why;
  }
  return decoder;
}

bool HasPictureExtension(std::string_view loweredPath) {
  for (const DecoderEntry* entry : kTable) {
    std::string_view rest = entry->extensions;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      const std::string_view extension = rest.substr(0, space);
      // An empty piece, as a doubled space would give, must be skipped: every path ends with the
      // empty string.
      if (!extension.empty() && loweredPath.ends_with(extension)) {
        return true;
      }
      // ".tif .tiff" gives ".tif", then ".tiff"; with no space left, the rest becomes empty and
      // ends the loop.
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
  }
  return false;
}

}  // namespace imaging
