#include "platform/imaging/DeclaredColour.h"

#include <cstring>

namespace imaging {
namespace {

constexpr char kIccSignature[] = "ICC_PROFILE";  // with its terminating zero: 12 bytes
constexpr std::size_t kIccChunkHeader = sizeof kIccSignature + 2;

}  // namespace

void DeclaredColour::SetProfile(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxProfileBytes) {
    return;
  }
  iccProfile.assign(bytes.begin(), bytes.end());
  tag = ColourTag::kIccProfile;
}

bool IsIccChunk(std::span<const std::uint8_t> segment) {
  return segment.size() >= kIccChunkHeader && std::memcmp(segment.data(), kIccSignature, sizeof kIccSignature) == 0;
}

std::vector<std::uint8_t> AssembleIccChunks(std::span<const std::span<const std::uint8_t>> segments) {
  std::vector<std::uint8_t> profile;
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
  switch (transfer) {
    case 1:   // BT.709
    case 2:   // unspecified
    case 6:   // BT.601
    case 13:  // sRGB
    case 14:  // BT.2020, 10 bits
    case 15:  // BT.2020, 12 bits
      break;
    default:
      return colour;
  }
  Chromaticities c;
  c.whiteX = 0.3127;
  c.whiteY = 0.3290;
  c.curve = TransferCurve::kSrgb;
  switch (primaries) {
    case 1:  // BT.709, sRGB's own
    case 2:  // unspecified
      colour.tag = ColourTag::kSrgb;
      return colour;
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
