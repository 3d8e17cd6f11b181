// The one entry point of the benchmark program; each bench_*.cpp registers its own benchmarks.

#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
