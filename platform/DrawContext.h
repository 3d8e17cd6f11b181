#pragma once

#include <cstdint>
#include <string>

#include "platform/BlendSurface.h"

// The drawing names of the program live in namespace gdi, so that they never meet the
// window system's own macros and types of the same purpose where both are in scope.
namespace gdi {

// Background modes and text alignment a frame uses.
inline constexpr int kTransparent = 1;
inline constexpr unsigned kAlignCenter = 6;  // centred on x, top edge at y

// A colour as 0x00BBGGRR.
using COLORREF = std::uint32_t;
constexpr COLORREF Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

// What a frame is drawn on: a 32-bit pixel surface that pictures are blended onto,
// and text output onto the same pixels. The window layer implements it over its back
// buffer; tests implement it over plain memory. Text settings stay set until changed.
class CDC {
 public:
  virtual ~CDC() = default;

  // The pixels; valid for the whole life of the context.
  virtual const BlendSurface& Surface() const = 0;

  virtual void SetBkMode(int mode) = 0;
  virtual void SetTextAlign(unsigned align) = 0;
  virtual void SetTextColor(COLORREF colour) = 0;
  // Draws `text` (a path's bytes) at (x, y) with the current settings and font.
  virtual void TextOutUtf8(std::int32_t x, std::int32_t y, const std::string& text) = 0;
  // The width in pixels TextOutUtf8 gives `text` in the current font.
  virtual std::int32_t TextWidthUtf8(const std::string& text) = 0;
};

// A drawing context over a whole frame, which can be limited to a band of its rows so
// that a frame is composed band by band while the rows are in the processor's cache.
// While a band is set, Surface() is that band (positions stay the frame's) and nothing
// outside it is drawn, text included.
class CFrameDC : public CDC {
 public:
  // The whole frame's pixels, whatever band is set.
  virtual BlendSurface FrameSurface() const = 0;
  // Limits every later drawing to the frame's rows [top, bottom), clamped to the frame.
  virtual void SetBand(std::int32_t top, std::int32_t bottom) = 0;
  // Draws on every row again.
  void ClearBand() { SetBand(0, FrameSurface().cy); }
};

// The background of a frame: a picture stretched over the whole frame, the same
// pixels for every frame of one size.
class CFrameBackground {
 public:
  virtual ~CFrameBackground() = default;
  // True when there is no picture to draw.
  virtual bool IsNull() const = 0;
  // Writes the rows [top, bottom) of the picture stretched to `frame`'s size into
  // those rows of `frame` (the whole frame, top row 0).
  virtual void StretchRowsTo(const BlendSurface& frame, std::int32_t top, std::int32_t bottom) = 0;
};

}  // namespace gdi
