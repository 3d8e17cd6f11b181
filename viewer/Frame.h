#pragma once

class CImageStrip;
namespace gdi {
class CFrameDC;
class CFrameBackground;
}  // namespace gdi

// Composes one frame of the viewer through `dcBack`, the drawing context over the
// back buffer (32-bit pixels of the view's size): the background stretched over the
// whole buffer, then the current picture and its neighbours. Pictures that are not
// decoded yet are decoded here, on the calling (window) thread. Both front ends
// compose their frames with it.
void ComposeFrame(gdi::CFrameDC& dcBack, gdi::CFrameBackground& background, CImageStrip& strip);
