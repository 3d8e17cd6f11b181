// Memory and decoding work of a browsing session on the real viewer window (strip,
// loader and drawing) under Qt's offscreen platform with a 1920 x 1080 screen.
//
//   velmora_browse_bench [--pictures N] [--width W] [--height H] [--time-scale F] [--orientation O]
//
// Defaults: 200 JPEG pictures of 6000 x 4000 (four distinct ones, the rest hard
// links), written to a scratch folder in the temporary directory. With --orientation
// (1 to 8) every picture carries an Exif segment recording it, as a camera's photos do;
// 6 (turned a quarter clockwise) gives upright pictures of H x W. The session:
//   open      the folder, as after confirming the picker: scan, pause, first frame
//   right     the Right key held for 60 s (the arrow timer pans 100 px per 100 ms)
//   goto      a jump to picture 150, and its first frame
//   left      the Left key held for 30 s
//   drag+/-   a drag at three pictures per second, 5 s forward, 5 s back, twice
// Every phase is timed by the event loop, so the frames are painted as the window
// paints them. --time-scale shortens the phases (0.1: a tenth).
//
// Printed per phase: decodes in total and on the window thread (those after the first
// frame of an open or a jump are the ones that should not happen), pictures passed,
// CPU time of the process, resident memory at its end; and the peak resident memory
// of the whole session (VmHWM, reset once the pictures are written). The goals are
// in the README.

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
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
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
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
    } else {
      return false;
    }
  }
  return o.pictures >= 150 && o.width > 0 && o.height > 0 && o.width <= 20000 && o.height <= 20000 && o.timeScale > 0 &&
         o.orientation >= 0 && o.orientation <= 8;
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
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: velmora_browse_bench [--pictures N>=150] [--width W] [--height H] [--time-scale F] "
                 "[--orientation 1-8]\n");
    return 2;
  }
  bench::EnsureApplication();

  const tools::ScratchFolder scratch("velmora-browse");
  if (scratch.Empty()) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path& dir = scratch.Path();
  std::printf("%d pictures of %d x %d, orientation %d, view 1920 x 1080\n", o.pictures, o.width, o.height,
              o.orientation);
  std::fflush(stdout);
  if (!tools::WritePhotoFolder(dir, o.pictures, o.width, o.height, o.orientation)) {
    std::fprintf(stderr, "could not write the pictures\n");
    return 2;
  }

  auto dlg = std::make_unique<CViewerDlg>();
  dlg->OnInitDialog();
  dlg->KillTimer(CViewerDlg::kStartupTimer);
  dlg->show();
  QApplication::processEvents();
  CImageStrip& strip = dlg->Strip();
  const bool peakReset = tools::ResetPeak();
  const double before = StatusMiB("VmRSS");
  const double cpuStart = CpuSeconds();
  const auto scaled = [&](double seconds) { return seconds * o.timeScale; };

  {
    Phase open("open", strip);
    dlg->ScanFolder(dir.string());
    dlg->repaint();
    open.Print();
  }
  // A key held for `seconds`, as one phase: the arrow timer pans while it is down.
  const auto holdKey = [&](const char* name, int key, double seconds) {
    Phase phase(name, strip);
    SendKey(dlg.get(), QEvent::KeyPress, key);
    RunFor(scaled(seconds));
    SendKey(dlg.get(), QEvent::KeyRelease, key);
    phase.Print();
  };
  holdKey("right", Qt::Key_Right, 60);
  {
    Phase jump("goto", strip);
    strip.GoToIndex(149);
    dlg->repaint();
    jump.Print();
  }
  holdKey("left", Qt::Key_Left, 30);
  {
    // Three pictures a second: the strip moves three times as far as the pointer.
    constexpr int kTickMs = 16;
    // Pictures turned by their orientation are as wide as the stored ones are high.
    const std::int32_t shownWidth = o.orientation >= 5 ? o.height : o.width;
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
  std::printf("resident before %.0f MiB, final %.0f MiB, peak %.0f MiB%s\n", before, StatusMiB("VmRSS"), peak,
              peakReset ? "" : " (since start: could not reset)");
  dlg.reset();
  return 0;
}
