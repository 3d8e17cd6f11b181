#include "win32/LargeIcon.h"

namespace win {

CIconHandle LoadLargeIcon(HINSTANCE instance, int id, UINT dpi) {
  const int size = GetSystemMetricsForDpi(SM_CXICON, dpi);
  // Version 6 of the common controls scales the next larger image down smoothly; the
  // import libraries lack the function, so it is looked up in the library the process
  // has loaded.
  using ScaleDown = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
  if (HMODULE controls = GetModuleHandleW(L"comctl32.dll")) {
    if (FARPROC proc = GetProcAddress(controls, "LoadIconWithScaleDown")) {
      const auto scaleDown = reinterpret_cast<ScaleDown>(reinterpret_cast<void (*)()>(proc));
      HICON icon = nullptr;
      if (SUCCEEDED(scaleDown(instance, MAKEINTRESOURCEW(id), size, size, &icon))) return CIconHandle(icon);
    }
  }
  // Else the system's own choice of image, stretched to the size.
  return CIconHandle(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0)));
}

}  // namespace win
