// The ISO box reader the HEIF and AVIF decoders share, over files assembled box by box: an
// item's type, properties, references and bytes as the meta box records them, and nothing
// (never a read past the bytes) where a box is cut short.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imaging/IsoBoxes.h"

namespace {

using namespace imaging;
using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& to, std::initializer_list<Bytes> parts) {
  for (const Bytes& part : parts) {
    to.insert(to.end(), part.begin(), part.end());
  }
}

Bytes U16(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

Bytes U32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

Bytes Text(std::string_view text) {
  return {text.begin(), text.end()};
}

// A box of `type` around `payload`.
Bytes Box(std::string_view type, const Bytes& payload) {
  Bytes box = U32(static_cast<std::uint32_t>(payload.size() + 8));
  Append(box, {Text(type), payload});
  return box;
}

// The payload of a full box: version, flags, then `rest`.
Bytes Full(std::uint8_t version, const Bytes& rest) {
  Bytes payload = {version, 0, 0, 0};
  Append(payload, {rest});
  return payload;
}

Bytes Infe(std::uint32_t id, std::string_view type) {
  Bytes rest = U16(id);
  Append(rest, {U16(0), Text(type), Bytes{0}});
  return Box("infe", Full(2, rest));
}

// The bytes of item 1 (a grid of items 2 and 3) in the meta box's idat box; item 2's and
// 3's in the mdat box at the start of the file.
constexpr std::array<std::uint8_t, 6> kGridBytes = {0, 0, 0, 1, 0, 8};
constexpr std::size_t kTileAt = 20 + 8;  // after ftyp and mdat's header
const std::string kTiles = "AAAABBBBBB";

struct File {
  Bytes bytes;
  std::size_t metaEnd = 0;  // where the meta box ends
};

File Assemble() {
  File file;
  file.bytes = Box("ftyp", [] {
    Bytes brands = Text("heic");  // the major brand, a minor version, a compatible brand
    Append(brands, {U32(0), Text("mif1")});
    return brands;
  }());
  Append(file.bytes, {Box("mdat", Text(kTiles))});
  Bytes iinf = U16(3);
  Append(iinf, {Infe(1, "grid"), Infe(2, "hvc1"), Infe(3, "hvc1")});
  // iloc version 1: 4-byte offsets and lengths, no base offsets or indices; 3 items.
  Bytes iloc = {0x44, 0x00};
  Append(iloc, {U16(3)});
  Append(iloc, {U16(1), U16(1), U16(0), U16(1), U32(0), U32(kGridBytes.size())});
  Append(iloc, {U16(2), U16(0), U16(0), U16(1), U32(kTileAt), U32(4)});
  Append(iloc, {U16(3), U16(0), U16(0), U16(1), U32(kTileAt + 4), U32(6)});
  Bytes dimg = U16(1);
  Append(dimg, {U16(2), U16(2), U16(3)});
  Bytes ipco = Box("ispe", Full(0, [] {
                     Bytes size = U32(8);
                     Append(size, {U32(4)});
                     return size;
                   }()));
  Append(ipco, {Box("irot", Bytes{1})});
  // ipma: item 1 has none, item 2 the size and rotation, item 3 the size.
  Bytes ipma = U32(3);
  Append(ipma, {U16(1), Bytes{0}, U16(2), Bytes{2, 0x81, 0x02}, U16(3), Bytes{1, 0x01}});
  Bytes metaBoxes = Box("pitm", Full(0, U16(1)));
  Append(metaBoxes, {Box("iinf", Full(0, iinf)), Box("iloc", Full(1, iloc)), Box("iref", Full(0, Box("dimg", dimg))),
                     Box("iprp",
                         [&] {
                           Bytes iprp = Box("ipco", ipco);
                           Append(iprp, {Box("ipma", Full(0, ipma))});
                           return iprp;
                         }()),
                     Box("idat", Bytes(kGridBytes.begin(), kGridBytes.end()))});
  Append(file.bytes, {Box("meta", Full(0, metaBoxes))});
  file.metaEnd = file.bytes.size();
  return file;
}

std::string AsText(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(IsoBoxes, ReadsTheItemsTheMetaBoxRecords) {
  const File file = Assemble();
  const std::optional<IsoMeta> meta = ReadIsoMeta(file.bytes);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->primary, 1u);
  EXPECT_EQ(ItemType(*meta, 1), "grid");
  EXPECT_EQ(ItemType(*meta, 3), "hvc1");
  EXPECT_EQ(ItemType(*meta, 4), "");
  EXPECT_EQ(ItemReferences(*meta, "dimg", 1), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_TRUE(ItemReferences(*meta, "thmb", 1).empty());
  EXPECT_TRUE(ItemReferences(*meta, "dimg", 2).empty());

  const std::span<const std::uint8_t> grid = ItemBytes(file.bytes, *meta, 1);
  EXPECT_EQ(Bytes(grid.begin(), grid.end()), Bytes(kGridBytes.begin(), kGridBytes.end()));
  EXPECT_EQ(AsText(ItemBytes(file.bytes, *meta, 2)), "AAAA");
  EXPECT_EQ(AsText(ItemBytes(file.bytes, *meta, 3)), "BBBBBB");
  EXPECT_TRUE(ItemBytes(file.bytes, *meta, 4).empty());

  const std::optional<std::vector<IsoBox>> second = ItemProperties(*meta, 2);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), 2u);
  EXPECT_EQ((*second)[0].type, "ispe");
  EXPECT_EQ(BigEndian((*second)[0].payload, 4, 4), 8u);
  EXPECT_EQ((*second)[1].type, "irot");
  const std::optional<std::vector<IsoBox>> third = ItemProperties(*meta, 3);
  ASSERT_TRUE(third);
  ASSERT_EQ(third->size(), 1u);
  EXPECT_EQ((*third)[0].type, "ispe");
  EXPECT_TRUE(PrimaryItemProperties(file.bytes).empty());
  EXPECT_TRUE(HasBrand(file.bytes, std::array<std::string_view, 1>{"mif1"}));
  EXPECT_FALSE(HasBrand(file.bytes, std::array<std::string_view, 1>{"avif"}));
}

TEST(IsoBoxes, AnExtentPastTheBytesIsNoBytes) {
  const File file = Assemble();
  const std::optional<IsoMeta> meta = ReadIsoMeta(file.bytes);
  ASSERT_TRUE(meta);
  // The file's bytes up to one short of item 3's last: item 2 is within them, item 3 not.
  const std::span<const std::uint8_t> cut(file.bytes.data(), kTileAt + kTiles.size() - 1);
  EXPECT_EQ(AsText(ItemBytes(cut, *meta, 2)), "AAAA");
  EXPECT_TRUE(ItemBytes(cut, *meta, 3).empty());
}

TEST(IsoBoxes, EveryCutOfTheMetaBoxReadsWithinIt) {
  const File file = Assemble();
  const std::size_t metaAt = kTileAt + kTiles.size();
  for (std::size_t end = metaAt; end < file.metaEnd; ++end) {
    // The meta box keeps its recorded size: cut, it is no box at all. Its payload alone,
    // cut at every place, is read as the children's bytes.
    Bytes cut(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    EXPECT_FALSE(ReadIsoMeta(cut)) << end;
    if (end < metaAt + 12) {
      continue;
    }
    IsoMeta meta;
    meta.primary = 1;
    meta.boxes = std::span<const std::uint8_t>(cut).subspan(metaAt + 12);  // after header, version, flags
    const auto within = [&cut](const void* data, std::size_t size) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      return size == 0 || (bytes >= cut.data() && bytes + size <= cut.data() + cut.size());
    };
    for (std::uint32_t id = 1; id <= 3; ++id) {
      const std::string_view type = ItemType(meta, id);
      EXPECT_TRUE(within(type.data(), type.size())) << end;
      EXPECT_LE(ItemReferences(meta, "dimg", id).size(), 2u) << end;
      if (const std::optional<std::vector<IsoBox>> properties = ItemProperties(meta, id)) {
        for (const IsoBox& property : *properties) {
          EXPECT_TRUE(within(property.payload.data(), property.payload.size())) << end;
        }
      }
      const std::span<const std::uint8_t> bytes = ItemBytes(cut, meta, id);
      EXPECT_TRUE(within(bytes.data(), bytes.size())) << end;
    }
  }
}

TEST(IsoBoxes, ACutShortIpmaIsNoPropertiesOfTheItemButThoseOfThePrimaryReadSoFar) {
  File file = Assemble();
  // The primary item becomes item 2, whose associations come before item 3's.
  const std::optional<IsoMeta> meta = ReadIsoMeta(file.bytes);
  ASSERT_TRUE(meta);
  const std::size_t pitmId = static_cast<std::size_t>(meta->boxes.data() - file.bytes.data()) + 8 + 4;
  ASSERT_EQ(BigEndian(file.bytes, pitmId, 2), 1u);
  file.bytes[pitmId + 1] = 2;
  // ipma's entry count grows by one: the entry it announces after item 3's is missing.
  const std::size_t ipmaCountAt = [&] {
    const std::span<const std::uint8_t> ipma = IsoChild(IsoChild(meta->boxes, "iprp"), "ipma");
    return static_cast<std::size_t>(ipma.data() - file.bytes.data()) + 4;
  }();
  ASSERT_EQ(file.bytes[ipmaCountAt + 3], 3);
  file.bytes[ipmaCountAt + 3] = 4;
  const std::optional<IsoMeta> damaged = ReadIsoMeta(file.bytes);
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(ItemProperties(*damaged, 2));
  const std::vector<IsoBox> primary = PrimaryItemProperties(file.bytes);
  ASSERT_EQ(primary.size(), 2u);
  EXPECT_EQ(primary[0].type, "ispe");
  EXPECT_EQ(primary[1].type, "irot");
}

}  // namespace
