// The Open command: the folder picker and the scan that refills the strip.

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QIdentityProxyModel>
#include <QSettings>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "app/ViewerDlg.h"
#include "platform/qt/ModalFocus.h"
#include "slots/ImageSlot.h"
#include "strip/FolderScan.h"
#include "strip/ImageStrip.h"

namespace {

// The title of the folder picker.
constexpr char16_t kPickerTitle[] = u"属性设置";

// How long the window thread waits after setting the loader going, so that the first
// pictures are decoded by the time the folder is first drawn.
constexpr std::chrono::milliseconds kScanPause{1000};

// Qt's file dialog reads its history, sidebar and last folder from the settings of
// the "QtProject" organisation and writes them back when it is destroyed. The
// program writes no file: the user-scope settings location is pointed below
// /dev/null, where no folder can be created, so nothing is read from or written to
// the user's settings. Applies to the whole process and is repeated harmlessly.
void KeepPickerSettingsUnsaved() {
  const QString nowhere = QStringLiteral("/dev/null");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

// The picker's view of the file system: folders as Qt's dialog shows them, files
// greyed out and not selectable, so that the user sees the pictures of the folder
// being chosen but can only choose a folder.
class FilesGreyedOut : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    const Qt::ItemFlags flags = QIdentityProxyModel::flags(index);
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files != nullptr && index.isValid() && !files->isDir(mapToSource(index))) {
      return flags & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    return flags;
  }
};

// Runs the folder picker modally over `owner`, opened at `folder`. On confirmation
// `folder` becomes the chosen folder's path and the result is true; on cancel
// `folder` is left alone.
bool RunFolderPicker(QWidget* owner, std::string& folder) {
  KeepPickerSettingsUnsaved();
  QFileDialog picker(owner);
  // Qt's own dialog on every platform; set before any other property, as Qt asks.
  picker.setOption(QFileDialog::DontUseNativeDialog);
  picker.setWindowTitle(QString::fromUtf16(kPickerTitle));
  picker.setFileMode(QFileDialog::Directory);
  // Files are listed too (Directory mode shows them unless ShowDirsOnly is set),
  // greyed out; a file name typed in does not confirm the picker in this mode.
  picker.setOption(QFileDialog::ShowDirsOnly, false);
  picker.setProxyModel(new FilesGreyedOut(&picker));
  picker.setDirectory(QFile::decodeName(QByteArray::fromStdString(folder)));
  if (ExecModal(picker) != QDialog::Accepted) return false;
  // A confirmed picker names the folder it shows or the one chosen in it.
  folder = QFile::encodeName(picker.selectedFiles().value(0)).toStdString();
  return true;
}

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
  m_strip.Pan(0, 0, 0);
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
