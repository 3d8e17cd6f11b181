// Opening a folder and dragging, on the real viewer window under Qt's offscreen
// platform with a 1920 x 1080 screen.
//
// BM_OpenFolder/N: from the confirmation of the folder picker to the end of the
// first frame painted, for a folder of N pictures (hard links to one small BMP). It
// includes the fixed 1000 ms pause after the loader is set going; the goal is at most
// 1.1 s for 100,000 pictures. The counter over_pause_ms is the mean time beyond the
// pause; first_open_ms is the first opening in the process, before the allocator has
// memory to reuse.
// BM_DragStep: one pointer move of a drag, from the event to the end of the frame it
// causes, with the current picture and both neighbours decoded (1200 x 900 each). It
// is judged against the 16.7 ms of one frame at 60 Hz (counter frame_share).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QMouseEvent>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ViewerDlg.h"
#include "bench/BenchApp.h"
#include "strip/FolderScan.h"
#include "tests/core/strip_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

using velmora_test::WriteBmp;

// A scratch folder for the process, removed with its content at exit.
velmora_test::TempDir& Scratch() {
  static velmora_test::TempDir dir;
  return dir;
}

using bench::EnsureApplication;

// A folder of `count` pictures named img0.bmp ...: hard links to small 64 x 48 BMPs
// (a new one every 60,000 links, below the file systems' limits on links per file).
const std::string& FolderOf(std::int64_t count) {
  static std::map<std::int64_t, std::string> folders;
  auto found = folders.find(count);
  if (found != folders.end()) return found->second;
  const std::string folder = Scratch().path() + "/open" + std::to_string(count);
  std::filesystem::create_directory(folder);
  std::string source;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string path = folder + "/img" + std::to_string(i) + ".bmp";
    if (i % 60000 == 0) {
      source = path;
      WriteBmp(source, 64, 48);
    } else if (link(source.c_str(), path.c_str()) != 0) {
      break;
    }
  }
  return folders.emplace(count, folder).first->second;
}

// The viewer shown without its modal loop and without the start-up picker.
std::unique_ptr<CViewerDlg> ShownViewer() {
  auto dlg = std::make_unique<CViewerDlg>();
  dlg->OnInitDialog();
  dlg->KillTimer(1);
  dlg->show();
  QApplication::processEvents();
  return dlg;
}

void BM_OpenFolder(benchmark::State& state) {
  EnsureApplication();
  const std::string& folder = FolderOf(state.range(0));
  std::unique_ptr<CViewerDlg> dlg = ShownViewer();
  double overPauseMs = 0;
  double firstMs = -1;
  for (auto _ : state) {
    Clock::time_point confirmed;
    // Confirms the picker as soon as it is up, noting the moment.
    QTimer confirm;
    confirm.setInterval(1);
    QObject::connect(&confirm, &QTimer::timeout, [&] {
      if (auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        confirm.stop();
        // The folder chosen in its parent, as a user picks it.
        const std::filesystem::path chosen(folder);
        picker->setDirectory(QString::fromStdString(chosen.parent_path().string()));
        picker->selectFile(QString::fromStdString(chosen.filename().string()));
        confirmed = Clock::now();
        QMetaObject::invokeMethod(picker, "accept");
      }
    });
    confirm.start();
    dlg->Viewer().OnOpenFolder();
    dlg->repaint();
    const std::chrono::duration<double> elapsed = Clock::now() - confirmed;
    state.SetIterationTime(elapsed.count());
    overPauseMs += elapsed.count() * 1000.0 - 1000.0;
    if (firstMs < 0) firstMs = elapsed.count() * 1000.0;
    benchmark::DoNotOptimize(dlg->Viewer().Strip().m_nCount.load());
  }
  state.counters["pictures"] = static_cast<double>(dlg->Viewer().Strip().m_nCount.load());
  state.counters["over_pause_ms"] = overPauseMs / static_cast<double>(state.iterations());
  state.counters["first_open_ms"] = firstMs;
  dlg->KillTimer(0);
}
BENCHMARK(BM_OpenFolder)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void SendMove(QWidget* widget, QPoint pos, Qt::MouseButtons buttons, QEvent::Type type, Qt::MouseButton button) {
  QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void BM_DragStep(benchmark::State& state) {
  EnsureApplication();
  const std::string folder = Scratch().path() + "/drag";
  if (!std::filesystem::exists(folder)) {
    std::filesystem::create_directory(folder);
    for (int i = 0; i < 5; ++i) WriteBmp(folder + "/d" + std::to_string(i) + ".bmp", 1190, 890);
  }
  std::unique_ptr<CViewerDlg> dlg = ShownViewer();
  ScanFolderInto(dlg->Viewer().Strip(), folder);
  dlg->Viewer().Strip().GoToIndex(2);
  dlg->Viewer().Strip().Pan(0, 0, 0);
  dlg->repaint();  // decodes the neighbours
  SendMove(dlg.get(), {960, 540}, Qt::LeftButton, QEvent::MouseButtonPress, Qt::LeftButton);
  int step = 0;
  for (auto _ : state) {
    // Back and forth by one pixel: the strip moves by three and never switches.
    const QPoint pos(step++ % 2 == 0 ? 961 : 960, 540);
    SendMove(dlg.get(), pos, Qt::LeftButton, QEvent::MouseMove, Qt::NoButton);
    dlg->repaint();
  }
  SendMove(dlg.get(), {960, 540}, Qt::NoButton, QEvent::MouseButtonRelease, Qt::LeftButton);
  state.counters["frame_share"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
