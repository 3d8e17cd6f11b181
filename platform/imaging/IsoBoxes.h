#pragma once

// A reader of the few boxes of an ISO base media file (HEIF, AVIF) that the decoders look at
// before their libraries decode: the file type's brands and the primary item's properties.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace imaging {

// The longest side of any image of a HEIF or AVIF file that the decoders read (the primary
// one, its alpha plane, a grid and its tiles): the side of the largest square picture whose
// 32-bit DIB is within the picture limit.
inline constexpr std::int32_t kMaxItemSide = 16384;

// A box: its type and payload, within the bytes it was read from.
struct IsoBox {
  std::string_view type;
  std::span<const std::uint8_t> payload;
};

// The item properties (children of meta/iprp/ipco) that meta/iprp/ipma associates with the
// primary item (meta/pitm), in the order ipma lists them. Each box is read within its
// parent; anything missing, cut short or contradictory ends the list where it is, so a
// damaged file gives fewer properties, never a read outside `file`.
std::vector<IsoBox> PrimaryItemProperties(std::span<const std::uint8_t> file);

// True when the file starts with a file-type box (ftyp) whose major brand or one of whose
// compatible brands is among `brands` (four characters each).
bool HasBrand(std::span<const std::uint8_t> file, std::span<const std::string_view> brands);

}  // namespace imaging
