#pragma once

// Exif data made in memory for the tests and benchmarks of orientation: the TIFF structure
// a camera writes (header and first directory), the JPEG APP1 segment that carries it, and
// the splice of such a segment into an encoded JPEG.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace tools {

// One directory entry. A SHORT (type 3) with count 1 is stored in the first two bytes of
// the value field, as the format asks; any other value is stored as a 32-bit number.
struct ExifEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;
};

inline constexpr std::uint16_t kOrientationTag = 0x0112;

// A TIFF structure: the header in the given byte order naming `ifdOffset` as its first
// directory, then at offset 8 a directory of `entries` followed by `next` as the offset
// of the next directory.
inline std::vector<std::uint8_t> TiffBlock(bool bigEndian, const std::vector<ExifEntry>& entries,
                                           std::uint32_t ifdOffset = 8, std::uint32_t next = 0) {
  std::vector<std::uint8_t> out;
  const auto put = [&out, bigEndian](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
      out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  };
  out.push_back(bigEndian ? 'M' : 'I');
  out.push_back(bigEndian ? 'M' : 'I');
  put(42, 2);
  put(ifdOffset, 4);
  put(static_cast<std::uint32_t>(entries.size()), 2);
  for (const ExifEntry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    if (e.type == 3 && e.count == 1) {
      put(e.value, 2);
      put(0, 2);
    } else {
      put(e.value, 4);
    }
  }
  put(next, 4);
  return out;
}

// Appends [first, last) to `out` byte by byte: GCC 12 takes a block copy into a
// vector's fresh storage for a possible null dereference at higher optimisation.
template <typename Iterator>
void Append(std::vector<std::uint8_t>& out, Iterator first, Iterator last) {
  for (; first != last; ++first) out.push_back(*first);
}

// The bytes of an APP1 segment after its length field: "Exif", two zero bytes, then `tiff`.
inline std::vector<std::uint8_t> ExifSegment(const std::vector<std::uint8_t>& tiff) {
  static constexpr std::uint8_t kSignature[] = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<std::uint8_t> out;
  out.reserve(sizeof kSignature + tiff.size());
  Append(out, std::begin(kSignature), std::end(kSignature));
  Append(out, tiff.begin(), tiff.end());
  return out;
}

// The segment a camera writes for `orientation`: one SHORT entry, little-endian.
inline std::vector<std::uint8_t> OrientationSegment(int orientation) {
  return ExifSegment(TiffBlock(false, {{kOrientationTag, 3, 1, static_cast<std::uint32_t>(orientation)}}));
}

// `jpeg` with an APP1 segment holding `payload` (at most 65533 bytes) inserted right after
// its start-of-image marker.
inline std::vector<std::uint8_t> WithApp1(const std::vector<std::uint8_t>& jpeg,
                                          const std::vector<std::uint8_t>& payload) {
  const std::size_t length = payload.size() + 2;
  const std::uint8_t header[] = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  std::vector<std::uint8_t> out;
  out.reserve(jpeg.size() + sizeof header + payload.size());
  Append(out, jpeg.begin(), jpeg.begin() + 2);
  Append(out, std::begin(header), std::end(header));
  Append(out, payload.begin(), payload.end());
  Append(out, jpeg.begin() + 2, jpeg.end());
  return out;
}

}  // namespace tools
