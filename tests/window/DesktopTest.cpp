// The viewer on changing desktops, under the offscreen platform: screens that change
// while it runs, the caption at pixel ratios 1 and 2, the repaint before the scan's
// pause, the picker's greyed files, the keyboard focus of its dialogs, and the
// session bus it keeps from being started.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ScreenConfig.h"
#include "UiScript.h"
#include "ViewerTestKit.h"
#include "app/AboutDlg.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "app/ViewerDlg.h"
#include "dialogs/GotoDlg.h"
#include "platform/qt/BackgroundCache.h"
#include "platform/qt/ImageDC.h"
#include "platform/qt/SessionBus.h"

namespace {

using velmora_test::PictureFolder;
using velmora_test::Screen;
using velmora_test::SetScreens;
using velmora_test::SlotAt;

// Handles events until `done` holds or 30 s have passed (only a hang takes that
// long); whether it holds.
bool Eventually(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 30000) return false;
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  return true;
}

// Puts the window tests' screen back whatever a test did.
class ScreensRestored {
 public:
  ~ScreensRestored() {
    velmora_test::RestoreScreens();
    QCoreApplication::processEvents();
  }
};

// The background alone, stretched to `size` as the frame stretches it.
QImage BackgroundAt(QSize size) {
  CBackgroundCache background;
  EXPECT_TRUE(background.Load(BitmapPath(IDB_BACKGROUND)));
  QImage image(size, QImage::Format_RGB32);
  background.StretchTo(image);
  return image;
}

// A shown viewer with a strip of `count` pictures of `folder` (the loader stays idle;
// each is decoded here, as the loader would deliver it), `current` current and laid
// out by GoToIndex.
struct ShownViewer {
  ShownViewer(const PictureFolder& folder, std::int32_t count, std::int32_t current) {
    dlg = std::make_unique<CViewerDlg>();
    dlg->OnInitDialog();
    dlg->KillTimer(CStripViewer::kStartupTimer);
    for (std::int32_t i = 0; i < count; ++i)
      dlg->Viewer().Strip().AddFile(folder.dir.File("p" + std::to_string(i) + ".bmp"));
    dlg->Viewer().Strip().SortByName();
    for (std::int32_t i = 0; i < count; ++i) velmora_test::SlotAt(dlg->Viewer().Strip(), i).LoadIfMissing();
    dlg->Viewer().Strip().GoToIndex(current);
    dlg->show();
    Eventually([this] { return dlg->isVisible(); });
  }

  // The frame the window shows now, which must be its back buffer.
  QImage Frame() const {
    const QImage shown = dlg->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.size(), dlg->m_bmpBack.size());
    return dlg->m_bmpBack;
  }

  std::unique_ptr<CViewerDlg> dlg;
};

const std::vector<PictureFolder::Picture> kFour = {
    {"p0.bmp", 800, 600}, {"p1.bmp", 800, 600}, {"p2.bmp", 800, 600}, {"p3.bmp", 800, 600}};

TEST(ScreenChangeTest, NewGeometryAndRatioReLayOutTheWindowAroundTheCurrentPicture) {
  if (!velmora_test::RestoreScreens()) GTEST_SKIP() << "the offscreen platform's screens cannot be changed here";
  ScreensRestored restore;
  PictureFolder folder(kFour);
  ASSERT_TRUE(folder.ok);
  ShownViewer viewer(folder, 4, 3);
  CViewerDlg& dlg = *viewer.dlg;
  ASSERT_EQ(dlg.m_bmpBack.size(), QSize(1920, 1080));
  // The last slot, 810 x 610, centred by GoToIndex with its top at the view's top.
  ASSERT_EQ(dlg.Viewer().Strip().m_ptOffset, (ViewPoint{960 - 405, 0}));
  viewer.Frame();

  // A resolution change of the primary screen.
  ASSERT_TRUE(SetScreens({Screen("S", 0, 0, 1280, 720, 1.0)}));
  ASSERT_TRUE(Eventually([&] { return dlg.m_bmpBack.size() == QSize(1280, 720); }));
  EXPECT_EQ(dlg.geometry(), QRect(0, 0, 1280, 720));
  EXPECT_TRUE(dlg.isFullScreen());
  EXPECT_EQ(dlg.Viewer().Strip().m_sizeView, (ViewSize{1280, 720}));
  // Laid out as Pan(0, 0, 0) lays out the last slot: centred (it has no next slot),
  // vertically centred (it is lower than the view); still the current one.
  EXPECT_EQ(dlg.Viewer().Strip().m_nCurrent, 3);
  EXPECT_EQ(dlg.Viewer().Strip().m_ptOffset, (ViewPoint{640 - 405, (720 - 610) / 2}));
  const QImage frame = viewer.Frame();
  ASSERT_EQ(frame.size(), QSize(1280, 720));
  // Left of the current picture (no next slot there) the frame is the background
  // stretched to the new size.
  const QImage background = BackgroundAt(QSize(1280, 720));
  EXPECT_EQ(frame.copy(0, 0, 235, 720), background.copy(0, 0, 235, 720));

  // A new pixel ratio, which the platform does not report: the next paint finds it.
  ASSERT_TRUE(SetScreens({Screen("S", 0, 0, 1280, 720, 2.0)}));
  dlg.update();
  ASSERT_TRUE(Eventually([&] { return dlg.m_bmpBack.size() == QSize(2560, 1440); }));
  EXPECT_EQ(dlg.Viewer().Strip().m_sizeView, (ViewSize{2560, 1440}));
  EXPECT_EQ(dlg.m_font.pixelSize(), 24);
  EXPECT_EQ(dlg.Viewer().Strip().m_nCurrent, 3);
  // Still centred: the offset moved by half the change of the view.
  EXPECT_EQ(dlg.Viewer().Strip().m_ptOffset, (ViewPoint{1280 - 405, (1440 - 610) / 2}));
  EXPECT_EQ(viewer.Frame().size(), QSize(2560, 1440));

  // Back to the first screen.
  ASSERT_TRUE(velmora_test::RestoreScreens());
  dlg.update();
  ASSERT_TRUE(Eventually([&] { return dlg.m_bmpBack.size() == QSize(1920, 1080); }));
  EXPECT_EQ(dlg.geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(dlg.m_font.pixelSize(), 12);
  EXPECT_EQ(dlg.Viewer().Strip().m_nCurrent, 3);
}

// A change of the primary screen while a picture is current: the picture keeps its
// place relative to the view's centre, at either end of the strip or between them.
struct KeptPlace {
  const char* name;
  std::int32_t current;
  ViewPoint before;  // on the 1920 x 1080 screen at ratio 1
  QJsonObject after;
  ViewPoint offset;  // expected on `after`, in its device pixels
};

void PrintTo(const KeptPlace& change, std::ostream* os) {
  *os << change.name;
}

class ScreenChangePlaceTest : public ::testing::TestWithParam<KeptPlace> {};

// Slots 810 x 610, but the third, 810 x 2010, taller than any screen here.
const std::vector<PictureFolder::Picture> kWithTall = {
    {"p0.bmp", 800, 600}, {"p1.bmp", 800, 600}, {"p2.bmp", 800, 2000}, {"p3.bmp", 800, 600}};

TEST_P(ScreenChangePlaceTest, CurrentPictureKeepsItsPlaceRelativeToTheCentre) {
  if (!velmora_test::RestoreScreens()) GTEST_SKIP() << "the offscreen platform's screens cannot be changed here";
  ScreensRestored restore;
  PictureFolder folder(kWithTall);
  ASSERT_TRUE(folder.ok);
  ShownViewer viewer(folder, 4, GetParam().current);
  CViewerDlg& dlg = *viewer.dlg;
  dlg.Viewer().Strip().m_ptOffset = GetParam().before;
  viewer.Frame();
  ASSERT_EQ(dlg.Viewer().Strip().m_ptOffset, GetParam().before);

  ASSERT_TRUE(SetScreens({GetParam().after}));
  const QJsonObject& after = GetParam().after;
  const double ratio = after["dpr"].toDouble();
  const QSize device(static_cast<int>(after["width"].toInt() * ratio),
                     static_cast<int>(after["height"].toInt() * ratio));
  // A change of the ratio alone is found by the next paint.
  dlg.update();
  ASSERT_TRUE(Eventually([&] { return dlg.m_bmpBack.size() == device; }));
  EXPECT_EQ(dlg.Viewer().Strip().m_nCurrent, GetParam().current);
  EXPECT_EQ(dlg.Viewer().Strip().m_ptOffset, GetParam().offset);
}

// Short slots are centred vertically on every screen: y = (H - 610) / 2. Centred
// horizontally means x = W / 2 - 405.
INSTANTIATE_TEST_SUITE_P(
    Changes, ScreenChangePlaceTest,
    ::testing::Values(
        // A laptop taken from a wide screen to a narrow one and back.
        KeptPlace{"FirstCentredNarrower", 0, {555, 235}, Screen("S", 0, 0, 1280, 720, 1.0), {640 - 405, 55}},
        KeptPlace{"FirstCentredWider", 0, {555, 235}, Screen("S", 0, 0, 2560, 1600, 1.0), {1280 - 405, 495}},
        KeptPlace{"MiddleCentredNarrower", 1, {555, 235}, Screen("S", 0, 0, 1280, 720, 1.0), {640 - 405, 55}},
        KeptPlace{
            "MiddleRightOfCentreWider", 1, {655, 235}, Screen("S", 0, 0, 2560, 1600, 1.0), {1280 - 405 + 100, 495}},
        KeptPlace{"LastCentredWider", 3, {555, 235}, Screen("S", 0, 0, 2560, 1600, 1.0), {1280 - 405, 495}},
        KeptPlace{"LastLeftOfCentreNarrower", 3, {455, 235}, Screen("S", 0, 0, 1280, 720, 1.0), {640 - 405 - 100, 55}},
        // A tall slot scrolled to its middle stays at its middle.
        KeptPlace{"TallMiddleNarrower",
                  2,
                  {555, (1080 - 2010) / 2},
                  Screen("S", 0, 0, 1280, 720, 1.0),
                  {640 - 405, (720 - 2010) / 2}},
        // The same screen at pixel ratio 2: twice the device pixels each way.
        KeptPlace{"MiddleCentredRatioTwo",
                  1,
                  {555, 235},
                  Screen("S", 0, 0, 1920, 1080, 2.0),
                  {1920 - 405, (2160 - 610) / 2}}),
    [](const ::testing::TestParamInfo<KeptPlace>& p) { return std::string(p.param.name); });

// S, the primary screen, 1920 x 1080, with T, 1280 x 1024, right of it.
QJsonArray TwoScreens() {
  return {Screen("S", 0, 0, 1920, 1080, 1.0), Screen("T", 1920, 0, 1280, 1024, 1.0)};
}

TEST(ScreenChangeTest, WindowMovedToAnotherScreenCoversThePrimaryScreenAgain) {
  if (!velmora_test::RestoreScreens()) GTEST_SKIP() << "the offscreen platform's screens cannot be changed here";
  ScreensRestored restore;
  ASSERT_TRUE(SetScreens(TwoScreens()));
  ASSERT_TRUE(Eventually([] { return QGuiApplication::screens().size() == 2; }));
  PictureFolder folder(kFour);
  ShownViewer viewer(folder, 4, 1);
  CViewerDlg& dlg = *viewer.dlg;
  QScreen* other = QGuiApplication::screens().value(1);
  ASSERT_NE(other, QGuiApplication::primaryScreen());

  // The window system puts the window on the other screen.
  dlg.setWindowState(Qt::WindowNoState);
  dlg.setScreen(other);
  dlg.setGeometry(other->geometry());
  ASSERT_TRUE(Eventually([&] { return dlg.screen() == QGuiApplication::primaryScreen() && dlg.isFullScreen(); }));
  EXPECT_EQ(dlg.geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(dlg.m_bmpBack.size(), QSize(1920, 1080));
  EXPECT_EQ(dlg.Viewer().Strip().m_nCurrent, 1);
}

TEST(ScreenChangeTest, PlaceTheWindowManagerSettlesOnStandsAndIsDrawnWhole) {
  if (!velmora_test::RestoreScreens()) GTEST_SKIP() << "the offscreen platform's screens cannot be changed here";
  ScreensRestored restore;
  PictureFolder folder(kFour);
  ShownViewer viewer(folder, 4, 1);
  CViewerDlg& dlg = *viewer.dlg;
  ASSERT_EQ(dlg.geometry(), QRect(0, 0, 1920, 1080));

  // The window manager answers the request with a place of its own over the primary
  // screen (xfwm4 spreads a full-screen window over every monitor of the X screen).
  dlg.setWindowState(Qt::WindowNoState);
  dlg.setGeometry(0, 0, 2400, 1200);
  dlg.OnDisplayChange();
  QCoreApplication::processEvents();
  // Not asked for again: the same request would get the same answer, for ever.
  EXPECT_EQ(dlg.geometry(), QRect(0, 0, 2400, 1200));
  // Every pixel of the window is drawn: the back buffer and the view are its size.
  dlg.update();
  ASSERT_TRUE(Eventually([&] { return dlg.m_bmpBack.size() == QSize(2400, 1200); }));
  EXPECT_EQ(dlg.Viewer().Strip().m_sizeView, (ViewSize{2400, 1200}));
  EXPECT_EQ(viewer.Frame().size(), QSize(2400, 1200));

  // A change of the screens is asked for once more.
  ASSERT_TRUE(SetScreens({Screen("S", 0, 0, 1280, 720, 1.0)}));
  ASSERT_TRUE(Eventually([&] { return dlg.geometry() == QRect(0, 0, 1280, 720); }));
  EXPECT_TRUE(dlg.isFullScreen());
}

// The caption's ink in `frame`: the box of its white pixels, in the band of rows
// [top, top + 3 × cell) where it is drawn.
QRect CaptionInk(const QImage& frame, int top, int cell) {
  QRect box;
  for (int y = top - cell; y < top + 3 * cell && y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      if ((frame.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

TEST(CaptionTest, TwelveLogicalPixelsCrispAndCentredAtRatiosOneAndTwo) {
  if (!velmora_test::RestoreScreens()) GTEST_SKIP() << "the offscreen platform's screens cannot be changed here";
  ScreensRestored restore;
  PictureFolder folder({{"p0.bmp", 800, 600}});
  ASSERT_TRUE(folder.ok);
  std::vector<int> heights;
  for (const double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    ASSERT_TRUE(SetScreens({Screen("S", 0, 0, 1920, 1080, ratio)}));
    QCoreApplication::processEvents();
    const int r = static_cast<int>(ratio);
    ShownViewer viewer(folder, 1, 0);
    CViewerDlg& dlg = *viewer.dlg;
    ASSERT_EQ(dlg.m_bmpBack.size(), QSize(1920 * r, 1080 * r));
    EXPECT_EQ(dlg.m_font.pixelSize(), 12 * r);
    EXPECT_EQ(CaptionPixelSize(ratio), 12 * r);
    // The black picture (blended dark over the background) under the caption.
    dlg.Viewer().Strip().m_ptOffset = {100 * r, 50 * r};
    const QImage frame = viewer.Frame();
    const int top = 50 * r + 5;
    const QRect ink = CaptionInk(frame, top, 12 * r);
    ASSERT_FALSE(ink.isEmpty());
    // Its top on the picture's top; at most a cell high; centred on the slot
    // (810 wide) within the rounding of halving.
    EXPECT_GE(ink.top(), top);
    EXPECT_LE(ink.height(), 12 * r);
    EXPECT_GE(ink.height(), 8 * r);
    const int centre = 100 * r + 405;
    EXPECT_LE(std::abs((ink.left() + ink.right() + 1) / 2 - centre), 2 * r);
    heights.push_back(ink.height());
    // Crisp: the caption font draws text in its colour alone, no blended edges.
    QImage text(800 * r, 40 * r, QImage::Format_RGB32);
    text.fill(Qt::black);
    {
      CImageDC dc(text);
      dc.SelectFont(dlg.m_font);
      dc.SetBkMode(gdi::kTransparent);
      dc.SetTextColor(gdi::Rgb(255, 255, 255));
      dc.TextOutUtf8(5, 5, SlotAt(dlg.Viewer().Strip(), 0).m_strPath);
    }
    int white = 0;
    int blended = 0;
    for (int y = 0; y < text.height(); ++y) {
      for (int x = 0; x < text.width(); ++x) {
        const QRgb c = text.pixel(x, y) & 0xFFFFFFu;
        white += c == 0xFFFFFFu ? 1 : 0;
        blended += (c != 0xFFFFFFu && c != 0u) ? 1 : 0;
      }
    }
    EXPECT_GT(white, 50 * r * r);
    EXPECT_EQ(blended, 0);
  }
  ASSERT_EQ(heights.size(), 2u);
  EXPECT_GE(heights[1], 2 * heights[0] - 2);
  EXPECT_LE(heights[1], 2 * heights[0] + 2);
}

TEST(CaptionTest, AfterAChangeToRatioTwoAsAtAStartAtRatioTwo) {
  if (!velmora_test::RestoreScreens()) GTEST_SKIP() << "the offscreen platform's screens cannot be changed here";
  ScreensRestored restore;
  PictureFolder folder({{"p0.bmp", 800, 600}});
  ASSERT_TRUE(folder.ok);
  // The frame with the caption at the same place of the screen, at ratio 2.
  const auto frameAt = [](ShownViewer& viewer) {
    viewer.dlg->Viewer().Strip().m_ptOffset = {200, 100};
    return viewer.Frame().copy(0, 0, 1400, 160);
  };

  ShownViewer changed(folder, 1, 0);
  ASSERT_EQ(changed.dlg->m_bmpBack.size(), QSize(1920, 1080));
  changed.Frame();
  ASSERT_TRUE(SetScreens({Screen("S", 0, 0, 1920, 1080, 2.0)}));
  changed.dlg->update();
  ASSERT_TRUE(Eventually([&] { return changed.dlg->m_bmpBack.size() == QSize(3840, 2160); }));
  const QImage afterChange = frameAt(changed);
  changed.dlg.reset();

  ShownViewer started(folder, 1, 0);
  ASSERT_EQ(started.dlg->m_bmpBack.size(), QSize(3840, 2160));
  const QImage atStart = frameAt(started);
  ASSERT_FALSE(CaptionInk(atStart, 105, 24).isEmpty());
  EXPECT_EQ(CaptionInk(afterChange, 105, 24), CaptionInk(atStart, 105, 24));
  EXPECT_EQ(afterChange, atStart);
}

// Records the paints the viewer receives while the wait cursor is up (inside the
// scan and its pause) and the back buffer as each of them begins; and the back
// buffer as the first paint after the scan begins, which is what the last paint
// inside the scan left in it.
class ScanPaints : public QObject {
 public:
  explicit ScanPaints(CViewerDlg& dlg) : m_dlg(dlg) { dlg.installEventFilter(this); }

  std::vector<QImage> shown;       // the back buffer at each paint during the scan
  std::int32_t countAtFirst = -1;  // the strip's count at the first of them
  QImage afterScan;                // the back buffer at the first paint after the scan

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &m_dlg && event->type() == QEvent::Paint) {
      if (QGuiApplication::overrideCursor() != nullptr) {
        if (shown.empty()) countAtFirst = m_dlg.Viewer().Strip().m_nCount;
        shown.push_back(m_dlg.m_bmpBack.copy());
      } else if (!shown.empty() && afterScan.isNull()) {
        afterScan = m_dlg.m_bmpBack.copy();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  CViewerDlg& m_dlg;
};

TEST(OpenFolderPaintTest, WindowShowsOnlyItsBackBufferFromBeforeThePickerUntilThePauseEnds) {
  PictureFolder folder(kFour);
  ASSERT_TRUE(folder.ok);
  CViewerDlg dlg;
  ScanPaints paints(dlg);
  QImage beforePicker;
  UiScript script;
  script.KeepPickers()
      .Then(
          "picker", [] { return UiScript::ActiveModal<QFileDialog>() != nullptr; },
          [&] {
            beforePicker = dlg.m_bmpBack.copy();
            QFileDialog* picker = UiScript::ActiveModal<QFileDialog>();
            picker->setDirectory(QString::fromStdString(folder.path()));
            QMetaObject::invokeMethod(picker, "accept");
          })
      .Then(
          "folder shown",
          [&] {
            return UiScript::ActiveModal<CViewerDlg>() == &dlg && QGuiApplication::overrideCursor() == nullptr &&
                   !paints.afterScan.isNull();
          },
          [&] {
            // A paint inside the scan, before the strip was refilled, and any paint
            // the window needs during the pause show the frame from before the
            // picker; none of them composes a new frame.
            ASSERT_GE(paints.shown.size(), 1u);
            EXPECT_EQ(paints.countAtFirst, 0);
            for (const QImage& shown : paints.shown) EXPECT_EQ(shown, beforePicker);
            EXPECT_EQ(paints.afterScan, beforePicker);
            QTest::keyClick(&dlg, Qt::Key_Escape);
          });
  script.Start();
  dlg.DoModal();
  script.ExpectCompleted();
  EXPECT_FALSE(beforePicker.isNull());
}

TEST(PickerTest, ListsFilesGreyedAndStillOnlyAFolderCanBeChosen) {
  PictureFolder folder(kFour);
  ASSERT_TRUE(folder.ok);
  ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder.dir.File("sub"))));
  CViewerDlg dlg;
  const auto model = [](QFileDialog* picker) {
    return qobject_cast<QFileSystemModel*>(picker->proxyModel() != nullptr ? picker->proxyModel()->sourceModel()
                                                                           : nullptr);
  };
  UiScript script;
  script.KeepPickers()
      .Then(
          "picker", [] { return UiScript::ActiveModal<QFileDialog>() != nullptr; },
          [&] { UiScript::ActiveModal<QFileDialog>()->setDirectory(QString::fromStdString(folder.path())); })
      .Then(
          "listed",
          [&] {
            QFileDialog* picker = UiScript::ActiveModal<QFileDialog>();
            QFileSystemModel* files = picker != nullptr ? model(picker) : nullptr;
            return files != nullptr && files->rowCount(files->index(QString::fromStdString(folder.path()))) == 5;
          },
          [&] {
            QFileDialog* picker = UiScript::ActiveModal<QFileDialog>();
            EXPECT_FALSE(picker->testOption(QFileDialog::ShowDirsOnly));
            EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
            QFileSystemModel* files = model(picker);
            QAbstractProxyModel* view = picker->proxyModel();
            const auto flags = [&](const std::string& name) {
              return view->mapFromSource(files->index(QString::fromStdString(folder.dir.File(name)))).flags();
            };
            // The pictures are listed, greyed out and not selectable; the folder is.
            EXPECT_FALSE(flags("p0.bmp") & Qt::ItemIsEnabled);
            EXPECT_FALSE(flags("p0.bmp") & Qt::ItemIsSelectable);
            EXPECT_TRUE(flags("sub") & Qt::ItemIsEnabled);
            EXPECT_TRUE(flags("sub") & Qt::ItemIsSelectable);
            // Choose with a picture selected: the picture cannot be selected, and
            // what is chosen is the folder shown.
            picker->selectFile(QString::fromStdString(folder.dir.File("p0.bmp")));
            QMetaObject::invokeMethod(picker, "accept");
          })
      .Then(
          "chosen",
          [&] { return UiScript::ActiveModal<CViewerDlg>() == &dlg && QGuiApplication::overrideCursor() == nullptr; },
          [&] {
            EXPECT_EQ(dlg.Viewer().PickerFolder(), folder.path());
            EXPECT_EQ(dlg.Viewer().Strip().m_nCount, 4);
            QTest::keyClick(&dlg, Qt::Key_Escape);
          });
  script.Start();
  dlg.DoModal();
  script.ExpectCompleted();
}

TEST(DialogFocusTest, EveryDialogHasTheKeyboardAndTheViewerGetsItBack) {
  PictureFolder folder(kFour);
  ASSERT_TRUE(folder.ok);
  CViewerDlg dlg;
  const auto active = [](QWidget* w) {
    return w != nullptr && QApplication::activeWindow() == w && w->isActiveWindow();
  };
  UiScript script;
  script.KeepPickers()
      .Then(
          "picker with the focus", [&] { return active(UiScript::ActiveModal<QFileDialog>()); },
          [&] {
            QFileDialog* picker = UiScript::ActiveModal<QFileDialog>();
            EXPECT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_TRUE(picker->isAncestorOf(QApplication::focusWidget()));
            picker->setDirectory(QString::fromStdString(folder.path()));
            QMetaObject::invokeMethod(picker, "accept");
          })
      .Then(
          "viewer with the focus", [&] { return active(&dlg) && QGuiApplication::overrideCursor() == nullptr; },
          // The context-menu key opens the context menu without a pointer.
          [&] { QTest::keyClick(&dlg, Qt::Key_Menu); })
      .Then(
          "context menu", [] { return UiScript::ActiveMenu() != nullptr; },
          [] {
            QMenu* menu = UiScript::ActiveMenu();
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
          })
      .Then(
          "go-to dialog with the focus", [&] { return active(UiScript::ActiveModal<CGotoDlg>()); },
          [&] {
            CGotoDlg* go = UiScript::ActiveModal<CGotoDlg>();
            EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(go->m_cbPage));
            QTest::keyClick(go, Qt::Key_Escape);
          })
      .Then(
          "viewer again", [&] { return active(&dlg); }, [&] { dlg.Viewer().OnCommand(ID_ABOUT); })
      .Then(
          "About box with the focus", [&] { return active(UiScript::ActiveModal<CAboutDlg>()); },
          [&] { QTest::keyClick(UiScript::ActiveModal<CAboutDlg>(), Qt::Key_Escape); })
      .Then(
          "viewer at last", [&] { return active(&dlg); }, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
  script.Start();
  EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
  script.ExpectCompleted();
}

}  // namespace

namespace {

// Sets or unsets an environment variable for the life of the object.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) m_old = old;
    m_hadOld = old != nullptr;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    if (m_hadOld) {
      setenv(m_name, m_old.c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::string m_old;
  bool m_hadOld = false;
};

std::string SessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr ? address : "(unset)";
}

TEST(SessionBusTest, NoBusIsStartedOnTheProgramsBehalf) {
  velmora_test::TempDir runtime;
  EnvironmentVariable runtimeDir("XDG_RUNTIME_DIR", runtime.path().c_str());
  {
    // No bus and no address: an address of no transport, so that libdbus does not
    // fall back to autolaunch (which starts a bus and writes under ~/.dbus).
    EnvironmentVariable address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    KeepSessionBusFromStarting();
    EXPECT_EQ(SessionBusAddress(), "disabled:");
  }
  {
    // The user's bus in the runtime folder is used, with its path escaped.
    velmora_test::TempDir odd;
    const std::string folder = odd.File("a b");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const std::string path = folder + "/bus";
    ASSERT_LT(path.size(), sizeof(where.sun_path));
    std::copy(path.begin(), path.end(), where.sun_path);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)), 0);
    EnvironmentVariable inFolder("XDG_RUNTIME_DIR", folder.c_str());
    EnvironmentVariable address("DBUS_SESSION_BUS_ADDRESS", "");
    KeepSessionBusFromStarting();
    std::string escaped = path;
    escaped.replace(escaped.find(' '), 1, "%20");
    EXPECT_EQ(SessionBusAddress(), "unix:path=" + escaped);
    close(fd);
  }
  {
    // A bus the session names is left as it is.
    EnvironmentVariable address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
    KeepSessionBusFromStarting();
    EXPECT_EQ(SessionBusAddress(), "unix:path=/run/user/1000/bus");
  }
}

// Another screen becomes the primary one while the viewer runs: made primary, or left
// as the only one when the viewer's screen is unplugged. The viewer covers it, with a
// back buffer of its size, the current picture still current.
struct PrimaryChange {
  const char* name;
  QJsonArray after;
  bool makePrimary;  // T made primary by the display settings, not by S going away
};

void PrintTo(const PrimaryChange& c, std::ostream* os) {
  *os << c.name;
}

class PrimaryScreenChangeTest : public ::testing::TestWithParam<PrimaryChange> {};

TEST_P(PrimaryScreenChangeTest, ViewerCoversTheNewPrimaryScreen) {
  if (!velmora_test::RestoreScreens()) GTEST_SKIP() << "the offscreen platform's screens cannot be changed here";
  ScreensRestored restore;
  ASSERT_TRUE(SetScreens(TwoScreens()));
  ASSERT_TRUE(Eventually([] { return QGuiApplication::screens().size() == 2; }));
  PictureFolder folder(kFour);
  ShownViewer viewer(folder, 4, 2);
  CViewerDlg& dlg = *viewer.dlg;
  ASSERT_EQ(dlg.geometry(), QRect(0, 0, 1920, 1080));

  ASSERT_TRUE(SetScreens(GetParam().after));
  if (GetParam().makePrimary) {
    ASSERT_TRUE(velmora_test::MakePrimary(QStringLiteral("T")));
  }
  ASSERT_TRUE(Eventually([] { return QGuiApplication::primaryScreen()->name() == QStringLiteral("T"); }))
      << "primary: " << QGuiApplication::primaryScreen()->name().toStdString();
  ASSERT_TRUE(Eventually([&] { return dlg.m_bmpBack.size() == QSize(1280, 1024); }));
  EXPECT_EQ(dlg.geometry(), QRect(1920, 0, 1280, 1024));
  EXPECT_EQ(dlg.screen(), QGuiApplication::primaryScreen());
  EXPECT_TRUE(dlg.isFullScreen());
  EXPECT_EQ(dlg.Viewer().Strip().m_sizeView, (ViewSize{1280, 1024}));
  EXPECT_EQ(dlg.Viewer().Strip().m_nCurrent, 2);
  EXPECT_EQ(viewer.Frame().size(), QSize(1280, 1024));
}

INSTANTIATE_TEST_SUITE_P(Ways, PrimaryScreenChangeTest,
                         ::testing::Values(PrimaryChange{"MadePrimary", TwoScreens(), true},
                                           PrimaryChange{"Unplugged", QJsonArray{Screen("T", 1920, 0, 1280, 1024, 1.0)},
                                                         false}),
                         [](const ::testing::TestParamInfo<PrimaryChange>& p) { return std::string(p.param.name); });

}  // namespace
