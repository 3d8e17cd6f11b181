#include "slots/DibFit.h"

#include <algorithm>
#include <new>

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
  const auto outW = static_cast<std::size_t>(output.cx);
  const auto values = outW * static_cast<std::size_t>(channels);
  m_first = Allocate<std::int32_t>(outW);
  m_count = Allocate<std::int32_t>(outW);
  // Each output column covers at most input.cx / output.cx + 2 input columns.
  const std::size_t maxWeights = outW * (static_cast<std::size_t>(input.cx / output.cx) + 2);
  m_weights = Allocate<std::uint32_t>(maxWeights);
  const auto inValues = static_cast<std::size_t>(input.cx) * static_cast<std::size_t>(channels);
  if (m_bAlpha) {
    m_alphaSums = Allocate<double>(inValues);
  } else {
    m_columnSums = Allocate<std::uint32_t>(inValues);
  }
  m_out = Allocate<std::uint8_t>(values);
  if (!m_first || !m_count || !m_weights || (m_bAlpha ? !m_alphaSums : !m_columnSums) || !m_out) return false;

  // Output column x covers [x · in, (x + 1) · in) and input column i covers
  // [i · out, (i + 1) · out), both in units of 1 / out input pixels.
  const std::int64_t in = input.cx;
  const std::int64_t out = output.cx;
  std::size_t at = 0;
  for (std::int64_t x = 0; x < out; ++x) {
    const std::int64_t begin = x * in;
    const std::int64_t end = begin + in;
    const std::int64_t first = begin / out;
    const std::int64_t last = (end - 1) / out;
    const auto column = static_cast<std::size_t>(x);
    m_first[column] = static_cast<std::int32_t>(first);
    m_count[column] = static_cast<std::int32_t>(last - first + 1);
    for (std::int64_t i = first; i <= last; ++i) {
      const std::int64_t weight = std::min((i + 1) * out, end) - std::max(i * out, begin);
      m_weights[at++] = static_cast<std::uint32_t>(weight);
    }
  }
  return true;
}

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
  const auto w = static_cast<std::uint32_t>(weight);
  const std::size_t values = pixels * static_cast<std::size_t>(m_nChannels);
  std::uint32_t* sums = m_columnSums.get();
  for (std::size_t v = 0; v < values; ++v) sums[v] += w * row[v];
}

namespace {

// One output pixel of kChannels from the gathered sums of the `count` input columns it
// covers: whole numbers below input.cx · input.cy · 256, held exactly in 64 bits.
template <std::size_t kChannels>
void SumColumn(const std::uint32_t* sums, const std::uint32_t* weight, std::int32_t count, double scale,
               std::uint8_t* out) {
  std::uint64_t total[kChannels] = {};
  for (std::int32_t i = 0; i < count; ++i, sums += kChannels) {
    for (std::size_t c = 0; c < kChannels; ++c) total[c] += std::uint64_t{weight[i]} * sums[c];
  }
  for (std::size_t c = 0; c < kChannels; ++c) {
    out[c] = static_cast<std::uint8_t>(std::min(255.0, static_cast<double>(total[c]) * scale + 0.5));
  }
}

}  // namespace

void CAreaReducer::EmitRow() {
  const auto width = static_cast<std::size_t>(m_output.cx);
  const auto channels = static_cast<std::size_t>(m_nChannels);
  // Every output pixel gathers weights summing to input.cx · input.cy.
  const double scale = 1.0 / (static_cast<double>(m_input.cx) * static_cast<double>(m_input.cy));
  const auto toByte = [](double value) { return static_cast<std::uint8_t>(std::min(255.0, value + 0.5)); };
  const std::uint32_t* weight = m_weights.get();
  std::uint8_t* out = m_out.get();
  for (std::size_t x = 0; x < width; ++x, out += channels) {
    const auto first = static_cast<std::size_t>(m_first[x]);
    const std::int32_t count = m_count[x];
    if (m_bAlpha) {
      const double* sums = m_alphaSums.get() + first * 4;
      double total[4] = {0, 0, 0, 0};
      for (std::int32_t i = 0; i < count; ++i, sums += 4) {
        const auto w = static_cast<double>(weight[i]);
        for (std::size_t c = 0; c < 4; ++c) total[c] += w * sums[c];
      }
      // Colours were weighted by alpha: divided by the alpha gathered.
      for (std::size_t c = 0; c < 3; ++c) out[c] = total[3] == 0 ? 0 : toByte(total[c] / total[3]);
      out[3] = toByte(total[3] * scale);
    } else if (channels == 3) {
      SumColumn<3>(m_columnSums.get() + first * 3, weight, count, scale, out);
    } else {
      SumColumn<4>(m_columnSums.get() + first * 4, weight, count, scale, out);
    }
    weight += count;
  }
  const std::size_t values = static_cast<std::size_t>(m_input.cx) * (m_bAlpha ? 4 : channels);
  if (m_bAlpha) {
    std::fill(m_alphaSums.get(), m_alphaSums.get() + values, 0.0);
  } else {
    std::fill(m_columnSums.get(), m_columnSums.get() + values, 0u);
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
