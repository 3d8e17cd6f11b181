#pragma once

// Makes the process's character classification (LC_CTYPE) a UTF-8 one if it is not.
//
// Under the POSIX locale, as on a minimal installation or in a container with no
// LANG, Qt on X11 writes each window's WM_NAME through Xlib's multibyte conversion
// of the C library's current locale: the UTF-8 bytes of a Chinese title are then
// taken as Latin-1 and the title is stored mis-decoded, so that window managers,
// task bars and tools that read WM_NAME show or match the wrong text. The locale's
// language is kept where a UTF-8 variant of it exists (de_DE.ISO-8859-1 becomes
// de_DE.UTF-8), else C.UTF-8 is used, which every Debian system has. Must run after
// the QApplication is made, which sets the locale from the environment itself.
// Returns false when no UTF-8 locale could be set.
bool UseUtf8CharacterLocale();
