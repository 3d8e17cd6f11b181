// Page Down held through a folder of 6000 x 4000 JPEG photos: 29 jumps at 25 a second,
// each followed by a frame of the strip, while the loader works. Reported: the longest
// step on the stepping thread (the window thread's longest stall: a jump and its frame),
// and the time from the last step to the moment the last picture is there. The
// reference, measured in the same run (mode 0): each jump also decodes its picture on
// the stepping thread before its frame, as a window that decodes what it shows does.
// Goals: stall_ms within 30, last_ms within 200 (ours, mode 1).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTiming.h"
#include "strip/FolderScan.h"
#include "strip/ImageStrip.h"
#include "tests/core/memory_dc.h"
#include "tests/core/strip_fixtures.h"
#include "tools/photo_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 30;
constexpr int kPresses = 29;
constexpr std::chrono::milliseconds kPressInterval{40};

// The photos, written once for the run and removed at its end.
struct PhotoDir {
  fs::path dir = fs::temp_directory_path() / ("velmora-bench-burst-" + std::to_string(getpid()));
  bool ok = fs::create_directories(dir) && tools::WritePhotoFolder(dir, kPhotos, 6000, 4000);
  ~PhotoDir() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

const fs::path& PhotoFolder() {
  static const PhotoDir photos;
  static const fs::path none;
  return photos.ok ? photos.dir : none;
}

void BM_PageDownBurst(benchmark::State& state) {
  const bool bDecodeOnStep = state.range(0) == 0;
  const fs::path& folder = PhotoFolder();
  if (folder.empty()) {
    state.SkipWithError("cannot write the photos");
    return;
  }
  std::vector<double> stalls;
  std::vector<double> lasts;
  double decodes = 0;
  double stepDecodes = 0;
  for (auto _ : state) {
    CImageStrip strip(1920, 1080);
    strip.StartLoader(bDecodeOnStep ? std::chrono::milliseconds(50) : LOADER_PAUSE);
    ScanFolderInto(strip, folder.string());
    // The first picture and its neighbours are there before the presses begin.
    velmora_test::WaitForLoaderRest(strip);
    velmora_test::MemoryDC dc(1920, 1080);
    double longest = 0;
    auto next = std::chrono::steady_clock::now();
    for (int i = 1; i <= kPresses; ++i) {
      std::this_thread::sleep_until(next);
      next += kPressInterval;
      const auto start = std::chrono::steady_clock::now();
      strip.GoToIndex(i);
      if (bDecodeOnStep) velmora_test::SlotAt(strip, i).LoadIfMissing();
      strip.DrawSlots(dc);
      longest = std::max(longest,
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const auto lastPress = std::chrono::steady_clock::now();
    velmora_test::WaitFor([&] { return velmora_test::SlotAt(strip, kPresses).m_pImage.load() != nullptr; },
                          std::chrono::seconds(60));
    lasts.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lastPress).count());
    stalls.push_back(longest);
    decodes = static_cast<double>(strip.m_counters.m_nDecodes.load());
    stepDecodes = static_cast<double>(strip.m_counters.m_nWindowDecodes.load());
    if (strip.m_nCount.load() != kPhotos) state.SkipWithError("the folder does not hold the photos");
  }
  state.counters["decodes"] = decodes;
  state.counters["step_decodes"] = stepDecodes;
  state.counters["stall_ms"] = bench::Median(stalls);
  state.counters["last_ms"] = bench::Median(lasts);
}
BENCHMARK(BM_PageDownBurst)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("ours")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
