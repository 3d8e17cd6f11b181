#pragma once

// <windows.h> before the headers that build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <utility>

// Owners of the window system's handles and COM pointers the front end holds: each
// gives its handle back exactly once, when it goes away or takes another.
namespace win {

// Owns one handle of type Handle; Release gives it back. Null holds nothing.
template <typename Handle, void (*Release)(Handle)>
class CHandle {
 public:
  CHandle() = default;
  explicit CHandle(Handle handle) : m_handle(handle) {}
  ~CHandle() { Reset(); }
  CHandle(CHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
  CHandle& operator=(CHandle&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.m_handle, nullptr));
    return *this;
  }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;

  Handle Get() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }
  // Gives back the handle held so far and takes `handle` (which may be null).
  void Reset(Handle handle = nullptr) {
    if (m_handle != nullptr) Release(m_handle);
    m_handle = handle;
  }

 private:
  Handle m_handle = nullptr;
};

template <typename Object>
void DeleteGdiObject(Object object) {
  DeleteObject(object);
}
inline void DeleteMemoryDc(HDC dc) {
  DeleteDC(dc);
}
inline void DestroyMenuHandle(HMENU menu) {
  DestroyMenu(menu);
}
template <typename Memory>
void FreeLocal(Memory memory) {
  LocalFree(memory);
}
inline void DestroyIconHandle(HICON icon) {
  DestroyIcon(icon);
}
inline void FreeTaskMemory(PWSTR memory) {
  CoTaskMemFree(memory);
}

using CDcHandle = CHandle<HDC, &DeleteMemoryDc>;  // a memory DC of CreateCompatibleDC
using CBitmapHandle = CHandle<HBITMAP, &DeleteGdiObject<HBITMAP>>;
using CFontHandle = CHandle<HFONT, &DeleteGdiObject<HFONT>>;
using CRegionHandle = CHandle<HRGN, &DeleteGdiObject<HRGN>>;
using CMenuHandle = CHandle<HMENU, &DestroyMenuHandle>;     // a menu loaded, not one a window owns
using CArgvHandle = CHandle<LPWSTR*, &FreeLocal<LPWSTR*>>;  // CommandLineToArgvW's array
using CLocalString = CHandle<LPWSTR, &FreeLocal<LPWSTR>>;   // a string FormatMessageW allocated
using CIconHandle = CHandle<HICON, &DestroyIconHandle>;     // an icon loaded unshared, at a size
using CTaskString = CHandle<PWSTR, &FreeTaskMemory>;        // a string COM allocated for the caller

// Selects an object into a DC for its own lifetime, then puts back what was selected
// before. The object must outlive the selection.
class CSelection {
 public:
  CSelection() = default;
  CSelection(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(SelectObject(dc, object)) {}
  ~CSelection() { Reset(); }
  CSelection(CSelection&& other) noexcept
      : m_dc(std::exchange(other.m_dc, nullptr)), m_previous(std::exchange(other.m_previous, nullptr)) {}
  CSelection& operator=(CSelection&& other) noexcept {
    if (this != &other) {
      Reset();
      m_dc = std::exchange(other.m_dc, nullptr);
      m_previous = std::exchange(other.m_previous, nullptr);
    }
    return *this;
  }
  CSelection(const CSelection&) = delete;
  CSelection& operator=(const CSelection&) = delete;

  // Puts back the object selected before; the DC then holds it again.
  void Reset() {
    if (m_dc != nullptr && m_previous != nullptr) SelectObject(m_dc, m_previous);
    m_dc = nullptr;
    m_previous = nullptr;
  }

 private:
  HDC m_dc = nullptr;
  HGDIOBJ m_previous = nullptr;
};

// The DC of a window's client area, from GetDC until ReleaseDC.
class CClientDC {
 public:
  explicit CClientDC(HWND window) : m_window(window), m_dc(GetDC(window)) {}
  ~CClientDC() {
    if (m_dc != nullptr) ReleaseDC(m_window, m_dc);
  }
  CClientDC(const CClientDC&) = delete;
  CClientDC& operator=(const CClientDC&) = delete;
  HDC Get() const { return m_dc; }

 private:
  HWND m_window;
  HDC m_dc;
};

// One reference to a COM object, released when it goes away.
template <typename Interface>
class CComPtr {
 public:
  CComPtr() = default;
  ~CComPtr() { Reset(); }
  CComPtr(const CComPtr&) = delete;
  CComPtr& operator=(const CComPtr&) = delete;

  Interface* Get() const { return m_pointer; }
  Interface* operator->() const { return m_pointer; }
  explicit operator bool() const { return m_pointer != nullptr; }
  // Where a function that hands out a reference puts it; what was held is released.
  Interface** Put() {
    Reset();
    return &m_pointer;
  }
  void Reset() {
    if (m_pointer != nullptr) m_pointer->Release();
    m_pointer = nullptr;
  }

 private:
  Interface* m_pointer = nullptr;
};

// COM initialised on the calling thread as a single-threaded apartment for the
// object's lifetime (uninitialised again only when this initialisation succeeded).
class CComApartment {
 public:
  CComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~CComApartment() {
    if (SUCCEEDED(m_result)) CoUninitialize();
  }
  CComApartment(const CComApartment&) = delete;
  CComApartment& operator=(const CComApartment&) = delete;
  bool Ready() const { return SUCCEEDED(m_result); }

 private:
  HRESULT m_result;
};

}  // namespace win
