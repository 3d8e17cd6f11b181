// Browses a folder of large pictures back and forth for a while, the way the window
// does it, and measures the process's resident memory against what the strip may hold:
// the five pictures around the current one, one more that a decode of the loader may
// finish just as the user moves away, and the recycling cache of pixel memory.
//
//   browse_soak [--seconds N] [--pictures N] [--width W] [--height H]
//
// Defaults: 600 seconds over 200 JPEG pictures of 6000 x 4000. The pictures are
// written to a scratch folder in the temporary directory (four distinct ones, the rest
// hard links to them), which is removed at the end. The loader first decodes around
// the first picture; then each step drags the strip far enough to switch to the next
// picture and decodes the current picture and its neighbours if they are missing, as
// drawing a frame does. At every other end of the strip the folder is scanned afresh.
// The peak resident memory is read from the kernel (VmHWM, reset after the pictures
// are written), less the resident memory before browsing. Exits with 1 when that
// exceeds the bound, 2 on a setup error.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/HeapTuning.h"
#include "platform/PageCache.h"
#include "slots/DibMemory.h"
#include "strip/FolderScan.h"
#include "strip/ImageStrip.h"
#include "strip/Loader.h"
#include "tools/photo_folder.h"
#include "tools/process_memory.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  double seconds = 600;
  std::int32_t pictures = 200;
  std::int32_t width = 6000;
  std::int32_t height = 4000;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (name == "--seconds") {
      o.seconds = std::atof(value);
    } else if (name == "--pictures") {
      o.pictures = std::atoi(value);
    } else if (name == "--width") {
      o.width = std::atoi(value);
    } else if (name == "--height") {
      o.height = std::atoi(value);
    } else {
      return false;
    }
  }
  return o.seconds > 0 && o.pictures >= 3 && o.width > 0 && o.height > 0 && o.width <= 20000 && o.height <= 20000;
}

}  // namespace

int main(int argc, char** argv) {
  platform::TuneHeapForPictures();
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: browse_soak [--seconds N] [--pictures N>=3] [--width W] [--height H]\n");
    return 2;
  }
  const std::int64_t picture = ((std::int64_t{o.width} * 3 + 3) / 4 * 4) * o.height;

  const tools::ScratchFolder scratch("velmora-soak");
  if (scratch.Empty()) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path& dir = scratch.Path();
  std::printf("writing %d pictures of %d x %d in %s\n", o.pictures, o.width, o.height, dir.c_str());
  std::fflush(stdout);
  if (!tools::WritePhotoFolder(dir, o.pictures, o.width, o.height)) {
    std::fprintf(stderr, "could not write the pictures\n");
    return 2;
  }

  const bool peakReset = tools::ResetPeak();
  const std::int64_t before = tools::StatusBytes("VmRSS");

  std::int64_t peakHeld = 0;
  std::int64_t switches = 0;
  std::int64_t sweeps = 0;
  std::int64_t decodes = 0;
  std::int64_t windowDecodes = 0;
  {
    CImageStrip strip(1920, 1080);
    strip.StartLoader();
    ScanFolderInto(strip, dir.string());
    if (strip.m_nCount != o.pictures) {
      std::fprintf(stderr, "the scan found %d pictures\n", static_cast<int>(strip.m_nCount.load()));
      return 2;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.seconds);
    // The user looks at the current picture while the loader decodes around it.
    const auto lookAWhile = [&] {
      while (LoaderPick(strip.m_ppSlots.load(), strip.m_nCount.load(), strip.m_nCurrent.load()) >= 0 &&
             std::chrono::steady_clock::now() < end) {
        peakHeld = std::max(peakHeld, strip.m_counters.m_nHeldBytes.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    strip.GoToIndex(0);
    lookAWhile();
    std::int32_t direction = 1;
    auto lastReport = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      // At either end of the strip the folder is opened afresh (Clear, scan, loader
      // restarted) every other time, so that repeated opening is measured too.
      const bool atEnd =
          (strip.m_nCurrent == o.pictures - 1 && direction > 0) || (strip.m_nCurrent == 0 && direction < 0);
      if (atEnd) {
        direction = -direction;
        if (++sweeps % 2 == 0) {
          const std::int32_t current = strip.m_nCurrent;
          ScanFolderInto(strip, dir.string());
          strip.GoToIndex(current);
          lookAWhile();
        }
      }
      const std::int32_t was = strip.m_nCurrent;
      // A drag of more than a picture's width switches once.
      strip.Pan(direction * (o.width + 100), 0, 0);
      if (strip.m_nCurrent != was) ++switches;
      peakHeld = std::max(peakHeld, strip.m_counters.m_nHeldBytes.load());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (std::chrono::steady_clock::now() - lastReport > std::chrono::seconds(30)) {
        lastReport = std::chrono::steady_clock::now();
        std::printf("  at picture %d: resident %.0f MiB, held %.0f MiB\n", static_cast<int>(strip.m_nCurrent),
                    tools::MiB(tools::StatusBytes("VmRSS")), tools::MiB(strip.m_counters.m_nHeldBytes.load()));
        std::fflush(stdout);
      }
    }
    strip.Stop();
    decodes = strip.m_counters.m_nDecodes.load();
    windowDecodes = strip.m_counters.m_nWindowDecodes.load();
  }

  const std::int64_t peak = tools::StatusBytes("VmHWM");
  // Six pictures, the cache at its fullest, and room for a decoder's working memory.
  const std::int64_t cache = std::min<std::int64_t>(static_cast<std::int64_t>(dib::kCachedBlocksMax) * picture,
                                                    static_cast<std::int64_t>(dib::kCachedBytesMax));
  const std::int64_t working = std::int64_t{32} << 20;
  const std::int64_t bound = 6 * picture + cache + working;
  const std::int64_t grown = peak - before;
  std::printf("seconds %.0f, switches %lld, sweeps %lld, decodes %lld (%lld on the window side)\n", o.seconds,
              static_cast<long long>(switches), static_cast<long long>(sweeps), static_cast<long long>(decodes),
              static_cast<long long>(windowDecodes));
  std::printf("picture %.1f MiB, bound (6 pictures + cache %.0f MiB + %.0f MiB) %.0f MiB\n", tools::MiB(picture),
              tools::MiB(cache), tools::MiB(working), tools::MiB(bound));
  std::printf("peak held by the strip %.0f MiB\n", tools::MiB(peakHeld));
  const platform::PageCacheStats cached = platform::PageCacheState();
  std::printf("page cache: %zu blocks, %.0f MiB held; %llu blocks mapped, %llu reused, %llu given back\n",
              cached.blocks, tools::MiB(static_cast<std::int64_t>(cached.bytes)),
              static_cast<unsigned long long>(cached.mapped), static_cast<unsigned long long>(cached.reused),
              static_cast<unsigned long long>(cached.released));
  std::printf("resident before browsing %.0f MiB, peak %.0f MiB%s, growth %.0f MiB (%.2f of the bound)\n",
              tools::MiB(before), tools::MiB(peak), peakReset ? "" : " (peak since start: could not reset)",
              tools::MiB(grown), static_cast<double>(grown) / static_cast<double>(bound));
  if (grown > bound || peakHeld > bound) {
    std::printf("FAIL: beyond the bound\n");
    return 1;
  }
  std::printf("OK\n");
  return 0;
}
