#pragma once

#include <QFont>
#include <QRect>

// Converts dialog-template units into pixels for a dialog font: horizontal units
// are a quarter of the font's average character width, vertical units an eighth of
// its character height, so that a layout keeps its proportions with any font.
class CDialogUnits {
 public:
  explicit CDialogUnits(const QFont& font);

  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int cx, int cy) const;

  int BaseX() const { return m_nBaseX; }
  int BaseY() const { return m_nBaseY; }

 private:
  int m_nBaseX;  // average character width in pixels
  int m_nBaseY;  // character height in pixels
};
