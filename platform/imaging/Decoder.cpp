#include "platform/imaging/Decoder.h"

#include <array>

namespace imaging {

std::uint64_t NativeRowBytes(const ImageInfo& info) {
  const auto bits = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(BitsPerPixel(info.format));
  return (bits + 7) / 8;
}

bool WithinLimits(const ImageInfo& info) {
  if (info.width <= 0 || info.height <= 0 || info.width > kMaxDimension || info.height > kMaxDimension) {
    return false;
  }
  if (BitsPerPixel(info.format) == 0) {
    return false;
  }
  // Both the native rows and a 32-bit DIB of the picture (the widest any policy makes
  // of it) must stay within the limit.
  const auto height = static_cast<std::uint64_t>(info.height);
  const auto dibRow = static_cast<std::uint64_t>(info.width) * 4;
  return NativeRowBytes(info) * height <= kMaxPictureBytes && dibRow * height <= kMaxPictureBytes;
}

namespace {

// Sniffers are tried in this order; their magic numbers do not overlap.
const std::array<const DecoderEntry*, 5> kTable = {&kJpegDecoder, &kPngDecoder, &kGifDecoder, &kBmpDecoder,
                                                   &kTiffDecoder};

}  // namespace

std::span<const DecoderEntry> Decoders() {
  static const std::array<DecoderEntry, 5> entries = {*kTable[0], *kTable[1], *kTable[2], *kTable[3], *kTable[4]};
  return entries;
}

const DecoderEntry* FindDecoder(std::span<const std::uint8_t> data) {
  for (const DecoderEntry* entry : kTable) {
    if (entry->sniff(data)) {
      return entry;
    }
  }
  return nullptr;
}

std::unique_ptr<Decoder> OpenDecoder(std::span<const std::uint8_t> data) {
  const DecoderEntry* entry = FindDecoder(data);
  if (entry == nullptr) {
    return nullptr;
  }
  std::unique_ptr<Decoder> decoder = entry->open(data);
  if (decoder && !WithinLimits(decoder->Info())) {
    return nullptr;
  }
  return decoder;
}

}  // namespace imaging
