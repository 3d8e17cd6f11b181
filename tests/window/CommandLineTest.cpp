// The command line: how each form of argument is read, and the viewer started on a
// folder or a picture, end to end from the argument bytes to the first frame.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <QGuiApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiScript.h"
#include "ViewerTestKit.h"
#include "app/Resource.h"
#include "app/ViewerDlg.h"
#include "viewer/CommandLine.h"

namespace {

using velmora_test::PaintCounter;
using velmora_test::PictureFolder;
using velmora_test::SlotAt;

using Action = CCommandLine::Action;

CCommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "velmora");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

// Runs the rest of a test from `dir` and returns to the previous directory after.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(m_previous); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path m_previous;
};

// A folder with pictures, a file without a picture extension, a subfolder whose
// name begins with a dash, a name that is not UTF-8 and a named pipe.
class CommandLineTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok);
    std::ofstream(folder.dir.File("notes.txt")) << "not a picture";
    std::filesystem::create_directory(folder.dir.File("-dash"));
    ASSERT_TRUE(velmora_test::WriteBmp(folder.dir.File(kLatin1Name), 20, 10));
    ASSERT_EQ(mkfifo(folder.dir.File("pipe").c_str(), 0600), 0);
  }

  // "caf\xE9.bmp": a Latin-1 name, invalid as UTF-8, that must survive as it stands.
  static constexpr char kLatin1Name[] = "caf\xE9.bmp";
  PictureFolder folder{{{"b.bmp", 30, 20}, {"a.bmp", 40, 30}, {"img10.bmp", 50, 40}}};
};

TEST_F(CommandLineTest, OptionsAndPathsAreReadAsTheyStand) {
  const std::string dir = folder.path();
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string folder;   // expected start folder
    std::string picture;  // expected start picture
    bool colourManagement = true;
  };
  const std::vector<Case> cases = {
      {{}, Action::kRun, "", ""},
      {{"--no-colour-management"}, Action::kRun, "", "", false},
      {{"--no-colour-management", dir + "/a.bmp"}, Action::kRun, dir, "a.bmp", false},
      {{dir, "--no-colour-management"}, Action::kRun, dir, "", false},
      {{"--help"}, Action::kHelp, "", ""},
      {{"-h"}, Action::kHelp, "", ""},
      {{"--version"}, Action::kVersion, "", ""},
      {{dir, "--help"}, Action::kHelp, "", ""},
      {{dir}, Action::kRun, dir, ""},
      {{dir + "/"}, Action::kRun, dir, ""},
      {{dir + "/./-dash/.."}, Action::kRun, dir, ""},
      {{dir + "/a.bmp"}, Action::kRun, dir, "a.bmp"},
      {{dir + "/" + kLatin1Name}, Action::kRun, dir, kLatin1Name},
      {{dir + "/notes.txt"}, Action::kRun, dir, "notes.txt"},
      {{"--", dir + "/a.bmp"}, Action::kRun, dir, "a.bmp"},
  };
  for (const Case& c : cases) {
    const std::string shown = c.args.empty() ? "(none)" : c.args.front();
    const CCommandLine parsed = Parse(c.args);
    EXPECT_EQ(parsed.m_action, c.action) << shown;
    EXPECT_EQ(parsed.m_strFolder, c.folder) << shown;
    EXPECT_EQ(parsed.m_strPicture, c.picture) << shown;
    EXPECT_EQ(parsed.m_bColourManagement, c.colourManagement) << shown;
    EXPECT_TRUE(parsed.m_strError.empty()) << shown << ": " << parsed.m_strError;
  }
}

TEST_F(CommandLineTest, FitModeAndFilesTheScanLeavesOut) {
  const std::string dir = folder.path();
  struct Case {
    std::vector<std::string> args;
    bool bFit;
    std::string notice;  // the line for standard error, if any
  };
  const std::string notes = dir + "/notes.txt";
  const std::string svg = dir + "/drawing.SVG";
  std::ofstream(svg) << "<svg/>";
  const std::string tail = " can show (its name has no picture extension); opening its folder at the first picture";
  const std::vector<Case> cases = {
      {{"--fit"}, true, ""},
      {{"--fit", dir}, true, ""},
      {{dir, "--fit"}, true, ""},
      {{dir + "/a.bmp"}, false, ""},
      {{notes}, false, "velmora: '" + notes + "': not a picture velmora" + tail},
      {{"--fit", svg}, true, "velmora: '" + svg + "': not a picture velmora" + tail},
  };
  for (const Case& c : cases) {
    const CCommandLine parsed = Parse(c.args);
    EXPECT_EQ(parsed.m_action, Action::kRun) << c.args.back() << ": " << parsed.m_strError;
    EXPECT_EQ(parsed.m_bFit, c.bFit) << c.args.back();
    EXPECT_EQ(parsed.m_strNotice, c.notice);
    EXPECT_EQ(parsed.m_strNotice.find('\n'), std::string::npos);
  }
  const CCommandLine afterDashes = Parse({"--", "--fit"});
  EXPECT_EQ(afterDashes.m_action, Action::kFail) << "after -- it is a path";
  EXPECT_FALSE(afterDashes.m_bFit);
}

TEST_F(CommandLineTest, RelativePathsAreTakenFromTheCurrentDirectory) {
  const InDirectory here(folder.path());
  struct Case {
    std::vector<std::string> args;
    std::string folder;
    std::string picture;
  };
  const std::vector<Case> cases = {
      {{"."}, folder.path(), ""},
      {{"a.bmp"}, folder.path(), "a.bmp"},
      {{"./" + std::string(kLatin1Name)}, folder.path(), kLatin1Name},
      // After "--" a name beginning with a dash is a path, not an option.
      {{"--", "-dash"}, folder.path() + "/-dash", ""},
      {{"--", "-dash/.."}, folder.path(), ""},
  };
  for (const Case& c : cases) {
    const CCommandLine parsed = Parse(c.args);
    EXPECT_EQ(parsed.m_action, Action::kRun) << c.args.back() << ": " << parsed.m_strError;
    EXPECT_EQ(parsed.m_strFolder, c.folder) << c.args.back();
    EXPECT_EQ(parsed.m_strPicture, c.picture) << c.args.back();
  }
}

TEST_F(CommandLineTest, BadArgumentsGiveOneLineNamingThem) {
  const std::string missing = folder.dir.File("gone.jpg");
  const std::string inMissing = folder.dir.File("gone/a.bmp");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{missing}, "velmora: cannot open '" + missing + "': No such file or directory"},
      {{inMissing}, "velmora: cannot open '" + inMissing + "': No such file or directory"},
      {{folder.dir.File("a.bmp/")}, "velmora: cannot open '" + folder.dir.File("a.bmp/") + "': Not a directory"},
      {{folder.dir.File("pipe")},
       "velmora: cannot open '" + folder.dir.File("pipe") + "': not a folder or a picture file"},
      {{""}, "velmora: cannot open '': No such file or directory"},
      {{"--bogus"}, "velmora: unknown option '--bogus' (try 'velmora --help')"},
      {{"-dash"}, "velmora: unknown option '-dash' (try 'velmora --help')"},
      {{folder.path(), folder.path()}, "velmora: one folder or picture at most (try 'velmora --help')"},
  };
  for (const Case& c : cases) {
    const CCommandLine parsed = Parse(c.args);
    EXPECT_EQ(parsed.m_action, Action::kFail) << c.args.front();
    EXPECT_EQ(parsed.m_strError, c.error);
    EXPECT_EQ(parsed.m_strError.find('\n'), std::string::npos);
  }
  EXPECT_EQ(kExitFailure, 2);
}

TEST_F(CommandLineTest, UnreadablePathsAreRefused) {
  // The superuser reads everything whatever the permission bits say.
  if (geteuid() == 0) GTEST_SKIP() << "runs as root, for whom nothing is unreadable";
  const std::string locked = folder.dir.File("locked");
  std::filesystem::create_directory(locked);
  ASSERT_TRUE(velmora_test::WriteBmp(locked + "/x.bmp", 4, 4));
  const std::string secret = folder.dir.File("secret.bmp");
  ASSERT_TRUE(velmora_test::WriteBmp(secret, 4, 4));
  ASSERT_EQ(chmod(secret.c_str(), 0), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  for (const std::string& path : {locked, secret, locked + "/x.bmp"}) {
    const CCommandLine parsed = Parse({path});
    EXPECT_EQ(parsed.m_action, Action::kFail) << path;
    EXPECT_NE(parsed.m_strError.find("'" + path + "'"), std::string::npos) << parsed.m_strError;
  }
  chmod(locked.c_str(), 0700);
}

QFileDialog* Picker() {
  return UiScript::ActiveModal<QFileDialog>();
}

// The viewer started as main() starts it on the given arguments. Each case waits
// for the end of the start-up open (the start-up timer has run and the wait cursor
// has gone), looks at the strip and the first frame, then ends the viewer.
class StartArgumentTest : public CommandLineTest {
 protected:
  void Start(const std::vector<std::string>& args) {
    const CCommandLine command = Parse(args);
    ASSERT_EQ(command.m_action, Action::kRun) << command.m_strError;
    dlg = std::make_unique<CViewerDlg>();
    paints = std::make_unique<PaintCounter>(dlg.get());
    dlg->Viewer().SetStartFolder(command.m_strFolder, command.m_strPicture);
  }

  void TearDown() override {
    paints.reset();
    dlg.reset();
  }

  // The steps of a start on a folder: never a picker; once opened, `check`; then
  // the picker by the Open command must come up at the folder opened.
  void RunOpened(const std::function<void()>& check) {
    UiScript script;
    script.KeepPickers()
        .Then(
            "opened",
            [&] {
              return Picker() != nullptr || (dlg->isVisible() && !dlg->IsTimerActive(CStripViewer::kStartupTimer) &&
                                             velmora_test::NoOpenInProgress());
            },
            [&] {
              ASSERT_EQ(Picker(), nullptr) << "the picker came up in place of the folder";
              EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
              EXPECT_GT(paints->Take(), 0);
              check();
              dlg->Viewer().OnCommand(ID_OPEN_FOLDER);
            })
        .Then(
            "picker", [] { return Picker() != nullptr; },
            [&] {
              EXPECT_EQ(Picker()->directory().absolutePath().toStdString(), folder.path());
              Picker()->reject();
            })
        .Then(
            "back", [&] { return Picker() == nullptr && UiScript::ActiveModal<CViewerDlg>() == dlg.get(); },
            [&] { QTest::keyClick(dlg.get(), Qt::Key_Escape); });
    script.Start();
    dlg->DoModal();
    script.ExpectCompleted();
  }

  std::unique_ptr<CViewerDlg> dlg;
  std::unique_ptr<PaintCounter> paints;
};

TEST_F(StartArgumentTest, FolderOpensWithoutThePickerAtItsFirstPicture) {
  Start({folder.path()});
  RunOpened([&] {
    EXPECT_EQ(dlg->Viewer().PickerFolder(), folder.path());
    ASSERT_EQ(dlg->Viewer().Strip().m_nCount, 4);
    EXPECT_EQ(SlotAt(dlg->Viewer().Strip(), 0).m_strOpenPath, folder.dir.File("a.bmp"));
    EXPECT_EQ(dlg->Viewer().Strip().m_nCurrent, 0);
    EXPECT_EQ(dlg->Viewer().Strip().m_nLoaderState, LOADER_LOADING);
    // Laid out as after the picker: the first picture (40 x 30, a slot of 50 x 40)
    // centred by a pan within the limits.
    EXPECT_EQ(dlg->Viewer().Strip().m_ptOffset, (ViewPoint{960 - 25, (1080 - 40) / 2}));
  });
}

TEST_F(StartArgumentTest, PictureBecomesCurrentPlacedAsTheFirstPictureOfAFolder) {
  struct Case {
    std::string name;
    std::int32_t current;
    ViewPoint offset;
  };
  // Sorted: a.bmp, b.bmp, café.bmp, img10.bmp. Each is placed in go-to's column
  // and, being lower than the screen, centred vertically, as a folder's first
  // picture is: wherever it is opened from, a picture sits in one place.
  const std::vector<Case> cases = {
      {"b.bmp", 1, {960 - 20, (1080 - 30) / 2}},
      {kLatin1Name, 2, {960 - 15, (1080 - 20) / 2}},
      {"img10.bmp", 3, {960 - 30, (1080 - 50) / 2}},
      // A file the strip does not hold leaves the first picture current, laid out
      // as for its folder.
      {"notes.txt", 0, {960 - 25, (1080 - 40) / 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start({folder.dir.File(c.name)});
    RunOpened([&] {
      EXPECT_EQ(dlg->Viewer().PickerFolder(), folder.path());
      EXPECT_EQ(dlg->Viewer().Strip().m_nCount, 4);
      EXPECT_EQ(dlg->Viewer().Strip().m_nCurrent, c.current);
      EXPECT_EQ(dlg->Viewer().Strip().m_ptOffset, c.offset);
    });
    TearDown();
  }
}

}  // namespace
