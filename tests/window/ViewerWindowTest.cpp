// The viewer window driven with synthetic input under the offscreen platform: its
// place on the screen, title and icon, the ways it ends, its menus and the About box.

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "UiScript.h"
#include "app/AboutDlg.h"
#include "app/Resource.h"
#include "app/ViewerDlg.h"
#include "strip/FolderScan.h"
#include "tests/core/hostile_fixtures.h"
#include "tests/core/strip_fixtures.h"

namespace {

// Names the loader thread of `dlg` so that it can be found among the process's
// threads, and tells whether a thread of that name runs.
class LoaderThreadProbe {
 public:
  explicit LoaderThreadProbe(CViewerDlg& dlg) {
    static std::atomic<int> counter{0};
    m_name = "vm-loader-" + std::to_string(counter++);
    m_named = dlg.Viewer().Strip().m_loaderThread.joinable() &&
              pthread_setname_np(dlg.Viewer().Strip().m_loaderThread.native_handle(), m_name.c_str()) == 0;
  }

  bool Named() const { return m_named; }

  bool Running() const {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (std::getline(comm, name) && name == m_name) {
        return true;
      }
    }
    return false;
  }

 private:
  std::string m_name;
  bool m_named = false;
};

std::string WorkingDirectory() {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? std::string() : cwd.string();
}

struct MenuEntry {
  QString text;  // empty for a separator
  int command;
};

std::vector<MenuEntry> Entries(const QMenu& menu) {
  std::vector<MenuEntry> entries;
  for (const QAction* action : menu.actions()) {
    entries.push_back({action->isSeparator() ? QString() : action->text(), action->data().toInt()});
  }
  return entries;
}

void ExpectEntries(const QMenu& menu, const std::vector<MenuEntry>& expected) {
  const std::vector<MenuEntry> entries = Entries(menu);
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].text, expected[i].text) << "item " << i;
    if (!expected[i].text.isEmpty()) {
      EXPECT_EQ(entries[i].command, expected[i].command) << "item " << i;
    }
  }
}

// Chooses the item of `menu` whose text is `text` with the keyboard, as a user does.
void Choose(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) {
      menu->setActiveAction(action);
      QTest::keyClick(menu, Qt::Key_Return);
      return;
    }
  }
  ADD_FAILURE() << "no item " << text.toStdString();
  menu->close();
}

const std::vector<MenuEntry> kContextMenu = {
    {QStringLiteral("打开(&O)"), ID_OPEN_FOLDER},
    {QStringLiteral("定位到...(&G)"), ID_GOTO},
    {QString(), 0},
    {QStringLiteral("关于Velmora(&A)"), ID_ABOUT},
    {QString(), 0},
    {QStringLiteral("退出(&Q)"), ID_EXIT},
};

const std::vector<MenuEntry> kSystemMenu = {
    {QStringLiteral("关闭(&C)\tAlt+F4"), static_cast<int>(SC_CLOSE)},
    {QString(), 0},
    {QStringLiteral("关于 Velmora(&A)..."), static_cast<int>(IDM_ABOUTBOX)},
};

bool Shown(const CViewerDlg& dlg) {
  return dlg.isVisible() && UiScript::ActiveModal<CViewerDlg>() == &dlg;
}

// Shown, and past the start-up timer's tick and the folder picker it brings up, so
// that nothing opens by itself while a test drives the window.
bool Settled(const CViewerDlg& dlg) {
  return Shown(dlg) && !dlg.IsTimerActive(1);
}

void ExpectAboutBox(const CAboutDlg& about, const CViewerDlg& viewer) {
  EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Velmora"));
  EXPECT_EQ(about.parentWidget(), &viewer);
  EXPECT_FALSE(about.windowIcon().isNull());
  QStringList texts;
  const QLabel* picture = nullptr;
  for (const QLabel* label : about.findChildren<QLabel*>()) {
    if (!label->pixmap().isNull()) {
      picture = label;
    } else {
      texts << label->text();
      EXPECT_TRUE(about.rect().contains(label->geometry())) << label->text().toStdString();
    }
  }
  EXPECT_NE(picture, nullptr) << "no icon";
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0], QStringLiteral("Velmora0.01"));
  // The licence the program is released under, as LICENSE gives it.
  EXPECT_EQ(texts[1], QStringLiteral("本程序以 MIT 许可证发布。"));
  const auto buttons = about.findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), QStringLiteral("确定"));
  EXPECT_TRUE(buttons[0]->isDefault());
  EXPECT_TRUE(about.rect().contains(buttons[0]->geometry()));
  // The layout's proportions: wider than high, the button right of the icon.
  EXPECT_GT(about.width(), 2 * about.height());
  if (picture != nullptr) {
    EXPECT_LT(picture->geometry().right(), buttons[0]->geometry().left());
  }
}

class ViewerWindowTest : public testing::Test {
 protected:
  void SetUp() override { dlg = std::make_unique<CViewerDlg>(); }

  // Runs the viewer with `script` driving it; the viewer's DoModal result.
  int Run(UiScript& script) {
    script.Start();
    const int result = dlg->DoModal();
    script.ExpectCompleted();
    return result;
  }

  std::unique_ptr<CViewerDlg> dlg;
};

TEST_F(ViewerWindowTest, CoversThePrimaryScreenWithTitleAndIcon) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(dlg->Viewer().Strip().m_sizeView, (ViewSize{1920, 1080}));

  UiScript script;
  script.Then(
      "settled", [&] { return Settled(*dlg); },
      [&] {
        EXPECT_EQ(dlg->geometry(), screen->geometry());
        EXPECT_EQ(dlg->frameGeometry(), screen->geometry());
        EXPECT_TRUE(dlg->windowState() & Qt::WindowFullScreen);
        EXPECT_TRUE(dlg->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Velmora"));
        const QList<QSize> sizes = dlg->windowIcon().availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32)) && sizes.contains(QSize(256, 256)));
        EXPECT_EQ(dlg->m_bmpBack.size(), QSize(1920, 1080));
        EXPECT_EQ(dlg->m_bmpBack.format(), QImage::Format_RGB32);
        EXPECT_EQ(dlg->Viewer().PickerFolder(), WorkingDirectory());
        EXPECT_FALSE(dlg->Viewer().IsDragging());
        EXPECT_EQ(dlg->Viewer().LastDragPoint(), (ViewPoint{0, 0}));
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
      });
  EXPECT_EQ(Run(script), QDialog::Rejected);
}

TEST_F(ViewerWindowTest, CurrentDirectoryOfAnyLengthIsKept) {
  // A working directory longer than the classic 260-byte path limit.
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::path deep = std::filesystem::temp_directory_path() / ("velmora-cwd-" + std::to_string(getpid()));
  const std::filesystem::path top = deep;
  for (int i = 0; i < 8; ++i) {
    deep /= std::string(50, static_cast<char>('a' + i));
  }
  std::filesystem::create_directories(deep);
  std::filesystem::current_path(deep);
  const std::string expected = WorkingDirectory();
  dlg->OnInitDialog();
  dlg->KillTimer(1);
  std::filesystem::current_path(start);
  std::filesystem::remove_all(top);
  EXPECT_GT(dlg->Viewer().PickerFolder().size(), 400u);
  EXPECT_EQ(dlg->Viewer().PickerFolder(), expected);
}

TEST_F(ViewerWindowTest, StartupTimerStopsAtItsFirstTick) {
  dlg->OnInitDialog();
  EXPECT_TRUE(dlg->IsTimerActive(1));
  EXPECT_FALSE(dlg->IsTimerActive(0));
  UiScript script(5000);  // cancels the folder picker the first tick may bring up
  script.Start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg->IsTimerActive(1); }, 3000));
  QTest::qWait(300);
  EXPECT_FALSE(dlg->IsTimerActive(1));
}

// The ways out of the viewer, each after Enter, which must leave it open. The loader
// thread runs while the viewer is open and has ended once the window object is gone.
struct EndCase {
  const char* name;
  std::function<void(CViewerDlg&)> end;
  int result;
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class ViewerEndTest : public ViewerWindowTest, public testing::WithParamInterface<EndCase> {};

TEST_P(ViewerEndTest, EnterLeavesItOpenAndTheEndStopsTheLoader) {
  LoaderThreadProbe loader(*dlg);
  ASSERT_TRUE(loader.Named());
  EXPECT_TRUE(loader.Running());

  UiScript script;
  script
      .Then(
          "settled", [&] { return Settled(*dlg); }, [&] { QTest::keyClick(dlg.get(), Qt::Key_Return); })
      .After("still open after Enter", 100, [&] {
        EXPECT_TRUE(Shown(*dlg));
        EXPECT_TRUE(loader.Running());
        GetParam().end(*dlg);
      });
  EXPECT_EQ(Run(script), GetParam().result);
  EXPECT_FALSE(dlg->isVisible());
  dlg.reset();
  EXPECT_FALSE(loader.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ViewerEndTest,
    testing::Values(EndCase{"Escape", [](CViewerDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
                    EndCase{"AltF4", [](CViewerDlg& d) { QTest::keyClick(&d, Qt::Key_F4, Qt::AltModifier); },
                            QDialog::Rejected},
                    EndCase{"CloseRequest", [](CViewerDlg& d) { d.close(); }, QDialog::Rejected},
                    EndCase{"ExitCommand", [](CViewerDlg& d) { d.Viewer().OnCommand(ID_EXIT); }, -1}),
    [](const testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

// Escape while the loader decodes a large picture ahead of the user: the viewer ends and
// the loader thread is gone once the window is, without the rest of the picture being
// decoded first. The third picture (16384 x 16384 RGBA, a gigabyte of pixels that takes
// the loader seconds to decode whole) lies beyond the neighbours the window decodes
// itself, so only the loader works on it.
TEST_F(ViewerWindowTest, EscapeDuringALoaderDecodeEndsTheViewer) {
  using velmora_test::SlotAt;
  using velmora_test::TempDir;
  using velmora_test::WriteBmp;
  TempDir folder;
  ASSERT_TRUE(WriteBmp(folder.File("a.bmp"), 40, 30) && WriteBmp(folder.File("b.bmp"), 40, 30));
  ASSERT_TRUE(hostile::WriteFile(folder.File("c.png"), hostile::GigabytePng()));
  LoaderThreadProbe loader(*dlg);
  ASSERT_TRUE(loader.Named());
  CImageStrip& strip = dlg->Viewer().Strip();
  const auto loaderDecodesBigSlot = [&] {
    return strip.m_nLoadCursor == 2 && velmora_test::DecodeInProgress(SlotAt(strip, 2));
  };

  UiScript script(20000);
  script
      .Then(
          "settled", [&] { return Settled(*dlg); },
          [&] {
            ScanFolderInto(strip, folder.path());
            strip.Pan(0, 0, 0);
            dlg->update();
          })
      .Then("loader decodes the large picture", loaderDecodesBigSlot,
            [&] { QTest::keyClick(dlg.get(), Qt::Key_Escape); });
  EXPECT_EQ(Run(script), QDialog::Rejected);
  dlg.reset();
  EXPECT_FALSE(loader.Running());
}

TEST_F(ViewerWindowTest, ContextMenuOpensWhereTheRightButtonIsReleased) {
  const QPoint first(300, 200);
  const QPoint second(1500, 900);
  UiScript script;
  script
      .Then(
          "settled", [&] { return Settled(*dlg); }, [&] { QTest::mousePress(dlg.get(), Qt::RightButton, {}, first); })
      .After("no menu on the press", 100,
             [&] {
               EXPECT_EQ(UiScript::ActiveMenu(), nullptr);
               QTest::mouseRelease(dlg.get(), Qt::RightButton, {}, first);
             })
      .Then(
          "menu at the first point", [] { return UiScript::ActiveMenu() != nullptr; },
          [&] {
            QMenu* menu = UiScript::ActiveMenu();
            EXPECT_EQ(menu->pos(), dlg->mapToGlobal(first));
            ExpectEntries(*menu, kContextMenu);
            QTest::keyClick(menu, Qt::Key_Escape);
          })
      .Then(
          "menu dismissed", [] { return UiScript::ActiveMenu() == nullptr; },
          [&] {
            EXPECT_TRUE(Shown(*dlg));
            QTest::mouseClick(dlg.get(), Qt::RightButton, {}, second);
          })
      .Then(
          "menu at the second point", [] { return UiScript::ActiveMenu() != nullptr; },
          [&] {
            QMenu* menu = UiScript::ActiveMenu();
            EXPECT_EQ(menu->pos(), dlg->mapToGlobal(second));
            Choose(menu, QStringLiteral("退出(&Q)"));
          });
  EXPECT_EQ(Run(script), -1);
}

TEST_F(ViewerWindowTest, AboutBoxOpensFromTheContextMenuAndTheSystemMenu) {
  UiScript script;
  script
      .Then(
          "settled", [&] { return Settled(*dlg); },
          [&] { QTest::mouseClick(dlg.get(), Qt::RightButton, {}, QPoint(640, 480)); })
      .Then(
          "context menu", [] { return UiScript::ActiveMenu() != nullptr; },
          [] { Choose(UiScript::ActiveMenu(), QStringLiteral("关于Velmora(&A)")); })
      .Then(
          "About box from the context menu", [] { return UiScript::ActiveModal<CAboutDlg>() != nullptr; },
          [&] {
            CAboutDlg* about = UiScript::ActiveModal<CAboutDlg>();
            ExpectAboutBox(*about, *dlg);
            QTest::mouseClick(about->findChild<QPushButton*>(), Qt::LeftButton);
          })
      .Then(
          "closed with OK", [&] { return Shown(*dlg); },
          [&] { QTest::keyClick(dlg.get(), Qt::Key_Space, Qt::AltModifier); })
      .Then(
          "system menu", [] { return UiScript::ActiveMenu() != nullptr; },
          [&] {
            QMenu* menu = UiScript::ActiveMenu();
            // At the window's top-left corner; Qt keeps menus a frame's width off the
            // screen's edge.
            EXPECT_LE((menu->pos() - dlg->mapToGlobal(QPoint(0, 0))).manhattanLength(), 8);
            ExpectEntries(*menu, kSystemMenu);
            Choose(menu, QStringLiteral("关于 Velmora(&A)..."));
          })
      .Then(
          "About box from the system menu", [] { return UiScript::ActiveModal<CAboutDlg>() != nullptr; },
          [&] {
            CAboutDlg* about = UiScript::ActiveModal<CAboutDlg>();
            ExpectAboutBox(*about, *dlg);
            QTest::keyClick(about, Qt::Key_Escape);
          })
      .Then(
          "closed with Escape", [&] { return Shown(*dlg); },
          [&] { QTest::keyClick(dlg.get(), Qt::Key_Space, Qt::AltModifier); })
      .Then(
          "system menu again", [] { return UiScript::ActiveMenu() != nullptr; },
          [] { Choose(UiScript::ActiveMenu(), QStringLiteral("关闭(&C)\tAlt+F4")); });
  EXPECT_EQ(Run(script), QDialog::Rejected);
}

}  // namespace
