#pragma once

#include <algorithm>
#include <chrono>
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

}  // namespace bench
