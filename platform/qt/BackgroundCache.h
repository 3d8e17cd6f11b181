#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include "platform/DrawContext.h"

// The background picture with its copy stretched to the back buffer's size. The
// stretch (smooth filtering) is made once per destination size and kept: every
// later frame of that size copies the same pixels.
class CBackgroundCache final : public gdi::CFrameBackground {
 public:
  // The part of the picture that is stretched: always this rectangle at (0, 0),
  // whatever the picture's own size (parts beyond the picture are black).
  static constexpr int kSourceWidth = 800;
  static constexpr int kSourceHeight = 600;

  // Reads the picture (a file or a Qt resource path). False, and no picture, when it
  // cannot be read.
  bool Load(const QString& path);

  // Uses `picture` as the background.
  void Set(const QImage& picture);

  bool IsNull() const override { return m_source.isNull(); }

  // Copies the stretched picture over the whole of `dest`, a Format_RGB32 image.
  // Does nothing without a picture.
  void StretchTo(QImage& dest);
  // The same for the rows [top, bottom) of `frame` only (see gdi::CFrameBackground).
  void StretchRowsTo(const BlendSurface& frame, std::int32_t top, std::int32_t bottom) override;

  void Release();

 private:
  QImage m_source;  // kSourceWidth x kSourceHeight, Format_RGB32
  QImage m_scaled;  // m_source stretched to the last destination size
};
