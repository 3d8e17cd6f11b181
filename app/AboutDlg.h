#pragma once

#include <QDialog>

#include "platform/qt/ModalFocus.h"

// The About box: the icon, the program's name and version, a notice and OK. Modal
// over its parent; OK, Escape and the close box end it.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* pParent = nullptr);

  // Runs the box modally over its parent, with the keyboard focus while it is open.
  int DoModal() { return ExecModal(*this); }
};
