#pragma once

#include <cstddef>
#include <cstdint>

namespace dib {

// Writes rows of a picture stored `width` × `height` pixels of `bpp` bits (1, 4, 8, 16, 24
// or 32; sub-byte pixels packed from the most significant bit) into the picture turned
// upright by `orientation` (1 to 8, see platform/imaging/Orientation.h). The stored rows
// first to first + count - 1 are at rows + i * stride; the upright picture's top row is at
// `top` and its rows `rowStep` bytes apart (negative for a bottom-up DIB). For orientations
// 5 to 8 each stored row becomes a column of the upright picture, which is `height` pixels
// wide and `width` rows high. Only the pixels of these rows are written; sub-byte pixels are
// set without disturbing their neighbours in the same byte.
void PlaceRows(int orientation, std::int32_t bpp, const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t first,
               std::int32_t count, std::int32_t width, std::int32_t height, std::uint8_t* top, std::ptrdiff_t rowStep);

}  // namespace dib
