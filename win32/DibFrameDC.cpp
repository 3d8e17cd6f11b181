#include "win32/DibFrameDC.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace win {

std::unique_ptr<CDibSection> CDibSection::Create(std::int32_t cx, std::int32_t cy) {
  if (cx <= 0 || cy <= 0 || cx > std::numeric_limits<std::int32_t>::max() / 4) return nullptr;
  std::unique_ptr<CDibSection> dib(new CDibSection);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = cx;
  info.bmiHeader.biHeight = -cy;  // negative: the top row comes first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dib->m_bitmap.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dib->m_bitmap || bits == nullptr) return nullptr;
  dib->m_dc.Reset(CreateCompatibleDC(nullptr));
  if (!dib->m_dc) return nullptr;
  dib->m_selected = CSelection(dib->m_dc.Get(), dib->m_bitmap.Get());
  dib->m_pBits = static_cast<std::uint8_t*>(bits);
  dib->m_cx = cx;
  dib->m_cy = cy;
  return dib;
}

CDibSection::~CDibSection() {
  // The bitmap leaves the DC before either is deleted, so that both deletions succeed.
  m_selected.Reset();
}

std::unique_ptr<CDibFrameDC> CDibFrameDC::Create(std::int32_t cx, std::int32_t cy) {
  std::unique_ptr<CDibSection> dib = CDibSection::Create(cx, cy);
  if (dib == nullptr) return nullptr;
  // A new DIB section is all zeros: black, as the frame's ground is.
  return std::unique_ptr<CDibFrameDC>(new CDibFrameDC(std::move(dib)));
}

CDibFrameDC::CDibFrameDC(std::unique_ptr<CDibSection> dib) : m_pDib(std::move(dib)) {
  m_surface = FrameSurface();
}

CDibFrameDC::~CDibFrameDC() {
  // The font leaves the DC before the DC goes; the caller deletes the font afterwards.
  m_fontSelected.Reset();
}

void CDibFrameDC::SelectFont(HFONT font) {
  m_fontSelected.Reset();
  m_fontSelected = CSelection(Dc(), font);
  TEXTMETRICW metrics{};
  m_nTextHeight = GetTextMetricsW(Dc(), &metrics) ? metrics.tmHeight : 0;
}

BlendSurface CDibFrameDC::FrameSurface() const {
  return BlendSurface{m_pDib->Bits(), m_pDib->Width(), m_pDib->Height(), m_pDib->Stride(), 0};
}

void CDibFrameDC::SetBand(std::int32_t top, std::int32_t bottom) {
  const std::int32_t height = m_pDib->Height();
  top = std::clamp(top, 0, height);
  bottom = std::clamp(bottom, top, height);
  m_surface = FrameSurface();
  m_surface.bits += static_cast<std::ptrdiff_t>(top) * m_surface.stride;
  m_surface.cy = bottom - top;
  m_surface.top = top;
  SelectClipRgn(Dc(), nullptr);
  if (top != 0 || bottom != height) IntersectClipRect(Dc(), 0, top, m_pDib->Width(), bottom);
}

void CDibFrameDC::SetBkMode(int mode) {
  ::SetBkMode(Dc(), mode);
}

void CDibFrameDC::SetTextAlign(unsigned align) {
  // The program's alignment values are GDI's (gdi::kAlignCenter is TA_CENTER | TA_TOP).
  ::SetTextAlign(Dc(), align);
}

void CDibFrameDC::SetTextColor(gdi::COLORREF colour) {
  // Both are 0x00BBGGRR.
  ::SetTextColor(Dc(), colour);
}

void CDibFrameDC::TextOutUtf8(std::int32_t x, std::int32_t y, const std::string& text) {
  if (text.empty()) return;
  // Within a band only text that may reach its rows is drawn; a cell's height of room
  // each way covers glyphs that overhang their cell.
  if (static_cast<std::int64_t>(y) + 2 * std::int64_t{m_nTextHeight} <= m_surface.top ||
      static_cast<std::int64_t>(y) - m_nTextHeight >= std::int64_t{m_surface.top} + m_surface.cy) {
    return;
  }
  const std::wstring& wide = Wide(text);
  if (wide.empty()) return;
  TextOutW(Dc(), x, y, wide.data(), static_cast<int>(wide.size()));
  GdiFlush();
}

std::int32_t CDibFrameDC::TextWidthUtf8(const std::string& text) {
  const std::wstring& wide = Wide(text);
  SIZE size{};
  if (wide.empty() || !GetTextExtentPoint32W(Dc(), wide.data(), static_cast<int>(wide.size()), &size)) return 0;
  return size.cx;
}

const std::wstring& CDibFrameDC::Wide(const std::string& text) {
  if (text != m_strText || m_wstrText.empty()) {
    m_strText = text;
    m_wstrText.clear();
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return m_wstrText;
    const int bytes = static_cast<int>(text.size());
    // Without MB_ERR_INVALID_CHARS, invalid bytes become U+FFFD.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (length <= 0) return m_wstrText;
    m_wstrText.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, m_wstrText.data(), length);
  }
  return m_wstrText;
}

}  // namespace win
