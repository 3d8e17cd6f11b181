// The strip's list and panning on a folder of 100,000 pictures.
//
// BM_StripAddAndSort fills a strip with 100,000 paths and sorts it; it is judged
// against BM_StableSortPathsAlone, std::stable_sort of the same strings by the
// same order with nothing else around it (goal: at most twice its time).
// BM_StripPan pans on a strip of 100,000 slots without a switch; BM_StripPanSwitch
// switches on every call, which runs the eviction pass over all slots.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "strip/ImageStrip.h"

namespace {

constexpr int kFolderSize = 100000;

// Paths of one folder in the order a file system might list them.
const std::vector<std::string>& FolderPaths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> result;
    std::mt19937 random(1234);
    for (int i = 0; i < kFolderSize; ++i) {
      result.push_back("/home/user/Pictures/Holiday 2023/IMG_" + std::to_string(random() % 1000000) + ".JPG");
    }
    return result;
  }();
  return paths;
}

bool ShorterThenBytes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

void BM_StripAddAndSort(benchmark::State& state) {
  const std::vector<std::string>& paths = FolderPaths();
  CImageStrip strip(1920, 1080);
  for (auto _ : state) {
    for (const std::string& path : paths) strip.AddFile(path);
    strip.SortByName();
    benchmark::DoNotOptimize(strip.m_ppSlots.load());
    state.PauseTiming();
    strip.Clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StripAddAndSort)->Unit(benchmark::kMillisecond);

void BM_StableSortPathsAlone(benchmark::State& state) {
  const std::vector<std::string>& paths = FolderPaths();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> copy = paths;
    state.ResumeTiming();
    std::stable_sort(copy.begin(), copy.end(), ShorterThenBytes);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_StableSortPathsAlone)->Unit(benchmark::kMillisecond);

// A strip of 100,000 slots 1000 by 800, the current one in the middle.
void FillForPanning(CImageStrip& strip) {
  for (const std::string& path : FolderPaths()) strip.AddFile(path);
  CImageSlot** slots = strip.m_ppSlots.load();
  for (std::int32_t i = 0; i < strip.m_nCount.load(); ++i) slots[i]->m_rect.Set({0, 0, 1000, 800});
  strip.m_nCurrent = kFolderSize / 2;
}

void BM_StripPan(benchmark::State& state) {
  CImageStrip strip(1920, 1080);
  FillForPanning(strip);
  std::int32_t dx = 1;
  for (auto _ : state) {
    // Back and forth around the centred position, never past the middle.
    strip.Pan(dx, 1, 0);
    dx = -dx;
    benchmark::DoNotOptimize(strip.m_ptOffset);
  }
}
BENCHMARK(BM_StripPan);

void BM_StripPanSwitch(benchmark::State& state) {
  CImageStrip strip(1920, 1080);
  FillForPanning(strip);
  std::int32_t dx = 2000;
  for (auto _ : state) {
    // Each call moves the current slot past the middle and switches to a neighbour.
    strip.m_ptOffset = {460, 140};
    strip.Pan(dx, 0, -1);
    dx = -dx;
    benchmark::DoNotOptimize(strip.m_nCurrent);
  }
}
BENCHMARK(BM_StripPanSwitch)->Unit(benchmark::kMicrosecond);

}  // namespace
