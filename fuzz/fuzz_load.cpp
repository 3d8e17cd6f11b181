// Feeds arbitrary bytes through the whole load of a picture: sniffing, decoding and
// the pixel-format policy. Every byte of every row of the result is read.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "slots/DibImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CDibImage picture;
  if (picture.LoadFromBytes(std::span<const std::uint8_t>(data, size)) < 0) {
    return 0;
  }
  if (picture.m_pTopRow == nullptr || picture.m_cx <= 0 || picture.m_cy <= 0) {
    std::abort();  // success must leave a picture
  }
  const std::int64_t stride = picture.m_nRowStep < 0 ? -std::int64_t{picture.m_nRowStep} : picture.m_nRowStep;
  unsigned sum = 0;
  for (std::int32_t y = 0; y < picture.m_cy; ++y) {
    const std::uint8_t* row = picture.m_pTopRow + static_cast<std::ptrdiff_t>(y) * picture.m_nRowStep;
    for (std::int64_t x = 0; x < stride; ++x) {
      sum += row[x];
    }
  }
  // Uninitialised bytes would make this branch depend on them (seen by MemorySanitizer
  // builds); the value itself is of no interest.
  if (sum == 0xFFFFFFFFu) {
    std::abort();
  }
  return 0;
}
