#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

// Timing helpers shared by the benchmarks that time our code and its reference in
// the same loop and report the medians.
namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// One reference timed beside our code: its counter name and its times.
struct Reference {
  const char* name;
  const std::vector<double>* seconds;
};

// Reports the median of our times and of each reference's in milliseconds
// (`ours_ms`, `<name>_ms`) and our ratio to each (`vs_<name>`).
inline void ReportMedians(benchmark::State& state, const std::vector<double>& ours,
                          std::initializer_list<Reference> references) {
  const double ms = 1e3;
  const double oursMedian = Median(ours);
  state.counters["ours_ms"] = oursMedian * ms;
  for (const Reference& reference : references) {
    const double median = Median(*reference.seconds);
    state.counters[std::string(reference.name) + "_ms"] = median * ms;
    state.counters["vs_" + std::string(reference.name)] = oursMedian / median;
  }
}

}  // namespace bench
