// Feeds arbitrary bytes to the Exif reader, as a JPEG's APP1 segment (with the Exif
// signature put in front, so that every input reaches the TIFF structure) and as a bare
// TIFF structure (a PNG's eXIf chunk). The reader must stay inside the bytes, end, and
// give one of the eight orientations; the sanitizers catch any read outside.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/imaging/Orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Copies of exactly the input's length, so that a read past the end is caught.
  std::vector<std::uint8_t> segment = {'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), bytes.begin(), bytes.end());
  segment.shrink_to_fit();
  const int fromSegment = imaging::ExifOrientation(segment);
  const int fromTiff = imaging::TiffBlockOrientation(bytes);
  if (!imaging::IsOrientation(fromSegment) || !imaging::IsOrientation(fromTiff) || fromSegment != fromTiff) {
    std::abort();
  }
  return 0;
}
