// The Open command: the folder picker, then the scan that refills the strip; and the
// folder or picture named on the command line, opened at start.

#include <QGuiApplication>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "app/ViewerDlg.h"
#include "dialogs/FolderPicker.h"
#include "slots/ImageSlot.h"
#include "strip/FolderScan.h"
#include "strip/ImageStrip.h"

namespace {

// How long the window thread waits after setting the loader going, so that the first
// pictures are decoded by the time the folder is first drawn.
constexpr std::chrono::milliseconds kScanPause{1000};

// The index of the slot whose file is called `name`, or -1. Every slot of the strip
// lies in the one folder scanned, so the part of its path after the last "/" tells
// them apart. The loader may be decoding a slot meanwhile: each path is read under
// the slot's lock. A slot whose file failed to decode has lost its path and is not
// found.
std::int32_t FindSlotByName(CImageStrip& strip, const std::string& name) {
  const std::int32_t count = strip.m_nCount;
  CImageSlot** ppSlots = strip.m_ppSlots.load();
  for (std::int32_t i = 0; i < count && ppSlots != nullptr; ++i) {
    std::lock_guard<std::recursive_mutex> guard(ppSlots[i]->m_lock);
    const std::string& path = ppSlots[i]->m_strOpenPath;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && path.compare(slash + 1, std::string::npos, name) == 0) return i;
  }
  return -1;
}

}  // namespace

void CViewerDlg::OnOpenFolder() {
  KillTimer(kArrowTimer);
  std::string chosen = m_szFolder;
  if (RunFolderPicker(this, chosen)) {
    m_szFolder = chosen;
    ScanFolder(m_szFolder);
  }
  SetTimer(kArrowTimer, kArrowTimerMs);
  update();
}

void CViewerDlg::ScanFolder(std::string path) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The picker has gone, and the window thread handles no event until the pause is
  // over: the window is painted once now from the back buffer as it stands (the
  // frame shown before the picker opened), so that nothing of the picker stays on it.
  PresentBackBuffer();
  ScanFolderInto(m_strip, path);
  // The loader works through the first slots meanwhile; the window thread handles
  // no event, so nothing is drawn before the folder is complete and laid out.
  std::this_thread::sleep_for(kScanPause);
  m_strip.Pan(0, 0, CImageStrip::kPanLimited);
  QGuiApplication::restoreOverrideCursor();
  update();
}

void CViewerDlg::SetStartFolder(std::string folder, std::string picture) {
  m_strStartFolder = std::move(folder);
  m_strStartPicture = std::move(picture);
}

void CViewerDlg::OpenStartFolder() {
  KillTimer(kArrowTimer);
  m_szFolder = m_strStartFolder;
  ScanFolder(m_szFolder);
  if (!m_strStartPicture.empty()) {
    const std::int32_t index = FindSlotByName(m_strip, m_strStartPicture);
    if (index >= 0) m_strip.GoToIndex(index);
  }
  SetTimer(kArrowTimer, kArrowTimerMs);
  update();
}
