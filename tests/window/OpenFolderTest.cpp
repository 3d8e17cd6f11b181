// The Open command on the real viewer window: the folder picker that comes up by
// itself after start, the scan of a confirmed folder, cancelling, reopening, and a
// whole session that leaves no file behind.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "UiScript.h"
#include "ViewerTestKit.h"
#include "app/Resource.h"
#include "app/ViewerDlg.h"
#include "dialogs/GotoDlg.h"

extern char** environ;

namespace {

using velmora_test::PaintCounter;
using velmora_test::PictureFolder;
using velmora_test::SendKey;
using velmora_test::SendMouse;
using velmora_test::SlotAt;

QFileDialog* Picker() {
  return UiScript::ActiveModal<QFileDialog>();
}

// Confirms the picker on `folder`, as a user who went there and pressed OK.
void Confirm(QFileDialog* picker, const std::string& folder) {
  picker->setDirectory(QFile::decodeName(QByteArray::fromStdString(folder)));
  QMetaObject::invokeMethod(picker, "accept");
}

std::vector<std::string> OpenPaths(CImageStrip& strip) {
  std::vector<std::string> paths;
  for (std::int32_t i = 0; i < strip.m_nCount; ++i) paths.push_back(SlotAt(strip, i).m_strOpenPath);
  return paths;
}

// Pictures whose names show the order: shorter names first, then by bytes.
const std::vector<PictureFolder::Picture> kPictures = {
    {"img10.bmp", 50, 40}, {"b.bmp", 60, 50}, {"aa.bmp", 70, 60}, {"img9.bmp", 80, 70}, {"a.bmp", 390, 190},
};

class OpenFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok);
    std::ofstream(folder.dir.File("notes.txt")) << "not a picture";
    std::filesystem::create_directory(folder.dir.File("sub"));
    ASSERT_TRUE(velmora_test::WriteBmp(folder.dir.File("sub/inner.bmp"), 10, 10));
    cwd = std::filesystem::current_path().string();
    dlg = std::make_unique<CViewerDlg>();
    paints = std::make_unique<PaintCounter>(dlg.get());
  }

  void TearDown() override {
    paints.reset();
    dlg.reset();
  }

  std::vector<std::string> Expected() const {
    const std::string p = folder.path() + "/";
    return {p + "a.bmp", p + "b.bmp", p + "aa.bmp", p + "img9.bmp", p + "img10.bmp"};
  }

  // The viewer in front, no Open in progress.
  bool Shown() const {
    return dlg->isVisible() && UiScript::ActiveModal<CViewerDlg>() == dlg.get() && velmora_test::NoOpenInProgress();
  }

  // The strip as the scan leaves it: the first picture current, laid out by a pan
  // with limits for its size then (decoded by the loader during the pause: 400 x 200).
  void ExpectFreshlyOpened() {
    EXPECT_EQ(dlg->Viewer().PickerFolder(), folder.path());
    EXPECT_EQ(OpenPaths(dlg->Viewer().Strip()), Expected());
    EXPECT_EQ(dlg->Viewer().Strip().m_nCurrent, 0);
    EXPECT_EQ(dlg->Viewer().Strip().m_nLoaderState, LOADER_LOADING);
    EXPECT_EQ(SlotAt(dlg->Viewer().Strip(), 0).m_rect.Get(), (SlotRect{0, 0, 400, 200}));
    EXPECT_EQ(dlg->Viewer().Strip().m_ptOffset, (ViewPoint{960 - 200, (1080 - 200) / 2}));
    // The arrow-key timer runs only while a key is held.
    EXPECT_FALSE(dlg->IsTimerActive(0));
  }

  PictureFolder folder{kPictures};
  std::string cwd;
  std::unique_ptr<CViewerDlg> dlg;
  std::unique_ptr<PaintCounter> paints;
};

TEST_F(OpenFolderTest, PickerComesUpByItselfAndCancelLeavesAnEmptyStripWithWorkingKeys) {
  UiScript script;
  script.KeepPickers()
      .Then(
          "picker", [] { return Picker() != nullptr; },
          [&] {
            QFileDialog* picker = Picker();
            // Brought up by the start-up timer, after the viewer was shown.
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_EQ(picker->windowTitle(), QStringLiteral("属性设置"));
            EXPECT_EQ(picker->parentWidget(), dlg.get());
            EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(picker->testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_EQ(picker->directory().absolutePath().toStdString(), cwd);
            // Neither timer runs while the picker is up.
            EXPECT_FALSE(dlg->IsTimerActive(0));
            EXPECT_FALSE(dlg->IsTimerActive(1));
            picker->reject();
          })
      .Then(
          "back in the viewer", [&] { return Shown(); },
          [&] {
            EXPECT_EQ(dlg->Viewer().Strip().m_nCount, 0);
            EXPECT_EQ(dlg->Viewer().PickerFolder(), cwd);
            EXPECT_FALSE(dlg->IsTimerActive(0));
            SendKey(dlg.get(), QEvent::KeyPress, Qt::Key_Right);
            EXPECT_TRUE(dlg->IsTimerActive(0));
            paints->Take();
          })
      .After("a few ticks of the arrow timer", 350, [&] {
        // The held key's ticks redraw, although nothing can move.
        EXPECT_GT(paints->Take(), 0);
        SendKey(dlg.get(), QEvent::KeyRelease, Qt::Key_Right);
        EXPECT_FALSE(dlg->IsTimerActive(0));
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
      });
  script.Start();
  dlg->DoModal();
  script.ExpectCompleted();
}

TEST_F(OpenFolderTest, ConfirmedFolderFillsTheStripCancelKeepsItAndReopeningRebuildsIt) {
  CImageSlot* firstSlot = nullptr;
  ViewPoint moved;
  UiScript script;
  script.KeepPickers()
      .Then(
          "picker", [] { return Picker() != nullptr; }, [&] { Confirm(Picker(), folder.path()); })
      .Then(
          "folder shown", [&] { return Shown() && Picker() == nullptr; },
          [&] {
            ExpectFreshlyOpened();
            EXPECT_GT(paints->Take(), 0);
            // Browse a little, then open the picker again and cancel it.
            dlg->Viewer().Strip().GoToIndex(3);
            // Placed again once the loader has delivered the picture and its size.
            ASSERT_TRUE(velmora_test::WaitForPicture(SlotAt(dlg->Viewer().Strip(), 3)));
            dlg->Viewer().Strip().GoToIndex(3);
            dlg->Viewer().Strip().Pan(25, 0, -1);
            moved = dlg->Viewer().Strip().m_ptOffset;
            firstSlot = dlg->Viewer().Strip().m_ppSlots.load()[0];
            QTest::mouseClick(dlg.get(), Qt::RightButton, {}, QPoint(700, 300));
          })
      .Then(
          "context menu", [] { return UiScript::ActiveMenu() != nullptr; },
          [] {
            QMenu* menu = UiScript::ActiveMenu();
            for (QAction* action : menu->actions())
              if (action->data().toInt() == ID_OPEN_FOLDER) menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
          })
      .Then(
          "picker again, at the folder opened last", [] { return Picker() != nullptr; },
          [&] {
            EXPECT_EQ(Picker()->directory().absolutePath().toStdString(), folder.path());
            EXPECT_FALSE(dlg->IsTimerActive(0));
            Picker()->reject();
          })
      .Then(
          "cancelled", [&] { return Shown() && Picker() == nullptr; },
          [&] {
            EXPECT_EQ(dlg->Viewer().Strip().m_ppSlots.load()[0], firstSlot);
            EXPECT_EQ(OpenPaths(dlg->Viewer().Strip()), Expected());
            EXPECT_EQ(dlg->Viewer().Strip().m_nCurrent, 3);
            EXPECT_EQ(dlg->Viewer().Strip().m_ptOffset, moved);
            EXPECT_EQ(dlg->Viewer().PickerFolder(), folder.path());
            EXPECT_FALSE(dlg->IsTimerActive(0));
            // Reopen the same folder. Slot 3 holds a picture now; in the new strip it
            // lies beyond what the loader decodes around the first slot.
            ASSERT_NE(SlotAt(dlg->Viewer().Strip(), 3).m_pImage.load(), nullptr);
            dlg->Viewer().OnCommand(ID_OPEN_FOLDER);
          })
      .Then(
          "picker a third time", [] { return Picker() != nullptr; }, [&] { Confirm(Picker(), folder.path()); })
      .Then(
          "rebuilt", [&] { return Shown() && Picker() == nullptr; },
          [&] {
            ExpectFreshlyOpened();
            // The picture decoded before is gone with its slot; the new slot is fresh.
            EXPECT_EQ(SlotAt(dlg->Viewer().Strip(), 3).m_pImage.load(), nullptr);
            EXPECT_EQ(SlotAt(dlg->Viewer().Strip(), 3).m_rect.Get(), (SlotRect{0, 0, 0, 1080}));
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
          });
  script.Start();
  dlg->DoModal();
  script.ExpectCompleted();
}

// The pause after the scan: a step that finds the wait cursor up, once the picker
// has gone, runs inside it.
bool Pausing() {
  return Picker() == nullptr && !velmora_test::NoOpenInProgress();
}

TEST_F(OpenFolderTest, InputDuringThePauseIsDropped) {
  UiScript script;
  script.KeepPickers()
      .Then(
          "picker", [] { return Picker() != nullptr; }, [&] { Confirm(Picker(), folder.path()); })
      .Then(
          "pausing", [] { return Pausing(); },
          [&] {
            // A key, a drag, the context menu and the window menu: none takes effect.
            SendKey(dlg.get(), QEvent::KeyPress, Qt::Key_Right);
            SendMouse(dlg.get(), QEvent::MouseButtonPress, {600, 500}, Qt::LeftButton, Qt::LeftButton);
            SendMouse(dlg.get(), QEvent::MouseMove, {700, 500}, Qt::NoButton, Qt::LeftButton);
            QTest::mouseClick(dlg.get(), Qt::RightButton, {}, QPoint(700, 300));
            QTest::keyClick(dlg.get(), Qt::Key_Space, Qt::AltModifier);
            EXPECT_EQ(UiScript::ActiveMenu(), nullptr);
            EXPECT_FALSE(dlg->Viewer().IsDragging());
            EXPECT_FALSE(dlg->Viewer().IsArrowKeyDown(ViewerKey::kRight));
          })
      .Then(
          "folder shown", [&] { return Shown(); },
          [&] {
            ExpectFreshlyOpened();
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
          });
  script.Start();
  EXPECT_EQ(dlg->DoModal(), QDialog::Rejected);
  script.ExpectCompleted();
}

// Each key or command that ends the viewer, pressed during the pause, ends it at once:
// DoModal returns, and the Open goes no further (the folder is never laid out).
struct PauseEnd {
  const char* what;
  void (*end)(CViewerDlg&);
};

const PauseEnd kPauseEnds[] = {
    {"Escape", [](CViewerDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    {"Alt+F4", [](CViewerDlg& d) { QTest::keyClick(&d, Qt::Key_F4, Qt::AltModifier); }},
    {"close", [](CViewerDlg& d) { d.close(); }},
};

TEST_F(OpenFolderTest, EndingKeysDuringThePauseEndTheViewerAtOnce) {
  for (const PauseEnd& c : kPauseEnds) {
    SCOPED_TRACE(c.what);
    TearDown();
    dlg = std::make_unique<CViewerDlg>();
    UiScript script;
    script.KeepPickers()
        .Then(
            "picker", [] { return Picker() != nullptr; }, [&] { Confirm(Picker(), folder.path()); })
        .Then(
            "pausing", [] { return Pausing(); }, [&] { c.end(*dlg); });
    script.Start();
    EXPECT_EQ(dlg->DoModal(), QDialog::Rejected);
    script.ExpectCompleted();
    EXPECT_FALSE(dlg->isVisible());
    // Scanned (the loader may be decoding a slot still, so its path is not read here)
    // but never laid out.
    EXPECT_EQ(dlg->Viewer().Strip().m_nCount, static_cast<std::int32_t>(kPictures.size()));
    EXPECT_EQ(dlg->Viewer().Strip().m_ptOffset, (ViewPoint{0, 0}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
}

// A whole session in a child process whose home folder is new and empty: the
// picker, a drag, the go-to dialog and Escape. Afterwards the folder is still empty.
constexpr char kChildVariable[] = "VELMORA_FRESH_HOME_SESSION";

TEST(FreshHomeTest, WholeSessionWritesNoFile) {
  velmora_test::TempDir home;
  PictureFolder pictures(kPictures);
  ASSERT_TRUE(pictures.ok);

  // The test's own environment without the variables that name where settings,
  // caches and data go, so that everything falls back to the new home folder.
  const auto redirected = [](const std::string& entry) {
    for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME="})
      if (entry.rfind(name, 0) == 0) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!redirected(*e)) env.emplace_back(*e);
  env.push_back("HOME=" + home.path());
  env.push_back(std::string(kChildVariable) + "=" + pictures.path());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=FreshHomeTest.ChildSession";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
    written.push_back(entry.path().string());
  EXPECT_TRUE(written.empty()) << written.front();
}

TEST(FreshHomeTest, ChildSession) {
  const char* folder = std::getenv(kChildVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs inside WholeSessionWritesNoFile";
  CViewerDlg dlg;
  UiScript script;
  script.KeepPickers()
      .Then(
          "picker", [] { return Picker() != nullptr; }, [&] { Confirm(Picker(), folder); })
      .Then(
          "folder shown", [&] { return dlg.isVisible() && Picker() == nullptr && velmora_test::NoOpenInProgress(); },
          [&] {
            EXPECT_EQ(dlg.Viewer().Strip().m_nCount, static_cast<std::int32_t>(kPictures.size()));
            SendMouse(&dlg, QEvent::MouseButtonPress, {600, 500}, Qt::LeftButton, Qt::LeftButton);
            SendMouse(&dlg, QEvent::MouseMove, {700, 500}, Qt::NoButton, Qt::LeftButton);
            SendMouse(&dlg, QEvent::MouseButtonRelease, {700, 500}, Qt::LeftButton, Qt::NoButton);
            dlg.Viewer().OnCommand(ID_GOTO);
          })
      .Then(
          "go-to dialog", [] { return UiScript::ActiveModal<CGotoDlg>() != nullptr; },
          [] { QTest::keyClick(UiScript::ActiveModal<CGotoDlg>(), Qt::Key_Escape); })
      .Then(
          "back", [&] { return UiScript::ActiveModal<CViewerDlg>() == &dlg; },
          [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
  script.Start();
  EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
  script.ExpectCompleted();
}

}  // namespace
