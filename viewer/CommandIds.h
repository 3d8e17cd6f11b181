#pragma once

// The command numbers of the context menu. Plain macros: the Windows resource
// compiler reads this file for the menu template too, and it knows no C++.
#define ID_OPEN_FOLDER 32773
#define ID_EXIT 32774
#define ID_ABOUT 32776
#define ID_GOTO 32778

// The About entry the viewer adds to the window's system menu: the string resource
// of its text, and its system-menu command.
#define IDS_ABOUTBOX 101
#define IDM_ABOUTBOX 0x0010
