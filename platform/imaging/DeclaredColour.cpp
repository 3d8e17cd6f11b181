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

}  // namespace imaging
