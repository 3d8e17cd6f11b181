#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The modal dialogs of the Windows front end, each over `owner`, which the system
// disables while the dialog is up. Templates and texts come from the resources.
namespace win {

// The About box (template 100), closed with OK, Escape or its close box. Its icon is
// the program's, at the size of a large icon at the box's DPI (LoadLargeIcon).
void RunAboutBox(HINSTANCE instance, HWND owner);

// The go-to dialog (template 133) over the numbers 1 to `count`, the entry of index
// `current` selected (-1: none) and the number list holding the keyboard focus, so
// that a typed number (several digits, see CNumberTypeAhead) followed by Enter (OK,
// the default button) goes there. True on OK, with `index` the 0-based index of the
// number chosen (-1 when none is selected).
bool RunGotoDialog(HINSTANCE instance, HWND owner, std::int32_t count, std::int32_t current, std::int32_t& index);

// The folder picker: the system's file dialog choosing folders only, titled
// "属性设置", opened at `folder` (UTF-8). True when a folder was confirmed; `folder`
// is then its file-system path, without a trailing "\." (which the dialog gives when
// "." is typed as the name).
bool RunFolderPicker(HWND owner, std::string& folder);

// `path` without a trailing "\." or "/.": "C:\pictures\." is "C:\pictures", "C:\."
// is "C:\".
std::string WithoutTrailingDot(std::string path);

}  // namespace win
