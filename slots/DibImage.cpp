#include "slots/DibImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/HeapTuning.h"
#include "platform/imaging/Cancel.h"
#include "platform/imaging/FileBytes.h"
#include "slots/BandConverter.h"
#include "slots/BandHelper.h"
#include "slots/DibConvert.h"
#include "slots/DibMemory.h"
#include "slots/DibOrient.h"

// The pixel memory and header of one DIB. The picture owns it through m_hDib.
struct DibSection {
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative for a DIB stored top row first
  std::int32_t bpp = 0;
  std::uint32_t compression = gdi::kBiRgb;
  std::size_t rowBytes = 0;  // row size, a multiple of 4
  std::array<gdi::RGBQUAD, 256> colors{};
  std::array<std::uint32_t, 3> masks{};
  dib::PixelBlock pixels;
};

namespace {

// The colour masks of a 16-bit 5-6-5 DIB: red, green, blue.
constexpr std::array<std::uint32_t, 3> k565Masks = {0xF800, 0x07E0, 0x001F};

bool IsDibDepth(std::int32_t bpp) {
  return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

std::uint64_t DibRowBytes(std::int32_t cx, std::int32_t bpp) {
  return (static_cast<std::uint64_t>(cx) * static_cast<std::uint64_t>(bpp) + 31) / 32 * 4;
}

// True when the rows of a picture of `orientation` go to the DIB through DecodeInBands and
// PlaceRows; pictures as stored, or mirrored top to bottom, are decoded straight into the DIB.
bool PlacedInBands(int orientation) {
  return orientation != imaging::kOrientationAsStored && orientation != 4;
}

// Turns the decoder's bands upright into the DIB, converting them first into the policy's
// 32-bit target when that is not the decoder's native format, and their colours into the
// display's when there is a conversion: while the band is in the cache, and for pictures
// that need no turn straight into the DIB's rows. Gives up a decode that is no longer wanted
// between bands.
class UprightRows final : public imaging::RowSink {
 public:
  // Waits for the rows still being converted (CBandConverter::Post).
  void Finish() {
    if (m_converter) {
      m_converter->Finish();
    }
  }

  UprightRows(const imaging::ImageInfo& info, imaging::PixelFormat target, std::uint8_t* top, std::ptrdiff_t rowStep,
              const colour::Conversion* conversion, bool fromInk)
      : m_info(info),
        m_target(target),
        m_pTop(top),
        m_nRowStep(rowStep),
        m_pConversion(conversion),
        m_bFromInk(fromInk) {}

  imaging::SinkReply TakeRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t first,
                              std::int32_t count) override {
    if (imaging::DecodeCancelled()) {
      return imaging::SinkReply::Cancel();
    }
    const auto width = static_cast<std::size_t>(m_info.width);
    const auto scratchStride = static_cast<std::ptrdiff_t>(width * 4);
    const bool convertFormat = m_target != m_info.format && !m_bFromInk;
    const bool asStored = m_info.orientation == imaging::kOrientationAsStored || m_info.orientation == 4;
    if ((convertFormat || (m_pConversion != nullptr && !asStored) || m_bFromInk) &&
        !EnsureScratch(static_cast<std::size_t>(scratchStride) * static_cast<std::size_t>(count))) {
      return imaging::SinkReply::Fail(imaging::Refusal::kOutOfMemory);
    }
    if (convertFormat) {
      if (!dib::ConvertRows(m_info.format, rows, stride, m_scratch.get(), scratchStride, m_info.width, count)) {
        return imaging::SinkReply::Fail(imaging::Refusal::kUnsupported);
      }
      rows = m_scratch.get();
      stride = scratchStride;
    }
    if (m_pConversion != nullptr) {
      if (!m_converter) {
        m_converter = std::make_unique<CBandConverter>(*m_pConversion, m_info.width);
      }
      if (asStored) {
        // The converted rows go to their place in the DIB: down the picture, or up it when
        // mirrored top to bottom.
        const bool up = m_info.orientation == 4;
        const std::int32_t y = up ? m_info.height - 1 - first : first;
        const std::size_t rowBytes = m_bFromInk
                                         ? width * static_cast<std::size_t>(imaging::BitsPerPixel(m_info.format) / 8)
                                         : width * (imaging::BitsPerPixel(m_target) == 32 ? 4 : 3);
        m_converter->Post(rows, stride, rowBytes, m_pTop + static_cast<std::ptrdiff_t>(y) * m_nRowStep,
                          up ? -m_nRowStep : m_nRowStep, count);
        return imaging::SinkReply::More();
      }
      m_converter->Convert(rows, stride, m_scratch.get(), scratchStride, count);
      rows = m_scratch.get();
      stride = scratchStride;
    }
    dib::PlaceRows(m_info.orientation, imaging::BitsPerPixel(m_target), rows, stride, first, count, m_info.width,
                   m_info.height, m_pTop, m_nRowStep);
    return imaging::SinkReply::More();
  }

 private:
  bool EnsureScratch(std::size_t bytes) {
    if (bytes > m_scratchBytes) {
      m_scratch.reset(new (std::nothrow) std::uint8_t[bytes]);
      m_scratchBytes = m_scratch ? bytes : 0;
    }
    return m_scratch != nullptr;
  }

  const imaging::ImageInfo& m_info;
  imaging::PixelFormat m_target;
  std::uint8_t* m_pTop;
  std::ptrdiff_t m_nRowStep;
  const colour::Conversion* m_pConversion;  // may be null
  bool m_bFromInk;  // the conversion reads the decoder's own rows (CMYK ink, HDR's 16-bit samples)
  std::unique_ptr<std::uint8_t[]> m_scratch;  // one band converted to the target
  std::size_t m_scratchBytes = 0;
  std::unique_ptr<CBandConverter> m_converter;  // made with the first band to convert
};

// The colour conversion of a picture decoded into a DIB of `bpp` bits from `info`. `fromInk`
// is set when it reads the decoder's own rows (a CMYK picture with its profile, an HDR picture
// of 16-bit samples, which is shown as stored when it is planned but not built); a CMYK
// picture without one is converted as the policy does and then taken as sRGB.
colour::ColourPlan PlanColour(const imaging::ImageInfo& info, std::int32_t bpp, const colour::Display& display,
                              bool& fromInk) {
  fromInk = false;
  // HDR samples at 16 bits go to the conversion as the decoder wrote them, not narrowed first.
  const bool deep = info.format == imaging::PixelFormat48bppRGB || info.format == imaging::PixelFormat64bppARGB;
  if (deep && info.colour.tag == imaging::ColourTag::kChromaticities &&
      imaging::IsHdrCurve(info.colour.chromaticities.curve)) {
    colour::ColourPlan plan = colour::PlanConversion(
        info.colour,
        info.format == imaging::PixelFormat48bppRGB ? colour::PixelLayout::kBgr48 : colour::PixelLayout::kBgra64,
        display);
    fromInk = plan.conversion != nullptr;
    return plan;
  }
  if (info.format == imaging::PixelFormat32bppCMYK) {
    colour::ColourPlan plan = colour::PlanConversion(info.colour, colour::PixelLayout::kCmyk, display);
    if (plan.conversion != nullptr || plan.pending) {
      fromInk = plan.conversion != nullptr;
      return plan;
    }
    return colour::PlanConversion(imaging::DeclaredColour{}, colour::PixelLayout::kBgrx, display);
  }
  if (bpp == 24) {
    return colour::PlanConversion(info.colour, colour::PixelLayout::kBgr, display);
  }
  // Colour tables hold B, G, R and a spare byte, as 32-bit pixels do.
  if (bpp == 32 || bpp <= 8) {
    return colour::PlanConversion(info.colour, colour::PixelLayout::kBgrx, display);
  }
  return {};
}

// Output rows a reduced picture gathers before they are turned upright into the DIB.
constexpr std::int32_t kReducedBandRows = 16;

// Reduces the decoder's bands to the stored fitted size and turns the reduced rows
// upright into the DIB. 24-bit rows are reduced as they are; every other format is
// first widened row by row to 32-bit B, G, R, A (alpha only where the format has it).
// The reduction of a band runs on a helper thread while the decoder decodes the next
// (CBandHelper): the DIB's rows are all written once Finish returns.
class ReducedRows final : public imaging::RowSink {
 public:
  ReducedRows(const imaging::ImageInfo& info, PictureSize stored) : m_info(info), m_stored(stored) {
    const imaging::PixelFormat format = info.format;
    if (format == imaging::PixelFormat24bppRGB) {
      m_nChannels = 3;
    } else if (format == imaging::PixelFormat32bppRGB || format == imaging::PixelFormat32bppARGB) {
      m_nChannels = 4;
      m_bAlpha = format == imaging::PixelFormat32bppARGB;
    } else if (imaging::IsIndexed(format) || format == imaging::PixelFormat16bppRGB555 ||
               format == imaging::PixelFormat16bppRGB565 || dib::CanConvert(format)) {
      m_nChannels = 4;
      m_bAlpha = !imaging::IsIndexed(format) && (format & imaging::PixelFormatAlpha) != 0;
      m_bWiden = true;
    }
    if (m_nChannels == 0) {
      return;
    }
    const auto channels = static_cast<std::size_t>(m_nChannels);
    m_nBandStride = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(stored.cx) * channels);
    m_band.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(m_nBandStride) * kReducedBandRows]);
    if (m_bWiden) {
      m_row.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(info.width) * 4]);
    }
    m_bReady = m_band != nullptr && (!m_bWiden || m_row != nullptr) &&
               m_reducer.Start({info.width, info.height}, stored, m_nChannels, m_bAlpha);
  }

  bool CanReduce() const { return m_bReady; }
  int Channels() const { return m_nChannels; }
  bool Alpha() const { return m_bAlpha; }

  // The DIB's top row and row step, where Finish and full bands place the rows.
  void PlaceInto(std::uint8_t* top, std::ptrdiff_t rowStep) {
    m_pTop = top;
    m_nRowStep = rowStep;
  }

  imaging::SinkReply TakeRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t /*first*/,
                              std::int32_t count) override {
    if (imaging::DecodeCancelled()) {
      return imaging::SinkReply::Cancel();
    }
    // The helper's work fails only where a row cannot be widened.
    if (!m_bReady || !m_helper.Post(rows, stride, static_cast<std::size_t>(imaging::NativeRowBytes(m_info)), count)) {
      return imaging::SinkReply::Fail(imaging::Refusal::kUnsupported);
    }
    return imaging::SinkReply::More();
  }

  // CMYK rows (PixelLayout::kCmyk) and HDR's 16-bit rows (kBgr48, kBgra64) are widened by
  // `conversion` instead of the policy's conversion.
  void TakeInkThrough(const colour::Conversion* conversion) { m_pInk = conversion; }

  // Waits for the bands being reduced and places the last reduced rows; true when every
  // reduced row was made.
  bool Finish() {
    const bool reduced = m_helper.Finish();
    Flush();
    return reduced && m_reducer.Done();
  }

 private:
  static bool ReduceBand(void* context, const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) {
    return static_cast<ReducedRows*>(context)->Reduce(rows, stride, count);
  }

  // Reduces `count` rows of the decoder's and places each full band of reduced rows.
  bool Reduce(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint8_t* row = rows + i * stride;
      if (m_bWiden) {
        if (!Widen(row)) {
          return false;
        }
        row = m_row.get();
      }
      const std::uint8_t* reduced = m_reducer.AddRow(row);
      if (reduced == nullptr) {
        continue;
      }
      std::memcpy(m_band.get() + m_nBandRows * m_nBandStride, reduced, static_cast<std::size_t>(m_nBandStride));
      if (++m_nBandRows == kReducedBandRows) {
        Flush();
      }
    }
    return true;
  }

  void Flush() {
    if (m_nBandRows == 0) {
      return;
    }
    const std::int32_t first = m_reducer.OutputRow() + 1 - m_nBandRows;
    dib::PlaceRows(m_info.orientation, m_nChannels * 8, m_band.get(), m_nBandStride, first, m_nBandRows, m_stored.cx,
                   m_stored.cy, m_pTop, m_nRowStep);
    m_nBandRows = 0;
  }

  // One native row as 32-bit B, G, R, A in m_row.
  bool Widen(const std::uint8_t* src) {
    const imaging::PixelFormat format = m_info.format;
    std::uint8_t* dst = m_row.get();
    const std::int32_t width = m_info.width;
    if (imaging::IsIndexed(format)) {
      const auto bpp = static_cast<unsigned>(imaging::BitsPerPixel(format));
      const std::vector<std::uint32_t>& palette = m_info.palette;
      for (std::int32_t x = 0; x < width; ++x, dst += 4) {
        const std::size_t bit = static_cast<std::size_t>(x) * bpp;
        const unsigned index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // An index beyond the file's palette is black, as the DIB's colour table has it.
        const std::uint32_t argb = index < palette.size() ? palette[index] : 0;
        dst[0] = static_cast<std::uint8_t>(argb);
        dst[1] = static_cast<std::uint8_t>(argb >> 8);
        dst[2] = static_cast<std::uint8_t>(argb >> 16);
        dst[3] = 255;
      }
      return true;
    }
    if (format == imaging::PixelFormat16bppRGB555 || format == imaging::PixelFormat16bppRGB565) {
      const bool is565 = format == imaging::PixelFormat16bppRGB565;
      for (std::int32_t x = 0; x < width; ++x, dst += 4, src += 2) {
        const unsigned v = src[0] | (unsigned{src[1]} << 8);
        const unsigned b = v & 0x1F;
        const unsigned g = is565 ? (v >> 5) & 0x3F : (v >> 5) & 0x1F;
        const unsigned r = is565 ? (v >> 11) & 0x1F : (v >> 10) & 0x1F;
        dst[0] = static_cast<std::uint8_t>((b << 3) | (b >> 2));
        dst[1] = static_cast<std::uint8_t>(is565 ? (g << 2) | (g >> 4) : (g << 3) | (g >> 2));
        dst[2] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
        dst[3] = 255;
      }
      return true;
    }
    if (m_pInk != nullptr) {
      m_pInk->Convert(src, dst, width);
      return true;
    }
    return dib::ConvertRows(format, src, 0, dst, 0, width, 1);
  }

  const imaging::ImageInfo& m_info;
  PictureSize m_stored;
  int m_nChannels = 0;
  bool m_bAlpha = false;
  bool m_bWiden = false;
  bool m_bReady = false;
  const colour::Conversion* m_pInk = nullptr;  // converts CMYK rows through their profile
  dib::CAreaReducer m_reducer;
  std::unique_ptr<std::uint8_t[]> m_row;   // one widened input row
  std::unique_ptr<std::uint8_t[]> m_band;  // reduced rows waiting to be placed
  std::ptrdiff_t m_nBandStride = 0;
  std::int32_t m_nBandRows = 0;
  std::uint8_t* m_pTop = nullptr;
  std::ptrdiff_t m_nRowStep = 0;
  CBandHelper m_helper{ReduceBand, this};  // last: joined before the members it works on go
};

}  // namespace

CDibImage::CDibImage() = default;

CDibImage::~CDibImage() {
  FreeDib();
}

std::int32_t CDibImage::LoadFromFile(const std::string& path, PictureSize fitView) {
  FreeDib();
  m_sourceFormat = 0;
  // A path is a C string for the system: one with a zero byte inside would name a
  // different file than the one asked for.
  if (path.empty() || path.find('\0') != std::string::npos) {
    return Finish(imaging::DecodeResult::Failed(imaging::Refusal::kUnreadable));
  }
  imaging::FileBytes file;
  if (!file.Read(path.c_str())) {
    return Finish(imaging::DecodeResult::CancelledOr(imaging::Refusal::kUnreadable));
  }
  return LoadFromBytes(file.Bytes(), fitView);
}

std::int32_t CDibImage::LoadFromBytes(std::span<const std::uint8_t> bytes, PictureSize fitView) {
  FreeDib();
  m_sourceFormat = 0;
  imaging::Refusal refusal = imaging::Refusal::kNone;
  std::unique_ptr<imaging::Decoder> decoder = imaging::OpenDecoder(bytes, &refusal);
  if (!decoder) {
    return Finish(imaging::DecodeResult::Failed(refusal));
  }
  const std::int32_t status = ConvertDecoded(*decoder, fitView);
  // The library's buffers are freed with the decoder; what its worker threads freed into
  // heaps of their own goes back to the system before the next picture adds its own.
  decoder.reset();
  platform::ReturnFreeHeap();
  return status;
}

std::int32_t CDibImage::Finish(imaging::DecodeResult result) {
  m_lastResult = result;
  if (!result.Shown()) {
    FreeDib();
    return gdi::kFail;
  }
  return gdi::kOk;
}

std::int32_t CDibImage::ConvertDecoded(imaging::Decoder& decoder, PictureSize fitView) {
  FreeDib();
  m_bColourPending = false;
  m_sizeFile = {};
  const imaging::ImageInfo& info = decoder.Info();
  const imaging::PixelFormat format = info.format;
  m_sourceFormat = format;
  if (!imaging::NativeWithinLimits(info)) {
    return Finish(imaging::DecodeResult::Failed(imaging::Refusal::kTooLarge));
  }
  const PictureSize upright{imaging::UprightWidth(info), imaging::UprightHeight(info)};
  const PictureSize shown = FittedSize(upright, fitView);
  // The DIB's limit applies to the size kept: a picture far larger than the limit at 1:1
  // is fitted into a small DIB from rows decoded a band at a time.
  if (!imaging::DibWithinLimits(shown.cx, shown.cy)) {
    return Finish(imaging::DecodeResult::Failed(imaging::Refusal::kTooLarge));
  }
  if (shown != upright) {
    const std::int32_t status = Finish(ConvertReduced(decoder, shown));
    if (status == gdi::kOk) {
      m_sizeFile = upright;
    }
    return status;
  }

  // The policy: a format a DIB can hold keeps its depth; any format with alpha becomes
  // 32-bit with alpha (this overrides the first rule); everything else 32-bit without.
  std::int32_t bpp = 32;
  imaging::PixelFormat target = imaging::PixelFormat32bppRGB;
  bool alpha = false;
  if ((format & imaging::PixelFormatGDI) != 0) {
    bpp = imaging::BitsPerPixel(format);
    target = format;
  }
  if ((format & imaging::PixelFormatAlpha) != 0) {
    bpp = 32;
    target = imaging::PixelFormat32bppARGB;
    alpha = true;
  }
  if (target != format && !dib::CanConvert(format)) {
    return Finish(imaging::DecodeResult::Failed(imaging::Refusal::kUnsupported));
  }

  // A 5-6-5 picture keeps its pixels and says so through its masks; a 16-bit DIB
  // without masks is read as 5-5-5. The DIB has the upright size. Pixels of fewer than
  // 8 bits placed one by one leave the spare bits of each row's last byte alone, so
  // those DIBs start cleared.
  const bool is565 = target == imaging::PixelFormat16bppRGB565;
  const bool clear = bpp < 8 && PlacedInBands(info.orientation);
  if (!MakeDib(imaging::UprightWidth(info), imaging::UprightHeight(info), bpp, is565 ? gdi::kBiBitfields : gdi::kBiRgb,
               is565 ? k565Masks.data() : nullptr, alpha ? DIB_CREATE_ALPHA : 0, clear)) {
    return Finish(imaging::DecodeResult::Failed(imaging::Refusal::kOutOfMemory));
  }

  bool fromInk = false;
  const colour::ColourPlan plan =
      PlanColour(info, bpp, m_pDisplay != nullptr ? *m_pDisplay : *colour::Display::Srgb(), fromInk);
  m_bColourPending = plan.pending;

  if (imaging::IsIndexed(format)) {
    // At most as many colours as the depth can index; entries the file lacks stay black.
    const auto count = static_cast<std::uint32_t>(
        std::min<std::size_t>(info.palette.size(), std::size_t{1} << static_cast<unsigned>(bpp)));
    std::array<gdi::RGBQUAD, 256> entries{};
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t argb = info.palette[i];
      entries[i] = {static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 8),
                    static_cast<std::uint8_t>(argb >> 16), 0};
    }
    if (plan.conversion != nullptr) {
      plan.conversion->Convert(&entries[0].rgbBlue, &entries[0].rgbBlue, static_cast<std::int32_t>(count));
    }
    SetPalette(0, count, entries.data());
  }

  const std::int32_t status =
      Finish(FillRows(decoder, target, imaging::IsIndexed(format) ? nullptr : plan.conversion.get(), fromInk));
  if (status == gdi::kOk) {
    m_sizeFile = upright;
  }
  return status;
}

imaging::DecodeResult CDibImage::ConvertReduced(imaging::Decoder& decoder, PictureSize shown) {
  const int orientation = decoder.Info().orientation;
  // The reduction works on the stored rows; the reduced rows are then turned upright.
  const PictureSize stored = imaging::SwapsAxes(orientation) ? PictureSize{shown.cy, shown.cx} : shown;
  decoder.ReduceTo(stored.cx, stored.cy);
  const imaging::ImageInfo& info = decoder.Info();
  ReducedRows sink(info, stored);
  if (!sink.CanReduce()) {
    return imaging::DecodeResult::Failed(sink.Channels() == 0 ? imaging::Refusal::kUnsupported
                                                              : imaging::Refusal::kOutOfMemory);
  }
  if (!MakeDib(shown.cx, shown.cy, sink.Channels() * 8, gdi::kBiRgb, nullptr, sink.Alpha() ? DIB_CREATE_ALPHA : 0,
               false)) {
    return imaging::DecodeResult::Failed(imaging::Refusal::kOutOfMemory);
  }
  bool fromInk = false;
  const colour::ColourPlan plan =
      PlanColour(info, sink.Channels() * 8, m_pDisplay != nullptr ? *m_pDisplay : *colour::Display::Srgb(), fromInk);
  sink.PlaceInto(m_pTopRow, m_nRowStep);
  if (fromInk) {
    sink.TakeInkThrough(plan.conversion.get());
  }
  const imaging::DecodeResult result = decoder.DecodeInBands(sink);
  const bool reduced = sink.Finish();
  if (!result.Shown()) {
    return result;
  }
  if (!reduced) {
    return imaging::DecodeResult::Failed(imaging::Refusal::kUnsupported);
  }
  m_bColourPending = plan.pending;
  // The colours are converted on the reduced picture, which costs a fraction of the file's
  // pixels; the ink of a CMYK picture with its profile goes through the profile row by row
  // before it is reduced (the reducer averages light, not ink).
  if (plan.conversion != nullptr && !fromInk) {
    for (std::int32_t y = 0; y < shown.cy; ++y) {
      std::uint8_t* row = m_pTopRow + static_cast<std::ptrdiff_t>(y) * m_nRowStep;
      plan.conversion->Convert(row, row, shown.cx);
    }
  }
  return result;
}

imaging::DecodeResult CDibImage::FillRows(imaging::Decoder& decoder, imaging::PixelFormat target,
                                          const colour::Conversion* conversion, bool fromInk) {
  const imaging::ImageInfo& info = decoder.Info();
  if (PlacedInBands(info.orientation) || conversion != nullptr) {
    UprightRows sink(info, target, m_pTopRow, m_nRowStep, conversion, fromInk);
    const imaging::DecodeResult result = decoder.DecodeInBands(sink);
    sink.Finish();
    return result;
  }
  // A picture mirrored top to bottom is the stored one written from its last row up.
  std::uint8_t* top = m_pTopRow;
  std::ptrdiff_t rowStep = m_nRowStep;
  if (info.orientation == 4) {
    top += static_cast<std::ptrdiff_t>(m_cy - 1) * rowStep;
    rowStep = -rowStep;
  }
  if (target == info.format) {
    // The decoder writes straight into the DIB's rows, bottom-up as they are stored.
    return decoder.Decode(top, rowStep);
  }
  const std::uint64_t nativeRow = imaging::NativeRowBytes(info);
  const auto rows = static_cast<std::uint64_t>(info.height);
  if (!imaging::BytesWithinLimit(nativeRow, rows)) {
    return imaging::DecodeResult::Failed(imaging::Refusal::kTooLarge);
  }
  dib::PixelBlock native = dib::PixelBlock::Allocate(static_cast<std::size_t>(nativeRow * rows));
  if (native.Empty()) {
    return imaging::DecodeResult::Failed(imaging::Refusal::kOutOfMemory);
  }
  const auto stride = static_cast<std::ptrdiff_t>(nativeRow);
  const imaging::DecodeResult result = decoder.Decode(native.Data(), stride);
  if (!result.Shown()) {
    return result;
  }
  return dib::ConvertRows(info.format, native.Data(), stride, top, rowStep, m_cx, m_cy)
             ? result
             : imaging::DecodeResult::Failed(imaging::Refusal::kUnsupported);
}

bool CDibImage::CreateDib(std::int32_t cx, std::int32_t cy, std::int32_t bpp, std::uint32_t compression,
                          const std::uint32_t* masks, std::uint32_t flags) {
  return MakeDib(cx, cy, bpp, compression, masks, flags, true);
}

bool CDibImage::MakeDib(std::int32_t cx, std::int32_t cy, std::int32_t bpp, std::uint32_t compression,
                        const std::uint32_t* masks, std::uint32_t flags, bool clearPixels) {
  if (cx <= 0 || cy == 0 || !IsDibDepth(bpp)) {
    return false;
  }
  if (compression == gdi::kBiBitfields) {
    if ((bpp != 16 && bpp != 32) || masks == nullptr) {
      return false;
    }
  } else if (compression != gdi::kBiRgb) {
    return false;
  }
  // |cy| as a 64-bit value: the most negative height has no 32-bit magnitude.
  const std::uint64_t rows =
      cy < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(cy)) : static_cast<std::uint64_t>(cy);
  const std::uint64_t rowBytes = DibRowBytes(cx, bpp);
  if (!imaging::BytesWithinLimit(rowBytes, rows)) {
    return false;
  }
  const std::uint64_t total = rowBytes * rows;

  auto section = std::unique_ptr<DibSection>(new (std::nothrow) DibSection);
  if (!section) {
    return false;
  }
  section->pixels = dib::PixelBlock::Allocate(static_cast<std::size_t>(total));
  if (section->pixels.Empty()) {
    return false;
  }
  section->width = cx;
  section->height = cy;
  section->bpp = bpp;
  section->compression = compression;
  section->rowBytes = static_cast<std::size_t>(rowBytes);
  if (compression == gdi::kBiBitfields) {
    std::copy(masks, masks + 3, section->masks.begin());
  }
  std::uint8_t* bits = section->pixels.Data();
  if (clearPixels) {
    if (!section->pixels.Zeroed()) {
      std::memset(bits, 0, static_cast<std::size_t>(total));
    }
  } else {
    // Only the padding: the pixel bytes are about to be written by the caller.
    const std::size_t used =
        static_cast<std::size_t>((static_cast<std::uint64_t>(cx) * static_cast<std::uint64_t>(bpp) + 7) / 8);
    const std::size_t pad = section->rowBytes - used;
    if (pad != 0 && !section->pixels.Zeroed()) {
      for (std::uint64_t y = 0; y < rows; ++y) {
        std::memset(bits + y * section->rowBytes + used, 0, pad);
      }
    }
  }

  FreeDib();
  m_hDib = std::move(section);
  ReadDibInfo(cy >= 0 ? DIB_ORIENT_BOTTOMUP : DIB_ORIENT_TOPDOWN);
  if ((flags & DIB_CREATE_ALPHA) != 0) {
    m_bAlpha = true;
  }
  return true;
}

void CDibImage::ReadDibInfo(int orientation) {
  if (m_hDib == nullptr) {
    m_bDibSection = false;
    m_cx = 0;
    m_cy = 0;
    m_nBpp = 0;
    m_nRowStep = 0;
    m_pTopRow = nullptr;
  } else {
    const DibSection& dib = *m_hDib;
    m_bDibSection = true;
    m_cx = dib.width;
    m_cy = dib.height < 0 ? -dib.height : dib.height;
    m_nBpp = dib.bpp;
    m_nRowStep = static_cast<std::int32_t>(dib.rowBytes);
    m_pTopRow = dib.pixels.Data();
    if (orientation == DIB_ORIENT_AUTO) {
      orientation = dib.height > 0 ? DIB_ORIENT_BOTTOMUP : DIB_ORIENT_TOPDOWN;
    }
    if (orientation == DIB_ORIENT_BOTTOMUP) {
      m_pTopRow += static_cast<std::ptrdiff_t>(m_cy - 1) * m_nRowStep;
      m_nRowStep = -m_nRowStep;
    }
  }
  m_bAlpha = false;
  m_nTransparent = -1;
}

void CDibImage::SetPalette(std::uint32_t first, std::uint32_t count, const gdi::RGBQUAD* entries) {
  if (m_hDib == nullptr || m_hDib->bpp > 8 || entries == nullptr) {
    return;
  }
  // As a DIB's colour table takes them: entries beyond the depth's reach are ignored.
  const std::uint32_t size = 1u << static_cast<unsigned>(m_hDib->bpp);
  if (first >= size) {
    return;
  }
  const std::uint32_t n = std::min(count, size - first);
  std::copy(entries, entries + n, m_hDib->colors.begin() + first);
}

void CDibImage::FreeDib() {
  if (m_hDib == nullptr) {
    return;
  }
  m_hDib.reset();
  m_pTopRow = nullptr;
  m_cx = 0;
  m_cy = 0;
  m_nRowStep = 0;
  m_nBpp = 0;
  m_bDibSection = false;
  m_bAlpha = false;
  m_nTransparent = -1;
}

const gdi::RGBQUAD* CDibImage::ColorTable() const {
  return m_hDib != nullptr && m_hDib->bpp <= 8 ? m_hDib->colors.data() : nullptr;
}

std::uint32_t CDibImage::ColorTableEntries() const {
  return m_hDib != nullptr && m_hDib->bpp <= 8 ? 1u << static_cast<unsigned>(m_hDib->bpp) : 0;
}

std::uint32_t CDibImage::Compression() const {
  return m_hDib != nullptr ? m_hDib->compression : gdi::kBiRgb;
}

const std::uint32_t* CDibImage::Masks() const {
  return m_hDib != nullptr && m_hDib->compression == gdi::kBiBitfields ? m_hDib->masks.data() : nullptr;
}
