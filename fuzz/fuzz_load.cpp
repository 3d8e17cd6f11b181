// Feeds arbitrary bytes through the whole load of a picture: sniffing, decoding and
// the pixel-format policy. A successful load is done twice. Before the first picture
// is freed, every byte of its rows is inverted; large pixel memory is recycled, so the
// second load usually gets those very bytes back, and any byte the load leaves
// unwritten then differs between the two pictures.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "slots/DibImage.h"

namespace {

// The rows of the picture, padding included, top row first. Aborts on a success that
// left no picture.
std::vector<std::uint8_t> Rows(const CDibImage& picture) {
  if (picture.m_pTopRow == nullptr || picture.m_cx <= 0 || picture.m_cy <= 0 || picture.m_nRowStep == 0) {
    std::abort();
  }
  const std::size_t stride = picture.m_nRowStep < 0 ? static_cast<std::size_t>(-std::int64_t{picture.m_nRowStep})
                                                    : static_cast<std::size_t>(picture.m_nRowStep);
  std::vector<std::uint8_t> rows;
  rows.reserve(stride * static_cast<std::size_t>(picture.m_cy));
  for (std::int32_t y = 0; y < picture.m_cy; ++y) {
    const std::uint8_t* row = picture.m_pTopRow + static_cast<std::ptrdiff_t>(y) * picture.m_nRowStep;
    rows.insert(rows.end(), row, row + stride);
  }
  return rows;
}

void InvertRows(CDibImage& picture) {
  const std::int64_t step = picture.m_nRowStep;
  const std::int64_t stride = step < 0 ? -step : step;
  for (std::int32_t y = 0; y < picture.m_cy; ++y) {
    std::uint8_t* row = picture.m_pTopRow + static_cast<std::ptrdiff_t>(y) * step;
    for (std::int64_t x = 0; x < stride; ++x) {
      row[x] = static_cast<std::uint8_t>(~row[x]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::vector<std::uint8_t> first;
  {
    CDibImage picture;
    if (picture.LoadFromBytes(bytes) < 0) {
      return 0;
    }
    first = Rows(picture);
    InvertRows(picture);
  }
  CDibImage again;
  if (again.LoadFromBytes(bytes) < 0) {
    std::abort();  // the same bytes must load the same way
  }
  if (Rows(again) != first) {
    std::abort();  // a byte of the picture the load did not write
  }
  return 0;
}
