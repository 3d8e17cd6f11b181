#pragma once

#include <string>

class QWidget;

// Qt's file dialog reads its history, sidebar and last folder from the settings of
// the "QtProject" organisation and writes them back when it is destroyed. This points
// the process's user-scope settings where nothing can be read or written; the
// application calls it once at start, before any picker exists.
void KeepPickerSettingsUnsaved();

// Runs the folder picker modally over `owner`, opened at `folder`: folders to choose
// from, with the files of each shown greyed out. On confirmation `folder` becomes the
// chosen folder's path (bytes as the file system has them) and the result is true; on
// cancel `folder` is left alone.
bool RunFolderPicker(QWidget* owner, std::string& folder);
