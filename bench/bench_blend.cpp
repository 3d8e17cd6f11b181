// CDibImage::Blend of a full-screen picture, judged against what the frame costs
// otherwise.
//
// BM_Blend24 and BM_Blend32Alpha blend a 1920×1080 picture (24-bit; 32-bit with straight
// alpha) onto a 1920×1080 32-bit buffer at opacity 232, the current picture's opacity.
// Each iteration also runs, on the same sizes, the two references: QPainter::drawImage
// with setOpacity(232 / 255) from a QImage (Format_RGB888; Format_ARGB32) onto a
// Format_RGB32 QImage, and a memcpy of the whole 32-bit frame. The references run
// interleaved with ours, so that both see the same machine load; the counters give the
// medians and the ratios. Goals: vs_qt ≤ 1.0 and vs_memcpy ≤ 1.3.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchTiming.h"
#include "slots/DibImage.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::uint8_t kOpacity = 232;

using bench::Clock;
using bench::Median;
using bench::Seconds;

// Smooth colour ramps with a little noise; for the alpha picture, an alpha ramp from
// transparent to opaque, so that every weight occurs.
void FillPicture(CDibImage& picture, QImage& twin, bool alpha) {
  std::mt19937 rng(7);
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = picture.m_pTopRow + y * picture.m_nRowStep;
    std::uint8_t* qrow = twin.scanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const auto b = static_cast<std::uint8_t>((x * 255 / kWidth + static_cast<int>(rng() % 8)) & 0xFF);
      const auto g = static_cast<std::uint8_t>((y * 255 / kHeight + static_cast<int>(rng() % 8)) & 0xFF);
      const auto r = static_cast<std::uint8_t>(((x + y) * 255 / (kWidth + kHeight)) & 0xFF);
      if (alpha) {
        const auto a = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
        const std::uint8_t px[4] = {b, g, r, a};
        std::memcpy(row + 4 * x, px, 4);
        std::memcpy(qrow + 4 * x, px, 4);  // Format_ARGB32 is B, G, R, A in memory here
      } else {
        const std::uint8_t px[3] = {b, g, r};
        std::memcpy(row + 3 * x, px, 3);
        const std::uint8_t qpx[3] = {r, g, b};  // Format_RGB888 is R, G, B
        std::memcpy(qrow + 3 * x, qpx, 3);
      }
    }
  }
}

void RunBlend(benchmark::State& state, bool alpha) {
  CDibImage picture;
  if (!picture.CreateDib(kWidth, kHeight, alpha ? 32 : 24, gdi::kBiRgb, nullptr, alpha ? DIB_CREATE_ALPHA : 0)) {
    state.SkipWithError("no memory for the picture");
    return;
  }
  QImage twin(kWidth, kHeight, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
  FillPicture(picture, twin, alpha);

  QImage ours(kWidth, kHeight, QImage::Format_RGB32);
  ours.fill(QColor(30, 60, 90));
  QImage theirs = ours.copy();
  QImage frame = ours.copy();
  std::vector<std::uint8_t> copy(static_cast<std::size_t>(frame.sizeInBytes()));
  const BlendSurface surface{ours.bits(), kWidth, kHeight, ours.bytesPerLine()};

  QPainter painter(&theirs);
  painter.setOpacity(kOpacity / 255.0);

  std::vector<double> tOurs;
  std::vector<double> tQt;
  std::vector<double> tCopy;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    const bool ok = picture.Blend(surface, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, kOpacity, gdi::kAcSrcOver);
    const Clock::time_point t1 = Clock::now();
    painter.drawImage(0, 0, twin);
    const Clock::time_point t2 = Clock::now();
    std::memcpy(copy.data(), frame.constBits(), copy.size());
    benchmark::ClobberMemory();
    const Clock::time_point t3 = Clock::now();
    benchmark::DoNotOptimize(ok);
    state.SetIterationTime(Seconds(t0, t1));
    tOurs.push_back(Seconds(t0, t1));
    tQt.push_back(Seconds(t1, t2));
    tCopy.push_back(Seconds(t2, t3));
  }
  bench::ReportMedians(state, tOurs, {{"qt", &tQt}, {"memcpy", &tCopy}});
}

void BM_Blend24(benchmark::State& state) {
  RunBlend(state, false);
}
void BM_Blend32Alpha(benchmark::State& state) {
  RunBlend(state, true);
}

BENCHMARK(BM_Blend24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Blend32Alpha)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
