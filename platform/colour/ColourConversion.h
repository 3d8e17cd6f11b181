#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/colour/Display.h"
#include "platform/imaging/DeclaredColour.h"

// Colour management: pictures are converted once, while they are decoded, from the colour space
// their file declares into the display's, 8 bits per channel, with Little CMS (and a table
// transform of our own for matrix/shaper profiles, which almost every photo has: MatrixShaper.h).
//
// Intent: relative colorimetric with black point compensation. Colours inside the display's
// gamut stay as measured (a photo's skin tones and greys do not shift), and for matrix/shaper
// profiles, which have no perceptual tables, every intent gives that result anyway; black point
// compensation keeps the shadows of print (CMYK) profiles from being crushed and changes nothing
// between matrix/shaper profiles, whose black is zero.
namespace colour {

// The rows a conversion reads and writes, 8 bits per channel in a DIB's byte order.
enum class PixelLayout : std::uint8_t {
  kBgr,   // 3 bytes a pixel
  kBgrx,  // 4 bytes a pixel; the 4th (alpha or unused) is kept as it is
  kCmyk,  // reads 4 bytes of ink (0 none, 255 full), writes B, G, R, 255
  // The deep layouts, for HDR pictures only (their rows as the decoder wrote them, 16 bits a
  // channel, little-endian); they write 4 bytes a pixel, so that a row can be converted in place.
  kBgr48,   // reads uint16 B, G, R; writes B, G, R, 255
  kBgra64,  // reads uint16 B, G, R, A (not multiplied by alpha); writes B, G, R, A
};

// The bytes one pixel of `layout` takes where the conversion writes it (for the 8-bit
// layouts, also where it reads it).
inline std::size_t BytesPerPixel(PixelLayout layout) {
  return layout == PixelLayout::kBgr ? 3 : 4;
}

// True for the layouts of 16-bit samples.
inline bool IsDeep(PixelLayout layout) {
  return layout == PixelLayout::kBgr48 || layout == PixelLayout::kBgra64;
}

// A conversion of rows from one picture colour space into one display's. Immutable, used by
// any number of threads at once.
class Conversion {
 public:
  virtual ~Conversion() = default;
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Converts `width` pixels from `src` to `dst` in the conversion's layout; `dst` may be `src`
  // (in place), other overlaps are not allowed.
  virtual void Convert(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width) const = 0;

 protected:
  Conversion() = default;
};

// What the decode of one picture does with its colour.
struct ColourPlan {
  std::shared_ptr<const Conversion> conversion;  // null: the values are shown as stored
  // True when a conversion is wanted but was not built because the calling thread may not
  // build one (NoBuildScope): the picture is shown as stored until it is decoded again.
  bool pending = false;
};

// The conversion of a picture that declares `colour`, with samples in `layout`, for `display`.
// No conversion when the display is unmanaged, when the picture is already in the display's
// colour space (the same profile bytes, or a matrix/shaper profile whose primaries and curves
// match the display's), and when the picture's profile is unusable: rejected by Little CMS, of
// the wrong colour space for the samples (a CMYK profile on RGB samples, grey on colour), not
// usable as an input profile; such a picture is then shown as if untagged (sRGB). Conversions
// are kept in a small cache (ConversionCache.h) keyed by the profiles' bytes, the samples and the
// layout, so each is built once. Never fails.
//
// HDR pictures (a kChromaticities declaration of the curve kPq or kHlg) are tone-mapped for
// the display (ToneMap.h), from any layout but ink; an unmanaged display shows their stored
// values. The deep layouts are planned for HDR pictures only: for any other picture the plan
// converts nothing, and the caller narrows the rows and plans them as 8-bit ones.
ColourPlan PlanConversion(const imaging::DeclaredColour& colour, PixelLayout layout, const Display& display);

// While one lives on a thread, PlanConversion on that thread builds no conversion: it uses one
// already cached or returns a pending plan. For the window thread, which must not spend the
// time a build takes.
class NoBuildScope {
 public:
  NoBuildScope();
  ~NoBuildScope();
  NoBuildScope(const NoBuildScope&) = delete;
  NoBuildScope& operator=(const NoBuildScope&) = delete;

 private:
  bool m_bOuter;
};

}  // namespace colour
