#include "platform/PathProbe.h"

#include <windows.h>

#include "platform/Path.h"
#include "platform/win32/Utf16.h"
#include "platform/win32/Win32Handle.h"

namespace platform {

namespace {

// The reason for a path that is not UTF-8: Windows names are UTF-16, so no file has it.
std::string NotUtf8() {
  return SystemErrorText(ERROR_INVALID_NAME);
}

}  // namespace

PathProbe ProbePath(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !SystemPath(path, wide)) return {PathKind::kMissing, NotUtf8()};
  // Opened for no access at all, following links; FILE_FLAG_BACKUP_SEMANTICS lets a
  // folder open too. Devices and pipes open as such and are told apart by their type.
  const HandleGuard handle(CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.Valid()) return {PathKind::kMissing, SystemErrorText(GetLastError())};
  if (GetFileType(handle.Get()) != FILE_TYPE_DISK) return {PathKind::kOther, {}};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.Get(), &info)) {
    return {PathKind::kMissing, SystemErrorText(GetLastError())};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {PathKind::kFolder, {}};
  return {PathKind::kFile, {}};
}

bool CanListFolder(const std::string& folder, std::string& error) {
  std::wstring pattern;
  if (folder.empty() || !SystemPath(JoinPath(folder, "*"), pattern)) {
    error = NotUtf8();
    return false;
  }
  WIN32_FIND_DATAW data{};
  const FindGuard find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (find.Valid()) return true;
  const DWORD failure = GetLastError();
  // A folder without a single entry (a drive's empty root) lists as empty; a missing
  // one may give the same error.
  if (failure == ERROR_FILE_NOT_FOUND && ProbePath(folder).kind == PathKind::kFolder) return true;
  error = SystemErrorText(failure);
  return false;
}

bool CanReadFile(const std::string& file, std::string& error) {
  std::wstring wide;
  if (file.empty() || !SystemPath(file, wide)) {
    error = NotUtf8();
    return false;
  }
  const HandleGuard handle(CreateFileW(wide.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.Valid()) {
    error = SystemErrorText(GetLastError());
    return false;
  }
  return true;
}

std::string StoredFileName(const std::string& file) {
  // The search below takes its last component as a pattern: a name with a wildcard in
  // it would stand for other files. No stored name has one.
  if (file.empty() || PathFileName(file).find_first_of("*?<>\"") != std::string_view::npos) return {};
  std::wstring wide;
  if (!SystemPath(file, wide)) return {};
  WIN32_FIND_DATAW data{};
  const FindGuard find(FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  std::string name;
  if (!find.Valid() || !Utf16ToUtf8(data.cFileName, name)) return {};
  return name;
}

}  // namespace platform
