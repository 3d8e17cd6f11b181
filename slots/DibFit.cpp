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
  m_rowSums = Allocate<std::uint64_t>(values);
  m_acc = Allocate<std::uint64_t>(values);
  m_out = Allocate<std::uint8_t>(values);
  if (!m_first || !m_count || !m_weights || !m_rowSums || !m_acc || !m_out) return false;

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

void CAreaReducer::SumRow(const std::uint8_t* row) {
  const std::size_t channels = static_cast<std::size_t>(m_nChannels);
  const std::uint32_t* weight = m_weights.get();
  std::uint64_t* sums = m_rowSums.get();
  const auto width = static_cast<std::size_t>(m_output.cx);
  for (std::size_t x = 0; x < width; ++x, sums += channels) {
    const std::uint8_t* pixel = row + static_cast<std::size_t>(m_first[x]) * channels;
    const std::int32_t count = m_count[x];
    if (m_bAlpha) {
      std::uint64_t b = 0;
      std::uint64_t g = 0;
      std::uint64_t r = 0;
      std::uint64_t a = 0;
      for (std::int32_t i = 0; i < count; ++i, pixel += 4) {
        const std::uint64_t wa = std::uint64_t{weight[i]} * pixel[3];
        b += wa * pixel[0];
        g += wa * pixel[1];
        r += wa * pixel[2];
        a += wa;
      }
      sums[0] = b;
      sums[1] = g;
      sums[2] = r;
      sums[3] = a;
    } else {
      std::uint64_t total[4] = {0, 0, 0, 0};
      for (std::int32_t i = 0; i < count; ++i, pixel += channels) {
        for (std::size_t c = 0; c < channels; ++c) total[c] += std::uint64_t{weight[i]} * pixel[c];
      }
      std::copy(total, total + channels, sums);
    }
    weight += count;
  }
}

void CAreaReducer::EmitRow() {
  const std::size_t values = static_cast<std::size_t>(m_output.cx) * static_cast<std::size_t>(m_nChannels);
  // Every output pixel gathers weights summing to input.cx · input.cy.
  const double scale = 1.0 / (static_cast<double>(m_input.cx) * static_cast<double>(m_input.cy));
  const auto toByte = [](double value) { return static_cast<std::uint8_t>(std::min(255.0, value + 0.5)); };
  if (m_bAlpha) {
    for (std::size_t v = 0; v < values; v += 4) {
      const std::uint64_t alpha = m_acc[v + 3];
      for (std::size_t c = 0; c < 3; ++c) {
        m_out[v + c] = alpha == 0 ? 0 : toByte(static_cast<double>(m_acc[v + c]) / static_cast<double>(alpha));
      }
      m_out[v + 3] = toByte(static_cast<double>(alpha) * scale);
    }
  } else {
    for (std::size_t v = 0; v < values; ++v) m_out[v] = toByte(static_cast<double>(m_acc[v]) * scale);
  }
  std::fill(m_acc.get(), m_acc.get() + values, 0);
  ++m_nOutRow;
}

const std::uint8_t* CAreaReducer::AddRow(const std::uint8_t* row) {
  if (m_nInRow >= m_input.cy || Done()) return nullptr;
  SumRow(row);
  const std::size_t values = static_cast<std::size_t>(m_output.cx) * static_cast<std::size_t>(m_nChannels);
  // Input row r covers [r · out, (r + 1) · out) and output row j covers [j · in, (j + 1) · in),
  // in units of 1 / out input rows; an input row reaches into at most two output rows.
  const std::int64_t low = std::int64_t{m_nInRow} * m_output.cy;
  const std::int64_t high = low + m_output.cy;
  const std::int64_t end = (std::int64_t{m_nOutRow} + 1) * m_input.cy;
  ++m_nInRow;
  const auto add = [&](std::int64_t weight) {
    const auto w = static_cast<std::uint64_t>(weight);
    for (std::size_t v = 0; v < values; ++v) m_acc[v] += w * m_rowSums[v];
  };
  if (high < end) {
    add(high - low);
    return nullptr;
  }
  add(end - low);
  EmitRow();
  if (high > end) add(high - end);
  return m_out.get();
}

}  // namespace dib
