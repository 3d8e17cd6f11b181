#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/DrawContext.h"

// A drawing context over a QImage of Format_RGB32: pictures are blended straight
// into the image's pixels, text is drawn with QPainter in the selected font.
//
// The image is borrowed: it must stay alive, keep its size and format and must not
// be shared with another QImage (so that its pixels never move) for the whole life
// of the context: the context keeps a QPainter active on it from its first text on.
// Text is drawn over the pixels already there, without filling its cell; a new
// context aligns text by its top-left corner, in black, in the application's default
// font.
class CImageDC final : public gdi::CFrameDC {
 public:
  explicit CImageDC(QImage& image);
  ~CImageDC() override;
  CImageDC(const CImageDC&) = delete;
  CImageDC& operator=(const CImageDC&) = delete;

  const BlendSurface& Surface() const override { return m_surface; }

  // Makes `font` the font of every later TextOutUtf8; sizes are in the image's pixels.
  void SelectFont(const QFont& font);

  BlendSurface FrameSurface() const override;
  // Bands are rows of the image (see gdi::CFrameDC).
  void SetBand(std::int32_t top, std::int32_t bottom) override;

  // Text never fills its cell: gdi::kTransparent is the only mode the frame uses.
  void SetBkMode(int /*mode*/) override {}
  void SetTextAlign(unsigned align) override { m_nAlign = align; }
  void SetTextColor(gdi::COLORREF colour) override { m_crText = colour; }

  // `text` is taken as UTF-8; bytes that are not valid UTF-8 show as replacement
  // characters. Nothing is drawn for empty text.
  void TextOutUtf8(std::int32_t x, std::int32_t y, const std::string& text) override;
  std::int32_t TextWidthUtf8(const std::string& text) override;

 private:
  // The converted text and its advance; a frame draws one caption five times.
  struct TextCache {
    std::string bytes;
    QString text;
    int width = 0;
  };
  const TextCache& Prepare(const std::string& text);
  // The painter text goes through, begun at the first TextOutUtf8 and kept active (a
  // painter is costly to begin, and a frame draws text five times).
  QPainter& Painter();
  // Clips the active painter to the band m_surface covers (no clip for the whole image).
  void ClipToBand();

  QImage& m_image;
  std::uint8_t* m_frameBits = nullptr;  // the image's pixels, detached once
  BlendSurface m_surface;
  QFont m_font;
  std::optional<QFontMetrics> m_metrics;
  unsigned m_nAlign = 0;
  gdi::COLORREF m_crText = gdi::Rgb(0, 0, 0);
  TextCache m_cache;
  QPainter m_painter;
};
