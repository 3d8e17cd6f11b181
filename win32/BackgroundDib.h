#pragma once

#include <windows.h>

#include <memory>

#include "platform/DrawContext.h"
#include "win32/DibFrameDC.h"
#include "win32/WinHandles.h"

namespace win {

// The background picture, a bitmap resource, with its copy stretched to the back
// buffer's size. The stretch (StretchBlt in HALFTONE mode) is made once per size
// into a DIB section of its own and kept: every later frame of that size copies the
// same rows.
class CBackgroundDib final : public gdi::CFrameBackground {
 public:
  // The part of the picture that is stretched: always this rectangle at (0, 0).
  static constexpr int kSourceWidth = 800;
  static constexpr int kSourceHeight = 600;

  // Loads bitmap resource `id` of `instance`. False, and no picture, when it is missing.
  bool Load(HINSTANCE instance, int id);

  bool IsNull() const override { return !m_source; }
  // Copies the rows [top, bottom) of the stretched picture into `frame`. When the
  // stretch cannot be made (no memory), those rows are black.
  void StretchRowsTo(const BlendSurface& frame, std::int32_t top, std::int32_t bottom) override;

 private:
  // Makes m_pScaled the picture stretched to cx by cy pixels; false when it cannot.
  bool Stretch(std::int32_t cx, std::int32_t cy);

  CBitmapHandle m_source;
  std::unique_ptr<CDibSection> m_pScaled;
};

}  // namespace win
