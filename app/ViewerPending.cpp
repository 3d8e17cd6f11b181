#include "app/ViewerDlg.h"

// Handlers whose behaviour comes with the navigation, Open and Go-to commands. Until
// then: the start-up timer stops at its first tick, and the rest do nothing.

void CViewerDlg::OnOpenFolder() {}

void CViewerDlg::OnGoTo() {}

void CViewerDlg::OnLButtonDown(Qt::MouseButtons /*nFlags*/, ViewPoint /*point*/) {}

void CViewerDlg::OnMouseMove(Qt::MouseButtons /*nFlags*/, ViewPoint /*point*/) {}

void CViewerDlg::OnLButtonUp(Qt::MouseButtons /*nFlags*/, ViewPoint /*point*/) {}

void CViewerDlg::OnTimer(int nIDEvent) {
  if (nIDEvent == 1) {
    KillTimer(1);
  }
}

void CViewerDlg::RecordKey(const QKeyEvent& /*event*/, bool /*bDown*/) {}

void CViewerDlg::ReleaseKeys() {}
