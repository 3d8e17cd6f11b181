#include "platform/imaging/Orientation.h"

#include <cstddef>
#include <cstring>

namespace imaging {
namespace {

constexpr std::uint8_t kExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kHeaderBytes = 8;  // byte order, 42, offset of the first directory
constexpr std::size_t kEntryBytes = 12;  // tag, type, count, value or offset

// Reads the block's numbers in its own byte order. Every read is checked against the
// block's length by the caller before it is made.
struct ByteOrder {
  bool little = true;

  std::uint32_t U16(const std::uint8_t* p) const {
    return little ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 : std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]};
  }
  std::uint32_t U32(const std::uint8_t* p) const {
    return little ? U16(p) | U16(p + 2) << 16 : U16(p) << 16 | U16(p + 2);
  }
};

}  // namespace

int TiffBlockOrientation(std::span<const std::uint8_t> tiff) {
  if (tiff.size() < kHeaderBytes) {
    return kOrientationAsStored;
  }
  const std::uint8_t* base = tiff.data();
  ByteOrder order;
  if (base[0] == 'I' && base[1] == 'I') {
    order.little = true;
  } else if (base[0] == 'M' && base[1] == 'M') {
    order.little = false;
  } else {
    return kOrientationAsStored;
  }
  if (order.U16(base + 2) != 42) {
    return kOrientationAsStored;
  }
  // The first directory lies after the header and wholly inside the block; a directory
  // cut short is not read at all, since the entry it lacks may be the one that counts.
  const std::uint64_t ifd = order.U32(base + 4);
  const std::uint64_t size = tiff.size();
  if (ifd < kHeaderBytes || ifd + 2 > size) {
    return kOrientationAsStored;
  }
  const std::uint64_t count = order.U16(base + ifd);
  if (count * kEntryBytes > size - ifd - 2) {
    return kOrientationAsStored;
  }
  // Every entry of the tag is looked at: two that disagree leave the picture as stored.
  int found = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = base + ifd + 2 + i * kEntryBytes;
    if (order.U16(entry) != kOrientationTag) {
      continue;
    }
    // One SHORT, held in the first two bytes of the value field.
    if (order.U16(entry + 2) != kTypeShort || order.U32(entry + 4) != 1) {
      return kOrientationAsStored;
    }
    const auto value = static_cast<int>(order.U16(entry + 8));
    if (!IsOrientation(value) || (found != 0 && found != value)) {
      return kOrientationAsStored;
    }
    found = value;
  }
  return found != 0 ? found : kOrientationAsStored;
}

bool IsExifSegment(std::span<const std::uint8_t> segment) {
  return segment.size() >= sizeof kExifSignature &&
         std::memcmp(segment.data(), kExifSignature, sizeof kExifSignature) == 0;
}

int ExifOrientation(std::span<const std::uint8_t> segment) {
  if (!IsExifSegment(segment)) {
    return kOrientationAsStored;
  }
  return TiffBlockOrientation(segment.subspan(sizeof kExifSignature));
}

}  // namespace imaging
