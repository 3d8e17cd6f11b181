#pragma once

#include <windows.h>

#include "win32/WinHandles.h"

namespace win {

// Icon `id` of module `instance` (a program, or one loaded as a data file) at the size
// of a large icon at `dpi` (32 pixels at 96 DPI, 64 at 192): the icon file's image of
// that size, else its next larger one scaled down. Null when the module has no such
// icon.
CIconHandle LoadLargeIcon(HINSTANCE instance, int id, UINT dpi);

}  // namespace win
