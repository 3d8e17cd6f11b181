#include "app/AboutDlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/Resource.h"
#include "app/Resources.h"
#include "platform/qt/DialogUnits.h"

namespace {

// The layout, in dialog units of the dialog font.
constexpr int kWidth = 235;
constexpr int kHeight = 83;
constexpr int kFontPoints = 9;
// The icon is shown at its own size.
constexpr int kIconPixels = 32;

QLabel* AddText(QWidget* parent, const QString& text, const QRect& rect) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(rect);
  return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("关于 Velmora"));
  const QIcon icon = LoadAppIcon(IDR_MAINFRAME);
  setWindowIcon(icon);

  QFont dialogFont = font();
  dialogFont.setPointSize(kFontPoints);
  setFont(dialogFont);
  const CDialogUnits du(dialogFont);

  // Controls in the order of the layout, which is also the tab order.
  auto* picture = new QLabel(this);
  picture->setPixmap(icon.pixmap(kIconPixels, kIconPixels));
  picture->setGeometry(du.X(7), du.Y(7), kIconPixels, kIconPixels);

  AddText(this, QStringLiteral("Velmora0.01"), du.Rect(89, 16, 119, 8));
  AddText(this, QStringLiteral("本程序以 MIT 许可证发布。"), du.Rect(83, 68, 119, 8));

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setGeometry(du.Rect(125, 36, 50, 16));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  ok->setFocus();

  setFixedSize(du.X(kWidth), du.Y(kHeight));
}
