#pragma once

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;

// The go-to dialog: "转到第" [number] "页" with OK and Cancel, listing the numbers
// 1 to N with one of them selected, as the viewer gives them (SetNumbers); the caller
// reads m_nSelected after DoModal returned IDOK.
class CGotoDlg : public QDialog {
  Q_OBJECT

 public:
  // Results of DoModal.
  static constexpr int IDOK = 1;
  static constexpr int IDCANCEL = 2;

  // Control ids of the layout, as the window's other code and the tests name them.
  static constexpr int IDC_PAGE = 1001;

  explicit CGotoDlg(QWidget* parent = nullptr);
  ~CGotoDlg() override;

  // The list's numbers, 1 to `count`, and the index of the entry selected when the
  // dialog opens (-1, or one outside the list: none). Set before DoModal.
  void SetNumbers(std::int32_t count, std::int32_t current);

  // Runs the dialog modally over its parent: IDOK or IDCANCEL. Without numbers the
  // dialog cancels itself before it is shown.
  int DoModal();

  std::int32_t m_nSelected = 0;   // index of the entry selected at OK; set by OnOK only
  QComboBox* m_cbPage = nullptr;  // the number list, owned by the dialog as its child

  QPushButton* OkButton() const { return m_btnOk; }
  QPushButton* CancelButton() const { return m_btnCancel; }

 protected:
  // Fills the list and selects the entry given; cancels the dialog when there are
  // no numbers. Returns true.
  bool OnInitDialog();
  // OK or Enter: keeps the selected index and closes with IDOK.
  void OnOK();

  void accept() override;

 private:
  void LayOut();

  QPushButton* m_btnOk = nullptr;
  QPushButton* m_btnCancel = nullptr;
  QLabel* m_lblBefore = nullptr;
  QLabel* m_lblAfter = nullptr;
  std::int32_t m_nCount = 0;
  std::int32_t m_nCurrent = -1;
  bool m_bCancelledAtInit = false;
};
