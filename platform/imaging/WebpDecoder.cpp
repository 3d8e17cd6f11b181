// WebP through libwebp (lossy, lossless, with or without alpha), read from the file's bytes
// in memory.
//
// Native formats reported: 32bppARGB when the file says it has alpha, else 24bppRGB. WebP
// has no grey layout: a grey picture is a colour one whose channels agree. libwebp writes
// B, G, R (and A, not multiplied) straight into the caller's rows.
//
// An animation shows its first frame as it is seen: the frame placed on the canvas at its
// offset, the rest of the canvas transparent (black without alpha), which is what libwebp's
// animation decoder makes of frame 1, without its two canvas-sized buffers. The frames'
// count costs nothing: only frame 1 is looked up.
//
// The orientation recorded in the EXIF chunk (a TIFF structure, or one after "Exif" and two
// zero bytes as some writers put it) is reported in ImageInfo; the rows are given as stored.
// The ICC profile of the ICCP chunk is reported as the picture's declared colour (a chunk
// larger than kMaxProfileBytes leaves it untagged; the profile's contents are judged where it
// is used).
//
// The bitstream is decoded by libwebp's incremental decoder. A lossy one is handed the file
// a part at a time, so that a decode no longer wanted stops between parts, and libwebp
// filters its rows on a thread of its own beside the decoding one when the program gives
// codecs more than one (CodecWorkerThreads). A lossless one is handed the whole file at
// once: every part that does not finish it sends libwebp's lossless decoder back to the last
// state it saved, and decodes again from there. A file that ends early shows the rows that
// decoded, the rest filled with zero; data libwebp finds corrupt fails.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/CodecRows.h"
#include "platform/imaging/Decoder.h"

namespace imaging {
namespace {

// Bytes of a lossy bitstream handed to the incremental decoder at a time: the work between
// two checks whether the decode is still wanted (a few milliseconds of decoding).
constexpr std::size_t kFeedBytes = std::size_t{64} << 10;

struct DemuxDelete {
  void operator()(WebPDemuxer* demux) const noexcept { WebPDemuxDelete(demux); }
};
struct IdecDelete {
  void operator()(WebPIDecoder* idec) const noexcept { WebPIDelete(idec); }
};
using DemuxPtr = std::unique_ptr<WebPDemuxer, DemuxDelete>;

// The orientation recorded in the file's first EXIF chunk; 1 when there is none.
int ExifChunkOrientation(WebPDemuxer* demux) {
  if (demux == nullptr || (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG) == 0) {
    return kOrientationAsStored;
  }
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk) == 0) {
    return kOrientationAsStored;
  }
  const std::span<const std::uint8_t> bytes(chunk.chunk.bytes, chunk.chunk.size);
  const int orientation = IsExifSegment(bytes) ? ExifOrientation(bytes) : TiffBlockOrientation(bytes);
  WebPDemuxReleaseChunkIterator(&chunk);
  return orientation;
}

// The colour the file's ICCP chunk declares; untagged when it has none.
DeclaredColour ChunkColour(WebPDemuxer* demux) {
  DeclaredColour colour;
  if (demux == nullptr || (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) == 0) {
    return colour;
  }
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk) == 0) {
    return colour;
  }
  colour.SetProfile({chunk.chunk.bytes, chunk.chunk.size});
  WebPDemuxReleaseChunkIterator(&chunk);
  return colour;
}

class WebpDecoder final : public Decoder {
 public:
  Refusal Open(std::span<const std::uint8_t> data) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
    if (status == VP8_STATUS_UNSUPPORTED_FEATURE) {
      return Refusal::kUnsupported;
    }
    if (status != VP8_STATUS_OK) {
      return Refusal::kDamaged;
    }
    if (!DimensionsWithinLimits(features.width, features.height)) {
      return Refusal::kTooLarge;
    }
    info_.width = features.width;
    info_.height = features.height;
    info_.format = features.has_alpha != 0 ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    lossless_ = features.format == 2;  // 1 lossy, 2 lossless, 0 an animation's
    if (!WithinLimits(info_)) {
      return Refusal::kTooLarge;
    }
    // The demuxer reads what it can of a file cut short; it only indexes the chunks.
    WebPData whole = {data.data(), data.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    demux_.reset(WebPDemuxPartial(&whole, &state));
    info_.orientation = ExifChunkOrientation(demux_.get());
    info_.colour = ChunkColour(demux_.get());
    payload_ = data;
    frame_ = {0, 0, info_.width, info_.height};
    if (features.has_animation != 0) {
      WebPIterator iter;
      if (!demux_ || WebPDemuxGetFrame(demux_.get(), 1, &iter) == 0) {
        return Refusal::kDamaged;
      }
      payload_ = {iter.fragment.bytes, iter.fragment.size};
      frame_ = {iter.x_offset, iter.y_offset, iter.width, iter.height};
      WebPDemuxReleaseIterator(&iter);
      WebPBitstreamFeatures frame;
      lossless_ = WebPGetFeatures(payload_.data(), payload_.size(), &frame) == VP8_STATUS_OK && frame.format == 2;
      // The demuxer checks that the frame lies on the canvas; a frame that does not is damaged.
      if (frame_.x < 0 || frame_.y < 0 || frame_.width <= 0 || frame_.height <= 0 ||
          frame_.width > info_.width - frame_.x || frame_.height > info_.height - frame_.y) {
        return Refusal::kDamaged;
      }
    }
    return Refusal::kNone;
  }

  DecodeResult Decode(std::uint8_t* top, std::ptrdiff_t stride) override {
    const int bpp = BitsPerPixel(info_.format) / 8;
    const auto rowBytes = static_cast<std::size_t>(info_.width) * static_cast<std::size_t>(bpp);
    ClearOutsideFrame(top, stride, rowBytes, bpp);

    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) {
      return DecodeResult::Failed(Refusal::kUnsupported);  // a library of another interface
    }
    config.options.use_threads = CodecWorkerThreads() > 1 ? 1 : 0;
    WebPDecBuffer& output = config.output;
    output.colorspace = bpp == 4 ? MODE_BGRA : MODE_BGR;
    output.is_external_memory = 1;
    output.u.RGBA.rgba = top + static_cast<std::ptrdiff_t>(frame_.y) * stride + frame_.x * bpp;
    output.u.RGBA.stride = static_cast<int>(stride);
    const auto frameRow = static_cast<std::size_t>(frame_.width) * static_cast<std::size_t>(bpp);
    output.u.RGBA.size =
        static_cast<std::size_t>(stride < 0 ? -stride : stride) * static_cast<std::size_t>(frame_.height - 1) +
        frameRow;
    const std::unique_ptr<WebPIDecoder, IdecDelete> idec(WebPIDecode(nullptr, 0, &config));
    if (!idec) {
      return DecodeResult::Failed(Refusal::kOutOfMemory);
    }
    const std::size_t feed = lossless_ ? payload_.size() : kFeedBytes;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (std::size_t given = 0; status == VP8_STATUS_SUSPENDED && given < payload_.size();) {
      if (DecodeCancelled()) {
        return DecodeResult::Cancelled();
      }
      given = std::min(payload_.size(), given + feed);
      status = WebPIUpdate(idec.get(), payload_.data(), given);
    }
    if (status == VP8_STATUS_OK) {
      return DecodeResult::Complete(info_.height);
    }
    if (status != VP8_STATUS_SUSPENDED) {
      return DecodeResult::Failed(Reason(status));
    }
    // Cut short: the rows that decoded stay, the frame's others are cleared.
    int lastRow = 0;
    if (WebPIDecGetRGB(idec.get(), &lastRow, nullptr, nullptr, nullptr) == nullptr || lastRow <= 0) {
      return DecodeResult::Failed(Refusal::kDamaged);
    }
    for (int y = lastRow; y < frame_.height; ++y) {
      std::memset(output.u.RGBA.rgba + static_cast<std::ptrdiff_t>(y) * stride, 0, frameRow);
    }
    // The canvas outside the frame is the file's too: cleared, as the format has it.
    return DecodeResult::Incomplete(info_.height - frame_.height + lastRow);
  }

 private:
  // Why libwebp refused the data.
  static Refusal Reason(VP8StatusCode status) {
    switch (status) {
      case VP8_STATUS_OUT_OF_MEMORY:
        return Refusal::kOutOfMemory;
      case VP8_STATUS_UNSUPPORTED_FEATURE:
        return Refusal::kUnsupported;
      default:
        return Refusal::kDamaged;
    }
  }

  struct Rect {
    int x, y, width, height;
  };

  // Zero for every byte of the rows that the frame does not cover.
  void ClearOutsideFrame(std::uint8_t* top, std::ptrdiff_t stride, std::size_t rowBytes, int bpp) const {
    const auto left = static_cast<std::size_t>(frame_.x) * static_cast<std::size_t>(bpp);
    const auto frameRow = static_cast<std::size_t>(frame_.width) * static_cast<std::size_t>(bpp);
    for (int y = 0; y < info_.height; ++y) {
      std::uint8_t* row = top + static_cast<std::ptrdiff_t>(y) * stride;
      if (y < frame_.y || y >= frame_.y + frame_.height) {
        std::memset(row, 0, rowBytes);
      } else if (frameRow != rowBytes) {
        std::memset(row, 0, left);
        std::memset(row + left + frameRow, 0, rowBytes - left - frameRow);
      }
    }
  }

  DemuxPtr demux_;                         // reads the bytes Open was given
  std::span<const std::uint8_t> payload_;  // the whole file, or an animation's first frame
  Rect frame_{};                           // where the payload's pixels go on the canvas
  bool lossless_ = false;                  // the payload is a lossless bitstream
};

}  // namespace

bool SniffWebp(std::span<const std::uint8_t> data) {
  return data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 && std::memcmp(data.data() + 8, "WEBP", 4) == 0;
}

std::unique_ptr<Decoder> OpenWebp(std::span<const std::uint8_t> data, Refusal& refusal) {
  return MakeOpenedDecoder<WebpDecoder>(data, refusal);
}

constinit const DecoderEntry kWebpDecoder = {"Webp", ".webp", SniffWebp, OpenWebp};

}  // namespace imaging
