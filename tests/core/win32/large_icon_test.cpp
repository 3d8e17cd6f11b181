// The About box's icon: the program's own icon resource, read from the built
// velmora.exe, comes out at the size of a large icon at each DPI, not at the icon
// file's first image or at the size of 96 DPI whatever the screen.

#include <gtest/gtest.h>
#include <windows.h>

#include <utility>

#include "win32/LargeIcon.h"
#include "win32/resource.h"

namespace {

// The width and height of `icon`'s colour image.
std::pair<LONG, LONG> SizeOf(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {0, 0};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return {bitmap.bmWidth, bitmap.bmHeight};
}

TEST(LargeIcon, TheProgramsIconHasTheLargeIconSizeOfEachDpi) {
  // As in the program, whose manifest brings in the common controls that scale icons
  // down; where this process gets an older version, the fallback is tried instead.
  const HMODULE controls = LoadLibraryW(L"comctl32.dll");
  const HMODULE program =
      LoadLibraryExW(L"" VELMORA_WIN_PROGRAM, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr) << "cannot read " VELMORA_WIN_PROGRAM;
  // The icon file has images of 16, 24, 32, 48, 64, 128 and 256 pixels: 120 DPI (40
  // pixels) and 168 DPI (56) come from a larger one scaled down.
  for (const UINT dpi : {96u, 120u, 144u, 168u, 192u}) {
    const win::CIconHandle icon = win::LoadLargeIcon(program, IDR_MAINFRAME, dpi);
    ASSERT_TRUE(icon) << "no icon at " << dpi << " DPI";
    const LONG expected = MulDiv(32, static_cast<int>(dpi), 96);
    EXPECT_EQ(SizeOf(icon.Get()), std::make_pair(expected, expected)) << "at " << dpi << " DPI";
  }
  EXPECT_FALSE(win::LoadLargeIcon(program, IDR_MAINFRAME + 1000, 96)) << "an icon the program does not have";
  FreeLibrary(program);
  if (controls != nullptr) FreeLibrary(controls);
}

}  // namespace
