#include "app/Frame.h"

#include <algorithm>

#include "platform/qt/BackgroundCache.h"
#include "platform/qt/ImageDC.h"
#include "strip/ImageStrip.h"

namespace {

// Rows composed at a time: the background's rows are copied and the pictures blended
// over them while those rows are still in the processor's cache (at 3840 pixels a
// band is 480 KiB), instead of one pass over the whole frame for each.
constexpr int kBandRows = 32;

}  // namespace

void ComposeFrame(QImage& back, CImageDC& dcBack, CBackgroundCache& background, CImageStrip& strip) {
  // The frame's ground is black; the stretched background, opaque and covering every
  // pixel, replaces all of it, so the black fill is only made when there is no
  // background to draw.
  if (background.IsNull()) {
    back.fill(Qt::black);
    strip.DrawSlots(dcBack);
    return;
  }
  // The first band's drawing decodes whatever the three slots miss, so every band
  // draws the same pictures at the same places.
  for (int top = 0; top < back.height(); top += kBandRows) {
    const int bottom = std::min(top + kBandRows, back.height());
    background.StretchRowsTo(back, top, bottom);
    dcBack.SetBand(top, bottom);
    strip.DrawSlots(dcBack);
  }
  dcBack.ClearBand();
}
