#include "strip/FolderScan.h"

#include <mutex>

#include "platform/FolderEnum.h"
#include "platform/Path.h"
#include "strip/ImageStrip.h"

namespace {

// The index of the slot whose file is called `name`, or -1. Every slot of the strip
// lies in the one folder scanned, so the part of its path after the last separator
// tells them apart. Runs while the loader is idle, before any slot has been decoded.
std::int32_t FindSlotByName(CImageStrip& strip, const std::string& name) {
  const std::int32_t count = strip.m_nCount;
  CImageSlot** ppSlots = strip.m_ppSlots.load();
  for (std::int32_t i = 0; i < count && ppSlots != nullptr; ++i) {
    std::lock_guard<std::recursive_mutex> guard(ppSlots[i]->m_lock);
    if (platform::PathFileName(ppSlots[i]->m_strOpenPath) == name) return i;
  }
  return -1;
}

}  // namespace

std::int32_t ScanFolderInto(CImageStrip& strip, const std::string& folder, const std::string& picture) {
  strip.Clear();
  // The loader is idle from here until the state is set below, so the array may grow
  // and be reordered.
  platform::CFolderEnum entries;
  if (entries.Open(folder)) {
    while (entries.Next()) strip.AddFile(entries.GetFilePath());
  }
  strip.SortByName();
  // The loader's first step already works around the start picture.
  const std::int32_t start = picture.empty() ? -1 : FindSlotByName(strip, picture);
  if (start >= 0) strip.m_nCurrent = start;
  strip.m_nLoaderState = LOADER_LOADING;
  return start;
}
