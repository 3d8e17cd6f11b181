#include "platform/ReadOnlyFile.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/Utf16.h"

namespace platform {

namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

bool ReadOnlyFile::Open(const char* path) {
  Close();
  std::wstring wide;
  if (path == nullptr || path[0] == '\0' || !SystemPath(path, wide)) return false;
  // Shared for every kind of access, so that the program never stands in the way of
  // whoever writes, renames or deletes the file meanwhile. A folder does not open
  // without FILE_FLAG_BACKUP_SEMANTICS; a pipe or device opens and is refused by its
  // type before a byte is read.
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  m_handle = reinterpret_cast<std::intptr_t>(handle);
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
    Close();
    return false;
  }
  m_nSize = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

std::int64_t ReadOnlyFile::Read(std::uint8_t* out, std::size_t bytes) {
  if (m_handle == -1) return -1;
  const auto ask = static_cast<DWORD>(std::min<std::size_t>(bytes, MAXDWORD));
  DWORD got = 0;
  if (!ReadFile(AsHandle(m_handle), out, ask, &got, nullptr)) return -1;
  return got;
}

void ReadOnlyFile::Close() {
  if (m_handle != -1) CloseHandle(AsHandle(m_handle));
  m_handle = -1;
  m_nSize = 0;
}

}  // namespace platform
