#pragma once

#include <windows.h>

namespace platform {

// Owns one system handle and gives it back with kClose when it goes. Null and
// INVALID_HANDLE_VALUE hold nothing (the functions that make handles fail with one or
// the other).
template <BOOL(WINAPI* kClose)(HANDLE)>
class Win32Handle {
 public:
  Win32Handle() = default;
  explicit Win32Handle(HANDLE handle) : m_handle(handle) {}
  ~Win32Handle() { Reset(); }
  Win32Handle(const Win32Handle&) = delete;
  Win32Handle& operator=(const Win32Handle&) = delete;

  HANDLE Get() const { return m_handle; }
  bool Valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  // Gives back the handle held so far and takes `handle`.
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (Valid()) kClose(m_handle);
    m_handle = handle;
  }

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// A file, pipe or other kernel object's handle, closed with CloseHandle.
using HandleGuard = Win32Handle<CloseHandle>;
// A search from FindFirstFileExW, closed with FindClose.
using FindGuard = Win32Handle<FindClose>;

}  // namespace platform
