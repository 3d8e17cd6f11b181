#pragma once

#include "viewer/CommandIds.h"

// Numbers of the program's resources, commands and system-menu entries.

// Strings.
inline constexpr int IDS_ABOUTBOX = 101;  // the About entry of the system menu

// Pictures.
inline constexpr int IDR_MAINFRAME = 128;   // the application icon
inline constexpr int IDB_BACKGROUND = 132;  // the 800 x 600 background

// Menus.
inline constexpr int IDR_CONTEXT_MENU = 129;

// Commands of the context menu: viewer/CommandIds.h.

// System-menu commands: the About entry the window adds, and Close.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
inline constexpr unsigned SC_CLOSE = 0xF060;
