#pragma once

#include <QDialog>

// The About box: the icon, the program's name and version, a notice and OK. Modal
// over its parent; OK, Escape and the close box end it.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* pParent = nullptr);

  int DoModal() { return exec(); }
};
