/*
 * Goes from the primary monitor to its device name, a DC, a profile path and the file's bytes; a
 * step that fails returns the vector still empty, as it is filled only at the end.
 */
#include "win32/DisplayProfile.h"

#include <windows.h>

#include <string>

#include "platform/imaging/DeclaredColour.h"
#include "platform/imaging/FileBytes.h"
#include "platform/win32/Utf16.h"

std::vector<std::uint8_t> ReadDisplayProfile() {
  std::vector<std::uint8_t> profile;
  MONITORINFOEXW monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    return profile;
  }
  HDC dc = CreateDCW(monitor.szDevice, monitor.szDevice, nullptr, nullptr);
  if (dc == nullptr) {
    return profile;
  }
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const BOOL named = GetICMProfileW(dc, &size, path);
  // Deleted before the result is checked, so the failure return below cannot leak the DC.
  DeleteDC(dc);
  std::string utf8;
  if (!named || !platform::Utf16ToUtf8(path, utf8)) {
    return profile;
  }
  imaging::FileBytes file;
  // A file of exactly kMaxProfileBytes still passes.
  if (!file.Read(utf8.c_str()) || file.Bytes().size() > imaging::kMaxProfileBytes) {
    return profile;
  }
  profile.assign(file.Bytes().begin(), file.Bytes().end());
  return profile;
}
