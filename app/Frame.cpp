#include "app/Frame.h"

#include "platform/qt/BackgroundCache.h"
#include "platform/qt/ImageDC.h"
#include "strip/ImageStrip.h"

void ComposeFrame(QImage& back, CImageDC& dcBack, CBackgroundCache& background, CImageStrip& strip) {
  // The frame's ground is black; the stretched background, opaque and covering every
  // pixel, replaces all of it, so the black fill is only made when there is no
  // background to draw.
  if (background.IsNull()) {
    back.fill(Qt::black);
  } else {
    background.StretchTo(back);
  }
  strip.DrawSlots(dcBack);
}
