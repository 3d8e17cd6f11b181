#pragma once

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The one application of the benchmark program, made on first use on Qt's offscreen
// platform with a 1920 x 1080 screen, unless the environment names a platform. Left
// for the process's end to reclaim.
namespace bench {

inline void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    const std::string config = (std::filesystem::temp_directory_path() / "velmora-bench-screens.json").string();
    std::ofstream(config) << R"({"screens":[{"name":"S","x":0,"y":0,"width":1920,"height":1080,)"
                          << R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
  }
  static int argc = 1;
  static char name[] = "velmora_bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace bench
