#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "platform/BlendSurface.h"
#include "platform/colour/ColourConversion.h"
#include "platform/imaging/Decoder.h"
#include "slots/DibFit.h"

namespace gdi {

// Status values LoadFromFile returns; any negative value is a failure.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);
inline constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(0x8007000Eu);

}  // namespace gdi

// Row orientation for ReadDibInfo.
inline constexpr int DIB_ORIENT_AUTO = 0;
inline constexpr int DIB_ORIENT_TOPDOWN = 1;
inline constexpr int DIB_ORIENT_BOTTOMUP = 2;

// Creation flag for CreateDib.
inline constexpr std::uint32_t DIB_CREATE_ALPHA = 1;

namespace gdi {

// DIB compressions CreateDib takes.
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiBitfields = 3;

// Blend operation and alpha format.
inline constexpr std::uint8_t kAcSrcOver = 0;
inline constexpr std::uint8_t kAcSrcAlpha = 1;

// One colour-table entry of a DIB.
struct RGBQUAD {
  std::uint8_t rgbBlue;
  std::uint8_t rgbGreen;
  std::uint8_t rgbRed;
  std::uint8_t rgbReserved;
};

}  // namespace gdi

struct DibSection;  // the pixel memory and header of one DIB; defined in DibImage.cpp

// A decoded picture held as a device-independent bitmap: rows aligned to 4 bytes,
// stored bottom row first, a colour table for 8 bits per pixel or fewer. Used by one
// thread at a time (its slot's lock sees to that).
class CDibImage {
 public:
  CDibImage();
  virtual ~CDibImage();
  CDibImage(const CDibImage&) = delete;
  CDibImage& operator=(const CDibImage&) = delete;

  // Decodes the file at `path` (its bytes, as the file system gives them) and
  // converts it by the pixel-format policy. gdi::kOk, gdi::kFail or gdi::kOutOfMemory. Called
  // once, on a new picture. With a fit view (see FittedSize) a picture larger than the
  // view is reduced to its fitted size while it decodes. gdi::kOk for a picture that
  // decoded whole or in part (LastDecodeResult says which), a failure status for one
  // that failed or was cancelled, after which the picture is empty.
  std::int32_t LoadFromFile(const std::string& path, PictureSize fitView = {});

  // The same for a file's content already in memory.
  std::int32_t LoadFromBytes(std::span<const std::uint8_t> bytes, PictureSize fitView = {});

  // The pixel-format policy: makes the DIB for an opened decoder and fills it, turned
  // upright by the orientation the file records (so m_cx and m_cy are the upright size),
  // with its colours converted from the colour space the file declares into the display's
  // (SetDisplay): 24- and 32-bit DIBs pixel by pixel (alpha kept), indexed ones through
  // their colour table; 16-bit DIBs keep their values.
  // A picture that FittedSize reduces for `fitView` is made at the fitted size instead:
  // the decoder reduces what it can while it decodes (Decoder::ReduceTo), then the
  // rows are averaged down (dib::CAreaReducer) band by band and turned upright, and the
  // reduced rows' colours converted. Such a DIB is 24-bit for 24-bit files and 32-bit
  // for all others (with alpha where the format has it), since averaged colours are in
  // no palette.
  std::int32_t ConvertDecoded(imaging::Decoder& decoder, PictureSize fitView = {});

  // What the last LoadFromFile, LoadFromBytes or ConvertDecoded did: complete, incomplete
  // (with the rows that arrived; the DIB holds the rows as imaging::DecodeResult describes,
  // turned upright), cancelled or failed with its reason (the file unreadable, refused by
  // its decoder, or a DIB that could not be made included). Before any load: kFailed with
  // reason kNone.
  const imaging::DecodeResult& LastDecodeResult() const { return m_lastResult; }

  // The display the next decodes are converted for; null (the start) is sRGB.
  void SetDisplay(std::shared_ptr<const colour::Display> display) { m_pDisplay = std::move(display); }

  // True when the last decode wanted a colour conversion that was not built on this thread
  // (colour::NoBuildScope): the picture shows the stored values until it is decoded again.
  bool ColourPending() const { return m_bColourPending; }

  // Makes the DIB: cy > 0 gives a bottom-up DIB. `masks` (three 32-bit colour masks)
  // is read only when compression is gdi::kBiBitfields. False when the size is beyond
  // the limits or memory cannot be had.
  bool CreateDib(std::int32_t cx, std::int32_t cy, std::int32_t bpp, std::uint32_t compression,
                 const std::uint32_t* masks, std::uint32_t flags);
  void ReadDibInfo(int orientation);
  void SetPalette(std::uint32_t first, std::uint32_t count, const gdi::RGBQUAD* entries);
  void FreeDib();

  // Draws the source rectangle of the picture into the destination rectangle of
  // `dest` with constant opacity `alpha` and, when m_bAlpha, per-pixel alpha. Both
  // rectangles are clipped; rectangles of different sizes stretch the source. True
  // on success (including when nothing is left after clipping); false for
  // an empty picture, an unknown operation or negative sizes.
  bool Blend(const BlendSurface& dest, std::int32_t xDest, std::int32_t yDest, std::int32_t cxDest, std::int32_t cyDest,
             std::int32_t xSrc, std::int32_t ySrc, std::int32_t cxSrc, std::int32_t cySrc, std::uint8_t alpha,
             std::uint8_t op) const;

  // The colour table (valid for m_nBpp <= 8; 256 entries, unused ones black) and
  // the colour masks (valid for gdi::kBiBitfields DIBs), for readers such as the probe tool.
  const gdi::RGBQUAD* ColorTable() const;
  std::uint32_t ColorTableEntries() const;
  std::uint32_t Compression() const;
  const std::uint32_t* Masks() const;

  // The source format the decoder reported for the last LoadFromFile (0 before).
  imaging::PixelFormat SourceFormat() const { return m_sourceFormat; }

  // The upright size of the file's picture, before any fitting ({0, 0} before a decode).
  PictureSize FileSize() const { return m_sizeFile; }

  std::unique_ptr<DibSection> m_hDib;  // null while the picture is empty
  std::uint8_t* m_pTopRow = nullptr;   // first byte of the top row
  std::int32_t m_cx = 0;
  std::int32_t m_cy = 0;
  std::int32_t m_nRowStep = 0;  // negative for bottom-up DIBs
  std::int32_t m_nBpp = 0;
  bool m_bDibSection = false;
  bool m_bAlpha = false;
  std::int32_t m_nTransparent = -1;

 private:
  // CreateDib's work. With `clearPixels` false the pixel memory is left as it comes
  // (possibly holding an earlier picture) except for the padding bytes at the end of
  // each row, which are always zero: for callers that write every pixel byte at once.
  bool MakeDib(std::int32_t cx, std::int32_t cy, std::int32_t bpp, std::uint32_t compression,
               const std::uint32_t* masks, std::uint32_t flags, bool clearPixels);
  // Fills the rows of a DIB just made for `decoder`, whose native rows are in `target`
  // format already or are converted into it; what the decode did.
  // `conversion` (may be null) converts the rows in the target format, or, with `fromInk`,
  // the decoder's CMYK rows straight into the 32-bit target.
  imaging::DecodeResult FillRows(imaging::Decoder& decoder, imaging::PixelFormat target,
                                 const colour::Conversion* conversion, bool fromInk);
  // ConvertDecoded for a picture shown at `shown`, smaller than its upright size.
  imaging::DecodeResult ConvertReduced(imaging::Decoder& decoder, PictureSize shown);
  // Keeps `result` as the last decode's and gives its status: gdi::kOk when it is shown,
  // else gdi::kFail with the picture emptied.
  std::int32_t Finish(imaging::DecodeResult result);

  imaging::PixelFormat m_sourceFormat = 0;
  PictureSize m_sizeFile;
  imaging::DecodeResult m_lastResult = imaging::DecodeResult::Failed(imaging::Refusal::kNone);
  std::shared_ptr<const colour::Display> m_pDisplay;
  bool m_bColourPending = false;
};
