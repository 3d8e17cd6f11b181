#include "viewer/Frame.h"

#include <algorithm>
#include <cstring>

#include "platform/DrawContext.h"
#include "strip/ImageStrip.h"

namespace {

// Rows composed at a time: the background's rows are copied and the pictures blended
// over them while those rows are still in the processor's cache (at 3840 pixels a
// band is 480 KiB), instead of one pass over the whole frame for each.
constexpr std::int32_t kBandRows = 32;

// Opaque black in the back buffer's B, G, R, X layout.
constexpr std::uint32_t kBlack = 0xFF000000u;

void FillBlack(const BlendSurface& frame) {
  for (std::int32_t y = 0; y < frame.cy; ++y) {
    std::uint8_t* row = frame.bits + static_cast<std::ptrdiff_t>(y) * frame.stride;
    for (std::int32_t x = 0; x < frame.cx; ++x) std::memcpy(row + std::ptrdiff_t{x} * 4, &kBlack, 4);
  }
}

}  // namespace

void ComposeFrame(gdi::CFrameDC& dcBack, gdi::CFrameBackground& background, CImageStrip& strip) {
  const BlendSurface frame = dcBack.FrameSurface();
  // The frame's ground is black; the stretched background, opaque and covering every
  // pixel, replaces all of it, so the black fill is only made when there is no
  // background to draw.
  if (background.IsNull()) {
    FillBlack(frame);
    dcBack.ClearBand();
    strip.DrawSlots(dcBack);
    return;
  }
  // The first band's drawing decodes whatever the three slots miss, so every band
  // draws the same pictures at the same places.
  for (std::int32_t top = 0; top < frame.cy; top += kBandRows) {
    const std::int32_t bottom = std::min(top + kBandRows, frame.cy);
    background.StretchRowsTo(frame, top, bottom);
    dcBack.SetBand(top, bottom);
    strip.DrawSlots(dcBack);
  }
  dcBack.ClearBand();
}
