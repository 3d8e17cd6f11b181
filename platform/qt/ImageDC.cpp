#include "platform/qt/ImageDC.h"

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <cstdint>

namespace {

QColor ToQColor(gdi::COLORREF colour) {
  return QColor(static_cast<int>(colour & 0xFFu), static_cast<int>((colour >> 8) & 0xFFu),
                static_cast<int>((colour >> 16) & 0xFFu));
}

}  // namespace

CImageDC::CImageDC(QImage& image) : m_image(image) {
  // bits() detaches once here; the image is not shared afterwards, so the pointer
  // stays valid while the image lives unchanged.
  m_frameBits = m_image.bits();
  m_surface.bits = m_frameBits;
  m_surface.cx = m_image.width();
  m_surface.cy = m_image.height();
  m_surface.stride = m_image.bytesPerLine();
  m_metrics.emplace(m_font, &m_image);
}

BlendSurface CImageDC::FrameSurface() const {
  return BlendSurface{m_frameBits, m_image.width(), m_image.height(), m_image.bytesPerLine(), 0};
}

void CImageDC::SetBand(std::int32_t top, std::int32_t bottom) {
  top = std::clamp(top, 0, m_image.height());
  bottom = std::clamp(bottom, top, m_image.height());
  m_surface.bits = m_frameBits + static_cast<std::ptrdiff_t>(top) * m_image.bytesPerLine();
  m_surface.cy = bottom - top;
  m_surface.top = top;
  if (m_painter.isActive()) ClipToBand();
}

void CImageDC::ClipToBand() {
  if (m_surface.top == 0 && m_surface.cy == m_image.height()) {
    m_painter.setClipping(false);
  } else {
    m_painter.setClipRect(0, m_surface.top, m_image.width(), m_surface.cy);
  }
}

CImageDC::~CImageDC() {
  if (m_painter.isActive()) {
    m_painter.end();
  }
}

QPainter& CImageDC::Painter() {
  if (!m_painter.isActive()) {
    m_painter.begin(&m_image);
    m_painter.setFont(m_font);
    ClipToBand();
  }
  return m_painter;
}

void CImageDC::SelectFont(const QFont& font) {
  m_font = font;
  if (m_painter.isActive()) {
    m_painter.setFont(m_font);
  }
  m_metrics.emplace(m_font, &m_image);
  m_cache = TextCache{};
}

const CImageDC::TextCache& CImageDC::Prepare(const std::string& text) {
  if (m_cache.text.isNull() || m_cache.bytes != text) {
    m_cache.bytes = text;
    m_cache.text = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    m_cache.width = m_metrics->horizontalAdvance(m_cache.text);
  }
  return m_cache;
}

std::int32_t CImageDC::TextWidthUtf8(const std::string& text) {
  if (text.empty() || !m_metrics) {
    return 0;
  }
  return Prepare(text).width;
}

void CImageDC::TextOutUtf8(std::int32_t x, std::int32_t y, const std::string& text) {
  if (text.empty() || m_image.isNull()) {
    return;
  }
  const TextCache& cache = Prepare(text);

  // (x, y) is the top of the text's cell, and its left end or, with gdi::kAlignCenter, its middle.
  const int left = (m_nAlign & gdi::kAlignCenter) == gdi::kAlignCenter ? x - cache.width / 2 : x;
  const int top = y;
  // Within a band only text that may reach its rows is drawn (the painter clips it to
  // them); a cell's height of room each way covers glyphs that overhang their cell.
  const int height = m_metrics->height();
  if (static_cast<std::int64_t>(top) + 2 * height <= m_surface.top ||
      static_cast<std::int64_t>(top) - height >= std::int64_t{m_surface.top} + m_surface.cy) {
    return;
  }

  QPainter& painter = Painter();
  painter.setPen(ToQColor(m_crText));
  painter.drawText(QPoint(left, top + m_metrics->ascent()), cache.text);
}
