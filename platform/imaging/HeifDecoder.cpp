// HEIF pictures through libheif: HEIC (HEVC, decoded by libde265) and the AV1 pictures of
// HEIF files that do not name an AVIF brand (AV1, decoded by dav1d; files that name one go
// to the AVIF decoder first), read from the file's bytes in memory. Only the primary image
// is shown; a sequence shows the still image it carries as its primary item.
//
// Native formats reported: 32bppARGB when the primary image has an alpha plane (32bppPARGB
// when the file says its colour is multiplied by alpha), else
// 24bppRGB; a picture coded without chroma and without alpha 8bppIndexed with the grey
// palette (read from the file's own coding configuration, since libheif 1.15 tells it only
// once the picture is decoded; a grid picture of grey tiles shows as colour).
//
// A primary image without alpha, rotation, mirror or clean aperture that is one coded HEVC
// picture, or a grid of them (as phones write their photos), is decoded by libde265 tile
// by tile and converted from YCbCr straight into the rows (HevcRows.h), as libheif would
// convert and paste it: only libde265's picture of one tile is held besides the rows. Every
// other picture (alpha, the file's transformations, chromaticity-derived matrices, AV1)
// goes through libheif, whose conversion from YCbCr to RGB follows the file's nclx matrix:
// libheif turns a decoded picture into planar RGB 4:4:4 before it applies the file's
// transformations (clean aperture, rotation irot, mirror imir), whatever layout is asked of
// it, and those planes are written into the rows, interleaved as B G R (A). Either way the
// rows are handed over upright and the orientation reported is 1. Samples of 10 and 12 bits
// keep their top 8 bits (as stored; PQ and HLG pictures are not tone-mapped, their code
// values are shown).
//
// Declared colour: an ICC profile of a colr box (prof or rICC) when there is one, else the
// nclx box's primaries and transfer (CicpColour). A file without a colr box is untagged.
//
// Threads: libheif decodes the tiles of a grid picture on CodecWorkerThreads() threads.
// libde265 runs CodecWorkerThreads() worker threads, inside libheif through the program's
// own HEVC decoder for it (HeifHevc.h). AV1 goes through the program's own dav1d decoder
// (HeifAv1.h), whose dav1d runs on CodecWorkerThreads() threads instead of one per core.
//
// libde265 and libheif decode the whole picture in one call, which cannot be given up half
// way: a decode no longer wanted stops before that call, right after it, and between bands
// of the rows written after it. A file cut short or damaged fails (libheif shows nothing of a
// partial bitstream).

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/CodecRows.h"
#include "platform/imaging/Decoder.h"
#include "platform/imaging/HeifAv1.h"
#include "platform/imaging/HeifHevc.h"
#include "platform/imaging/HevcRows.h"
#include "platform/imaging/IsoBoxes.h"

namespace imaging {
namespace {

// Bytes per pixel libheif holds while it decodes a picture of 8-bit samples: its YCbCr or
// monochrome planes and alpha (up to 4) and the planar RGB(A) image it converts them to,
// which the rows are written from (up to 4 more). Deeper samples take twice as much. Both
// together stay within the picture limit, like the rows themselves.
constexpr std::uint64_t kLibheifBytesPerPixel = 8;

// Rows written between two checks whether the decode is still wanted.
constexpr int kCopyBandRows = 64;

// Brands of the file-type box that name a still HEIF picture or a sequence with one.
constexpr std::array<std::string_view, 13> kHeifBrands = {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm",
                                                          "hevs", "mif1", "msf1", "mif2", "avif", "avis"};

struct ContextFree {
  void operator()(heif_context* context) const noexcept { heif_context_free(context); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const noexcept { heif_image_handle_release(handle); }
};
struct ImageRelease {
  void operator()(heif_image* image) const noexcept { heif_image_release(image); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* options) const noexcept { heif_decoding_options_free(options); }
};

// True when the primary item of the file is coded without chroma: its HEVC configuration
// (hvcC) records chroma format 0, or its AV1 configuration (av1C) the monochrome flag.
// libheif 1.15 tells that only once the picture is decoded. A grid, whose tiles carry the
// configuration, and anything unreadable answer false.
bool PrimaryIsMonochrome(std::span<const std::uint8_t> file) {
  for (const IsoBox& property : PrimaryItemProperties(file)) {
    if (property.type == "hvcC" && property.payload.size() > 16) {
      return (property.payload[16] & 3) == 0;
    }
    if (property.type == "av1C" && property.payload.size() > 2) {
      return (property.payload[2] & 0x10) != 0;
    }
  }
  return false;
}

// Reads an HEVC unit's payload bits, the emulation prevention bytes (0x03 after two zero
// bytes) left out. Reading past the end gives zero bits and sets `past`.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint32_t Bits(int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      v = v << 1 | Bit();
    }
    return v;
  }

  // An unsigned Exp-Golomb code; more than 31 leading zeros is past any size read here.
  std::uint32_t Golomb() {
    int zeros = 0;
    while (Bit() == 0 && !past) {
      if (++zeros > 31) {
        past = true;
        return 0;
      }
    }
    return (std::uint32_t{1} << zeros) - 1 + Bits(zeros);
  }

  bool past = false;

 private:
  std::uint32_t Bit() {
    if (bit_ == 0) {
      if (at_ >= bytes_.size()) {
        past = true;
        return 0;
      }
      if (zeros_ >= 2 && bytes_[at_] == 3) {
        zeros_ = 0;
        if (++at_ >= bytes_.size()) {
          past = true;
          return 0;
        }
      }
      zeros_ = bytes_[at_] == 0 ? zeros_ + 1 : 0;
      byte_ = bytes_[at_++];
      bit_ = 8;
    }
    return (byte_ >> --bit_) & 1u;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  int zeros_ = 0;
  std::uint32_t byte_ = 0;
  int bit_ = 0;
};

// The coded picture size a sequence parameter set (an HEVC unit of type 33) declares, which
// libde265 allocates: pic_width and pic_height in luma samples, before the conformance
// window. False when the unit is cut short.
bool SpsCodedSize(std::span<const std::uint8_t> unit, std::uint32_t& width, std::uint32_t& height) {
  if (unit.size() < 3) {
    return false;
  }
  BitReader r(unit.subspan(2));  // after the unit's header
  r.Bits(4);                     // sps_video_parameter_set_id
  const std::uint32_t subLayers = r.Bits(3);
  r.Bits(1);
  // profile_tier_level: the general profile (88 bits) and level (8), then per sub-layer
  // flags, padding to eight of them, and what the flags announce.
  r.Bits(8), r.Bits(32), r.Bits(32), r.Bits(16), r.Bits(8);
  bool profile[8] = {};
  bool level[8] = {};
  for (std::uint32_t i = 0; i < subLayers; ++i) {
    profile[i] = r.Bits(1) != 0;
    level[i] = r.Bits(1) != 0;
  }
  if (subLayers > 0) {
    r.Bits(2 * static_cast<int>(8 - subLayers));
  }
  for (std::uint32_t i = 0; i < subLayers; ++i) {
    if (profile[i]) {
      r.Bits(24), r.Bits(32), r.Bits(32);
    }
    if (level[i]) {
      r.Bits(8);
    }
  }
  r.Golomb();  // sps_seq_parameter_set_id
  if (r.Golomb() == 3) {
    r.Bits(1);  // separate_colour_plane_flag
  }
  width = r.Golomb();
  height = r.Golomb();
  return !r.past;
}

// True when the units make one picture that libde265 allocates at no more than the picture's
// size padded to whole 64 x 64 coding-tree blocks: every parameter set within that, one
// first slice (a stream of several pictures, or of a larger one, stays with libheif and its
// checks).
bool OnePictureOfSize(const std::vector<std::span<const std::uint8_t>>& units, int width, int height) {
  const auto padded = [](int side) { return (static_cast<std::uint32_t>(side) + 63) / 64 * 64; };
  int pictures = 0;
  for (const std::span<const std::uint8_t> unit : units) {
    if (unit.size() < 2) {
      return false;
    }
    const int type = (unit[0] >> 1) & 0x3F;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (type == 33 && (!SpsCodedSize(unit, w, h) || w > padded(width) || h > padded(height))) {
      return false;
    }
    if (type <= 31 && (unit.size() < 3 || ((unit[2] & 0x80) != 0 && ++pictures > 1))) {
      return false;
    }
  }
  return pictures == 1;
}

// A coded HEVC picture decoded without libheif: its NAL units (within the file) and the
// colour description of its nclx box, if any.
struct DirectTile {
  std::vector<std::span<const std::uint8_t>> units;
  HevcNclx nclx;
  int width = 0;  // its recorded size (ispe)
  int height = 0;
};

// The primary image when libheif would hand it over as libde265 decodes it: one coded
// picture, or a grid of them placed side by side; empty tiles otherwise.
struct DirectPicture {
  std::vector<DirectTile> tiles;
  int columns = 1;
};

// Item `id` as a DirectTile when it is an hvc1 item that libheif decodes as libde265 does
// (no rotation, mirror or clean aperture, its data in one extent, units after 4-byte
// lengths): the hvcC box's parameter sets, then the data's units, each within the file.
std::optional<DirectTile> DirectTileOf(std::span<const std::uint8_t> file, const IsoMeta& meta, std::uint32_t id,
                                       const std::vector<IsoBox>& properties) {
  if (ItemType(meta, id) != "hvc1") {
    return std::nullopt;
  }
  DirectTile tile;
  std::span<const std::uint8_t> hvcC;
  for (const IsoBox& property : properties) {
    const std::span<const std::uint8_t> p = property.payload;
    if (property.type == "irot" || property.type == "imir" || property.type == "clap") {
      return std::nullopt;
    }
    if (property.type == "hvcC") {
      hvcC = p;
    } else if (property.type == "ispe" && p.size() >= 12) {
      tile.width = static_cast<int>(std::min<std::uint32_t>(BigEndian(p, 4, 4), kMaxDimension));
      tile.height = static_cast<int>(std::min<std::uint32_t>(BigEndian(p, 8, 4), kMaxDimension));
    } else if (property.type == "colr" && p.size() >= 11 && std::memcmp(p.data(), "nclx", 4) == 0) {
      tile.nclx.known = true;
      tile.nclx.matrix = static_cast<int>(BigEndian(p, 8, 2));
      tile.nclx.fullRange = (p[10] & 0x80) != 0;
    }
  }
  // The configuration: 22 bytes (4-byte unit lengths: byte 21's low bits 3), then arrays of
  // a type byte, a 2-byte count and units after 2-byte lengths.
  if (hvcC.size() < 23 || (hvcC[21] & 3) != 3 || tile.width <= 0 || tile.height <= 0) {
    return std::nullopt;
  }
  std::size_t at = 23;
  for (std::uint32_t a = 0, arrays = hvcC[22]; a < arrays; ++a) {
    if (hvcC.size() - at < 3) {
      return std::nullopt;
    }
    const std::uint32_t count = BigEndian(hvcC, at + 1, 2);
    at += 3;
    for (std::uint32_t u = 0; u < count; ++u) {
      if (hvcC.size() - at < 2 || hvcC.size() - at - 2 < BigEndian(hvcC, at, 2)) {
        return std::nullopt;
      }
      tile.units.push_back(hvcC.subspan(at + 2, BigEndian(hvcC, at, 2)));
      at += 2 + tile.units.back().size();
    }
  }
  const std::span<const std::uint8_t> data = ItemBytes(file, meta, id);
  if (data.empty()) {
    return std::nullopt;
  }
  for (at = 0; at < data.size();) {
    if (data.size() - at < 4 || data.size() - at - 4 < BigEndian(data, at, 4)) {
      return std::nullopt;
    }
    tile.units.push_back(data.subspan(at + 4, BigEndian(data, at, 4)));
    at += 4 + tile.units.back().size();
  }
  if (!OnePictureOfSize(tile.units, tile.width, tile.height) ||
      (tile.nclx.known && !HevcMatrixConverted(tile.nclx.matrix))) {
    return std::nullopt;
  }
  return tile;
}

// The primary image of `width` x `height` as a DirectPicture, when it is one: a coded
// picture of that size, or a grid whose tiles, placed row by row each after the one before
// it, cover that size (a grid's tiles beyond it are not decoded, as libheif leaves them).
DirectPicture DirectPictureOf(std::span<const std::uint8_t> file, int width, int height) {
  const std::optional<IsoMeta> meta = ReadIsoMeta(file);
  if (!meta) {
    return {};
  }
  const std::optional<std::vector<IsoBox>> properties = ItemProperties(*meta, meta->primary);
  if (!properties) {
    return {};
  }
  DirectPicture picture;
  const std::string_view type = ItemType(*meta, meta->primary);
  if (type == "hvc1") {
    std::optional<DirectTile> tile = DirectTileOf(file, *meta, meta->primary, *properties);
    if (tile && tile->width == width && tile->height == height) {
      picture.tiles.push_back(std::move(*tile));
    }
    return picture;
  }
  // A grid: version 0, flags (bit 0: 32-bit sizes), rows and columns less one, the size.
  const std::span<const std::uint8_t> grid = ItemBytes(file, *meta, meta->primary);
  const std::size_t sizeBytes = grid.size() >= 2 && (grid[1] & 1) != 0 ? 4 : 2;
  if (type != "grid" || grid.size() < 4 + 2 * sizeBytes || grid[0] != 0 ||
      BigEndian(grid, 4, sizeBytes) != static_cast<std::uint32_t>(width) ||
      BigEndian(grid, 4 + sizeBytes, sizeBytes) != static_cast<std::uint32_t>(height)) {
    return {};
  }
  for (const IsoBox& property : *properties) {
    if (property.type == "irot" || property.type == "imir" || property.type == "clap") {
      return {};
    }
  }
  const int rows = grid[2] + 1;
  picture.columns = grid[3] + 1;
  const std::vector<std::uint32_t> ids = ItemReferences(*meta, "dimg", meta->primary);
  if (ids.size() != static_cast<std::size_t>(rows) * static_cast<std::size_t>(picture.columns)) {
    return {};
  }
  for (const std::uint32_t id : ids) {
    const std::optional<std::vector<IsoBox>> tileProperties = ItemProperties(*meta, id);
    std::optional<DirectTile> tile = tileProperties ? DirectTileOf(file, *meta, id, *tileProperties) : std::nullopt;
    if (!tile) {
      return {};
    }
    picture.tiles.push_back(std::move(*tile));
  }
  return picture;
}

struct NclxFree {
  void operator()(heif_color_profile_nclx* nclx) const noexcept { heif_nclx_color_profile_free(nclx); }
};

// The colour the primary image's colr boxes declare.
DeclaredColour HandleColour(const heif_image_handle* handle) {
  DeclaredColour colour;
  switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
      colour.SetProfileFrom(heif_image_handle_get_raw_color_profile_size(handle), [handle](std::uint8_t* bytes) {
        return heif_image_handle_get_raw_color_profile(handle, bytes).code == heif_error_Ok;
      });
      return colour;
    }
    case heif_color_profile_type_nclx: {
      heif_color_profile_nclx* read = nullptr;
      const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &read);
      const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(read);
      if (error.code == heif_error_Ok && nclx) {
        colour = CicpColour(nclx->color_primaries, nclx->transfer_characteristics);
      }
      return colour;
    }
    case heif_color_profile_type_not_present:
      break;
  }
  return colour;
}

// The declared colour, with the samples a grey picture's profile must match.
DeclaredColour HeifColourOf(const heif_image_handle* handle, PixelFormat format) {
  DeclaredColour colour = HandleColour(handle);
  if (format == PixelFormat8bppIndexed) {
    colour.samples = ColourSamples::kGrey;
  }
  return colour;
}

Refusal RefusalOf(const heif_error& error) {
  switch (error.code) {
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
      return Refusal::kUnsupported;
    case heif_error_Memory_allocation_error:
      return error.subcode == heif_suberror_Security_limit_exceeded ? Refusal::kTooLarge : Refusal::kOutOfMemory;
    default:
      return error.subcode == heif_suberror_Security_limit_exceeded ? Refusal::kTooLarge : Refusal::kDamaged;
  }
}

// The planes of a decoded image the rows are written from: R, G and B (or the grey plane
// three times) and alpha where there is one, each of the picture's size. Samples deeper than
// 8 bits are 16-bit words, of which the top 8 of their plane's depth are kept, as libheif's
// own conversion to 8 bits keeps them.
struct Planes {
  const std::uint8_t* rows[4] = {};  // R, G, B, alpha (null: none)
  std::ptrdiff_t strides[4] = {};
  int depths[4] = {8, 8, 8, 8};
};

// True when `channel` of `image` is a plane of `width` x `height` samples, its rows within
// its stride; it becomes plane `slot` of `planes`.
bool TakePlane(const heif_image* image, heif_channel channel, int width, int height, int slot, Planes& planes) {
  const int depth = heif_image_get_bits_per_pixel_range(image, channel);
  if (depth < 1 || depth > 16 || heif_image_get_width(image, channel) != width ||
      heif_image_get_height(image, channel) != height) {
    return false;
  }
  int stride = 0;
  const std::uint8_t* rows = heif_image_get_plane_readonly(image, channel, &stride);
  const std::int64_t rowBytes = static_cast<std::int64_t>(width) * (depth > 8 ? 2 : 1);
  if (rows == nullptr || stride < rowBytes) {
    return false;
  }
  planes.rows[slot] = rows;
  planes.strides[slot] = stride;
  planes.depths[slot] = depth;
  return true;
}

// The planes of a planar RGB 4:4:4 or monochrome image of the picture's size; nothing for
// any other layout.
std::optional<Planes> PlanesOf(const heif_image* image, int width, int height) {
  Planes planes;
  const heif_colorspace space = heif_image_get_colorspace(image);
  const heif_chroma chroma = heif_image_get_chroma_format(image);
  if (space == heif_colorspace_RGB && chroma == heif_chroma_444) {
    if (!TakePlane(image, heif_channel_R, width, height, 0, planes) ||
        !TakePlane(image, heif_channel_G, width, height, 1, planes) ||
        !TakePlane(image, heif_channel_B, width, height, 2, planes)) {
      return std::nullopt;
    }
  } else if (space == heif_colorspace_monochrome && chroma == heif_chroma_monochrome) {
    if (!TakePlane(image, heif_channel_Y, width, height, 0, planes)) {
      return std::nullopt;
    }
    for (int c = 1; c < 3; ++c) {
      planes.rows[c] = planes.rows[0];
      planes.strides[c] = planes.strides[0];
      planes.depths[c] = planes.depths[0];
    }
  } else {
    return std::nullopt;
  }
  if (heif_image_has_channel(image, heif_channel_Alpha) != 0 &&
      !TakePlane(image, heif_channel_Alpha, width, height, 3, planes)) {
    return std::nullopt;
  }
  return planes;
}

// Sample x of row y of plane c, brought to 8 bits.
std::uint8_t EightBit(const Planes& planes, int c, int y, int x) {
  const std::uint8_t* row = planes.rows[c] + static_cast<std::ptrdiff_t>(y) * planes.strides[c];
  if (planes.depths[c] <= 8) {
    return row[x];
  }
  std::uint16_t v = 0;
  std::memcpy(&v, row + static_cast<std::ptrdiff_t>(x) * 2, 2);
  return static_cast<std::uint8_t>(v >> (planes.depths[c] - 8));
}

// Row y of the planes as `outBytes`-byte native pixels: 1 the first plane's sample (grey),
// 3 B G R, 4 B G R A (opaque without an alpha plane).
void WriteRowAnyDepth(const Planes& planes, int y, std::uint8_t* dst, int outBytes, int width) {
  const bool alpha = planes.rows[3] != nullptr;
  for (int x = 0; x < width; ++x, dst += outBytes) {
    if (outBytes == 1) {
      dst[0] = EightBit(planes, 0, y, x);
      continue;
    }
    dst[0] = EightBit(planes, 2, y, x);
    dst[1] = EightBit(planes, 1, y, x);
    dst[2] = EightBit(planes, 0, y, x);
    if (outBytes == 4) {
      dst[3] = alpha ? EightBit(planes, 3, y, x) : 0xFF;
    }
  }
}

// The same for planes of 8-bit samples: the rows of a photo.
void WriteRowEightBit(const Planes& planes, int y, std::uint8_t* dst, int outBytes, int width) {
  const auto row = [&planes, y](int c) { return planes.rows[c] + static_cast<std::ptrdiff_t>(y) * planes.strides[c]; };
  const std::uint8_t* r = row(0);
  if (outBytes == 1) {
    std::memcpy(dst, r, static_cast<std::size_t>(width));
    return;
  }
  const std::uint8_t* g = row(1);
  const std::uint8_t* b = row(2);
  if (outBytes == 3) {
    for (int x = 0; x < width; ++x, dst += 3) {
      dst[0] = b[x];
      dst[1] = g[x];
      dst[2] = r[x];
    }
    return;
  }
  const std::uint8_t* a = planes.rows[3] != nullptr ? row(3) : nullptr;
  for (int x = 0; x < width; ++x, dst += 4) {
    dst[0] = b[x];
    dst[1] = g[x];
    dst[2] = r[x];
    dst[3] = a != nullptr ? a[x] : 0xFF;
  }
}

void WriteRow(const Planes& planes, int y, std::uint8_t* dst, int outBytes, int width) {
  const bool eightBit = std::all_of(std::begin(planes.depths), std::end(planes.depths), [](int d) { return d <= 8; });
  if (eightBit) {
    WriteRowEightBit(planes, y, dst, outBytes, width);
  } else {
    WriteRowAnyDepth(planes, y, dst, outBytes, width);
  }
}

class HeifDecoder final : public Decoder {
 public:
  Refusal Open(std::span<const std::uint8_t> data) {
    UseCappedAv1Decoder();
    UseThreadedHevcDecoder();
    context_.reset(heif_context_alloc());
    if (!context_) {
      return Refusal::kOutOfMemory;
    }
    // Tiles of a grid picture (as phones write them) are decoded on the loader's thread
    // and this many workers.
    heif_context_set_max_decoding_threads(context_.get(), CodecWorkerThreads());
    // libheif refuses a grid picture's side that reaches the limit it is given, and an
    // image's recorded size (ispe) only beyond it: the primary image's own is checked below.
    // Its own default allows twice kMaxItemSide, and sizes beyond the primary image's are not
    // seen by the caller (an alpha grid of 30000 x 30000 pixels behind a picture of 8 x 16).
    heif_context_set_maximum_image_size_limit(context_.get(), kMaxItemSide + 1);
    heif_error error = heif_context_read_from_memory_without_copy(context_.get(), data.data(), data.size(), nullptr);
    if (error.code != heif_error_Ok) {
      return RefusalOf(error);
    }
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(context_.get(), &handle);
    handle_.reset(handle);
    if (error.code != heif_error_Ok || !handle_) {
      return error.code != heif_error_Ok ? RefusalOf(error) : Refusal::kDamaged;
    }
    // The size after the file's transformations: the picture as it is shown.
    const int width = heif_image_handle_get_width(handle_.get());
    const int height = heif_image_handle_get_height(handle_.get());
    if (width <= 0 || height <= 0) {
      return Refusal::kDamaged;
    }
    const int ispeWidth = heif_image_handle_get_ispe_width(handle_.get());
    const int ispeHeight = heif_image_handle_get_ispe_height(handle_.get());
    if (!DimensionsWithinLimits(width, height) || !DimensionsWithinLimits(ispeWidth, ispeHeight) ||
        std::max({width, height, ispeWidth, ispeHeight}) > kMaxItemSide) {
      return Refusal::kTooLarge;
    }
    info_.width = width;
    info_.height = height;
    if (heif_image_handle_has_alpha_channel(handle_.get()) != 0) {
      // libheif hands colour over as stored: multiplied by alpha where the file says so.
      info_.format =
          heif_image_handle_is_premultiplied_alpha(handle_.get()) != 0 ? PixelFormat32bppPARGB : PixelFormat32bppARGB;
    } else if (PrimaryIsMonochrome(data)) {
      info_.format = PixelFormat8bppIndexed;
      info_.palette = GreyPalette();
    } else {
      info_.format = PixelFormat24bppRGB;
    }
    info_.colour = HeifColourOf(handle_.get(), info_.format);
    if ((info_.format & PixelFormatAlpha) == 0) {
      direct_ = DirectPictureOf(data, width, height);
    }
    const int depth = std::max(heif_image_handle_get_luma_bits_per_pixel(handle_.get()),
                               heif_image_handle_get_chroma_bits_per_pixel(handle_.get()));
    const std::uint64_t libheifBytes = kLibheifBytesPerPixel * (depth > 8 ? 2 : 1);
    const bool libheifWithin =
        BytesWithinLimit(static_cast<std::uint64_t>(width) * libheifBytes, static_cast<std::uint64_t>(height));
    return WithinLimits(info_) && libheifWithin ? Refusal::kNone : Refusal::kTooLarge;
  }

  DecodeResult Decode(std::uint8_t* top, std::ptrdiff_t stride) override {
    if (DecodeCancelled()) {
      return DecodeResult::Cancelled();
    }
    if (!direct_.tiles.empty() && DecodeDirect(top, stride, direct_)) {
      return DecodeResult::Complete(info_.height);
    }
    if (!direct_.tiles.empty() && !directUnsupported_) {
      return DecodeResult::CancelledOr(Refusal::kDamaged);
    }
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) {
      return DecodeResult::Failed(Refusal::kOutOfMemory);
    }
    // The image as libheif leaves it after its own steps, converted no further: planar RGB
    // 4:4:4 (libheif turns coded YCbCr into that before it applies the transformations, and
    // makes grid pictures of it) or monochrome, at the coded depth, alpha as a plane.
    heif_image* decoded = nullptr;
    const heif_error error =
        heif_decode_image(handle_.get(), &decoded, heif_colorspace_undefined, heif_chroma_undefined, options.get());
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    // libheif's call cannot be given up: a decode that stopped being wanted meanwhile ends
    // here, before a row is written.
    if (DecodeCancelled()) {
      return DecodeResult::Cancelled();
    }
    if (error.code != heif_error_Ok || !image) {
      return DecodeResult::Failed(error.code == heif_error_Memory_allocation_error ? Refusal::kOutOfMemory
                                  : error.code == heif_error_Unsupported_feature   ? Refusal::kUnsupported
                                                                                   : Refusal::kDamaged);
    }
    const std::optional<Planes> planes = PlanesOf(image.get(), info_.width, info_.height);
    if (!planes) {
      return DecodeResult::Failed(Refusal::kDamaged);
    }
    const int outBytes = BitsPerPixel(info_.format) / 8;
    for (int y = 0; y < info_.height; ++y) {
      if (y % kCopyBandRows == 0 && y != 0 && DecodeCancelled()) {
        return DecodeResult::Cancelled();
      }
      WriteRow(*planes, y, top + static_cast<std::ptrdiff_t>(y) * stride, outBytes, info_.width);
    }
    return DecodeResult::Complete(info_.height);
  }

 private:
  // Decodes the tiles with libde265 straight into the rows, each where libheif would paste
  // it: row by row, each after the one before it, cut at the picture's edges (tiles wholly
  // outside are not decoded). One picture runs libde265's worker threads; the tiles of a
  // grid are decoded side by side instead, each on one thread, on this thread and
  // CodecWorkerThreads() - 1 more. Only this thread asks whether the decode is still
  // wanted. False when a tile fails or the decode is given up, and when a tile is of a kind
  // the conversion leaves to libheif (directUnsupported_ then set: libheif writes every row
  // again).
  bool DecodeDirect(std::uint8_t* top, std::ptrdiff_t stride, const DirectPicture& picture) {
    const int outBytes = BitsPerPixel(info_.format) / 8;
    std::vector<std::pair<const DirectTile*, HevcPlacement>> placed;
    int x = 0;
    int y = 0;
    for (std::size_t i = 0; i < picture.tiles.size(); ++i) {
      const DirectTile& tile = picture.tiles[i];
      if (x < info_.width && y < info_.height) {
        placed.push_back({&tile, HevcPlacement{tile.width, tile.height, x, y, std::min(tile.width, info_.width - x),
                                               std::min(tile.height, info_.height - y)}});
      }
      x += tile.width;
      if ((i + 1) % static_cast<std::size_t>(picture.columns) == 0) {
        x = 0;
        y += tile.height;
      }
    }
    if (placed.size() == 1) {
      return Finish(DecodeHevcRows(placed[0].first->units, placed[0].first->nclx, placed[0].second, top, stride,
                                   outBytes, CodecWorkerThreads()));
    }
    std::atomic<std::size_t> next{0};
    std::atomic<int> worst{static_cast<int>(HevcRowsResult::kDone)};
    const auto work = [&](bool asks) {
      while (worst.load() == static_cast<int>(HevcRowsResult::kDone)) {
        const std::size_t i = next++;
        if (i >= placed.size()) {
          return;
        }
        HevcRowsResult result = asks && DecodeCancelled()
                                    ? HevcRowsResult::kCancelled
                                    : DecodeHevcRows(placed[i].first->units, placed[i].first->nclx, placed[i].second,
                                                     top, stride, outBytes, 0);
        int seen = worst.load();
        while (static_cast<int>(result) > seen && !worst.compare_exchange_weak(seen, static_cast<int>(result))) {
        }
      }
    };
    std::vector<std::thread> helpers;
    try {
      for (int t = 1; t < CodecWorkerThreads(); ++t) {
        helpers.emplace_back(work, false);
      }
    } catch (...) {
      // Fewer threads than asked for: this one decodes what they do not.
    }
    work(true);
    for (std::thread& helper : helpers) {
      helper.join();
    }
    return Finish(static_cast<HevcRowsResult>(worst.load()));
  }

  bool Finish(HevcRowsResult result) {
    directUnsupported_ = result == HevcRowsResult::kUnsupported;
    return result == HevcRowsResult::kDone;
  }

  std::unique_ptr<heif_context, ContextFree> context_;  // reads the bytes Open was given
  std::unique_ptr<heif_image_handle, HandleRelease> handle_;
  // The coded pictures decoded without libheif (within the bytes Open was given).
  DirectPicture direct_;
  bool directUnsupported_ = false;
};

}  // namespace

bool SniffHeif(std::span<const std::uint8_t> data) {
  return HasBrand(data, kHeifBrands);
}

std::unique_ptr<Decoder> OpenHeif(std::span<const std::uint8_t> data, Refusal& refusal) {
  return MakeOpenedDecoder<HeifDecoder>(data, refusal);
}

constinit const DecoderEntry kHeifDecoder = {"Heif", ".heic .heif .hif", SniffHeif, OpenHeif};

}  // namespace imaging
