#include "tests/core/system_fixtures.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/win32/Utf16.h"
#include "platform/win32/Win32Handle.h"

namespace velmora_test {

std::string NameBeyondAscii() {
  return "\xc3\xa9\xc3\xbc.jpg";  // "éü.jpg"
}

MixedCaseName MixedCaseNameBeyondAscii() {
  return {"\xE5\xB1\xB1 Bild \xC3\x84.Bmp", "\xE5\xB1\xB1 bild \xC3\x84.bmp"};  // "山 Bild Ä.Bmp"
}

std::string NameWithOddCharacter() {
  return "\xe5\xb1\xb1\xe6\xb0\xb4"
         "break.gif";  // "山水break.gif"
}

std::string RootFolder() {
  return "C:\\";
}

std::string PathBeyondLimit() {
  // The system takes paths of up to 32,767 UTF-16 units, in the "\\?\" form.
  return "C:\\" + std::string(33000, 'd');
}

bool MakeFolders(const std::string& folder) {
  // Through the long form, so that folders beyond 260 characters can be made too.
  std::wstring wide;
  if (!platform::SystemPath(folder, wide)) return false;
  if (!wide.starts_with(L"\\\\?\\")) {
    std::wstring full(32768, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return false;
    full.resize(length);
    wide = L"\\\\?\\" + full;
  }
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(wide), error);
  return !error;
}

bool LockFolder(const std::string& /*folder*/) {
  // Taking the rights to a folder away needs its security descriptor changed, which
  // Wine stores but does not enforce: there is nothing to check with.
  return false;
}

void UnlockFolder(const std::string& /*folder*/) {}

// The server end of a named pipe. The pipe lives in the system's pipe name space
// (\\.\pipe\), not in the folder; a client can open it for reading at once.
struct SpecialFile::Holder {
  platform::HandleGuard pipe;
};

SpecialFile::SpecialFile(const std::string& /*folder*/) {
  static std::atomic<int> serial{0};
  const std::string name = "\\\\.\\pipe\\velmora-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(serial.fetch_add(1)) + ".jpg";
  const std::wstring wide(name.begin(), name.end());
  auto holder = std::make_unique<Holder>();
  holder->pipe.Reset(
      CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr));
  if (!holder->pipe.Valid()) return;
  m_pHolder = std::move(holder);
  m_strPath = name;
}

SpecialFile::~SpecialFile() = default;

std::string NullDevice() {
  return "NUL";
}

}  // namespace velmora_test
