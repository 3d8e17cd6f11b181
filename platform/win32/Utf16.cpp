#include "platform/win32/Utf16.h"

#include <windows.h>

#include <climits>

namespace platform {

namespace {

// Paths at least this long (in UTF-16 units) get the "\\?\" form: the classic limit of
// 260 less the room CreateDirectoryW keeps for an 8.3 name.
constexpr std::size_t kLongPath = 248;

// Frees what FormatMessageW allocated.
class LocalGuard {
 public:
  explicit LocalGuard(wchar_t* text) : m_pText(text) {}
  ~LocalGuard() { LocalFree(m_pText); }
  // A copy would free the same buffer twice.
  LocalGuard(const LocalGuard&) = delete;
  LocalGuard& operator=(const LocalGuard&) = delete;

 private:
  wchar_t* m_pText;
};

}  // namespace

bool Utf8ToUtf16(std::string_view text, std::wstring& out) {
  out.clear();
  // Handled apart because MultiByteToWideChar fails on a length of 0.
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  const int length = static_cast<int>(text.size());
  // The explicit length means `text` needs no terminating null, and none is counted in `units`.
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (units <= 0) return false;
  out.resize(static_cast<std::size_t>(units));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), units) == units;
}

bool Utf16ToUtf8(std::wstring_view text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  const int length = static_cast<int>(text.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  out.resize(static_cast<std::size_t>(bytes));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, out.data(), bytes, nullptr, nullptr) ==
         bytes;
}

bool SystemPath(std::string_view path, std::wstring& out) {
  if (!Utf8ToUtf16(path, out)) return false;
  if (out.empty() || out.starts_with(L"\\\\?\\") || out.starts_with(L"\\\\.\\")) return true;
  // The limit applies to the path the system makes of it: a short relative path in a
  // deep current folder passes it too. The prefixed form is taken as it stands (no "..",
  // no '/'), so it is made of the full path.
  const DWORD size = GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  const DWORD written = GetFullPathNameW(out.c_str(), size, full.data(), nullptr);
  if (written == 0 || written >= size) return false;
  full.resize(written);
  if (full.size() < kLongPath) return true;
  if (full.starts_with(L"\\\\")) {
    out = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    out = L"\\\\?\\" + full;
  }
  return true;
}

std::string SystemErrorText(unsigned long error) {
  wchar_t* text = nullptr;
  // FORMAT_MESSAGE_IGNORE_INSERTS leaves marks such as %1 as text, since no arguments are passed
  // for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // On failure `text` is still null, which LocalFree accepts.
  const LocalGuard guard(text);
  std::string utf8;
  if (length == 0 || !Utf16ToUtf8(std::wstring_view(text, length), utf8)) {
    return "system error " + std::to_string(error);
  }
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.')) {
    utf8.pop_back();
  }
  return utf8;
}

}  // namespace platform
