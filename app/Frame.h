#pragma once

#include <QImage>

class CBackgroundCache;
class CImageDC;
class CImageStrip;

// Composes one frame of the viewer in `back` (Format_RGB32), through `dcBack`, the
// drawing context over it: the background stretched over the whole buffer, then the
// current picture and its neighbours. Pictures that are not decoded yet are decoded
// here, on the calling (window) thread.
void ComposeFrame(QImage& back, CImageDC& dcBack, CBackgroundCache& background, CImageStrip& strip);
