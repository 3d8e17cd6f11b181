#include "platform/imaging/IsoBoxes.h"

#include <algorithm>
#include <cstring>

namespace imaging {
namespace {

std::uint32_t Be(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    v = v << 8 | bytes[at + i];
  }
  return v;
}

// The boxes one after another in `bytes`; a box whose size runs past the end, or is
// smaller than its header, ends the list (so does a 64-bit size: no metadata box read
// here needs one).
std::vector<IsoBox> Boxes(std::span<const std::uint8_t> bytes) {
  std::vector<IsoBox> boxes;
  for (std::size_t at = 0; bytes.size() - at >= 8;) {
    const std::size_t size = Be(bytes, at, 4);
    if (size < 8 || size > bytes.size() - at) {
      break;
    }
    boxes.push_back(
        {std::string_view(reinterpret_cast<const char*>(bytes.data() + at + 4), 4), bytes.subspan(at + 8, size - 8)});
    at += size;
  }
  return boxes;
}

std::span<const std::uint8_t> Child(std::span<const std::uint8_t> bytes, std::string_view type) {
  for (const IsoBox& box : Boxes(bytes)) {
    if (box.type == type) {
      return box.payload;
    }
  }
  return {};
}

}  // namespace

std::vector<IsoBox> PrimaryItemProperties(std::span<const std::uint8_t> file) {
  std::vector<IsoBox> found;
  const std::span<const std::uint8_t> meta = Child(file, "meta");
  if (meta.size() < 4) {
    return found;
  }
  const std::span<const std::uint8_t> boxes = meta.subspan(4);  // after version and flags
  const std::span<const std::uint8_t> pitm = Child(boxes, "pitm");
  const std::span<const std::uint8_t> iprp = Child(boxes, "iprp");
  if (pitm.size() < 6 || iprp.empty()) {
    return found;
  }
  const std::uint32_t primary = pitm[0] == 0 ? Be(pitm, 4, 2) : (pitm.size() >= 8 ? Be(pitm, 4, 4) : 0);
  const std::vector<IsoBox> properties = Boxes(Child(iprp, "ipco"));
  const std::span<const std::uint8_t> ipma = Child(iprp, "ipma");
  if (ipma.size() < 8) {
    return found;
  }
  const bool longIds = ipma[0] >= 1;
  const bool longIndices = (ipma[3] & 1) != 0;
  const std::uint32_t entries = Be(ipma, 4, 4);
  std::size_t at = 8;
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::size_t idBytes = longIds ? 4 : 2;
    if (ipma.size() - at < idBytes + 1) {
      return found;
    }
    const std::uint32_t item = Be(ipma, at, idBytes);
    const std::uint32_t count = ipma[at + idBytes];
    at += idBytes + 1;
    const std::size_t indexBytes = longIndices ? 2 : 1;
    if ((ipma.size() - at) / indexBytes < count) {
      return found;
    }
    for (std::uint32_t a = 0; a < count; ++a, at += indexBytes) {
      const std::uint32_t index = Be(ipma, at, indexBytes) & (longIndices ? 0x7FFFu : 0x7Fu);
      if (item == primary && index != 0 && index <= properties.size()) {
        found.push_back(properties[index - 1]);
      }
    }
  }
  return found;
}

bool HasBrand(std::span<const std::uint8_t> file, std::span<const std::string_view> brands) {
  // The box's size, "ftyp", the major brand, a minor version, then compatible brands to the
  // end of the box.
  if (file.size() < 12 || std::memcmp(file.data() + 4, "ftyp", 4) != 0) {
    return false;
  }
  const std::size_t end = std::min<std::size_t>(Be(file, 0, 4), file.size());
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
  for (std::size_t at = 16; at + 4 <= end; at += 4) {
    if (isBrand(at)) {
      return true;
    }
  }
  return false;
}

}  // namespace imaging
