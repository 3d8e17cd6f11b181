#pragma once

#include <windows.h>

#include <string>

// The program's messages (help, version, a bad command line) on Windows, where a GUI
// program starts without a console of its own.
namespace win {

// Gives standard output and error a place to go: handles that already lead somewhere
// (a file or pipe the caller redirected them to, or a console) stay; when either has
// none, the program attaches to the console of the process that started it, if there
// is one, and the missing ones write there. The handles opened for that belong to
// the process's standard-handle table for the rest of its life.
void ConnectStandardStreams();

// Writes UTF-8 `text` to standard output (STD_OUTPUT_HANDLE) or error
// (STD_ERROR_HANDLE): to a console as UTF-16 text, to a file or pipe as its bytes.
// Nothing happens when the stream leads nowhere.
void WriteStandardStream(DWORD stream, const std::string& text);

}  // namespace win
