// dibinfo: loads picture files the way the viewer does and prints what became of each.
//
//   dibinfo FILE...            one line per file
//   dibinfo --bmp OUT FILE     also writes the decoded picture to OUT as a BMP file
//   dibinfo --no-colour-management ...
//                              either of those with the values the files store
//
// Colours are converted as the viewer converts them for an sRGB display: from the colour
// space the file declares (its ICC profile) into sRGB; with --no-colour-management not at all.
//
// Each line holds, separated by tabs: the path, the load status (0x%08X), width,
// height, bits per pixel, alpha (0/1), row step, colour-table entries (0 above 8 bits
// per pixel) and the pixel format the decoder reported (0x%08X). The exit status is 0
// even when files fail to load; it is 2 for a wrong command line and 1 when the BMP
// file cannot be written.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "slots/DibImage.h"
#include "tools/DibBmp.h"

namespace {

void PrintLine(const char* path, std::int32_t status, const CDibImage& picture) {
  std::printf("%s\t0x%08X\t%d\t%d\t%d\t%d\t%d\t%u\t0x%08X\n", path, static_cast<unsigned>(status), picture.m_cx,
              picture.m_cy, picture.m_nBpp, picture.m_bAlpha ? 1 : 0, picture.m_nRowStep, picture.ColorTableEntries(),
              static_cast<unsigned>(picture.SourceFormat()));
}

int Usage() {
  std::fprintf(stderr,
               "usage: dibinfo [--no-colour-management] FILE...\n"
               "       dibinfo [--no-colour-management] --bmp OUT FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::shared_ptr<const colour::Display> display = colour::Display::Srgb();
  if (argc >= 2 && std::strcmp(argv[1], "--no-colour-management") == 0) {
    display = colour::Display::Unmanaged();
    --argc;
    ++argv;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--bmp") == 0) {
    if (argc != 4) {
      return Usage();
    }
    CDibImage picture;
    picture.SetDisplay(display);
    const std::int32_t status = picture.LoadFromFile(argv[3]);
    PrintLine(argv[3], status, picture);
    if (status < 0) {
      return 0;
    }
    if (!dib::WriteBmpFile(picture, argv[2])) {
      std::fprintf(stderr, "dibinfo: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc < 2) {
    return Usage();
  }
  for (int i = 1; i < argc; ++i) {
    CDibImage picture;
    picture.SetDisplay(display);
    PrintLine(argv[i], picture.LoadFromFile(argv[i]), picture);
  }
  return 0;
}
