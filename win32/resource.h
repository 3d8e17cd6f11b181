#pragma once

// Numbers of the Windows program's resources and its system-menu entry. Plain macros:
// the resource compiler reads this file as well as the compiler.

#include "viewer/CommandIds.h"

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_VIEWER 102
#define IDD_GOTO 133

// The number list of the go-to dialog.
#define IDC_PAGE 1001
// The About box's icon, set at the dialog's DPI when it opens.
#define IDC_ABOUT_ICON 1002

// The About entry of the system menu (its text and its command): viewer/CommandIds.h.

// The application icon, the context menu and the 800 x 600 background picture.
#define IDR_MAINFRAME 128
#define IDR_CONTEXT_MENU 129
#define IDB_BACKGROUND 132
