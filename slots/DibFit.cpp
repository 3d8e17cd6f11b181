#include "slots/DibFit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

namespace {

// a × b ÷ c rounded to the nearest, for positive values that keep the product in 64 bits.
std::int64_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) {
  return (a * b * 2 + c) / (c * 2);
}

template <typename T>
std::unique_ptr<T[]> Allocate(std::size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

}  // namespace

PictureSize FittedSize(PictureSize picture, PictureSize view) {
  if (view.cx <= 0 || view.cy <= 0 || picture.cx <= 0 || picture.cy <= 0) return picture;
  if (picture.cx <= view.cx && picture.cy <= view.cy) return picture;
  const std::int64_t boxW = std::max<std::int64_t>(1, std::int64_t{view.cx} - kSlotMargin);
  const std::int64_t boxH = std::max<std::int64_t>(1, std::int64_t{view.cy} - kSlotMargin);
  const std::int64_t w = picture.cx;
  const std::int64_t h = picture.cy;
  std::int64_t fw = 0;
  std::int64_t fh = 0;
  if (w * boxH >= h * boxW) {
    // The width decides: the picture is relatively wider than the box.
    fw = boxW;
    fh = MulDivRound(h, boxW, w);
  } else {
    fh = boxH;
    fw = MulDivRound(w, boxH, h);
  }
  fw = std::clamp<std::int64_t>(fw, 1, std::min(boxW, w));
  fh = std::clamp<std::int64_t>(fh, 1, std::min(boxH, h));
  return {static_cast<std::int32_t>(fw), static_cast<std::int32_t>(fh)};
}

namespace dib {

bool CAreaReducer::Start(PictureSize input, PictureSize output, int channels, bool alpha) {
  if (input.cx <= 0 || input.cy <= 0 || output.cx <= 0 || output.cy <= 0 || output.cx > input.cx ||
      output.cy > input.cy || (channels != 3 && channels != 4)) {
    return false;
  }
  m_input = input;
  m_output = output;
  m_nChannels = channels;
  m_bAlpha = alpha && channels == 4;
  m_nInRow = 0;
  m_nOutRow = 0;
  m_bRowStarts = true;
  const auto outW = static_cast<std::size_t>(output.cx);
  const auto values = outW * static_cast<std::size_t>(channels);
  // Each output column covers at most input.cx / output.cx + 2 input columns.
  const std::int64_t in = input.cx;
  const std::int64_t out = output.cx;
  std::size_t taps = 1;
  for (std::int64_t x = 0; x < out; ++x) {
    const std::int64_t first = x * in / out;
    const std::int64_t last = (x * in + in - 1) / out;
    taps = std::max(taps, static_cast<std::size_t>(last - first + 1));
  }
  m_nTaps = taps;
  m_first = Allocate<std::int32_t>(outW);
  m_weights = Allocate<std::uint32_t>(outW * taps);
  const auto inValues = (static_cast<std::size_t>(input.cx) + taps) * static_cast<std::size_t>(channels);
  m_alphaSums.reset();
  m_columnSums.reset();
  m_narrowTotals.reset();
  m_wideTotals.reset();
  // Every output pixel's sum is below input.cx · input.cy · 256.
  m_bNarrowTotals =
      static_cast<std::uint64_t>(input.cx) * static_cast<std::uint64_t>(input.cy) <= std::uint64_t{0x7FFFFFFF} / 256;
  bool sums = false;
  if (m_bAlpha) {
    m_alphaSums = Allocate<double>(inValues);
    sums = m_alphaSums != nullptr;
  } else {
    m_columnSums = Allocate<std::uint32_t>(inValues);
    if (m_bNarrowTotals) {
      // One value more, which the lanes of the last 3-channel pixel write.
      m_narrowTotals = Allocate<std::uint32_t>(values + 1);
    } else {
      m_wideTotals = Allocate<std::uint64_t>(values);
    }
    sums = m_columnSums != nullptr && (m_narrowTotals != nullptr || m_wideTotals != nullptr);
  }
  m_out = Allocate<std::uint8_t>(values);
  if (!m_first || !m_weights || !sums || !m_out) return false;

  // Output column x covers [x · in, (x + 1) · in) and input column i covers
  // [i · out, (i + 1) · out), both in units of 1 / out input pixels.
  for (std::int64_t x = 0; x < out; ++x) {
    const std::int64_t begin = x * in;
    const std::int64_t end = begin + in;
    const std::int64_t first = begin / out;
    const std::int64_t last = (end - 1) / out;
    const auto column = static_cast<std::size_t>(x);
    m_first[column] = static_cast<std::int32_t>(first);
    std::uint32_t* weight = m_weights.get() + column * taps;
    for (std::int64_t i = first; i <= last; ++i) {
      weight[i - first] = static_cast<std::uint32_t>(std::min((i + 1) * out, end) - std::max(i * out, begin));
    }
  }
  return true;
}

namespace {

// Values a block of the loops below works on at a time: a count the compiler's vector
// code handles whole, so that it vectorises them without a scalar remainder to weigh.
constexpr std::size_t kBlock = 16;

// sums[v] += weight · row[v] for `count` values, or sums[v] = weight · row[v] when
// kFirst. Weight is what one input row adds, in Weight: 16 bits where it fits, so that the
// products are the widening 16-bit ones vector code has.
template <bool kFirst, typename Weight>
void AddWeighted(std::uint32_t* __restrict sums, const std::uint8_t* __restrict row, Weight weight, std::size_t count) {
  std::size_t v = 0;
  for (; v + kBlock <= count; v += kBlock) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      const auto product = static_cast<std::uint32_t>(static_cast<Weight>(row[v + i]) * weight);
      sums[v + i] = kFirst ? product : sums[v + i] + product;
    }
  }
  for (; v < count; ++v) {
    const auto product = static_cast<std::uint32_t>(static_cast<Weight>(row[v]) * weight);
    sums[v] = kFirst ? product : sums[v] + product;
  }
}

void AddWeighted(std::uint32_t* sums, const std::uint8_t* row, std::int64_t weight, std::size_t count, bool first) {
  if (weight <= 0xFFFF) {
    const auto narrow = static_cast<std::uint16_t>(weight);
    return first ? AddWeighted<true>(sums, row, narrow, count) : AddWeighted<false>(sums, row, narrow, count);
  }
  const auto wide = static_cast<std::uint32_t>(weight);
  return first ? AddWeighted<true>(sums, row, wide, count) : AddWeighted<false>(sums, row, wide, count);
}

// The horizontal pass of one output row: for each of `width` output pixels of kChannels,
// the sum of its taps' weights times the gathered sums of the input columns from its first.
// Whole numbers, exact in Total (32 bits where they fit, else 64). The taps and channels
// are unrolled by the index sequences, at every optimisation level.
template <typename Total, std::size_t kChannels, std::size_t kTaps>
void SumTaps(const std::uint32_t* __restrict sums, const std::int32_t* __restrict first,
             const std::uint32_t* __restrict weights, std::size_t width, Total* __restrict totals) {
  constexpr auto kEachChannel = std::make_index_sequence<kChannels>();
  for (std::size_t x = 0; x < width; ++x, weights += kTaps, totals += kChannels) {
    const std::uint32_t* s = sums + static_cast<std::size_t>(first[x]) * kChannels;
    std::array<Total, kChannels> t{};
    [&]<std::size_t... k>(std::index_sequence<k...>) {
      const auto tap = [&]<std::size_t... c>(std::size_t at, std::index_sequence<c...>) {
        const auto w = static_cast<Total>(weights[at]);
        ((t[c] += w * s[at * kChannels + c]), ...);
      };
      (tap(k, kEachChannel), ...);
    }
    (std::make_index_sequence<kTaps>());
    [&]<std::size_t... c>(std::index_sequence<c...>) {
      ((totals[c] = t[c]), ...);
    }
    (kEachChannel);
  }
}

// The same for any number of taps: the small numbers a picture reduced by less than four
// times has are unrolled, others loop.
template <typename Total, std::size_t kChannels>
void SumTaps(const std::uint32_t* sums, const std::int32_t* first, const std::uint32_t* weights, std::size_t width,
             std::size_t taps, Total* totals) {
  switch (taps) {
    case 1:
      return SumTaps<Total, kChannels, 1>(sums, first, weights, width, totals);
    case 2:
      return SumTaps<Total, kChannels, 2>(sums, first, weights, width, totals);
    case 3:
      return SumTaps<Total, kChannels, 3>(sums, first, weights, width, totals);
    case 4:
      return SumTaps<Total, kChannels, 4>(sums, first, weights, width, totals);
    case 5:
      return SumTaps<Total, kChannels, 5>(sums, first, weights, width, totals);
    default:
      break;
  }
  for (std::size_t x = 0; x < width; ++x, weights += taps, totals += kChannels) {
    const std::uint32_t* s = sums + static_cast<std::size_t>(first[x]) * kChannels;
    Total t[kChannels] = {};
    for (std::size_t k = 0; k < taps; ++k) {
      for (std::size_t c = 0; c < kChannels; ++c) t[c] += static_cast<Total>(weights[k]) * s[k * kChannels + c];
    }
    for (std::size_t c = 0; c < kChannels; ++c) totals[c] = t[c];
  }
}

// Four 32-bit lanes: GCC's and Clang's vector types, which each target compiles to its own
// vector instructions (or to plain ones where it has none).
using Lanes = std::uint32_t __attribute__((vector_size(16)));

// SumTaps for sums that fit 32 bits, one output pixel's channels in the lanes of one
// vector. Reads the fourth lane of a 3-channel pixel past it (the next column's first
// channel, or the zeros after the last column) and writes it into the next pixel's place
// in `totals`, which has room for one value more; the next pixel's store, or nothing,
// overwrites it.
template <std::size_t kChannels, std::size_t kTaps>
void SumTapsInLanes(const std::uint32_t* __restrict sums, const std::int32_t* __restrict first,
                    const std::uint32_t* __restrict weights, std::size_t width, std::uint32_t* __restrict totals) {
  static_assert(kChannels == 3 || kChannels == 4);
  for (std::size_t x = 0; x < width; ++x, weights += kTaps, totals += kChannels) {
    const std::uint32_t* s = sums + static_cast<std::size_t>(first[x]) * kChannels;
    Lanes t = {0, 0, 0, 0};
    [&]<std::size_t... k>(std::index_sequence<k...>) {
      const auto tap = [&](std::size_t at) {
        Lanes v;
        std::memcpy(&v, s + at * kChannels, sizeof v);
        t += v * weights[at];
      };
      (tap(k), ...);
    }
    (std::make_index_sequence<kTaps>());
    std::memcpy(totals, &t, sizeof t);
  }
}

template <std::size_t kChannels>
void SumTapsInLanes(const std::uint32_t* sums, const std::int32_t* first, const std::uint32_t* weights,
                    std::size_t width, std::size_t taps, std::uint32_t* totals) {
  switch (taps) {
    case 1:
      return SumTapsInLanes<kChannels, 1>(sums, first, weights, width, totals);
    case 2:
      return SumTapsInLanes<kChannels, 2>(sums, first, weights, width, totals);
    case 3:
      return SumTapsInLanes<kChannels, 3>(sums, first, weights, width, totals);
    case 4:
      return SumTapsInLanes<kChannels, 4>(sums, first, weights, width, totals);
    case 5:
      return SumTapsInLanes<kChannels, 5>(sums, first, weights, width, totals);
    default:
      return SumTaps<std::uint32_t, kChannels>(sums, first, weights, width, taps, totals);
  }
}

// Each of `count` sums times `scale` (1 over the weights' total), rounded to the nearest
// and at most 255.
std::uint8_t ToByte(double total, double scale) {
  return static_cast<std::uint8_t>(std::min(255.0, total * scale + 0.5));
}

void ToBytes(const std::uint64_t* totals, double scale, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = ToByte(static_cast<double>(totals[i]), scale);
}

// The same for sums below 2^31, as signed 32-bit values: the conversion to double the
// vector code has. The same doubles and roundings as ToByte, in blocks.
void ToBytes(const std::uint32_t* __restrict totals, double scale, std::size_t count, std::uint8_t* __restrict out) {
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    for (std::size_t j = 0; j < kBlock; ++j) {
      const double v = static_cast<double>(static_cast<std::int32_t>(totals[i + j])) * scale + 0.5;
      out[i + j] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v < 255.0 ? v : 255.0));
    }
  }
  for (; i < count; ++i) out[i] = ToByte(static_cast<double>(totals[i]), scale);
}

}  // namespace

void CAreaReducer::Gather(const std::uint8_t* row, std::int64_t weight) {
  const std::size_t pixels = static_cast<std::size_t>(m_input.cx);
  if (m_bAlpha) {
    const auto w = static_cast<double>(weight);
    double* sums = m_alphaSums.get();
    for (std::size_t i = 0; i < pixels; ++i, row += 4, sums += 4) {
      const double wa = w * row[3];
      sums[0] += wa * row[0];
      sums[1] += wa * row[1];
      sums[2] += wa * row[2];
      sums[3] += wa;
    }
    return;
  }
  // Weights of one output row add up to input.cy, so each sum stays below
  // input.cy × 256: 32 bits hold it.
  AddWeighted(m_columnSums.get(), row, weight, pixels * static_cast<std::size_t>(m_nChannels), m_bRowStarts);
  m_bRowStarts = false;
}

void CAreaReducer::EmitRow() {
  const auto width = static_cast<std::size_t>(m_output.cx);
  const auto channels = static_cast<std::size_t>(m_nChannels);
  // Every output pixel gathers weights summing to input.cx · input.cy.
  const double scale = 1.0 / (static_cast<double>(m_input.cx) * static_cast<double>(m_input.cy));
  const std::int32_t* first = m_first.get();
  const std::uint32_t* weights = m_weights.get();
  if (m_bAlpha) {
    const auto toByte = [](double value) { return static_cast<std::uint8_t>(std::min(255.0, value + 0.5)); };
    std::uint8_t* out = m_out.get();
    for (std::size_t x = 0; x < width; ++x, out += 4, weights += m_nTaps) {
      const double* sums = m_alphaSums.get() + static_cast<std::size_t>(first[x]) * 4;
      double total[4] = {0, 0, 0, 0};
      for (std::size_t i = 0; i < m_nTaps; ++i, sums += 4) {
        const auto w = static_cast<double>(weights[i]);
        for (std::size_t c = 0; c < 4; ++c) total[c] += w * sums[c];
      }
      // Colours were weighted by alpha: divided by the alpha gathered.
      for (std::size_t c = 0; c < 3; ++c) out[c] = total[3] == 0 ? 0 : toByte(total[c] / total[3]);
      out[3] = toByte(total[3] * scale);
    }
    std::fill(m_alphaSums.get(), m_alphaSums.get() + static_cast<std::size_t>(m_input.cx) * 4, 0.0);
  } else {
    const std::uint32_t* sums = m_columnSums.get();
    const std::size_t values = width * channels;
    if (m_bNarrowTotals) {
      std::uint32_t* totals = m_narrowTotals.get();
      if (channels == 3) {
        SumTapsInLanes<3>(sums, first, weights, width, m_nTaps, totals);
      } else {
        SumTapsInLanes<4>(sums, first, weights, width, m_nTaps, totals);
      }
      ToBytes(totals, scale, values, m_out.get());
    } else {
      std::uint64_t* totals = m_wideTotals.get();
      if (channels == 3) {
        SumTaps<std::uint64_t, 3>(sums, first, weights, width, m_nTaps, totals);
      } else {
        SumTaps<std::uint64_t, 4>(sums, first, weights, width, m_nTaps, totals);
      }
      ToBytes(totals, scale, values, m_out.get());
    }
    // The next row's first Gather writes its sums afresh.
    m_bRowStarts = true;
  }
  ++m_nOutRow;
}

const std::uint8_t* CAreaReducer::AddRow(const std::uint8_t* row) {
  if (m_nInRow >= m_input.cy || Done()) return nullptr;
  // Input row r covers [r · out, (r + 1) · out) and output row j covers [j · in, (j + 1) · in),
  // in units of 1 / out input rows; an input row reaches into at most two output rows.
  const std::int64_t low = std::int64_t{m_nInRow} * m_output.cy;
  const std::int64_t high = low + m_output.cy;
  const std::int64_t end = (std::int64_t{m_nOutRow} + 1) * m_input.cy;
  ++m_nInRow;
  if (high < end) {
    Gather(row, high - low);
    return nullptr;
  }
  Gather(row, end - low);
  EmitRow();
  if (high > end) Gather(row, high - end);
  return m_out.get();
}

}  // namespace dib
