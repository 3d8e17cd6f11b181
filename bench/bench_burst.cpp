// Page Down held through a folder of 6000 x 4000 photos (JPEG, and HEIC with heic:1): 29 jumps at 25 a second,
// each followed by a frame of the strip, while the loader works. Reported: the longest
// step on the stepping thread (the window thread's longest stall: a jump and its frame),
// and the time from the last step to the moment the last picture is there. The
// reference, measured in the same run (mode 0): each jump also decodes its picture on
// the stepping thread before its frame, as a window that decodes what it shows does.
// Goals (ours, mode 1): stall_ms within 30, last_ms within 200 for JPEG and 1000 for HEIC.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTiming.h"
#include "strip/FolderScan.h"
#include "strip/ImageStrip.h"
#include "tests/core/memory_dc.h"
#include "tests/core/strip_fixtures.h"
#include "tools/codec_writers.h"
#include "tools/photo_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 30;
constexpr int kPresses = 29;
constexpr std::chrono::milliseconds kPressInterval{40};

// HEIC photos: four distinct ones written by libheif's HEVC encoder.
bool WriteHeicFolder(const fs::path& dir) {
  return tools::WritePictureFolder(dir, kPhotos, "heic", [](const std::string& path, int seed) {
    const tools::Source photo{6000, 4000, 3, 8, tools::PhotoRgb(6000, 4000, seed), {}};
    const tools::Bytes bytes = tools::Heif(photo, {heif_compression_HEVC, false, 80, 1, true});
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
  });
}

// The photos of one format, written once for the run and removed at its end.
struct PhotoDir {
  explicit PhotoDir(bool bHeic)
      : dir(fs::temp_directory_path() /
            ("velmora-bench-burst-" + std::string(bHeic ? "heic-" : "jpg-") + std::to_string(getpid()))),
        ok(fs::create_directories(dir) &&
           (bHeic ? WriteHeicFolder(dir) : tools::WritePhotoFolder(dir, kPhotos, 6000, 4000))) {}
  ~PhotoDir() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path dir;
  bool ok;
};

const fs::path& PhotoFolder(bool bHeic) {
  static const PhotoDir jpeg(false);
  static const fs::path none;
  if (!bHeic) return jpeg.ok ? jpeg.dir : none;
  static const PhotoDir heic(true);
  return heic.ok ? heic.dir : none;
}

void BM_PageDownBurst(benchmark::State& state) {
  const bool bDecodeOnStep = state.range(0) == 0;
  const fs::path& folder = PhotoFolder(state.range(1) == 1);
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
                          std::chrono::seconds(120));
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
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"ours", "heic"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
