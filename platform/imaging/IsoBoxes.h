#pragma once

// A reader of the few boxes of an ISO base media file (HEIF, AVIF) that the decoders look at
// before, or instead of, their libraries: the file type's brands, the items of the meta box
// (their types, properties, references and bytes). Everything read stays within the bytes
// it was read from; anything missing, cut short or contradictory reads as absent.

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The big-endian number of `count` bytes (at most 4) at `at`; the caller has checked that
// they are within `bytes`.
std::uint32_t BigEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count);

// The boxes one after another in `bytes`; a box whose size runs past the end, or is
// smaller than its header, ends the list (so does a 64-bit size: no metadata box read
// here needs one).
std::vector<IsoBox> IsoBoxesOf(std::span<const std::uint8_t> bytes);

// The payload of the first box of `type` among the boxes of `bytes`; empty when there is
// none.
std::span<const std::uint8_t> IsoChild(std::span<const std::uint8_t> bytes, std::string_view type);

// The meta box of a file: its children and the primary item (pitm) it names.
struct IsoMeta {
  std::span<const std::uint8_t> boxes;  // the meta box's children, within the file
  std::uint32_t primary = 0;
};

// The file's meta box; nothing when it or its pitm box is missing or cut short.
std::optional<IsoMeta> ReadIsoMeta(std::span<const std::uint8_t> file);

// The item properties (children of iprp/ipco) that iprp/ipma associates with item `id`, in
// the order ipma lists them; nothing when ipma is missing, cut short or contradictory.
std::optional<std::vector<IsoBox>> ItemProperties(const IsoMeta& meta, std::uint32_t id);

// The item properties that ipma associates with the primary item. A damaged file gives
// fewer properties (the list ends where the damage is), never a read outside `file`.
std::vector<IsoBox> PrimaryItemProperties(std::span<const std::uint8_t> file);

// The four-character type of item `id` (iinf's infe boxes of version 2 or 3); empty when
// the item is not listed.
std::string_view ItemType(const IsoMeta& meta, std::uint32_t id);

// The bytes of item `id` when iloc stores them in one extent of the file itself or of the
// meta box's idat box (construction method 0 or 1, a length given); empty otherwise.
std::span<const std::uint8_t> ItemBytes(std::span<const std::uint8_t> file, const IsoMeta& meta, std::uint32_t id);

// The items that item `id` references through the iref box of `type` (for a grid, "dimg":
// its tiles), in order; empty when there are none or the reference is cut short.
std::vector<std::uint32_t> ItemReferences(const IsoMeta& meta, std::string_view type, std::uint32_t id);

// True when the file starts with a file-type box (ftyp) whose major brand or one of whose
// compatible brands is among `brands` (four characters each).
bool HasBrand(std::span<const std::uint8_t> file, std::span<const std::string_view> brands);

}  // namespace imaging
