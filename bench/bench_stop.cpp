// How long the viewer takes to end while its loader decodes a large picture ahead of
// the user: the time Stop takes (what Escape waits for once the window is gone), with
// a 16384 x 16384 RGBA PNG (a gigabyte of pixels) 100 ms into its decode. Beside it,
// the time that picture takes to decode whole, which an ending that waited for the
// decode would cost. Goal: ours_ms under 1000 (the viewer ends within a second).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTiming.h"
#include "slots/DibImage.h"
#include "strip/ImageStrip.h"
#include "tests/core/hostile_fixtures.h"
#include "tests/core/strip_fixtures.h"

namespace {

void BM_StopDuringDecode(benchmark::State& state) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("velmora-bench-stop-" + std::to_string(getpid()) + ".png");
  if (!hostile::WriteFile(path.string(), hostile::GigabytePng())) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  std::vector<double> stops;
  std::vector<double> wholes;
  for (auto _ : state) {
    CImageStrip strip(1920, 1080);
    strip.StartLoader();
    strip.AddFile(path.string());
    strip.m_nLoaderState = LOADER_LOADING;
    while (!velmora_test::DecodeInProgress(velmora_test::SlotAt(strip, 0))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = bench::Clock::now();
    strip.Stop();
    stops.push_back(bench::Seconds(start, bench::Clock::now()));

    const auto wholeStart = bench::Clock::now();
    CDibImage picture;
    if (picture.LoadFromFile(path.string()) < 0) {
      state.SkipWithError("the large picture does not decode");
      break;
    }
    wholes.push_back(bench::Seconds(wholeStart, bench::Clock::now()));
  }
  std::filesystem::remove(path);
  bench::ReportMedians(state, stops, {{"whole_decode", &wholes}});
}
BENCHMARK(BM_StopDuringDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
