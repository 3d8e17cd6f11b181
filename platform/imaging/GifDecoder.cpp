// GIF through giflib, reading from memory. Only the first frame is shown.
//
// | File                          | Native format    | Content                                    |
// |-------------------------------|------------------|--------------------------------------------|
// | one image                     | 8bppIndexed      | the frame on the logical screen; pixels    |
// |                               |                  | outside it are the background index        |
// |                               |                  | (clamped to the palette); the transparent  |
// |                               |                  | index stays an index with its colour       |
// | two or more images (animated) | 32bppARGB        | the first frame on the logical screen;     |
// |                               |                  | transparent (all zero) where it draws      |
// |                               |                  | nothing and at its transparent index       |
//
// The palette is the first frame's local colour table, else the global one, at its
// real length, every entry opaque. A file with neither is refused. A frame reaching
// past the logical screen is clipped to it; a logical screen of zero width or height
// takes the frame's size, with the frame at its top-left corner. Interlaced frames are
// placed row by row in their interlace order.
//
// Whether a second image exists is found by skipping the first frame's compressed
// blocks without decoding them, so a long animation costs no more than its first frame.
//
// An ICC profile in an application extension before the first frame is reported in ImageInfo.
//
// A frame whose data ends early or is damaged keeps the rows that decoded; every other
// pixel is the background (or transparent). A frame of which not one row decodes fails.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/Decoder.h"

namespace imaging {
namespace {

// The bytes giflib reads from, and how far it has read.
struct GifSource {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
};

int ReadGifBytes(GifFileType* gif, GifByteType* buffer, int length) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  if (length <= 0) {
    return 0;
  }
  const std::size_t count = std::min(static_cast<std::size_t>(length), source->data.size() - source->pos);
  std::memcpy(buffer, source->data.data() + source->pos, count);
  source->pos += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const noexcept {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Opens giflib on `source`, which must outlive the handle. Reads the header and the
// logical screen descriptor with its global colour table.
GifHandle OpenGifHandle(GifSource& source) {
  int error = 0;
  return GifHandle(DGifOpen(&source, ReadGifBytes, &error));
}

// The application extension that holds an ICC profile in its data sub-blocks.
constexpr std::uint8_t kIccApplication[11] = {'I', 'C', 'C', 'R', 'G', 'B', 'G', '1', '0', '1', '2'};

// Reads records up to and including the next image descriptor, skipping extensions.
// `transparent` (when given) receives the transparent index of the last graphic
// control block on the way, or -1; `profile` (when given) the ICC profile of the last
// ICC application extension on the way (empty when it exceeds kMaxProfileBytes). False at
// the trailer or on any error.
bool NextImage(GifFileType* gif, int* transparent, std::vector<std::uint8_t>* profile = nullptr) {
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      return false;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) {
      return DGifGetImageDesc(gif) == GIF_OK;
    }
    if (type != EXTENSION_RECORD_TYPE) {
      return false;
    }
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
      return false;
    }
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && transparent != nullptr) {
      GraphicsControlBlock gcb{};
      if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
        *transparent = gcb.TransparentColor;
      }
    }
    const bool icc = code == APPLICATION_EXT_FUNC_CODE && block != nullptr && profile != nullptr &&
                     block[0] == sizeof kIccApplication &&
                     std::memcmp(block + 1, kIccApplication, sizeof kIccApplication) == 0;
    if (icc) {
      profile->clear();
    }
    bool oversized = false;
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
        return false;
      }
      if (icc && block != nullptr && !oversized) {
        oversized = profile->size() + block[0] > kMaxProfileBytes;
        profile->insert(profile->end(), block + 1, block + 1 + block[0]);
      }
    }
    if (oversized) {
      profile->clear();
    }
  }
}

// Skips the compressed blocks of the image whose descriptor was just read.
bool SkipImageData(GifFileType* gif) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) {
    return false;
  }
  while (block != nullptr) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
      return false;
    }
  }
  return true;
}

class GifDecoder final : public Decoder {
 public:
  static std::unique_ptr<Decoder> Open(std::span<const std::uint8_t> data, Refusal& refusal);
  DecodeResult Decode(std::uint8_t* top, std::ptrdiff_t stride) override;

 private:
  explicit GifDecoder(std::span<const std::uint8_t> data) : data_(data) {}

  void PutRow(const std::uint8_t* line, std::uint8_t* dst) const;
  // The frame's file ended at its row `brokenRow` of pass `brokenPass`: clears the part of
  // each visible frame row not reached to zero bytes. The rows that arrived.
  std::int32_t ClearUnreached(std::uint8_t* top, std::ptrdiff_t stride, int brokenPass, int brokenRow) const;

  std::span<const std::uint8_t> data_;
  std::vector<std::uint32_t> colors_;  // the frame's palette, for composing ARGB
  bool animated_ = false;
  int left_ = 0;  // the frame on the logical screen
  int top_ = 0;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  bool interlaced_ = false;
  int transparent_ = -1;
  std::uint8_t background_ = 0;
};

std::unique_ptr<Decoder> GifDecoder::Open(std::span<const std::uint8_t> data, Refusal& refusal) {
  GifSource source{data};
  GifHandle gif = OpenGifHandle(source);
  std::unique_ptr<GifDecoder> d(new (std::nothrow) GifDecoder(data));
  refusal = Refusal::kDamaged;
  if (!d) {
    refusal = Refusal::kOutOfMemory;
    return nullptr;
  }
  std::vector<std::uint8_t> profile;
  if (!gif || !NextImage(gif.get(), &d->transparent_, &profile)) {
    return nullptr;
  }
  d->info_.colour.SetProfile(profile);
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr || map->ColorCount <= 0 || map->Colors == nullptr) {
    refusal = Refusal::kUnsupported;  // no colour table at all
    return nullptr;
  }
  d->left_ = frame.Left;
  d->top_ = frame.Top;
  d->frameWidth_ = frame.Width;
  d->frameHeight_ = frame.Height;
  d->interlaced_ = frame.Interlace;
  int screenWidth = gif->SWidth;
  int screenHeight = gif->SHeight;
  if (screenWidth <= 0 || screenHeight <= 0) {
    screenWidth = frame.Width;
    screenHeight = frame.Height;
    d->left_ = 0;
    d->top_ = 0;
  }
  // The frame's pixels are decoded even where they fall off the screen; refuse frames
  // whose pixel count alone is beyond what any picture may hold.
  if (d->frameWidth_ < 0 || d->frameHeight_ < 0) {
    return nullptr;
  }
  if (!BytesWithinLimit(static_cast<std::uint64_t>(d->frameWidth_), static_cast<std::uint64_t>(d->frameHeight_))) {
    refusal = Refusal::kTooLarge;
    return nullptr;
  }
  d->colors_.reserve(static_cast<std::size_t>(map->ColorCount));
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifColorType& c = map->Colors[i];
    d->colors_.push_back(0xFF000000u | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue);
  }
  d->background_ = static_cast<std::uint8_t>(std::clamp(gif->SBackGroundColor, 0, map->ColorCount - 1));
  d->animated_ = SkipImageData(gif.get()) && NextImage(gif.get(), nullptr);

  d->info_.width = screenWidth;
  d->info_.height = screenHeight;
  if (d->animated_) {
    d->info_.format = PixelFormat32bppARGB;
  } else {
    d->info_.format = PixelFormat8bppIndexed;
    d->info_.palette = d->colors_;
  }
  if (!WithinLimits(d->info_)) {
    refusal = Refusal::kTooLarge;
    return nullptr;
  }
  refusal = Refusal::kNone;
  return d;
}

// Writes the visible part of one decoded frame row into its screen row.
void GifDecoder::PutRow(const std::uint8_t* line, std::uint8_t* dst) const {
  const int count = std::min(frameWidth_, info_.width - left_);
  if (!animated_) {
    std::memcpy(dst + left_, line, static_cast<std::size_t>(count));
    return;
  }
  std::uint8_t* px = dst + static_cast<std::size_t>(left_) * 4;
  for (int x = 0; x < count; ++x, px += 4) {
    const int index = line[x];
    if (index == transparent_) {
      continue;
    }
    const std::uint32_t c =
        static_cast<std::size_t>(index) < colors_.size() ? colors_[static_cast<std::size_t>(index)] : 0xFF000000u;
    px[0] = static_cast<std::uint8_t>(c);
    px[1] = static_cast<std::uint8_t>(c >> 8);
    px[2] = static_cast<std::uint8_t>(c >> 16);
    px[3] = static_cast<std::uint8_t>(c >> 24);
  }
}

// Interlaced frames store rows 0, 8, 16.. then 4, 12.. then 2, 6.. then 1, 3..
constexpr int kPassStart[] = {0, 4, 2, 1};
constexpr int kPassStep[] = {8, 8, 4, 2};

// The pass of an interlaced frame that stores its row `row`.
int PassOf(int row) {
  if (row % 8 == 0) {
    return 0;
  }
  if (row % 8 == 4) {
    return 1;
  }
  return row % 4 == 2 ? 2 : 3;
}

std::int32_t GifDecoder::ClearUnreached(std::uint8_t* top, std::ptrdiff_t stride, int brokenPass, int brokenRow) const {
  const int pixelBytes = animated_ ? 4 : 1;
  const auto left = static_cast<std::size_t>(left_) * static_cast<std::size_t>(pixelBytes);
  const auto bytes =
      static_cast<std::size_t>(std::min(frameWidth_, info_.width - left_)) * static_cast<std::size_t>(pixelBytes);
  std::int32_t cleared = 0;
  for (int row = 0; row < frameHeight_ && top_ + row < info_.height; ++row) {
    const int pass = interlaced_ ? PassOf(row) : 0;
    if (pass < brokenPass || (pass == brokenPass && row < brokenRow)) {
      continue;
    }
    std::memset(top + static_cast<std::ptrdiff_t>(top_ + row) * stride + static_cast<std::ptrdiff_t>(left), 0, bytes);
    ++cleared;
  }
  return info_.height - cleared;
}

DecodeResult GifDecoder::Decode(std::uint8_t* top, std::ptrdiff_t stride) {
  const auto rowBytes = static_cast<std::size_t>(NativeRowBytes(info_));
  const int fill = animated_ ? 0 : background_;
  for (std::ptrdiff_t y = 0; y < info_.height; ++y) {
    std::memset(top + y * stride, fill, rowBytes);
  }
  // Frame rows that land on the screen; decoding stops after the last of them.
  const int visibleFirst = std::min(top_, info_.height);
  const int visibleEnd = std::min(top_ + frameHeight_, info_.height);
  int remaining = left_ < info_.width && frameWidth_ > 0 ? visibleEnd - visibleFirst : 0;
  if (remaining <= 0) {
    return DecodeResult::Complete(info_.height);
  }

  GifSource source{data_};
  GifHandle gif = OpenGifHandle(source);
  if (!gif || !NextImage(gif.get(), nullptr)) {
    return DecodeResult::Failed(Refusal::kDamaged);
  }
  std::vector<std::uint8_t> line(static_cast<std::size_t>(frameWidth_));
  const int passes = interlaced_ ? 4 : 1;
  bool decodedAny = false;
  for (int pass = 0; pass < passes && remaining > 0; ++pass) {
    const int step = interlaced_ ? kPassStep[pass] : 1;
    for (int row = interlaced_ ? kPassStart[pass] : 0; row < frameHeight_ && remaining > 0; row += step) {
      if (DecodeCancelled()) {
        return DecodeResult::Cancelled();
      }
      if (DGifGetLine(gif.get(), line.data(), frameWidth_) == GIF_ERROR) {
        if (!decodedAny) {
          return DecodeResult::Failed(Refusal::kDamaged);
        }
        return DecodeResult::Incomplete(ClearUnreached(top, stride, pass, row));
      }
      decodedAny = true;
      const int y = top_ + row;
      if (y < info_.height) {
        PutRow(line.data(), top + static_cast<std::ptrdiff_t>(y) * stride);
        --remaining;
      }
    }
  }
  return DecodeResult::Complete(info_.height);
}

}  // namespace

bool SniffGif(std::span<const std::uint8_t> data) {
  return data.size() >= 6 && (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0);
}

std::unique_ptr<Decoder> OpenGif(std::span<const std::uint8_t> data, Refusal& refusal) {
  return GifDecoder::Open(data, refusal);
}

constinit const DecoderEntry kGifDecoder = {"Gif", ".gif", SniffGif, OpenGif};

}  // namespace imaging
