#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "dialogs/FolderPicker.h"

// Window tests run under Qt's offscreen platform with one 1920 x 1080 screen of
// device pixel ratio 1, described in a configuration file made here.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);

  char dir[] = "/tmp/velmora-window-tests-XXXXXX";
  std::string config;
  const char* platform = getenv("QT_QPA_PLATFORM");
  if ((platform == nullptr || std::strcmp(platform, "offscreen") == 0) && mkdtemp(dir) != nullptr) {
    config = std::string(dir) + "/screens.json";
    std::ofstream(config) << R"({"screens":[{"name":"S","x":0,"y":0,"width":1920,"height":1080,)"
                          << R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
  }

  int result = 1;
  {
    QApplication app(argc, argv);
    // As the application does at its start.
    KeepPickerSettingsUnsaved();
    result = RUN_ALL_TESTS();
  }
  if (!config.empty()) {
    std::remove(config.c_str());
    rmdir(dir);
  }
  return result;
}
