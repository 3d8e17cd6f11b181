// dibinfo: loads picture files the way the viewer does and prints what became of each.
//
//   dibinfo FILE...              one line per file
//   dibinfo --checksum FILE...   the same lines, each ending in a checksum of the pixels
//   dibinfo --bmp OUT FILE       also writes the decoded picture to OUT as a BMP file
//   dibinfo --no-colour-management ...
//                                any of those with the values the files store
//
// Colours are converted as the viewer converts them for an sRGB display: from the colour
// space the file declares (its ICC profile) into sRGB; with --no-colour-management not at all.
//
// Each line holds, separated by tabs: the path, the load status (0x%08X), width,
// height, bits per pixel, alpha (0/1), row step, colour-table entries (0 above 8 bits
// per pixel), the pixel format the decoder reported (0x%08X) and what the decode did:
// "complete", "incomplete N rows" (the rows that arrived), "cancelled" or "failed REASON"
// (REASON: "unreadable", "unknown format", "damaged", "unsupported", "too large" or "out
// of memory"). With --checksum an eleventh field follows: the 64-bit FNV-1a hash (16 hex
// digits) of every row's bytes, top row first and padding included (always zero), then of
// the colour table's entries; the same
// picture decoded on another system gives the same hash only when every pixel is the same.
// The exit status is 0 even when files fail to load; it is 2 for a wrong command line, 1
// when the BMP file cannot be written, and 3 when something the loading relies on throws
// (the program's own code returns its failures, but the standard library and the codec
// libraries' C++ parts may still throw, e.g. for memory).

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "slots/DibImage.h"
#include "tools/DibBmp.h"

namespace {

// FNV-1a, 64 bits: the same on every system and compiler.
class PixelHash {
 public:
  void Add(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      m_value = (m_value ^ bytes[i]) * 0x100000001b3ULL;
    }
  }
  std::uint64_t Value() const { return m_value; }

 private:
  std::uint64_t m_value = 0xcbf29ce484222325ULL;
};

std::uint64_t PixelChecksum(const CDibImage& picture) {
  PixelHash hash;
  if (picture.m_pTopRow == nullptr) {
    return hash.Value();
  }
  const auto stride = static_cast<std::size_t>(std::abs(picture.m_nRowStep));
  for (std::int32_t y = 0; y < picture.m_cy; ++y) {
    hash.Add(picture.m_pTopRow + static_cast<std::ptrdiff_t>(y) * picture.m_nRowStep, stride);
  }
  const gdi::RGBQUAD* colours = picture.ColorTable();
  for (std::uint32_t i = 0; colours != nullptr && i < picture.ColorTableEntries(); ++i) {
    const std::uint8_t entry[4] = {colours[i].rgbBlue, colours[i].rgbGreen, colours[i].rgbRed, colours[i].rgbReserved};
    hash.Add(entry, sizeof entry);
  }
  return hash.Value();
}

void PrintLine(const char* path, std::int32_t status, const CDibImage& picture, bool checksum = false) {
  std::printf("%s\t0x%08X\t%d\t%d\t%d\t%d\t%d\t%u\t0x%08X", path, static_cast<unsigned>(status), picture.m_cx,
              picture.m_cy, picture.m_nBpp, picture.m_bAlpha ? 1 : 0, picture.m_nRowStep, picture.ColorTableEntries(),
              static_cast<unsigned>(picture.SourceFormat()));
  const imaging::DecodeResult& result = picture.LastDecodeResult();
  const std::string_view kind = imaging::DecodeKindName(result.kind);
  std::printf("\t%.*s", static_cast<int>(kind.size()), kind.data());
  if (result.kind == imaging::DecodeKind::kIncomplete) {
    std::printf(" %d rows", result.rows);
  } else if (result.kind == imaging::DecodeKind::kFailed) {
    const std::string_view reason = imaging::RefusalName(result.reason);
    std::printf(" %.*s", static_cast<int>(reason.size()), reason.data());
  }
  if (checksum) {
    std::printf("\t%016" PRIx64, PixelChecksum(picture));
  }
  std::printf("\n");
}

int Usage() {
  std::fprintf(stderr,
               "usage: dibinfo [--no-colour-management] FILE...\n"
               "       dibinfo [--no-colour-management] --checksum FILE...\n"
               "       dibinfo [--no-colour-management] --bmp OUT FILE\n");
  return 2;
}

int Run(int argc, char** argv) {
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
  const bool checksum = argc >= 2 && std::strcmp(argv[1], "--checksum") == 0;
  const int first = checksum ? 2 : 1;
  if (argc <= first) {
    return Usage();
  }
  for (int i = first; i < argc; ++i) {
    CDibImage picture;
    picture.SetDisplay(display);
    PrintLine(argv[i], picture.LoadFromFile(argv[i]), picture, checksum);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dibinfo: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "dibinfo: an unknown exception\n");
  }
  return 3;
}
