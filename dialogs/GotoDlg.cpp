#include "dialogs/GotoDlg.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "platform/qt/DialogUnits.h"
#include "platform/qt/ModalFocus.h"

namespace {

// The layout is given in dialog units of the dialog font.
constexpr int kFontPoints = 8;
constexpr int kWidth = 125;
constexpr int kHeight = 51;
// The number list's height in the layout covers the closed box and its dropped-down list.
constexpr int kListHeight = 265;

}  // namespace

CGotoDlg::CGotoDlg(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("转到..."));
  QFont dialogFont = font();
  dialogFont.setPointSize(kFontPoints);
  setFont(dialogFont);

  // Created in the layout's order. The tab order starts at the number list, which
  // has the focus when the dialog opens: a number typed at once selects its entry,
  // and Enter, which the list leaves to the dialog, presses the default button OK.
  m_btnOk = new QPushButton(QStringLiteral("确定"), this);
  m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
  m_lblBefore = new QLabel(QStringLiteral("转到第"), this);
  m_cbPage = new QComboBox(this);
  m_lblAfter = new QLabel(QStringLiteral("页"), this);
  m_cbPage->setEditable(false);
  m_cbPage->setInsertPolicy(QComboBox::NoInsert);
  m_btnOk->setDefault(true);
  m_btnOk->setAutoDefault(true);
  m_btnCancel->setAutoDefault(false);
  setTabOrder(m_cbPage, m_btnOk);
  setTabOrder(m_btnOk, m_btnCancel);
  connect(m_btnOk, &QPushButton::clicked, this, &CGotoDlg::accept);
  connect(m_btnCancel, &QPushButton::clicked, this, &CGotoDlg::reject);
  LayOut();
}

CGotoDlg::~CGotoDlg() = default;

void CGotoDlg::LayOut() {
  const CDialogUnits du(font());
  m_btnOk->setGeometry(du.Rect(68, 30, 50, 14));
  m_btnCancel->setGeometry(du.Rect(7, 30, 50, 14));
  m_lblBefore->setGeometry(du.Rect(7, 9, 25, 8));
  m_lblAfter->setGeometry(du.Rect(109, 9, 9, 8));
  // The closed box is as tall as its text needs; the rest of the layout's height is
  // the dropped-down list's.
  const int closed = m_cbPage->sizeHint().height();
  m_cbPage->setGeometry(du.X(37), du.Y(7), du.X(66), closed);
  const int row = std::max(1, QFontMetrics(font()).height() + 2);
  m_cbPage->setMaxVisibleItems(std::max(1, (du.Y(kListHeight) - closed) / row));
  setFixedSize(du.X(kWidth), du.Y(kHeight));
}

void CGotoDlg::SetNumbers(std::int32_t count, std::int32_t current) {
  m_nCount = count;
  m_nCurrent = current;
}

bool CGotoDlg::OnInitDialog() {
  if (m_nCount <= 0) {
    m_bCancelledAtInit = true;
    return true;
  }
  for (std::int32_t i = 1; i <= m_nCount; ++i) m_cbPage->addItem(QString::number(i));
  m_cbPage->setCurrentIndex(m_nCurrent >= 0 && m_nCurrent < m_nCount ? m_nCurrent : -1);
  // The first tab stop, the number list, has the focus when the dialog appears.
  m_cbPage->setFocus();
  return true;
}

void CGotoDlg::OnOK() {
  m_nSelected = m_cbPage->currentIndex();
  QDialog::accept();
}

void CGotoDlg::accept() {
  OnOK();
}

int CGotoDlg::DoModal() {
  OnInitDialog();
  if (m_bCancelledAtInit) return IDCANCEL;
  return ExecModal(*this) == QDialog::Accepted ? IDOK : IDCANCEL;
}
