#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace imaging {

// Largest embedded colour profile a decoder keeps. Real profiles are a few hundred bytes
// (matrix/shaper) to a few hundred kilobytes (print LUTs); a larger one is taken for damage
// and the picture is read as untagged.
inline constexpr std::size_t kMaxProfileBytes = std::size_t{4} << 20;

// How a file declares the colour space of its samples.
enum class ColourTag : std::uint8_t {
  kUntagged,        // nothing said: the samples are sRGB
  kIccProfile,      // an embedded ICC profile, in DeclaredColour::iccProfile
  kSrgb,            // PNG's sRGB chunk, BMP's sRGB colour-space type
  kChromaticities,  // PNG's cHRM with gAMA, HEIF's nclx: in DeclaredColour::chromaticities
};

// The curve that takes linear light to the stored samples.
enum class TransferCurve : std::uint8_t {
  kPower,  // stored = linear ^ Chromaticities::gamma
  kSrgb,   // sRGB's curve (IEC 61966-2-1: a linear toe, then exponent 1/2.4)
  kPq,     // HDR: SMPTE ST 2084's perceptual quantiser, absolute light up to 10000 nits
  kHlg,    // HDR: ARIB STD-B67's hybrid log-gamma, scene light shown through its OOTF
};

// True for the HDR curves (kPq, kHlg): such pictures are tone-mapped for the display rather
// than converted through a profile.
inline bool IsHdrCurve(TransferCurve curve) {
  return curve == TransferCurve::kPq || curve == TransferCurve::kHlg;
}

// What the stored samples are, for matching them with a profile's colour space. CMYK is
// told by the pixel format (PixelFormat32bppCMYK).
enum class ColourSamples : std::uint8_t {
  kRgb,   // red, green, blue (also the entries of a colour palette)
  kGrey,  // grey levels, also where a grey palette or grey in B, G and R holds them
};

// Primaries and white point as CIE xy, and the transfer curve: for kPower the encoding
// exponent, stored = linear ^ gamma (PNG's gAMA, e.g. 0.45455).
struct Chromaticities {
  double whiteX = 0, whiteY = 0;
  double redX = 0, redY = 0;
  double greenX = 0, greenY = 0;
  double blueX = 0, blueY = 0;
  double gamma = 0;
  TransferCurve curve = TransferCurve::kPower;
};

// True when an encoding exponent stands for sRGB's curve, as libpng judges a gAMA against sRGB's
// 1/2.2: 2.2 times `gamma`, in PNG's units of 1/100000, within 5% of 1. PNG's sRGB writers add
// gAMA 45455 (and cHRM with sRGB's chromaticities) for readers that do not know the sRGB chunk.
bool IsSrgbGamma(double gamma);

// True when the white point and primaries are sRGB's (D65, BT.709), each coordinate within
// 0.001, the tolerance libpng allows a cHRM beside an sRGB chunk. The curve is not looked at.
bool HasSrgbChromaticities(const Chromaticities& c);

// The colour a decoder read from the file's header. Decoders fill it; the picture layer
// decides what to do with it (slots/, through platform/colour).
struct DeclaredColour {
  ColourTag tag = ColourTag::kUntagged;
  ColourSamples samples = ColourSamples::kRgb;
  std::vector<std::uint8_t> iccProfile;  // for kIccProfile: 1 to kMaxProfileBytes bytes
  Chromaticities chromaticities;         // for kChromaticities

  // Records an embedded profile when its size is within the bounds; anything else leaves
  // the picture untagged.
  void SetProfile(std::span<const std::uint8_t> bytes);

  // The same for a profile of `size` bytes that a library copies out: `fill(bytes)` writes
  // them and is true when it did. Nothing is allocated for a size beyond the bounds, and a
  // profile whose memory cannot be had leaves the picture untagged too.
  template <typename Fill>
  void SetProfileFrom(std::size_t size, Fill fill) {
    if (size == 0 || size > kMaxProfileBytes) return;
    std::vector<std::uint8_t> bytes;
    try {
      bytes.resize(size);
    } catch (const std::bad_alloc&) {
      return;
    }
    if (!fill(bytes.data())) return;
    iccProfile = std::move(bytes);
    tag = ColourTag::kIccProfile;
  }
};

// The colour space that coding-independent code points (ITU-T H.273, as HEIF's and AVIF's
// nclx colr box records them) declare. BT.709 primaries with the sRGB or BT.709 curves, and
// unspecified values, are sRGB: what such a picture is made for. Display P3 and BT.2020
// primaries (white D65) are converted, their curve taken as sRGB's: the BT.709 family of
// curves (1, 6, 14, 15) is a camera's encoding, and the pictures are graded on displays of
// sRGB's curve. PQ (16) and HLG (18) with any of these primaries (BT.709, unspecified, P3,
// BT.2020) are HDR: kChromaticities with the curve kPq or kHlg, tone-mapped for the display.
// Every other code point is shown as stored: untagged, as are primaries other than these.
DeclaredColour CicpColour(std::uint16_t primaries, std::uint16_t transfer);

// True when a JPEG APP2 segment (the bytes after its length field) is one chunk of an ICC
// profile: "ICC_PROFILE", a zero byte, the chunk's sequence number and the chunk count.
bool IsIccChunk(std::span<const std::uint8_t> segment);

// The profile held by a JPEG's ICC chunks (each one IsIccChunk), in the order the file has them: the chunks' data
// joined by sequence number. Empty unless every chunk names the same count, each sequence
// number 1..count occurs exactly once, and the whole is at most kMaxProfileBytes.
std::vector<std::uint8_t> AssembleIccChunks(std::span<const std::span<const std::uint8_t>> segments);

}  // namespace imaging
