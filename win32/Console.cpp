/*
 * Gives a process without usable standard handles its parent's console, then writes UTF-8 messages
 * through whatever handle each stream has at the time of the call.
 */
#include "win32/Console.h"

#include <limits>

#include "platform/win32/Utf16.h"

namespace win {
namespace {

bool LeadsSomewhere(HANDLE handle) {
  // GetFileType also reports FILE_TYPE_UNKNOWN when it fails, so a stale handle value counts as
  // leading nowhere.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void ConnectStandardStreams() {
  const bool bOutput = LeadsSomewhere(GetStdHandle(STD_OUTPUT_HANDLE));
  const bool bError = LeadsSomewhere(GetStdHandle(STD_ERROR_HANDLE));
  if (bOutput && bError) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // With output redirected to a file and error unset, only error is pointed at CONOUT$.
  for (const auto& [stream, bConnected] :
       {std::pair{STD_OUTPUT_HANDLE, bOutput}, std::pair{STD_ERROR_HANDLE, bError}}) {
    if (bConnected) continue;
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) SetStdHandle(stream, console);
  }
}

void WriteStandardStream(DWORD stream, const std::string& text) {
  HANDLE handle = GetStdHandle(stream);
  // The size limit covers both DWORD casts below: UTF-16 never needs more units than UTF-8 has
  // bytes.
  if (!LeadsSomewhere(handle) || text.size() > std::numeric_limits<DWORD>::max()) return;
  DWORD mode = 0;
  DWORD written = 0;
  // Succeeds only for a console handle, which separates consoles from files and pipes.
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide;
    if (!platform::Utf8ToUtf16(text, wide)) return;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace win
