#include "platform/qt/BackgroundCache.h"

#include <QImageReader>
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
  if (m_source.isNull() || dest.isNull()) {
    return;
  }
  if (m_scaled.size() != dest.size()) {
    m_scaled = m_source.scaled(dest.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_RGB32);
  }
  const auto rowBytes = static_cast<std::size_t>(dest.width()) * 4;
  if (m_scaled.bytesPerLine() == dest.bytesPerLine()) {
    std::memcpy(dest.bits(), m_scaled.constBits(), static_cast<std::size_t>(dest.sizeInBytes()));
    return;
  }
  for (int y = 0; y < dest.height(); ++y) {
    std::memcpy(dest.scanLine(y), m_scaled.constScanLine(y), rowBytes);
  }
}

void CBackgroundCache::Release() {
  m_scaled = QImage();
  m_source = QImage();
}
