// The table of orientation fixtures: small asymmetric pictures of four coloured quadrants
// stored as a camera would store them for each orientation. orientation_test.cpp holds the
// test and the fixtures of the classic formats; codec_decoder_test.cpp adds those of
// today's formats (their encoders exist only in the Linux build).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace orientation_fixtures {

using Bytes = std::vector<std::uint8_t>;

// The colours of the stored picture's quadrants: top-left, top-right, bottom-left,
// bottom-right. Each pixel is ARGB.
inline constexpr std::array<std::uint32_t, 4> kQuadrants = {0xFFE01010u, 0xFF10E010u, 0xFF1010E0u, 0xFFE0E010u};
enum Corner { kTL, kTR, kBL, kBR };

inline std::uint32_t QuadrantAt(int x, int y, int width, int height) {
  return kQuadrants[static_cast<std::size_t>((x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0))];
}

// A picture of `width` x `height` stored pixels in the given format, carrying `orientation`.
struct Fixture {
  const char* name;
  int width;
  int height;
  int bpp;        // of the DIB it becomes
  int tolerance;  // per channel, for lossy formats
  Bytes (*make)(int width, int height, int orientation);
};

// Failures and test listings name the fixture rather than dumping its bytes.
inline void PrintTo(const Fixture& f, std::ostream* os) {
  *os << f.name;
}

class UprightPicture : public testing::TestWithParam<Fixture> {};

}  // namespace orientation_fixtures
