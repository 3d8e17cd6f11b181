// How long the load takes to refuse a decompression bomb: files of a megabyte or less
// whose headers claim pictures of gigabytes (the bombs of the robustness tests). The
// load must find out from the header, without inflating anything. Goal: each well
// under 100 ms, that is 100000 us (the Time column).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "slots/DibImage.h"
#include "tests/core/hostile_fixtures.h"

namespace {

void BM_RefuseBomb(benchmark::State& state, const hostile::Bomb* bomb) {
  const hostile::Bytes file = bomb->make(bomb->width, bomb->height);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CDibImage picture;
    const std::int32_t status = picture.LoadFromBytes(file);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (status != gdi::kFail) {
      state.SkipWithError("the bomb was not refused");
      return;
    }
  }
  state.counters["file_kB"] = static_cast<double>(file.size()) / 1024.0;
}

const bool kRegistered = [] {
  for (const hostile::Bomb& bomb : hostile::kBombs) {
    benchmark::RegisterBenchmark((std::string("BM_RefuseBomb/") + bomb.name).c_str(), BM_RefuseBomb, &bomb)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(20);
  }
  return true;
}();

}  // namespace
