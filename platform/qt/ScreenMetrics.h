#pragma once

#include <QRect>
#include <QSize>

class QScreen;

// The primary screen's geometry in the window system's (logical) coordinates, and
// its size in device pixels: the size the program's pictures and buffers use, one
// picture pixel per screen pixel also on scaled screens. Empty without a screen.
QRect PrimaryScreenGeometry();
QSize PrimaryScreenDeviceSize();
// The primary screen's device pixel ratio (device pixels per logical pixel); 1
// without a screen.
qreal PrimaryScreenRatio();

// A logical size in device pixels of `screen`.
QSize DeviceSize(const QSize& logical, const QScreen* screen);
