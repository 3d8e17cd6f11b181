#include "platform/qt/DialogUnits.h"

#include <QFontMetrics>
#include <QString>
#include <algorithm>

namespace {

// Rounded a * b / c for the small positive values of a layout.
int MulDiv(int a, int b, int c) {
  return (a * b + c / 2) / c;
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width is taken over the Latin letters, rounded half up.
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  m_nBaseX = std::max(1, (letters / 26 + 1) / 2);
  m_nBaseY = std::max(1, metrics.height());
}

int CDialogUnits::X(int units) const {
  return MulDiv(units, m_nBaseX, 4);
}

int CDialogUnits::Y(int units) const {
  return MulDiv(units, m_nBaseY, 8);
}

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const {
  return QRect(X(x), Y(y), X(cx), Y(cy));
}
