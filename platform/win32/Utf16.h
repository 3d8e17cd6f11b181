#pragma once

#include <string>
#include <string_view>

// Text at the Windows system boundary. The program holds paths and text as UTF-8;
// the system's W functions take and give UTF-16. Every conversion goes through here,
// and never through the ANSI code page (which turns CJK names into '?').
namespace platform {

// `text` as UTF-16. False when it is not valid UTF-8: no file of that name can exist
// on Windows, whose names are UTF-16.
bool Utf8ToUtf16(std::string_view text, std::wstring& out);

// `text` as UTF-8. False when it holds a lone surrogate, which has no UTF-8 form.
bool Utf16ToUtf8(std::wstring_view text, std::string& out);

// A UTF-8 path in the form handed to the W functions: UTF-16, and for a path whose full
// form (from the current folder, as the system completes a relative path) is too long
// for the classic 260-character limit that full form with the "\\?\" prefix ("\\?\UNC\"
// for a share), which the system takes at any length. False when `path` is not UTF-8
// or cannot be made absolute.
bool SystemPath(std::string_view path, std::wstring& out);

// The system's text for a Win32 error code (GetLastError), as one UTF-8 line without
// a full stop or line break at its end.
std::string SystemErrorText(unsigned long error);

}  // namespace platform
