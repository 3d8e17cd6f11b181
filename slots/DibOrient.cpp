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
  // Rows become columns: each stored column of the band is one run of an upright row,
  // written from left to right, while the band's rows stay in the cache from one column
  // to the next. (Written the other way round, one pixel in each of thousands of
  // upright rows per stored row, the same turn took half as long again.)
  const std::int32_t firstRead = g.turn.reverseRows ? g.count - 1 : 0;
  const std::ptrdiff_t readStep = g.turn.reverseRows ? -g.stride : g.stride;
  const std::ptrdiff_t leftmost = std::min(g.A(g.first), g.A(g.first + g.count - 1));
  for (std::int32_t x = 0; x < g.width; ++x) {
    const std::uint8_t* s = g.rows + firstRead * g.stride + x * kStep;
    std::uint8_t* d = g.top + g.B(x) * g.rowStep + leftmost * kStep;
    for (std::int32_t i = 0; i < g.count; ++i, s += readStep, d += kStep) {
      std::memcpy(d, s, kBytes);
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
