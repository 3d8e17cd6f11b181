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
  m_scaled = QImage();
  if (picture.isNull()) {
    m_source = QImage();
    return;
  }
  m_source = picture.convertToFormat(QImage::Format_RGB32).copy(0, 0, kSourceWidth, kSourceHeight);
}

void CBackgroundCache::StretchTo(QImage& dest) {
  StretchRowsTo(dest, 0, dest.height());
}

void CBackgroundCache::StretchRowsTo(QImage& dest, int top, int bottom) {
  if (m_source.isNull() || dest.isNull()) {
    return;
  }
  if (m_scaled.size() != dest.size()) {
    m_scaled = m_source.scaled(dest.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_RGB32);
  }
  top = std::clamp(top, 0, dest.height());
  bottom = std::clamp(bottom, top, dest.height());
  const auto rowBytes = static_cast<std::size_t>(dest.width()) * 4;
  if (m_scaled.bytesPerLine() == dest.bytesPerLine()) {
    const auto first = static_cast<std::ptrdiff_t>(top) * dest.bytesPerLine();
    std::memcpy(dest.bits() + first, m_scaled.constBits() + first,
                static_cast<std::size_t>(bottom - top) * static_cast<std::size_t>(dest.bytesPerLine()));
    return;
  }
  for (int y = top; y < bottom; ++y) {
    std::memcpy(dest.scanLine(y), m_scaled.constScanLine(y), rowBytes);
  }
}

void CBackgroundCache::Release() {
  m_scaled = QImage();
  m_source = QImage();
}
