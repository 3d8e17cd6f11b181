// The one entry point of the benchmark program; each bench_*.cpp registers its own benchmarks.
// The heap is set up as the viewer sets it up, so that the decoders run as they do there.

#include <benchmark/benchmark.h>

#include "platform/HeapTuning.h"

int main(int argc, char** argv) {
  platform::TuneHeapForPictures();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
