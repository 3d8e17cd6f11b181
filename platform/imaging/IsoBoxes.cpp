/*
 * Walks the nested boxes of a HEIF or AVIF file and looks up items in its metadata. IsoBoxesOf
 * splits a span into boxes and IsoChild picks one of them; the item lookups go down the tree by
 * applying these to the payloads found. ReadIsoMeta comes first, since its IsoMeta is what the
 * lookups by item id take; HasBrand stands apart and reads the start of the file directly. No
 * state is kept between calls, so each lookup scans its boxes anew. Boxes, types and item bytes
 * are returned as views, so the file's buffer must outlive them.
 */
#include "platform/imaging/IsoBoxes.h"

#include <algorithm>
#include <cstring>

namespace imaging {
namespace {

// Appends to `found` the properties ipma associates with item `id`; false when ipma is
// missing, cut short or names more than it holds (`found` then has those read before).
bool AppendAssociated(const IsoMeta& meta, std::uint32_t id, std::vector<IsoBox>& found) {
  const std::span<const std::uint8_t> iprp = IsoChild(meta.boxes, "iprp");
  const std::vector<IsoBox> properties = IsoBoxesOf(IsoChild(iprp, "ipco"));
  const std::span<const std::uint8_t> ipma = IsoChild(iprp, "ipma");
  if (ipma.size() < 8) {
    return false;
  }
  // A nonzero version widens item ids from 2 to 4 bytes; the lowest flag bit widens property
  // indices from 1 to 2.
  const bool longIds = ipma[0] >= 1;
  const bool longIndices = (ipma[3] & 1) != 0;
  const std::uint32_t entries = BigEndian(ipma, 4, 4);
  std::size_t at = 8;
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::size_t idBytes = longIds ? 4 : 2;
    // `at` never passes the end, so the subtraction cannot wrap. Each entry takes at least 3
    // bytes, so this check also ends the loop early when `entries` is far too large.
    if (ipma.size() - at < idBytes + 1) {
      return false;
    }
    const std::uint32_t item = BigEndian(ipma, at, idBytes);
    const std::uint32_t count = ipma[at + idBytes];
    at += idBytes + 1;
    const std::size_t indexBytes = longIndices ? 2 : 1;
    if ((ipma.size() - at) / indexBytes < count) {
      return false;
    }
    for (std::uint32_t a = 0; a < count; ++a, at += indexBytes) {
      // The top bit marks the property as essential and is no part of the index: 0x83 means
      // property 3, which is properties[2]. Index 0 stands for no property; it and an index past
      // the list are skipped without failing.
      const std::uint32_t index = BigEndian(ipma, at, indexBytes) & (longIndices ? 0x7FFFu : 0x7Fu);
      if (item == id && index != 0 && index <= properties.size()) {
        found.push_back(properties[index - 1]);
      }
    }
  }
  return true;
}

}  // namespace

std::uint32_t BigEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
  std::uint32_t v = 0;
  // Each pass moves the earlier bytes up by 8 bits: 0x01, 0x02 gives 0x0102, or 258. A fifth byte
  // would push the first out of the result, hence the 64-bit reader in ItemBytes.
  for (std::size_t i = 0; i < count; ++i) {
    v = v << 8 | bytes[at + i];
  }
  return v;
}

std::vector<IsoBox> IsoBoxesOf(std::span<const std::uint8_t> bytes) {
  std::vector<IsoBox> boxes;
  for (std::size_t at = 0; bytes.size() - at >= 8;) {
    const std::size_t size = BigEndian(bytes, at, 4);
    // With `size` at least 8 and at most what remains, each pass advances and `at` cannot
    // overshoot, which keeps the unsigned subtraction in the loop condition from wrapping.
    if (size < 8 || size > bytes.size() - at) {
      break;
    }
    boxes.push_back(
        {std::string_view(reinterpret_cast<const char*>(bytes.data() + at + 4), 4), bytes.subspan(at + 8, size - 8)});
    at += size;
  }
  return boxes;
}

std::span<const std::uint8_t> IsoChild(std::span<const std::uint8_t> bytes, std::string_view type) {
  for (const IsoBox& box : IsoBoxesOf(bytes)) {
    if (box.type == type) {
      // A first match of exactly 8 bytes has an empty payload, which callers cannot tell from a
      // missing box.
      return box.payload;
    }
  }
  return {};
}

std::optional<IsoMeta> ReadIsoMeta(std::span<const std::uint8_t> file) {
  const std::span<const std::uint8_t> meta = IsoChild(file, "meta");
  if (meta.size() < 4) {
    return std::nullopt;
  }
  IsoMeta read;
  read.boxes = meta.subspan(4);  // after version and flags
  const std::span<const std::uint8_t> pitm = IsoChild(read.boxes, "pitm");
  if (pitm.size() < 6) {
    return std::nullopt;
  }
  read.primary = pitm[0] == 0 ? BigEndian(pitm, 4, 2) : (pitm.size() >= 8 ? BigEndian(pitm, 4, 4) : 0);
  return read;
}

std::optional<std::vector<IsoBox>> ItemProperties(const IsoMeta& meta, std::uint32_t id) {
  std::vector<IsoBox> found;
  // A list cut off by damage is dropped here, whereas PrimaryItemProperties ignores the same
  // failure and keeps what was read.
  if (!AppendAssociated(meta, id, found)) {
    return std::nullopt;
  }
  return found;
}

std::vector<IsoBox> PrimaryItemProperties(std::span<const std::uint8_t> file) {
  std::vector<IsoBox> found;
  const std::optional<IsoMeta> meta = ReadIsoMeta(file);
  if (meta) {
    AppendAssociated(*meta, meta->primary, found);
  }
  return found;
}

std::string_view ItemType(const IsoMeta& meta, std::uint32_t id) {
  const std::span<const std::uint8_t> iinf = IsoChild(meta.boxes, "iinf");
  if (iinf.size() < 6) {
    return {};
  }
  const std::size_t countBytes = iinf[0] == 0 ? 2 : 4;
  for (const IsoBox& infe : IsoBoxesOf(iinf.subspan(4 + countBytes))) {
    const std::span<const std::uint8_t> p = infe.payload;
    if (infe.type != "infe" || p.size() < 4 || (p[0] != 2 && p[0] != 3)) {
      continue;
    }
    // Version and flags, the item's id, its protection index, then its type.
    const std::size_t idBytes = p[0] == 2 ? 2 : 4;
    // In version 2 the id takes bytes 4 and 5, the protection index 6 and 7 and the type 8 to 11,
    // so 12 bytes are needed; version 3 needs 14.
    if (p.size() >= 4 + idBytes + 2 + 4 && BigEndian(p, 4, idBytes) == id) {
      return {reinterpret_cast<const char*>(p.data() + 4 + idBytes + 2), 4};
    }
  }
  return {};
}

std::span<const std::uint8_t> ItemBytes(std::span<const std::uint8_t> file, const IsoMeta& meta, std::uint32_t id) {
  const std::span<const std::uint8_t> iloc = IsoChild(meta.boxes, "iloc");
  if (iloc.size() < 8 || iloc[0] > 2) {
    return {};
  }
  const int version = iloc[0];
  // Each half byte gives the width of a field in the entries below: 0x44 means offsets and lengths
  // of 4 bytes each. A width of 0 means the field is not stored and reads as 0.
  const std::size_t offsetBytes = iloc[4] >> 4;
  const std::size_t lengthBytes = iloc[4] & 15;
  const std::size_t baseBytes = iloc[5] >> 4;
  const std::size_t indexBytes = version >= 1 ? (iloc[5] & 15) : 0;
  const auto validSize = [](std::size_t n) { return n == 0 || n == 4 || n == 8; };
  if (!validSize(offsetBytes) || !validSize(lengthBytes) || !validSize(baseBytes) || !validSize(indexBytes)) {
    return {};
  }
  const std::size_t idBytes = version < 2 ? 2 : 4;
  std::size_t at = 6;
  if (iloc.size() - at < idBytes) {
    return {};
  }
  const std::uint32_t items = BigEndian(iloc, at, idBytes);
  at += idBytes;
  // A field of 0, 4 or 8 bytes; a value beyond 32 bits is past any file read here.
  const auto field = [&iloc, &at](std::size_t bytes, std::uint64_t& value) {
    // On failure `at` stays where it was; on success it moves past the field, so the calls must
    // follow the order in which the fields are stored.
    if (iloc.size() - at < bytes) {
      return false;
    }
    value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      value = value << 8 | iloc[at + i];
    }
    at += bytes;
    return true;
  };
  for (std::uint32_t i = 0; i < items; ++i) {
    std::uint64_t item = 0;
    std::uint64_t method = 0;
    std::uint64_t reference = 0;
    std::uint64_t base = 0;
    std::uint64_t extents = 0;
    if (!field(idBytes, item) || (version >= 1 && !field(2, method)) || !field(2, reference) ||
        !field(baseBytes, base) || !field(2, extents)) {
      return {};
    }
    // These keep the values of the last extent read, which is enough because an item with more
    // than one extent is refused below.
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    for (std::uint64_t e = 0; e < extents; ++e) {
      std::uint64_t index = 0;
      if (!field(indexBytes, index) || !field(offsetBytes, offset) || !field(lengthBytes, length)) {
        return {};
      }
    }
    // Compared only after the whole entry is read: entries vary in length, so the next one can be
    // reached only by passing through this one.
    if (item != id) {
      continue;
    }
    // Method 0 locates the bytes in the file, method 1 in the meta box's idat box.
    const std::span<const std::uint8_t> source = (method & 15) == 1 ? IsoChild(meta.boxes, "idat") : file;
    // Subtracting step by step avoids the sum base + offset + length, which could wrap in 64 bits.
    // With 1000 source bytes, base 600 and offset 300, a length of up to 100 passes. A nonzero
    // data reference means that the bytes are not in this file.
    if ((method & 15) > 1 || reference != 0 || extents != 1 || length == 0 || base > source.size() ||
        offset > source.size() - base || length > source.size() - base - offset) {
      return {};
    }
    return source.subspan(static_cast<std::size_t>(base + offset), static_cast<std::size_t>(length));
  }
  return {};
}

std::vector<std::uint32_t> ItemReferences(const IsoMeta& meta, std::string_view type, std::uint32_t id) {
  const std::span<const std::uint8_t> iref = IsoChild(meta.boxes, "iref");
  if (iref.size() < 4) {
    return {};
  }
  const std::size_t idBytes = iref[0] == 0 ? 2 : 4;
  for (const IsoBox& reference : IsoBoxesOf(iref.subspan(4))) {
    const std::span<const std::uint8_t> p = reference.payload;
    if (reference.type != type || p.size() < idBytes + 2 || BigEndian(p, 0, idBytes) != id) {
      continue;
    }
    const std::uint32_t count = BigEndian(p, idBytes, 2);
    // Checked before any id is read, so a short box gives no partial list. With 2-byte ids a
    // payload of 10 bytes leaves 6 after the id and the count, room for 3 references.
    if ((p.size() - idBytes - 2) / idBytes < count) {
      return {};
    }
    std::vector<std::uint32_t> items;
    for (std::uint32_t i = 0; i < count; ++i) {
      items.push_back(BigEndian(p, idBytes + 2 + i * idBytes, idBytes));
    }
    return items;
  }
  return {};
}

bool HasBrand(std::span<const std::uint8_t> file, std::span<const std::string_view> brands) {
  // The box's size, "ftyp", the major brand, a minor version, then compatible brands to the
  // end of the box.
  if (file.size() < 12 || std::memcmp(file.data() + 4, "ftyp", 4) != 0) {
    return false;
  }
  // The declared size may exceed the file, so the smaller of the two bounds the scan. A declared
  // size of 0 or 1 ends up below 12 and is refused.
  const std::size_t end = std::min<std::size_t>(BigEndian(file, 0, 4), file.size());
  if (end < 12) {
    return false;
  }
  const auto isBrand = [&](std::size_t at) {
    const std::string_view brand(reinterpret_cast<const char*>(file.data() + at), 4);
    return std::find(brands.begin(), brands.end(), brand) != brands.end();
  };
  if (isBrand(8)) {
    return true;
  }
  // Starts at 16 to step over the minor version at 12, which is a number and could match a brand
  // by chance. A box of 24 bytes has compatible brands at 16 and 20.
  for (std::size_t at = 16; at + 4 <= end; at += 4) {
    if (isBrand(at)) {
      return true;
    }
  }
  return false;
}

}  // namespace imaging
