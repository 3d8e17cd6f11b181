/*
 * Turns what a picture file says about its colour into values the program can act on. Tolerance
 * tests decide whether a gamma or a set of chromaticities amounts to sRGB, code points become a
 * tag with primaries and a curve, and ICC profiles are recorded or joined from JPEG chunks.
 * Segments must pass IsIccChunk before AssembleIccChunks, which reads their header bytes without
 * checking lengths.
 */
#include "platform/imaging/DeclaredColour.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace imaging {
namespace {

constexpr char kIccSignature[] = "ICC_PROFILE";  // with its terminating zero: 12 bytes
// 14 bytes: the sequence number sits at index 12, the chunk count at 13, and profile data starts
// at 14.
constexpr std::size_t kIccChunkHeader = sizeof kIccSignature + 2;

// libpng's tolerances: a gamma within 5000 of its unit of 100000 once multiplied by 2.2, and
// chromaticities within 100 of 100000.
constexpr double kUnit = 100000.0;
constexpr long kGammaTolerance = 5000;
constexpr long kChromaticityTolerance = 100;

}  // namespace

bool IsSrgbGamma(double gamma) {
  // Negating the range test also refuses NaN, which fails both comparisons, before it reaches
  // lround.
  if (!(gamma > 0 && gamma < 1)) {
    return false;
  }
  // As libpng rounds: gamma x 2.2 = gamma x 11 / 5 in its fixed point.
  const long fixed = std::lround(gamma * kUnit);
  // Adding 2 rounds the division by 5 to the nearest: 0.45455 gives 45455, then 500007 / 5 =
  // 100001. Gammas from 0.43182 to 0.47727 pass.
  const long times22 = (fixed * 11 + 2) / 5;
  return times22 >= static_cast<long>(kUnit) - kGammaTolerance && times22 <= static_cast<long>(kUnit) + kGammaTolerance;
}

bool HasSrgbChromaticities(const Chromaticities& c) {
  const double given[] = {c.whiteX, c.whiteY, c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY};
  // Same order as `given`, in units of 1/100000: whiteX passes from 0.3117 to 0.3137.
  constexpr long kSrgb[] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  for (std::size_t i = 0; i < std::size(given); ++i) {
    if (!(given[i] > 0 && given[i] < 1) ||
        std::labs(std::lround(given[i] * kUnit) - kSrgb[i]) > kChromaticityTolerance) {
      return false;
    }
  }
  return true;
}

void DeclaredColour::SetProfile(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxProfileBytes) {
    return;
  }
  iccProfile.assign(bytes.begin(), bytes.end());
  // Set after the copy, so an allocation that throws leaves the tag as it was.
  tag = ColourTag::kIccProfile;
}

bool IsIccChunk(std::span<const std::uint8_t> segment) {
  return segment.size() >= kIccChunkHeader && std::memcmp(segment.data(), kIccSignature, sizeof kIccSignature) == 0;
}

std::vector<std::uint8_t> AssembleIccChunks(std::span<const std::span<const std::uint8_t>> segments) {
  std::vector<std::uint8_t> profile;
  // The count is stored in one byte, so more than 255 chunks can never agree with it.
  if (segments.empty() || segments.size() > 255) {
    return profile;
  }
  const std::size_t count = segments.front()[sizeof kIccSignature + 1];
  if (count != segments.size()) {
    return profile;  // a chunk missing, or one too many
  }
  // Each sequence number names exactly one chunk.
  std::vector<const std::span<const std::uint8_t>*> bySequence(count, nullptr);
  std::size_t total = 0;
  for (const std::span<const std::uint8_t>& segment : segments) {
    const std::size_t sequence = segment[sizeof kIccSignature];
    // With repeats refused, as many distinct numbers from 1 to count as there are segments fill
    // every slot, so the joining loop meets no null pointer.
    if (segment[sizeof kIccSignature + 1] != count || sequence < 1 || sequence > count ||
        bySequence[sequence - 1] != nullptr) {
      return profile;
    }
    bySequence[sequence - 1] = &segment;
    total += segment.size() - kIccChunkHeader;
  }
  if (total == 0 || total > kMaxProfileBytes) {
    return profile;
  }
  profile.reserve(total);
  for (const std::span<const std::uint8_t>* segment : bySequence) {
    profile.insert(profile.end(), segment->begin() + kIccChunkHeader, segment->end());
  }
  return profile;
}

DeclaredColour CicpColour(std::uint16_t primaries, std::uint16_t transfer) {
  DeclaredColour colour;
  Chromaticities c;
  c.curve = TransferCurve::kSrgb;
  switch (transfer) {
    case 1:   // BT.709
    case 2:   // unspecified
    case 6:   // BT.601
    case 13:  // sRGB
    case 14:  // BT.2020, 10 bits
    case 15:  // BT.2020, 12 bits
      break;
    case 16:  // SMPTE ST 2084 (PQ)
      c.curve = TransferCurve::kPq;
      break;
    case 18:  // ARIB STD-B67 (HLG)
      c.curve = TransferCurve::kHlg;
      break;
    default:
      return colour;
  }
  c.whiteX = 0.3127;
  c.whiteY = 0.3290;
  switch (primaries) {
    case 1:  // BT.709, sRGB's own
    case 2:  // unspecified
      // Only an HDR curve needs these primaries spelled out: primaries 1 with transfer 13 end here
      // as kSrgb, while 1 with 16 go on to kChromaticities with kPq.
      if (!IsHdrCurve(c.curve)) {
        colour.tag = ColourTag::kSrgb;
        return colour;
      }
      c.redX = 0.640, c.redY = 0.330, c.greenX = 0.300, c.greenY = 0.600, c.blueX = 0.150, c.blueY = 0.060;
      break;
    case 9:  // BT.2020
      c.redX = 0.708, c.redY = 0.292, c.greenX = 0.170, c.greenY = 0.797, c.blueX = 0.131, c.blueY = 0.046;
      break;
    case 12:  // SMPTE EG 432-1: Display P3
      c.redX = 0.680, c.redY = 0.320, c.greenX = 0.265, c.greenY = 0.690, c.blueX = 0.150, c.blueY = 0.060;
      break;
    default:
      return colour;
  }
  colour.tag = ColourTag::kChromaticities;
  colour.chromaticities = c;
  return colour;
}

}  // namespace imaging
