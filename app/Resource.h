#pragma once

#include "viewer/CommandIds.h"

// Numbers of the program's resources, commands and system-menu entries.

// The About entry of the system menu (its string and command): viewer/CommandIds.h.

// Pictures.
inline constexpr int IDR_MAINFRAME = 128;   // the application icon
inline constexpr int IDB_BACKGROUND = 132;  // the 800 x 600 background

// Menus.
inline constexpr int IDR_CONTEXT_MENU = 129;

// Commands of the context menu: viewer/CommandIds.h.

// The system menu's Close, which the window's own system menu offers.
inline constexpr unsigned SC_CLOSE = 0xF060;
