#pragma once

#include <cstdint>
#include <span>

namespace imaging {

// How a picture's stored rows are to be turned to be seen upright, as cameras record it
// (the Exif and TIFF orientation tag): 1 rows as stored; 2 mirrored left to right; 3 turned
// half round; 4 mirrored top to bottom; 5 mirrored along the main diagonal (rows become
// columns); 6 turned a quarter clockwise; 7 mirrored along the other diagonal; 8 turned a
// quarter anticlockwise. For 5 to 8 the upright picture's width is the stored height.
inline constexpr int kOrientationAsStored = 1;

// True for a value the tag may hold (1 to 8).
constexpr bool IsOrientation(int orientation) {
  return orientation >= 1 && orientation <= 8;
}

// True when the stored rows become the upright picture's columns (values 5 to 8).
constexpr bool SwapsAxes(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

// True when an APP1 segment's bytes (after its length field) start with "Exif" and two
// zero bytes: the segment that holds the camera's tags. Other APP1 segments (XMP) do not.
bool IsExifSegment(std::span<const std::uint8_t> segment);

// The orientation recorded in a JPEG's APP1 segment: `segment` holds the bytes after the
// segment's length field, "Exif" and two zero bytes, then a TIFF structure. 1 for a segment
// that is not Exif, and for anything unreadable, out of range, cut short or contradictory.
int ExifOrientation(std::span<const std::uint8_t> segment);

// The orientation recorded in a TIFF structure on its own, as PNG's eXIf chunk holds it
// (a TIFF header, then the first image file directory). The same rules as above. Only that
// directory is read: nothing outside `tiff` is addressed, and no offset is followed but the
// header's one to the first directory, so no chain of directories can loop.
int TiffBlockOrientation(std::span<const std::uint8_t> tiff);

}  // namespace imaging
