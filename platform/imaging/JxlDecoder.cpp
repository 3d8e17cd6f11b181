// JPEG XL through libjxl, read from the file's bytes in memory (a bare codestream or the
// container format). Only the first frame as displayed is shown (libjxl composes an
// animation's first frame from its layers).
//
// Native formats reported: 32bppARGB when the picture has alpha, 24bppRGB when it is
// colour without, 8bppIndexed with the grey palette when it is grey without. Whatever the
// file's samples (8 or 16 bits, floating point), libjxl hands them over as 8-bit values,
// rounded. A picture stored in XYB (lossy ones) comes in its original space when that is a
// structured SDR encoding; else (an ICC profile, a grey HDR picture) it is asked for in
// BT.2020's primaries with sRGB's curve (WideSrgbCurve), so that libjxl does not pick linear
// sRGB, and asked to tone-map to an SDR white of 255 nits where its intensity target is higher.
// Other pictures come in their own colour space, as stored. A picture whose original
// encoding is HDR (PQ or HLG, RGB, white D65, primaries BT.709, P3 or BT.2020), lossless or
// XYB, comes in that encoding at 16 bits a channel instead, 48bppRGB or 64bppARGB, reported in
// those terms (CicpColour's) for the colour management to tone-map. For the others the
// declared colour reported is that of the samples libjxl hands over (JXL_COLOR_PROFILE_TARGET_DATA, read once the
// preference is set): sRGB when libjxl gives them so, else its ICC profile of them (the
// file's own profile for a lossless picture, one libjxl makes of the structured encoding
// otherwise). The file's original profile is never the one reported for XYB samples, which
// libjxl has already converted away from it.
//
// The orientation field of the codestream is reported in ImageInfo and the rows are given
// as stored (libjxl is told to keep them so); the program turns them as it turns a JPEG.
//
// A picture of layers, or an animation whose first frame is composed of frames of no
// duration, costs libjxl work on the whole canvas for every layer: the headers' count of that
// work (JxlFirstFrameWork) beyond kMaxPixelWork refuses the file as too large.
//
// libjxl decodes on a pool of CodecWorkerThreads() threads, which write the rows straight
// into the caller's rows as its image-out buffer (R G B order, top row at the lowest
// address); one pass afterwards brings them to B G R and, for rows stored bottom row
// first, puts them in order. (Through the image-out callback instead, libjxl 0.7 keeps the
// whole picture in floating point besides: 12 bytes a pixel more at the peak.) It is handed
// the whole file at once (its bytes are in memory already: a part at a time, libjxl repeats
// work for every part). A decode no longer wanted stops at libjxl's next parallel step: the
// thread pool asks before each one (RunUnlessCancelled). A file that ends early shows what
// libjxl can make of the part it has (a coarser picture from the passes that arrived), or
// fails when that is nothing.

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/CodecRows.h"
#include "platform/imaging/Decoder.h"
#include "platform/imaging/JxlWork.h"

namespace imaging {
namespace {

// The white an SDR display shows, in nits: the intensity libjxl tone-maps HDR pictures to.
constexpr float kSdrWhiteNits = 255.0F;

constexpr std::uint8_t kCodestreamSignature[2] = {0xFF, 0x0A};
constexpr std::uint8_t kContainerSignature[12] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

struct DecoderDestroy {
  void operator()(JxlDecoder* decoder) const noexcept { JxlDecoderDestroy(decoder); }
};
struct RunnerDestroy {
  void operator()(void* runner) const noexcept { JxlThreadParallelRunnerDestroy(runner); }
};

// libjxl's thread pool behind a check whether the decode is still wanted. libjxl runs each
// parallel step of a decode through the pool from the decoding thread, where the check's
// answer lives; a step refused fails the decode.
JxlParallelRetCode RunUnlessCancelled(void* runner, void* opaque, JxlParallelRunInit init, JxlParallelRunFunction func,
                                      std::uint32_t start, std::uint32_t end) {
  if (DecodeCancelled()) {
    return -1;
  }
  return JxlThreadParallelRunner(runner, opaque, init, func, start, end);
}

// Rows brought to the native order between two checks whether the decode is still wanted.
constexpr std::int32_t kOrderBandRows = 64;

// The caller's rows as one block for libjxl's image-out buffer: row y of libjxl's at
// base + y * step, step = |stride| (libjxl's scanline alignment), and whether libjxl's
// rows come out in reverse order there (the caller's stride is negative).
struct OutBlock {
  std::uint8_t* base = nullptr;
  std::size_t step = 0;
  // The size libjxl 0.7 asks for: step * rows, the padding after the last row included,
  // though it writes the pixels of each row only (the caller's rows, nothing after them).
  std::size_t size = 0;
  std::size_t rows = 0;
  bool reversed = false;
};

OutBlock BlockOf(std::uint8_t* top, std::ptrdiff_t stride, std::size_t rows) {
  OutBlock block;
  block.reversed = stride < 0;
  block.step = static_cast<std::size_t>(stride < 0 ? -stride : stride);
  block.base = block.reversed ? top + static_cast<std::ptrdiff_t>(rows - 1) * stride : top;
  block.size = block.step * rows;
  block.rows = rows;
  return block;
}

// The space XYB samples are asked for in when their original space is not one libjxl can
// give as it is: BT.2020's primaries (wide enough for every photo's gamut, so that a wide-gamut
// display still gets the colours that sRGB would have clipped before the colour management
// saw them), sRGB's curve (8 bits without banding in the shadows, unlike linear light, libjxl's own
// choice); grey with sRGB's curve for grey pictures. The colour management converts them
// to the display's like any tagged picture.
JxlColorEncoding WideSrgbCurve(bool grey) {
  JxlColorEncoding c{};
  c.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
  c.white_point = JXL_WHITE_POINT_D65;
  c.primaries = JXL_PRIMARIES_2100;
  c.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
  c.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
  return c;
}

// True when XYB samples are best given in the file's original space: a structured encoding
// (not an ICC profile) of RGB or grey with an SDR curve. Grey pictures of an HDR curve (PQ,
// HLG) are tone-mapped by libjxl into the wide space instead (colour ones: HdrColourOf).
bool KeepsOriginalEncoding(const JxlDecoder* dec) {
  JxlColorEncoding original{};
  if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &original) !=
      JXL_DEC_SUCCESS) {
    return false;
  }
  const bool space = original.color_space == JXL_COLOR_SPACE_RGB || original.color_space == JXL_COLOR_SPACE_GRAY;
  const bool curve = original.transfer_function != JXL_TRANSFER_FUNCTION_PQ &&
                     original.transfer_function != JXL_TRANSFER_FUNCTION_HLG &&
                     original.transfer_function != JXL_TRANSFER_FUNCTION_UNKNOWN;
  return space && curve;
}

// True for sRGB's encoding (or its grey counterpart), whatever the rendering intent, and for its
// stand-in of a gamma near 1/2.2 (IsSrgbGamma), as a PNG's gAMA and cHRM come over.
bool IsSrgb(const JxlColorEncoding& c) {
  const bool primaries = c.color_space == JXL_COLOR_SPACE_GRAY || c.primaries == JXL_PRIMARIES_SRGB;
  const bool curve = c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB ||
                     (c.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA && IsSrgbGamma(c.gamma));
  return (c.color_space == JXL_COLOR_SPACE_RGB || c.color_space == JXL_COLOR_SPACE_GRAY) &&
         c.white_point == JXL_WHITE_POINT_D65 && primaries && curve;
}

// The HDR colour space of a picture whose original encoding is a structured one of PQ or HLG
// (RGB, white D65, primaries BT.709, P3 or BT.2020), as CicpColour gives it, with that encoding
// in `c`; untagged for any other.
DeclaredColour HdrColourOf(const JxlDecoder* dec, JxlColorEncoding& c) {
  if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &c) != JXL_DEC_SUCCESS ||
      c.color_space != JXL_COLOR_SPACE_RGB || c.white_point != JXL_WHITE_POINT_D65) {
    return {};
  }
  const std::uint16_t transfer = c.transfer_function == JXL_TRANSFER_FUNCTION_PQ    ? 16
                                 : c.transfer_function == JXL_TRANSFER_FUNCTION_HLG ? 18
                                                                                    : 0;
  const std::uint16_t primaries = c.primaries == JXL_PRIMARIES_SRGB   ? 1
                                  : c.primaries == JXL_PRIMARIES_2100 ? 9
                                  : c.primaries == JXL_PRIMARIES_P3   ? 12
                                                                      : 0;
  return transfer != 0 && primaries != 0 ? CicpColour(primaries, transfer) : DeclaredColour{};
}

// R and B swapped in every pixel of 16-bit R, G, B (and A).
void SwapRedBlue16(std::uint8_t* row, std::size_t pixelBytes, std::size_t width) {
  for (std::uint8_t* end = row + width * pixelBytes; row != end; row += pixelBytes) {
    std::uint8_t red[2];
    std::memcpy(red, row, 2);
    std::memcpy(row, row + 4, 2);
    std::memcpy(row + 4, red, 2);
  }
}

class JxlPictureDecoder final : public Decoder {
 public:
  Refusal Open(std::span<const std::uint8_t> data) {
    data_ = data;
    decoder_.reset(JxlDecoderCreate(nullptr));
    if (!decoder_) {
      return Refusal::kOutOfMemory;
    }
    JxlDecoder* dec = decoder_.get();
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(dec, JXL_TRUE) != JXL_DEC_SUCCESS) {
      return Refusal::kOutOfMemory;
    }
    runner_.reset(JxlThreadParallelRunnerCreate(nullptr, static_cast<std::size_t>(CodecWorkerThreads())));
    if (!runner_ || JxlDecoderSetParallelRunner(dec, RunUnlessCancelled, runner_.get()) != JXL_DEC_SUCCESS) {
      return Refusal::kOutOfMemory;
    }
    // The basic info is in the first bytes: nothing of the picture's size is decoded or
    // allocated before its size is checked.
    const JxlDecoderStatus status = Next();
    if (status != JXL_DEC_BASIC_INFO || JxlDecoderGetBasicInfo(dec, &basic_) != JXL_DEC_SUCCESS) {
      return Refusal::kDamaged;
    }
    if (!DimensionsWithinLimits(basic_.xsize, basic_.ysize)) {
      return Refusal::kTooLarge;
    }
    info_.width = static_cast<std::int32_t>(basic_.xsize);
    info_.height = static_cast<std::int32_t>(basic_.ysize);
    info_.orientation = IsOrientation(basic_.orientation) ? static_cast<int>(basic_.orientation) : kOrientationAsStored;
    const bool grey = basic_.num_color_channels == 1;
    if (basic_.alpha_bits > 0) {
      info_.format = PixelFormat32bppARGB;
    } else if (grey) {
      info_.format = PixelFormat8bppIndexed;
      info_.palette = GreyPalette();
    } else {
      info_.format = PixelFormat24bppRGB;
    }
    if (!WithinLimits(info_) || JxlFirstFrameWork(data) > kMaxPixelWork) {
      return Refusal::kTooLarge;
    }
    // libjxl fixes the white it tone-maps to when it reads the colour encoding, so the
    // white is asked for here, before that: asked for later, it is ignored and a PQ or HLG
    // picture comes as if its peak were the display's white. Only XYB samples of a PQ or
    // HLG curve are tone-mapped; samples libjxl gives in their original space are not.
    if (basic_.uses_original_profile == JXL_FALSE && basic_.intensity_target > kSdrWhiteNits) {
      JxlDecoderSetDesiredIntensityTarget(dec, kSdrWhiteNits);
    }
    // The colour encoding follows the basic info in the headers.
    if (Next() != JXL_DEC_COLOR_ENCODING) {
      return Refusal::kDamaged;
    }
    JxlColorEncoding original{};
    DeclaredColour hdr = grey ? DeclaredColour{} : HdrColourOf(dec, original);
    if (hdr.tag == ColourTag::kChromaticities) {
      // XYB samples are asked for in the original encoding as well: libjxl's own tone mapping
      // leaves SDR content well below white (HLG's most of all).
      if (basic_.uses_original_profile == JXL_FALSE &&
          JxlDecoderSetPreferredColorProfile(dec, &original) != JXL_DEC_SUCCESS) {
        return Refusal::kUnsupported;
      }
      deep_ = true;
      info_.format = basic_.alpha_bits > 0 ? PixelFormat64bppARGB : PixelFormat48bppRGB;
      info_.colour = std::move(hdr);
      return WithinLimits(info_) ? Refusal::kNone : Refusal::kTooLarge;
    }
    if (basic_.uses_original_profile == JXL_FALSE && !KeepsOriginalEncoding(dec)) {
      // Preferences only: a picture libjxl cannot give that way comes as it can.
      const JxlColorEncoding wide = WideSrgbCurve(grey);
      JxlDecoderSetPreferredColorProfile(dec, &wide);
    }
    info_.colour = SampleColour(grey);
    return Refusal::kNone;
  }

  DecodeResult Decode(std::uint8_t* top, std::ptrdiff_t stride) override {
    JxlDecoder* dec = decoder_.get();
    // One byte a channel, as many channels as a native pixel has bytes: libjxl gives a
    // grey picture with alpha as R G B A of equal levels.
    const auto rowBytes = static_cast<std::size_t>(NativeRowBytes(info_));
    const auto rows = static_cast<std::size_t>(info_.height);
    const std::size_t pixelBytes = static_cast<std::size_t>(BitsPerPixel(info_.format)) / 8;
    const OutBlock block = BlockOf(top, stride, rows);
    if (block.step < rowBytes) {
      return DecodeResult::Failed(Refusal::kUnsupported);
    }
    const std::size_t channelBytes = deep_ ? 2 : 1;
    const JxlPixelFormat format = {static_cast<std::uint32_t>(pixelBytes / channelBytes),
                                   deep_ ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_LITTLE_ENDIAN, block.step};
    // libjxl gives no count of the rows a flush of a file cut short holds (it decodes in
    // groups and passes, not rows): such a picture counts none.
    const auto finish = [&](DecodeResult result) {
      if (!result.Shown()) {
        return result;
      }
      return PutInOrder(block, rowBytes, pixelBytes, deep_, result);
    };
    bool outputSet = false;
    for (;;) {
      if (DecodeCancelled()) {
        return DecodeResult::Cancelled();
      }
      const JxlDecoderStatus status = Next();
      switch (status) {
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
          if (JxlDecoderSetImageOutBuffer(dec, &format, block.base, block.size) != JXL_DEC_SUCCESS) {
            return DecodeResult::Failed(Refusal::kUnsupported);
          }
          outputSet = true;
          break;
        case JXL_DEC_FULL_IMAGE:
        case JXL_DEC_SUCCESS:
          return outputSet ? finish(DecodeResult::Complete(info_.height)) : DecodeResult::Failed(Refusal::kDamaged);
        case JXL_DEC_NEED_MORE_INPUT:
          return outputSet ? finish(ShowWhatArrived(top, stride)) : DecodeResult::Failed(Refusal::kDamaged);
        default:
          // A parallel step refused because the decode is no longer wanted fails it too.
          return DecodeResult::CancelledOr(Refusal::kDamaged);
      }
    }
  }

 private:
  // The colour of the samples libjxl will hand over, once the colour encoding is known.
  DeclaredColour SampleColour(bool grey) const {
    DeclaredColour colour;
    colour.samples = grey ? ColourSamples::kGrey : ColourSamples::kRgb;
    const JxlDecoder* dec = decoder_.get();
    JxlColorEncoding encoding{};
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) == JXL_DEC_SUCCESS &&
        IsSrgb(encoding)) {
      colour.tag = ColourTag::kSrgb;
      return colour;
    }
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS) {
      return colour;
    }
    colour.SetProfileFrom(size, [dec, size](std::uint8_t* bytes) {
      return JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, bytes, size) ==
             JXL_DEC_SUCCESS;
    });
    return colour;
  }

  // Runs libjxl to its next event; the whole file is handed over before the first.
  // JXL_DEC_NEED_MORE_INPUT when the file ends before the event.
  JxlDecoderStatus Next() {
    JxlDecoder* dec = decoder_.get();
    if (!given_) {
      if (JxlDecoderSetInput(dec, data_.data(), data_.size()) != JXL_DEC_SUCCESS) {
        return JXL_DEC_ERROR;
      }
      JxlDecoderCloseInput(dec);
      given_ = true;
    }
    return JxlDecoderProcessInput(dec);
  }

  // The file ended before the first frame did: what libjxl decoded of it, over rows first
  // cleared so that every byte has a value; kIncomplete with no row counted (see Decode).
  // kFailed when libjxl has nothing to show.
  DecodeResult ShowWhatArrived(std::uint8_t* top, std::ptrdiff_t stride) {
    if (DecodeCancelled()) {
      return DecodeResult::Cancelled();
    }
    const auto rowBytes = static_cast<std::size_t>(NativeRowBytes(info_));
    for (std::int32_t y = 0; y < info_.height; ++y) {
      std::memset(top + static_cast<std::ptrdiff_t>(y) * stride, 0, rowBytes);
    }
    return JxlDecoderFlushImage(decoder_.get()) == JXL_DEC_SUCCESS ? DecodeResult::Incomplete(0)
                                                                   : DecodeResult::Failed(Refusal::kDamaged);
  }

  // Turns libjxl's rows in `block` into the caller's: R and B swapped in every pixel of
  // three or four channels (of 16 bits when `deep`), and the rows' order reversed where the
  // block holds them so. `done` when every row is in order; kCancelled when the decode is no
  // longer wanted.
  static DecodeResult PutInOrder(const OutBlock& block, std::size_t rowBytes, std::size_t pixelBytes, bool deep,
                                 DecodeResult done) {
    const std::size_t rows = block.rows;
    const std::size_t width = rowBytes / pixelBytes;
    std::unique_ptr<std::uint8_t[]> spare;
    if (block.reversed) {
      spare.reset(new (std::nothrow) std::uint8_t[rowBytes]);
      if (!spare) {
        return DecodeResult::Failed(Refusal::kOutOfMemory);
      }
    }
    // Row y and its mirror row together, so that each row is read and written once.
    for (std::size_t y = 0; y < (rows + 1) / 2; ++y) {
      if (y % kOrderBandRows == 0 && DecodeCancelled()) {
        return DecodeResult::Cancelled();
      }
      std::uint8_t* upper = block.base + y * block.step;
      std::uint8_t* lower = block.base + (rows - 1 - y) * block.step;
      if (block.reversed && upper != lower) {
        std::memcpy(spare.get(), upper, rowBytes);
        std::memcpy(upper, lower, rowBytes);
        std::memcpy(lower, spare.get(), rowBytes);
      }
      const auto swap = [&](std::uint8_t* row) {
        if (deep) {
          SwapRedBlue16(row, pixelBytes, width);
        } else {
          SwapRedBlue(row, static_cast<int>(pixelBytes), width);
        }
      };
      swap(upper);
      if (upper != lower) {
        swap(lower);
      }
    }
    return done;
  }

  std::span<const std::uint8_t> data_;
  bool given_ = false;                           // data_ has been handed to libjxl
  std::unique_ptr<void, RunnerDestroy> runner_;  // declared first: the decoder that uses it goes first
  std::unique_ptr<JxlDecoder, DecoderDestroy> decoder_;
  JxlBasicInfo basic_{};
  bool deep_ = false;  // 16-bit samples of an HDR picture in its own encoding
};

}  // namespace

std::uint64_t JxlFirstFrameWork(std::span<const std::uint8_t> data) {
  // A decoder of its own, told not to compose layers, reports every layer's header; frames
  // whose pixels are not asked for are skipped.
  const std::unique_ptr<JxlDecoder, DecoderDestroy> owned(JxlDecoderCreate(nullptr));
  JxlDecoder* dec = owned.get();
  if (dec == nullptr || JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
      JxlDecoderSetCoalescing(dec, JXL_FALSE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec, data.data(), data.size()) != JXL_DEC_SUCCESS) {
    return 0;
  }
  JxlDecoderCloseInput(dec);
  JxlBasicInfo basic{};
  std::uint64_t canvas = 0;
  std::uint64_t work = 0;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
    if (status == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec, &basic) != JXL_DEC_SUCCESS) {
        return 0;
      }
      canvas = std::uint64_t{basic.xsize} * basic.ysize;
      continue;
    }
    if (status != JXL_DEC_FRAME) {
      // The file's end or damage: what was counted (the decode fails there too).
      return work;
    }
    JxlFrameHeader header{};
    if (JxlDecoderGetFrameHeader(dec, &header) != JXL_DEC_SUCCESS) {
      return work;
    }
    work += std::uint64_t{header.layer_info.xsize} * header.layer_info.ysize + canvas + kJxlFrameWork;
    const bool displayed = header.is_last != JXL_FALSE || (basic.have_animation != JXL_FALSE && header.duration != 0);
    if (displayed || work > kMaxPixelWork) {
      return work;
    }
  }
}

bool SniffJxl(std::span<const std::uint8_t> data) {
  return (data.size() >= sizeof kCodestreamSignature &&
          std::memcmp(data.data(), kCodestreamSignature, sizeof kCodestreamSignature) == 0) ||
         (data.size() >= sizeof kContainerSignature &&
          std::memcmp(data.data(), kContainerSignature, sizeof kContainerSignature) == 0);
}

std::unique_ptr<Decoder> OpenJxl(std::span<const std::uint8_t> data, Refusal& refusal) {
  return MakeOpenedDecoder<JxlPictureDecoder>(data, refusal);
}

constinit const DecoderEntry kJxlDecoder = {"Jxl", ".jxl", SniffJxl, OpenJxl};

}  // namespace imaging
