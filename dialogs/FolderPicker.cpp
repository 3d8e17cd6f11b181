// The folder picker the Open command runs.

#include "dialogs/FolderPicker.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QSettings>

#include "platform/qt/ModalFocus.h"

namespace {

// The title of the folder picker.
constexpr char16_t kPickerTitle[] = u"属性设置";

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

}  // namespace

// Qt's file dialog reads its history, sidebar and last folder from the settings of
// the "QtProject" organisation and writes them back when it is destroyed. The
// program writes no file: the user-scope settings location is pointed below
// /dev/null, where no folder can be created, so nothing is read from or written to
// the user's settings.
void KeepPickerSettingsUnsaved() {
  const QString nowhere = QStringLiteral("/dev/null");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

bool RunFolderPicker(QWidget* owner, std::string& folder) {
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
