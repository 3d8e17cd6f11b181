#pragma once

#include <libde265/de265.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace imaging {

struct De265DecoderFree {
  void operator()(de265_decoder_context* context) const noexcept { de265_free_decoder(context); }
};
using De265Decoder = std::unique_ptr<de265_decoder_context, De265DecoderFree>;

// A libde265 decoder running `workerThreads` worker threads that hands out no picture with
// decoding errors; null when it cannot be had.
// libde265 allocates with new: the caller keeps exceptions from leaving its C calls.
De265Decoder NewThreadedDe265Decoder(int workerThreads);

// The colour description a HEIF file's nclx box gives its coded picture: the matrix
// coefficients (ITU-T H.273) and the range of the YCbCr samples. Without a box the
// bitstream's own (its VUI, or libde265's defaults) applies, as it does in libheif.
struct HevcNclx {
  bool known = false;  // the file has an nclx box
  int matrix = 2;
  bool fullRange = true;
};

// True when DecodeHevcRows converts pictures of these matrix coefficients: all but those
// derived from the colour primaries (12 and 13), which stay with libheif.
bool HevcMatrixConverted(int matrix);

// In the order in which the results of tiles decoded side by side prevail over each other.
enum class HevcRowsResult {
  kDone,         // every row written
  kUnsupported,  // the picture is of a kind the conversion leaves to libheif; nothing written
  kFailed,       // the bitstream decodes to nothing, or to a picture of another size than placed
  kCancelled,    // the decode stopped being wanted (DecodeCancelled())
};

// Where a decoded picture of pictureWidth x pictureHeight goes: its top left `width` x
// `height` pixels at column x, row y of the rows.
struct HevcPlacement {
  int pictureWidth = 0;
  int pictureHeight = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Decodes `units` (the NAL units of an HEVC picture: its parameter sets, then its slices)
// with libde265 on `workerThreads` worker threads (0: on the calling thread alone, for
// tiles decoded side by side), and writes the placed part of the
// picture into the rows (row r at top + r * stride) as `outBytes`-byte pixels: 1 the luma
// sample (a picture without chroma), 3 B G R. The conversion from YCbCr to RGB is
// libheif's, computed as it computes it (nearest chroma sample, the limited range
// stretched by its factors, in single precision at the coded depth, rounded and clipped),
// so the pixels are those libheif gives, deeper samples brought to their top 8 bits
// afterwards as libheif brings them. Only libde265's picture is held besides the rows.
HevcRowsResult DecodeHevcRows(const std::vector<std::span<const std::uint8_t>>& units, const HevcNclx& nclx,
                              const HevcPlacement& placement, std::uint8_t* top, std::ptrdiff_t stride, int outBytes,
                              int workerThreads);

}  // namespace imaging
