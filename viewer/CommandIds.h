#pragma once

// The command numbers of the context menu. Plain macros: the Windows resource
// compiler reads this file for the menu template too, and it knows no C++.
#define ID_OPEN_FOLDER 32773
#define ID_EXIT 32774
#define ID_ABOUT 32776
#define ID_GOTO 32778
