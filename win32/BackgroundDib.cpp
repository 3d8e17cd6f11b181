/*
 * Keeps a bitmap resource and one copy of it stretched to the last frame size, and serves frames
 * from that copy by rows. StretchRowsTo asks Stretch for the copy on every call, so the first band
 * of a new size pays for the stretch and later bands only copy memory.
 */
#include "win32/BackgroundDib.h"

#include <algorithm>
#include <cstring>

namespace win {

bool CBackgroundDib::Load(HINSTANCE instance, int id) {
  // The size test in Stretch cannot tell that the source changed, so the old copy must go.
  m_pScaled.reset();
  m_source.Reset(
      static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  return static_cast<bool>(m_source);
}

bool CBackgroundDib::Stretch(std::int32_t cx, std::int32_t cy) {
  if (m_pScaled != nullptr && m_pScaled->Width() == cx && m_pScaled->Height() == cy) return true;
  m_pScaled = CDibSection::Create(cx, cy);
  if (m_pScaled == nullptr) return false;
  CDcHandle source(CreateCompatibleDC(nullptr));
  if (!source) {
    m_pScaled.reset();
    return false;
  }
  CSelection selected(source.Get(), m_source.Get());
  HDC dest = m_pScaled->Dc();
  SetStretchBltMode(dest, HALFTONE);
  // HALFTONE wants the brush origin set after the mode.
  SetBrushOrgEx(dest, 0, 0, nullptr);
  const bool bDrawn = StretchBlt(dest, 0, 0, cx, cy, source.Get(), 0, 0, kSourceWidth, kSourceHeight, SRCCOPY) != FALSE;
  // GDI may batch drawing; the flush completes it before StretchRowsTo reads the bits directly.
  GdiFlush();
  // A kept but undrawn section would pass the size test next time.
  if (!bDrawn) m_pScaled.reset();
  return bDrawn;
}

void CBackgroundDib::StretchRowsTo(const BlendSurface& frame, std::int32_t top, std::int32_t bottom) {
  if (!m_source || frame.bits == nullptr || frame.cx <= 0 || frame.cy <= 0) return;
  top = std::clamp(top, 0, frame.cy);
  // With cy 1080, rows 1056 to 1088 become 1056 to 1080.
  bottom = std::clamp(bottom, top, frame.cy);
  const auto rowBytes = static_cast<std::size_t>(frame.cx) * 4;
  const bool bStretched = Stretch(frame.cx, frame.cy);
  for (std::int32_t y = top; y < bottom; ++y) {
    std::uint8_t* row = frame.bits + static_cast<std::ptrdiff_t>(y) * frame.stride;
    if (bStretched) {
      std::memcpy(row, m_pScaled->Bits() + static_cast<std::ptrdiff_t>(y) * m_pScaled->Stride(), rowBytes);
    } else {
      std::memset(row, 0, rowBytes);
    }
  }
}

}  // namespace win
