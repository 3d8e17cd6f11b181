#include "strip/FolderScan.h"

#include "platform/FolderEnum.h"
#include "strip/ImageStrip.h"

void ScanFolderInto(CImageStrip& strip, const std::string& folder) {
  strip.Clear();
  // The loader is idle from here until the state is set below, so the array may grow
  // and be reordered.
  platform::CFolderEnum entries;
  if (entries.Open(folder)) {
    while (entries.Next()) strip.AddFile(entries.GetFilePath());
  }
  strip.SortByName();
  strip.m_nLoaderState = LOADER_LOADING;
}
