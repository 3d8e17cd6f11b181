#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/DrawContext.h"
#include "win32/WinHandles.h"

namespace win {

// A 32-bit top-down DIB section selected into a memory DC of its own: pixels the
// program writes directly (B, G, R, X, rows 4 * cx bytes apart, top row first) and
// GDI draws on through the DC.
class CDibSection {
 public:
  // Null when GDI cannot make the bitmap or the DC (no memory, a size beyond its limits).
  static std::unique_ptr<CDibSection> Create(std::int32_t cx, std::int32_t cy);
  ~CDibSection();
  CDibSection(const CDibSection&) = delete;
  CDibSection& operator=(const CDibSection&) = delete;

  HDC Dc() const { return m_dc.Get(); }
  std::uint8_t* Bits() const { return m_pBits; }
  std::int32_t Width() const { return m_cx; }
  std::int32_t Height() const { return m_cy; }
  std::ptrdiff_t Stride() const { return std::ptrdiff_t{m_cx} * 4; }

 private:
  CDibSection() = default;

  // Destroyed in reverse order: the bitmap is put out of the DC, the DC deleted, then the bitmap.
  CBitmapHandle m_bitmap;
  CDcHandle m_dc;
  CSelection m_selected;
  std::uint8_t* m_pBits = nullptr;  // owned by m_bitmap
  std::int32_t m_cx = 0;
  std::int32_t m_cy = 0;
};

// The back buffer's drawing context: the frame code blends pictures straight into the
// DIB section's pixels and draws captions through GDI in the selected font.
//
// GDI may hold drawing calls back in a batch; every text output is flushed (GdiFlush)
// before it returns, so the program's own writes to the pixels that follow never race
// with text GDI has not drawn yet.
class CDibFrameDC final : public gdi::CFrameDC {
 public:
  // A back buffer of cx by cy pixels, black; null when it cannot be made.
  static std::unique_ptr<CDibFrameDC> Create(std::int32_t cx, std::int32_t cy);
  ~CDibFrameDC() override;
  CDibFrameDC(const CDibFrameDC&) = delete;
  CDibFrameDC& operator=(const CDibFrameDC&) = delete;

  // The DC to copy the frame from.
  HDC Dc() const { return m_pDib->Dc(); }
  std::int32_t Width() const { return m_pDib->Width(); }
  std::int32_t Height() const { return m_pDib->Height(); }

  // Makes `font` the font of every later text output. The font is borrowed: it must
  // stay alive while this context lives or until another font is selected.
  void SelectFont(HFONT font);

  const BlendSurface& Surface() const override { return m_surface; }
  BlendSurface FrameSurface() const override;
  // Limits the later blends and text to the rows [top, bottom): text through the DC's
  // clipping region.
  void SetBand(std::int32_t top, std::int32_t bottom) override;

  void SetBkMode(int mode) override;
  void SetTextAlign(unsigned align) override;
  void SetTextColor(gdi::COLORREF colour) override;
  // `text` is taken as UTF-8 and drawn as UTF-16 (TextOutW); bytes that are not valid
  // UTF-8 show as replacement characters. Nothing is drawn for empty text.
  void TextOutUtf8(std::int32_t x, std::int32_t y, const std::string& text) override;
  std::int32_t TextWidthUtf8(const std::string& text) override;

 private:
  explicit CDibFrameDC(std::unique_ptr<CDibSection> dib);
  // `text` as UTF-16, kept in m_wstrText; empty when it cannot be converted.
  const std::wstring& Wide(const std::string& text);

  std::unique_ptr<CDibSection> m_pDib;
  CSelection m_fontSelected;
  BlendSurface m_surface;
  std::int32_t m_nTextHeight = 0;  // the selected font's cell height
  // The last text converted: a frame draws one caption five times.
  std::string m_strText;
  std::wstring m_wstrText;
};

}  // namespace win
