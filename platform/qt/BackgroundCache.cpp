/*
 * Keeps a fixed-size source picture and one stretched copy of it, which is rebuilt when the frame
 * size changes. Load goes through Set, and StretchTo through StretchRowsTo, where the scaling and
 * copying happen.
 */
#include "platform/qt/BackgroundCache.h"

#include <QImageReader>
#include <algorithm>
#include <cstddef>
#include <cstring>

bool CBackgroundCache::Load(const QString& path) {
  QImageReader reader(path);
  QImage picture = reader.read();
  if (picture.isNull()) {
    Release();
    return false;
  }
  Set(picture);
  return true;
}

void CBackgroundCache::Set(const QImage& picture) {
  // Without this, a frame of the same size would go on showing the previous picture.
  m_scaled = QImage();
  if (picture.isNull()) {
    m_source = QImage();
    return;
  }
  // copy crops a larger picture and pads a smaller one with zero pixels, which are black in RGB32.
  m_source = picture.convertToFormat(QImage::Format_RGB32).copy(0, 0, kSourceWidth, kSourceHeight);
}

void CBackgroundCache::StretchTo(QImage& dest) {
  if (dest.isNull()) return;
  const BlendSurface frame{dest.bits(), dest.width(), dest.height(), dest.bytesPerLine(), 0};
  StretchRowsTo(frame, 0, frame.cy);
}

void CBackgroundCache::StretchRowsTo(const BlendSurface& frame, std::int32_t top, std::int32_t bottom) {
  if (m_source.isNull() || frame.bits == nullptr || frame.cx <= 0 || frame.cy <= 0) {
    return;
  }
  // A null m_scaled has width 0, so the first call after Set scales.
  if (m_scaled.width() != frame.cx || m_scaled.height() != frame.cy) {
    m_scaled = m_source.scaled(QSize(frame.cx, frame.cy), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_RGB32);
  }
  // Clamping bottom against the new top turns a reversed range into an empty one.
  top = std::clamp(top, 0, frame.cy);
  bottom = std::clamp(bottom, top, frame.cy);
  const auto rowBytes = static_cast<std::size_t>(frame.cx) * 4;
  // Equal strides allow one block copy: at stride 3200, rows 100 to 200 are 320000 bytes from
  // offset 320000.
  if (m_scaled.bytesPerLine() == frame.stride) {
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(top) * frame.stride;
    std::memcpy(frame.bits + first, m_scaled.constBits() + first,
                static_cast<std::size_t>(bottom - top) * static_cast<std::size_t>(frame.stride));
    return;
  }
  for (std::int32_t y = top; y < bottom; ++y) {
    std::memcpy(frame.bits + static_cast<std::ptrdiff_t>(y) * frame.stride, m_scaled.constScanLine(y), rowBytes);
  }
}

void CBackgroundCache::Release() {
  m_scaled = QImage();
  m_source = QImage();
}
