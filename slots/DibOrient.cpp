#include "slots/DibOrient.h"

#include <algorithm>
#include <cstring>

#include "platform/imaging/Orientation.h"

namespace dib {
namespace {

// Where stored pixel (x, y) lands: with a = y or height - 1 - y (reverseRows) and b = x or
// width - 1 - x (reverseColumns), at column b of row a, or at column a of row b when the
// axes swap.
struct Turn {
  bool swap;
  bool reverseRows;
  bool reverseColumns;
};

constexpr Turn kTurns[9] = {
    {false, false, false},                                                                   // (unused)
    {false, false, false}, {false, false, true}, {false, true, true}, {false, true, false},  // 1 to 4
    {true, false, false},  {true, true, false},  {true, true, true},  {true, false, true},   // 5 to 8
};

// Stored columns handled together when rows become columns: the upright rows they land
// in stay in the cache while every row of the band is written across them.
constexpr std::int32_t kColumnTile = 64;

struct Geometry {
  Turn turn;
  const std::uint8_t* rows;
  std::ptrdiff_t stride;
  std::int32_t first;
  std::int32_t count;
  std::int32_t width;
  std::int32_t height;
  std::uint8_t* top;
  std::ptrdiff_t rowStep;

  std::ptrdiff_t A(std::int32_t y) const { return turn.reverseRows ? height - 1 - y : y; }
  std::ptrdiff_t B(std::int32_t x) const { return turn.reverseColumns ? width - 1 - x : x; }
};

template <std::size_t kBytes>
void PlaceWholeBytes(const Geometry& g) {
  constexpr auto kStep = static_cast<std::ptrdiff_t>(kBytes);
  if (!g.turn.swap) {
    for (std::int32_t i = 0; i < g.count; ++i) {
      const std::uint8_t* s = g.rows + i * g.stride;
      std::uint8_t* d = g.top + g.A(g.first + i) * g.rowStep;
      if (!g.turn.reverseColumns) {
        std::memcpy(d, s, static_cast<std::size_t>(g.width) * kBytes);
        continue;
      }
      d += (g.width - 1) * kStep;
      for (std::int32_t x = 0; x < g.width; ++x, s += kStep, d -= kStep) {
        std::memcpy(d, s, kBytes);
      }
    }
    return;
  }
  const std::ptrdiff_t down = g.turn.reverseColumns ? -g.rowStep : g.rowStep;
  for (std::int32_t x0 = 0; x0 < g.width; x0 += kColumnTile) {
    const std::int32_t x1 = std::min(g.width, x0 + kColumnTile);
    for (std::int32_t i = 0; i < g.count; ++i) {
      const std::uint8_t* s = g.rows + i * g.stride + x0 * kStep;
      std::uint8_t* d = g.top + g.B(x0) * g.rowStep + g.A(g.first + i) * kStep;
      for (std::int32_t x = x0; x < x1; ++x, s += kStep, d += down) {
        std::memcpy(d, s, kBytes);
      }
    }
  }
}

unsigned GetBits(const std::uint8_t* row, std::ptrdiff_t x, unsigned bpp) {
  const auto bit = static_cast<std::size_t>(x) * bpp;
  const unsigned shift = 8 - bpp - static_cast<unsigned>(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << bpp) - 1);
}

void SetBits(std::uint8_t* row, std::ptrdiff_t x, unsigned bpp, unsigned value) {
  const auto bit = static_cast<std::size_t>(x) * bpp;
  const unsigned shift = 8 - bpp - static_cast<unsigned>(bit % 8);
  const unsigned mask = ((1u << bpp) - 1) << shift;
  std::uint8_t& byte = row[bit / 8];
  byte = static_cast<std::uint8_t>((byte & ~mask) | (value << shift));
}

void PlaceBits(const Geometry& g, unsigned bpp) {
  for (std::int32_t i = 0; i < g.count; ++i) {
    const std::uint8_t* s = g.rows + i * g.stride;
    const std::ptrdiff_t a = g.A(g.first + i);
    for (std::int32_t x = 0; x < g.width; ++x) {
      const std::ptrdiff_t b = g.B(x);
      const unsigned v = GetBits(s, x, bpp);
      if (g.turn.swap) {
        SetBits(g.top + b * g.rowStep, a, bpp, v);
      } else {
        SetBits(g.top + a * g.rowStep, b, bpp, v);
      }
    }
  }
}

}  // namespace

void PlaceRows(int orientation, std::int32_t bpp, const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t first,
               std::int32_t count, std::int32_t width, std::int32_t height, std::uint8_t* top, std::ptrdiff_t rowStep) {
  const Turn turn = imaging::IsOrientation(orientation) ? kTurns[orientation] : kTurns[imaging::kOrientationAsStored];
  const Geometry g{turn, rows, stride, first, count, width, height, top, rowStep};
  switch (bpp) {
    case 1:
    case 4:
      PlaceBits(g, static_cast<unsigned>(bpp));
      break;
    case 8:
      PlaceWholeBytes<1>(g);
      break;
    case 16:
      PlaceWholeBytes<2>(g);
      break;
    case 24:
      PlaceWholeBytes<3>(g);
      break;
    case 32:
      PlaceWholeBytes<4>(g);
      break;
    default:
      break;
  }
}

}  // namespace dib
