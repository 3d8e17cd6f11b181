#pragma once

#include <cstdint>
#include <memory>

// Fitting pictures larger than the view into it, at decode: the size a picture is
// shown at, and the reduction of its rows to that size.

// A width and a height in pixels.
struct PictureSize {
  std::int32_t cx = 0;
  std::int32_t cy = 0;

  bool operator==(const PictureSize&) const = default;
};

// The margin a slot's rectangle adds to its picture's width and height (5 pixels on
// every side once the frame centres the picture in it).
inline constexpr std::int32_t kSlotMargin = 10;

// The size a picture of `picture` pixels (upright) is shown at for the fit view
// `view`. A view of no size means no fitting, and a picture that lies within the view
// stays as it is (1:1). A larger one is scaled down, its aspect kept, to fit inside the
// view less the slot's margin, so that its whole slot lies on the view: width and
// height are rounded to the nearest pixel and are at least 1.
PictureSize FittedSize(PictureSize picture, PictureSize view);

namespace dib {

// Reduces a picture row by row to a smaller size by area averaging: each output pixel
// is the mean of the input area it covers, every input pixel weighted by the part of
// it that lies in that area. The weights are exact integers (positions in units of
// 1 / (output size) of an input pixel), so a flat area stays exactly flat and an
// edge stays where it was, to the output pixel (the sums are whole numbers, exact in
// doubles for every picture within the size limits). Pixels are `channels` bytes (3 or 4);
// with `alpha` the fourth byte is alpha (colour not multiplied by it) and colours are
// averaged weighted by their alpha, so that transparent pixels lend no colour.
//
// Working memory: one row of sums of the input's width and an output row, whatever
// the input's height.
class CAreaReducer {
 public:
  // False when a size is not positive, the output is larger than the input in either
  // direction, `channels` is neither 3 nor 4, or memory cannot be had.
  bool Start(PictureSize input, PictureSize output, int channels, bool alpha);

  // Takes the next input row (input.cx pixels), top row first. Returns the output row
  // it completes (output.cx pixels, valid until the next call), or null when it
  // completes none; OutputRow() tells which row it is.
  const std::uint8_t* AddRow(const std::uint8_t* row);

  // The output row AddRow returned last.
  std::int32_t OutputRow() const { return m_nOutRow - 1; }
  // True once every output row has been given out.
  bool Done() const { return m_nOutRow == m_output.cy; }

 private:
  // The vertical pass: adds `row`, weighted, to the sums of the output row being
  // gathered, per input column and channel.
  void Gather(const std::uint8_t* row, std::int64_t weight);
  // The horizontal pass over the gathered sums: gives out the output row.
  void EmitRow();

  PictureSize m_input;
  PictureSize m_output;
  int m_nChannels = 0;
  bool m_bAlpha = false;
  // Per output column: the first input column it covers, and the weights of the
  // m_nTaps input columns from there (m_nTaps is the most any output column covers;
  // the weights of columns it does not cover are 0), so that every output pixel is
  // the same fixed loop.
  std::size_t m_nTaps = 0;
  std::unique_ptr<std::int32_t[]> m_first;
  std::unique_ptr<std::uint32_t[]> m_weights;
  // The output row being gathered, per input column and channel, followed by m_nTaps
  // columns of zeros for the weights past the input's last column: whole numbers, in
  // doubles with alpha (colours weighted by it), else in 32 bits.
  std::unique_ptr<std::uint32_t[]> m_columnSums;
  std::unique_ptr<double[]> m_alphaSums;
  // True when every output pixel's sum (below input.cx · input.cy · 256) is below 2^31.
  bool m_bNarrowTotals = false;
  // The output row's sums, per pixel and channel, in the one of these that is used.
  std::unique_ptr<std::uint32_t[]> m_narrowTotals;
  std::unique_ptr<std::uint64_t[]> m_wideTotals;
  std::unique_ptr<std::uint8_t[]> m_out;  // the output row given out
  bool m_bRowStarts = true;               // the next Gather is the first of an output row (without alpha)
  std::int32_t m_nInRow = 0;
  std::int32_t m_nOutRow = 0;
};

}  // namespace dib
