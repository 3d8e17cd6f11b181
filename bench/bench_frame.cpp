// One frame of the viewer at 1920×1080 and at 3840×2160 (a screen of pixel ratio 2,
// with its 24-pixel caption), composed as the window composes it, judged against
// what the frame costs otherwise.
//
// BM_Frame composes the frame in the back buffer (ComposeFrame: the cached stretched
// background, the current picture at opacity 232 with its caption, its neighbours at
// 80), with three decoded 24-bit pictures of 4000×3000 in the strip, placed so that
// the current one and the next one share the screen. Each iteration also runs, on the
// same sizes, the two references: the same frame composed with QPainter alone (the
// cached background drawn, the pictures drawn from Format_RGB888 QImages with
// setOpacity, the caption drawn five times) and a memcpy of the whole 32-bit frame.
// The references run interleaved with ours, so that all see the same machine load;
// the counters give the medians and the ratios. Goals: at 1920×1080 vs_qpainter
// ≤ 0.8 and vs_memcpy ≤ 3; at 3840×2160 ours_ms ≤ 6 and vs_qpainter ≤ 0.6.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/Resource.h"
#include "app/Resources.h"
#include "bench/BenchApp.h"
#include "bench/BenchTiming.h"
#include "platform/qt/BackgroundCache.h"
#include "platform/qt/ImageDC.h"
#include "strip/ImageStrip.h"
#include "viewer/Frame.h"

namespace {

constexpr int kPictureWidth = 4000;
constexpr int kPictureHeight = 3000;
constexpr int kPictures = 3;
constexpr ViewPoint kOffset{500, -500};  // the current picture from x = 505, the next one up to x = 495

using bench::Clock;
using bench::Median;
using bench::Seconds;

// A smooth colour ramp per picture, the same in the DIB and in its QImage twin.
bool MakePicture(int index, CDibImage& picture, QImage& twin) {
  if (!picture.CreateDib(kPictureWidth, kPictureHeight, 24, gdi::kBiRgb, nullptr, 0)) {
    return false;
  }
  twin = QImage(kPictureWidth, kPictureHeight, QImage::Format_RGB888);
  for (int y = 0; y < kPictureHeight; ++y) {
    std::uint8_t* row = picture.m_pTopRow + static_cast<std::ptrdiff_t>(y) * picture.m_nRowStep;
    std::uint8_t* qrow = twin.scanLine(y);
    for (int x = 0; x < kPictureWidth; ++x) {
      const auto r = static_cast<std::uint8_t>((x / 16 + index * 60) & 0xFF);
      const auto g = static_cast<std::uint8_t>((y / 12) & 0xFF);
      const auto b = static_cast<std::uint8_t>(((x + y) / 28) & 0xFF);
      row[3 * x] = b;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
      qrow[3 * x] = r;
      qrow[3 * x + 1] = g;
      qrow[3 * x + 2] = b;
    }
  }
  return true;
}

// The same frame with QPainter alone: previous slot right of the current one, next
// slot left of it, pictures centred in slots 10 pixels larger.
void ComposeWithQPainter(QImage& frame, const QImage& background, const std::vector<QImage>& twins, const QFont& font,
                         const QString& caption) {
  QPainter painter(&frame);
  painter.drawImage(0, 0, background);
  const int slotWidth = kPictureWidth + 10;
  const QPoint current(kOffset.x + 5, kOffset.y + 5);
  painter.setOpacity(232 / 255.0);
  painter.drawImage(current, twins[1]);
  painter.setFont(font);
  const int cx = kOffset.x + slotWidth / 2;
  const int top = current.y() + painter.fontMetrics().ascent();
  const int left = cx - painter.fontMetrics().horizontalAdvance(caption) / 2;
  painter.setOpacity(1.0);
  painter.setPen(QColor(0, 0, 255));
  painter.drawText(left - 1, top, caption);
  painter.drawText(left, top - 1, caption);
  painter.drawText(left + 1, top, caption);
  painter.drawText(left, top + 1, caption);
  painter.setPen(Qt::white);
  painter.drawText(left, top, caption);
  painter.setOpacity(80 / 255.0);
  painter.drawImage(QPoint(kOffset.x + slotWidth + 5, kOffset.y + 5), twins[0]);
  painter.drawImage(QPoint(kOffset.x - slotWidth + 5, kOffset.y + 5), twins[2]);
}

void BM_Frame(benchmark::State& state) {
  bench::EnsureApplication();
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  // The screen's pixel ratio: the caption is 12 logical pixels high.
  const qreal ratio = width / 1920.0;

  CImageStrip strip(width, height);
  std::vector<QImage> twins(kPictures);
  for (int i = 0; i < kPictures; ++i) {
    if (!strip.AddFile("/pictures/风景 " + std::to_string(i) + ".bmp")) {
      state.SkipWithError("slot refused");
      return;
    }
    auto picture = std::make_unique<CDibImage>();
    if (!MakePicture(i, *picture, twins[static_cast<std::size_t>(i)])) {
      state.SkipWithError("no memory for the pictures");
      return;
    }
    // Decoded already: the frame must draw it without decoding it again.
    CImageSlot* slot = strip.m_ppSlots.load()[i];
    slot->m_pImage.store(picture.release());
    slot->m_rect.Set({0, 0, kPictureWidth + 10, kPictureHeight + 10});
  }
  strip.m_nCurrent = 1;
  strip.m_ptOffset = kOffset;

  CBackgroundCache background;
  if (!background.Load(BitmapPath(IDB_BACKGROUND))) {
    state.SkipWithError("no background picture");
    return;
  }
  QImage back(width, height, QImage::Format_RGB32);
  back.fill(Qt::black);
  CImageDC dcBack(back);
  const QFont font = CreateCaptionFont(ratio);
  dcBack.SelectFont(font);
  ComposeFrame(dcBack, background, strip);  // the stretch is made and cached here

  const QImage scaled = back.copy();  // stands in for the QPainter frame's cached background
  QImage theirs(width, height, QImage::Format_RGB32);
  const QString caption = QString::fromStdString(strip.m_ppSlots.load()[1]->m_strPath);
  std::vector<std::uint8_t> copy(static_cast<std::size_t>(back.sizeInBytes()));

  std::vector<double> tOurs;
  std::vector<double> tQt;
  std::vector<double> tCopy;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    ComposeFrame(dcBack, background, strip);
    const Clock::time_point t1 = Clock::now();
    ComposeWithQPainter(theirs, scaled, twins, font, caption);
    const Clock::time_point t2 = Clock::now();
    std::memcpy(copy.data(), back.constBits(), copy.size());
    benchmark::ClobberMemory();
    const Clock::time_point t3 = Clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    tOurs.push_back(Seconds(t0, t1));
    tQt.push_back(Seconds(t1, t2));
    tCopy.push_back(Seconds(t2, t3));
  }
  bench::ReportMedians(state, tOurs, {{"qpainter", &tQt}, {"memcpy", &tCopy}});
}

BENCHMARK(BM_Frame)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->ArgNames({"width", "height"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
