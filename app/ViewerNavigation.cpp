// Navigation input of the viewer: dragging with the left button, the arrow keys
// polled by timer 0, the start-up timer 1, and the go-to command.

#include <QKeyEvent>
#include <array>

#include "app/ViewerDlg.h"
#include "dialogs/GotoDlg.h"

namespace {

// A drag moves the strip this many pixels for every pixel the pointer moves.
constexpr std::int32_t kDragFactor = 3;

// The arrow keys in the order they are polled, and the movement of one tick each.
struct ArrowKey {
  int key;
  std::int32_t dx;
  std::int32_t dy;
};
constexpr std::array<ArrowKey, 4> kArrowKeys{{
    {Qt::Key_Left, -100, 0},
    {Qt::Key_Right, 100, 0},
    {Qt::Key_Up, 0, -100},
    {Qt::Key_Down, 0, 100},
}};

}  // namespace

void CViewerDlg::OnLButtonDown(Qt::MouseButtons /*nFlags*/, ViewPoint point) {
  m_ptLast = point;
  m_bDragging = true;
  // While the button is down Qt delivers every move and the release to this window,
  // wherever the pointer goes: the capture a drag needs.
}

void CViewerDlg::OnMouseMove(Qt::MouseButtons /*nFlags*/, ViewPoint point) {
  if (!m_bDragging) return;
  m_strip.Pan(kDragFactor * (point.x - m_ptLast.x), kDragFactor * (point.y - m_ptLast.y), CImageStrip::kPanFree);
  m_ptLast = point;
  update();
}

void CViewerDlg::OnLButtonUp(Qt::MouseButtons /*nFlags*/, ViewPoint point) {
  // The last movement, within the limits, whether or not a drag was in progress.
  m_strip.Pan(point.x - m_ptLast.x, point.y - m_ptLast.y, CImageStrip::kPanLimited);
  m_ptLast = point;
  update();
  m_bDragging = false;
}

void CViewerDlg::OnTimer(int nIDEvent) {
  if (nIDEvent == kArrowTimer) {
    bool bHeld = false;
    for (const ArrowKey& arrow : kArrowKeys) {
      if (m_keys.IsKeyDown(arrow.key)) {
        m_strip.Pan(arrow.dx, arrow.dy, CImageStrip::kPanLimited);
        bHeld = true;
      }
    }
    if (bHeld) update();
  } else if (nIDEvent == kStartupTimer) {
    KillTimer(kStartupTimer);
    if (m_strStartFolder.empty()) {
      OnOpenFolder();
    } else {
      OpenStartFolder();
    }
  }
}

void CViewerDlg::RecordKey(const QKeyEvent& event, bool bDown) {
  m_keys.Record(event, bDown);
}

void CViewerDlg::ReleaseKeys() {
  m_keys.ReleaseAll();
}

void CViewerDlg::OnGoTo() {
  CGotoDlg dlg(this);
  if (m_strip.m_nCount <= 0) return;
  dlg.m_pStrip = &m_strip;
  if (dlg.DoModal() == CGotoDlg::IDOK) {
    m_strip.GoToIndex(dlg.m_nSelected);
    update();
  }
}
