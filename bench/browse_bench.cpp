// Memory and decoding work of a browsing session on the real viewer window (strip,
// loader and drawing) under Qt's offscreen platform with a 1920 x 1080 screen.
//
//   velmora_browse_bench [--pictures N] [--width W] [--height H] [--time-scale F] [--orientation O] [--fit]
//                        [--format jpg|webp|avif|heic|jxl]
//
// Defaults: 200 JPEG pictures of 6000 x 4000 (four distinct ones, the rest hard
// links), written to a scratch folder in the temporary directory. With --orientation
// (1 to 8) every picture carries an Exif segment recording it, as a camera's photos do;
// 6 (turned a quarter clockwise) gives upright pictures of H x W (JPEG only). With --fit the
// viewer runs in fit mode (pictures larger than the view decoded at the size that fits
// it). --format writes the pictures in another format instead (WebP lossy at quality 80,
// AVIF and HEIC at quality 80 with the encoders' fastest settings, JPEG XL at distance 1).
// The session:
//   open      the folder, as after confirming the picker: scan, pause, first frame
//   right     the Right key held for 60 s (the arrow timer pans 100 px per 100 ms)
//   goto      a jump to picture 150 (the last one, for fewer), and its first frame
//   left      the Left key held for 30 s
//   drag+/-   a drag at three pictures per second, 5 s forward, 5 s back, twice
// Every phase is timed by the event loop, so the frames are painted as the window
// paints them. --time-scale shortens the phases (0.1: a tenth).
//
// Printed per phase: decodes in total and on the window thread (those after the first
// frame of an open or a jump are the ones that should not happen), pictures passed,
// CPU time of the process, resident memory at its end; the time from the start of the
// open to its first frame (the pause after the scan included) and the CPU time of the
// first 15 s; and the peak resident memory of the whole session (VmHWM, reset once the
// pictures are written). The goals are in docs/BENCHMARKS.md.

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/ViewerDlg.h"
#include "bench/BenchApp.h"
#include "platform/HeapTuning.h"
#include "tools/codec_writers.h"
#include "tools/photo_folder.h"
#include "tools/process_memory.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  int pictures = 200;
  std::int32_t width = 6000;
  std::int32_t height = 4000;
  double timeScale = 1.0;
  int orientation = 0;  // none recorded
  bool bFit = false;
  std::string format = "jpg";
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--fit") {
      o.bFit = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (name == "--pictures") {
      o.pictures = std::atoi(value);
    } else if (name == "--width") {
      o.width = std::atoi(value);
    } else if (name == "--height") {
      o.height = std::atoi(value);
    } else if (name == "--time-scale") {
      o.timeScale = std::atof(value);
    } else if (name == "--orientation") {
      o.orientation = std::atoi(value);
    } else if (name == "--format") {
      o.format = value;
    } else {
      return false;
    }
  }
  return o.pictures >= 2 && o.width > 0 && o.height > 0 && o.width <= 20000 && o.height <= 20000 && o.timeScale > 0 &&
         o.orientation >= 0 && o.orientation <= 8 &&
         (o.format == "jpg" || (o.orientation == 0 &&
                                (o.format == "webp" || o.format == "avif" || o.format == "heic" || o.format == "jxl")));
}

// Writes the folder in the chosen format.
bool WriteFolderHere(const fs::path& dir, const Options& o) {
  if (o.format == "jpg") {
    return tools::WritePhotoFolder(dir, o.pictures, o.width, o.height, o.orientation);
  }
  return tools::WritePictureFolder(dir, o.pictures, o.format, [&o](const std::string& path, int seed) {
    const tools::Source photo{o.width, o.height, 3, 8, tools::PhotoRgb(o.width, o.height, seed), {}};
    tools::Bytes bytes;
    if (o.format == "webp") {
      bytes = tools::Webp(photo, false, 80);
    } else if (o.format == "jxl") {
      bytes = tools::Jxl(photo, {false, 1.0F, 1, 1, false});
    } else {
      bytes =
          tools::Heif(photo, {o.format == "avif" ? heif_compression_AV1 : heif_compression_HEVC, false, 80, 1, true});
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
  });
}

// Writes the folder in a child process, so that what the encoders leave resident (their
// pools and the allocator's free lists) is not counted in the session's memory.
bool WriteFolder(const fs::path& dir, const Options& o) {
  const pid_t child = fork();
  if (child < 0) {
    return false;
  }
  if (child == 0) {
    _exit(WriteFolderHere(dir, o) ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A kilobyte figure of /proc/self/status (VmRSS, VmHWM), in MiB.
double StatusMiB(const char* field) {
  return tools::MiB(tools::StatusBytes(field));
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `seconds`, calling `tick` every `periodMs` if given.
void RunFor(double seconds, int periodMs = 0, const std::function<void()>& tick = {}) {
  QEventLoop loop;
  QTimer ticker;
  if (tick) {
    QObject::connect(&ticker, &QTimer::timeout, tick);
    ticker.start(periodMs);
  }
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

void SendKey(QWidget* widget, QEvent::Type type, int key) {
  QKeyEvent event(type, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(pos), QPointF(pos), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// The figures of one phase.
class Phase {
 public:
  Phase(const char* name, const CImageStrip& strip) : m_name(name), m_strip(strip) { Restart(); }

  // Starts counting afresh: called after the first frame of an open or a jump, so
  // that the decodes that frame needs are not counted as late ones.
  void Restart() {
    m_decodes = m_strip.m_counters.m_nDecodes.load();
    m_window = m_strip.m_counters.m_nWindowDecodes.load();
    m_current = m_strip.m_nCurrent.load();
    m_cpu = CpuSeconds();
  }

  void Print() const {
    std::printf("%-6s decodes %4lld  window-thread %3lld  pictures passed %4d  cpu %6.2f s  resident %6.0f MiB\n",
                m_name, static_cast<long long>(m_strip.m_counters.m_nDecodes.load() - m_decodes),
                static_cast<long long>(m_strip.m_counters.m_nWindowDecodes.load() - m_window),
                std::abs(m_strip.m_nCurrent.load() - m_current), CpuSeconds() - m_cpu, StatusMiB("VmRSS"));
    std::fflush(stdout);
  }

 private:
  const char* m_name;
  const CImageStrip& m_strip;
  std::int64_t m_decodes = 0;
  std::int64_t m_window = 0;
  std::int32_t m_current = 0;
  double m_cpu = 0;
};

}  // namespace

int main(int argc, char** argv) {
  platform::TuneHeapForPictures();
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: velmora_browse_bench [--pictures N>=2] [--width W] [--height H] [--time-scale F] "
                 "[--orientation 1-8] [--fit] [--format jpg|webp|avif|heic|jxl]\n");
    return 2;
  }
  bench::EnsureApplication();

  const tools::ScratchFolder scratch("velmora-browse");
  if (scratch.Empty()) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path& dir = scratch.Path();
  std::printf("%d %s pictures of %d x %d, orientation %d, view 1920 x 1080, %s\n", o.pictures, o.format.c_str(),
              o.width, o.height, o.orientation, o.bFit ? "fit mode" : "1:1");
  std::fflush(stdout);
  if (!WriteFolder(dir, o)) {
    std::fprintf(stderr, "could not write the pictures\n");
    return 2;
  }

  auto dlg = std::make_unique<CViewerDlg>();
  dlg->OnInitDialog();
  dlg->KillTimer(CStripViewer::kStartupTimer);
  dlg->Viewer().SetFitMode(o.bFit);
  dlg->show();
  QApplication::processEvents();
  CImageStrip& strip = dlg->Viewer().Strip();
  const bool peakReset = tools::ResetPeak();
  const double before = StatusMiB("VmRSS");
  const double cpuStart = CpuSeconds();
  const auto scaled = [&](double seconds) { return seconds * o.timeScale; };

  // The CPU time of the first 15 s of the session, taken by the event loop.
  double cpuFirst15 = -1;
  QTimer::singleShot(15000, [&] { cpuFirst15 = CpuSeconds() - cpuStart; });
  {
    Phase open("open", strip);
    QElapsedTimer firstFrame;
    firstFrame.start();
    dlg->Viewer().ScanFolder(dir.string());
    dlg->repaint();
    open.Print();
    std::printf("first picture after %.3f s\n", static_cast<double>(firstFrame.nsecsElapsed()) / 1e9);
  }
  // A key held for `seconds`, as one phase: the arrow timer pans while it is down. A probe
  // timer of 5 ms on the window thread measures its longest stall meanwhile: the longest
  // time between two of the probe's turns, beyond the 5 ms.
  const auto holdKey = [&](const char* name, int key, double seconds) {
    Phase phase(name, strip);
    QElapsedTimer sinceLast;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] { longest = std::max(longest, sinceLast.restart() - 5); });
    SendKey(dlg.get(), QEvent::KeyPress, key);
    sinceLast.start();
    probe.start(5);
    RunFor(scaled(seconds));
    probe.stop();
    SendKey(dlg.get(), QEvent::KeyRelease, key);
    phase.Print();
    std::printf("       window thread's longest stall while the key was held: %lld ms\n",
                static_cast<long long>(longest));
  };
  holdKey("right", Qt::Key_Right, 60);
  {
    Phase jump("goto", strip);
    strip.GoToIndex(std::min(149, o.pictures - 1));
    dlg->repaint();
    jump.Print();
  }
  holdKey("left", Qt::Key_Left, 30);
  {
    // Three pictures a second: the strip moves three times as far as the pointer.
    constexpr int kTickMs = 16;
    // Pictures turned by their orientation are as wide as the stored ones are high;
    // fit mode shows them at their fitted size.
    const PictureSize upright = o.orientation >= 5 ? PictureSize{o.height, o.width} : PictureSize{o.width, o.height};
    const std::int32_t shownWidth = FittedSize(upright, strip.m_fitView.load()).cx;
    const double stripPerSecond = 3.0 * (shownWidth + 10);
    const int step = static_cast<int>(std::lround(stripPerSecond / 3.0 * kTickMs / 1000.0));
    QPoint pos(960, 540);
    SendMouse(dlg.get(), QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    for (int leg = 0; leg < 4; ++leg) {
      const bool forward = leg % 2 == 0;
      Phase drag(forward ? "drag+" : "drag-", strip);
      RunFor(scaled(5), kTickMs, [&] {
        pos.rx() += forward ? step : -step;
        SendMouse(dlg.get(), QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton);
      });
      drag.Print();
    }
    SendMouse(dlg.get(), QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
  }

  const double peak = StatusMiB("VmHWM");
  std::printf("total  decodes %4lld  window-thread %3lld  cpu %6.2f s\n",
              static_cast<long long>(strip.m_counters.m_nDecodes.load()),
              static_cast<long long>(strip.m_counters.m_nWindowDecodes.load()), CpuSeconds() - cpuStart);
  if (cpuFirst15 >= 0) std::printf("cpu in the first 15 s %.2f s\n", cpuFirst15);
  std::printf("resident before %.0f MiB, final %.0f MiB, peak %.0f MiB%s\n", before, StatusMiB("VmRSS"), peak,
              peakReset ? "" : " (since start: could not reset)");
  dlg.reset();
  return 0;
}
