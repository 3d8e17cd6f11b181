// Dragging, the arrow keys and the go-to dialog on the real viewer window, shown on
// the offscreen screen of 1920 x 1080 pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "UiScript.h"
#include "ViewerTestKit.h"
#include "app/Resource.h"
#include "app/ViewerDlg.h"
#include "dialogs/GotoDlg.h"
#include "platform/qt/DialogUnits.h"
#include "strip/FolderScan.h"

namespace {

using velmora_test::PaintCounter;
using velmora_test::PictureFolder;
using velmora_test::SendKey;
using velmora_test::SendMouse;
using velmora_test::SlotAt;

// The viewer shown without its modal loop, the start-up picker left out, with the
// strip filled from a folder and every slot decoded.
class NavigationTest : public testing::Test {
 protected:
  void Open(const PictureFolder& folder) {
    ASSERT_TRUE(folder.ok);
    dlg = std::make_unique<CViewerDlg>();
    dlg->OnInitDialog();
    dlg->KillTimer(1);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    ScanFolderInto(dlg->Viewer().Strip(), folder.path());
    for (std::int32_t i = 0; i < dlg->Viewer().Strip().m_nCount; ++i) {
      ASSERT_TRUE(velmora_test::WaitForPicture(SlotAt(dlg->Viewer().Strip(), i)));
    }
    paints = std::make_unique<PaintCounter>(dlg.get());
    dlg->Viewer().Strip().GoToIndex(0);
    dlg->Viewer().Strip().Pan(0, 0, 0);
    paints->Take();
  }

  CImageStrip& Strip() { return dlg->Viewer().Strip(); }
  ViewPoint Offset() const { return dlg->Viewer().Strip().m_ptOffset; }
  std::int32_t Current() const { return dlg->Viewer().Strip().m_nCurrent; }

  void TearDown() override {
    paints.reset();
    dlg.reset();
  }

  std::unique_ptr<CViewerDlg> dlg;
  std::unique_ptr<PaintCounter> paints;
};

// `count` pictures of width x height, named in the order they sort.
std::vector<PictureFolder::Picture> Slots(int count, std::int32_t width, std::int32_t height) {
  std::vector<PictureFolder::Picture> pictures;
  for (int i = 0; i < count; ++i)
    pictures.push_back({"p" + std::string(1, static_cast<char>('a' + i)) + ".bmp", width, height});
  return pictures;
}

TEST_F(NavigationTest, DragPansThreeTimesFreelyAndTheReleaseAppliesTheLimits) {
  PictureFolder folder(Slots(3, 290, 190));
  Open(folder);
  ASSERT_EQ(Offset(), (ViewPoint{810, 440}));

  // Moves without a press leave the strip alone.
  SendMouse(dlg.get(), QEvent::MouseMove, {500, 500}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Offset(), (ViewPoint{810, 440}));
  EXPECT_FALSE(dlg->Viewer().IsDragging());
  EXPECT_EQ(paints->Take(), 0);

  // The press only records the point.
  SendMouse(dlg.get(), QEvent::MouseButtonPress, {500, 500}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(dlg->Viewer().IsDragging());
  EXPECT_EQ(dlg->Viewer().LastDragPoint(), (ViewPoint{500, 500}));
  EXPECT_EQ(Offset(), (ViewPoint{810, 440}));
  EXPECT_EQ(paints->Take(), 0);

  // 10 pixels right and 7 down move the strip 30 and 21, past the vertical limit.
  SendMouse(dlg.get(), QEvent::MouseMove, {510, 507}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Offset(), (ViewPoint{840, 461}));
  EXPECT_EQ(dlg->Viewer().LastDragPoint(), (ViewPoint{510, 507}));
  EXPECT_GT(paints->Take(), 0);

  // Released where the last move was: the short slot is centred vertically again.
  SendMouse(dlg.get(), QEvent::MouseButtonRelease, {510, 507}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(Offset(), (ViewPoint{840, 440}));
  EXPECT_FALSE(dlg->Viewer().IsDragging());
  EXPECT_GT(paints->Take(), 0);

  // Dragged far enough, the next slot becomes current: x = 840 + 300 = 1140 is past
  // the middle, and the next slot's left edge is 300 further left.
  SendMouse(dlg.get(), QEvent::MouseButtonPress, {100, 500}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(dlg.get(), QEvent::MouseMove, {200, 500}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(Offset(), (ViewPoint{840, 440}));
  SendMouse(dlg.get(), QEvent::MouseButtonRelease, {200, 500}, Qt::LeftButton, Qt::NoButton);
  paints->Take();

  // A release without a press here still pans by its distance from the last point,
  // within the limits, and redraws.
  SendMouse(dlg.get(), QEvent::MouseButtonRelease, {150, 520}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(Offset(), (ViewPoint{790, 440}));
  EXPECT_EQ(Current(), 1);
  EXPECT_GT(paints->Take(), 0);
}

TEST_F(NavigationTest, HeldRightArrowMovesHundredPixelsPerTickAndSwitches) {
  PictureFolder folder(Slots(12, 290, 200));
  Open(folder);
  ASSERT_EQ(Offset(), (ViewPoint{810, 435}));

  // No key held: no movement and no redraw.
  dlg->Viewer().OnTimer(0);
  EXPECT_EQ(Offset(), (ViewPoint{810, 435}));
  EXPECT_EQ(paints->Take(), 0);

  // The press moves the strip at once, then each tick.
  SendKey(dlg.get(), QEvent::KeyPress, Qt::Key_Right);
  std::vector<std::int32_t> currents{Current()};
  for (int tick = 0; tick < 9; ++tick) {
    dlg->Viewer().OnTimer(0);
    currents.push_back(Current());
  }
  // The current slot's left edge passes the middle (x > 960) on moves 2, 5 and 8.
  EXPECT_EQ(currents, (std::vector<std::int32_t>{0, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
  // The first slot's left edge, x plus the widths of the slots passed, moved 1000.
  EXPECT_EQ(Offset().x + 3 * 300, 810 + 1000);
  EXPECT_EQ(Offset().y, 435);
  EXPECT_GT(paints->Take(), 0);

  // On the last slot the limits hold it centred.
  dlg->Viewer().Strip().GoToIndex(11);
  dlg->Viewer().Strip().Pan(0, 0, 0);
  for (int tick = 0; tick < 10; ++tick) dlg->Viewer().OnTimer(0);
  EXPECT_EQ(Current(), 11);
  EXPECT_EQ(Offset(), (ViewPoint{810, 435}));
  SendKey(dlg.get(), QEvent::KeyRelease, Qt::Key_Right);

  // Up over a slot shorter than the screen changes nothing, yet redraws.
  paints->Take();
  SendKey(dlg.get(), QEvent::KeyPress, Qt::Key_Up);
  EXPECT_GT(paints->Take(), 0);
  dlg->Viewer().OnTimer(0);
  EXPECT_EQ(Offset(), (ViewPoint{810, 435}));
  EXPECT_GT(paints->Take(), 0);
  SendKey(dlg.get(), QEvent::KeyRelease, Qt::Key_Up);
  dlg->Viewer().OnTimer(0);
  EXPECT_EQ(paints->Take(), 0);
}

TEST_F(NavigationTest, UpAndDownScrollATallSlotWithinTheScreen) {
  PictureFolder folder({{"tall.bmp", 390, 1490}});
  Open(folder);
  ASSERT_EQ(Offset(), (ViewPoint{760, 0}));
  SendKey(dlg.get(), QEvent::KeyPress, Qt::Key_Up);
  std::vector<std::int32_t> ys{Offset().y};
  for (int tick = 0; tick < 5; ++tick) {
    dlg->Viewer().OnTimer(0);
    ys.push_back(Offset().y);
  }
  // The bottom edge stops at the bottom of the screen: 1080 - 1500 = -420.
  EXPECT_EQ(ys, (std::vector<std::int32_t>{-100, -200, -300, -400, -420, -420}));
  SendKey(dlg.get(), QEvent::KeyRelease, Qt::Key_Up);
  SendKey(dlg.get(), QEvent::KeyPress, Qt::Key_Down);
  EXPECT_EQ(Offset(), (ViewPoint{760, -320}));
  SendKey(dlg.get(), QEvent::KeyRelease, Qt::Key_Down);
}

TEST_F(NavigationTest, KeyRecordIgnoresAutoRepeatAndForgetsKeysOnFocusLoss) {
  PictureFolder folder(Slots(3, 590, 190));
  Open(folder);
  // Middle slot, so that both arrows move the strip.
  dlg->Viewer().Strip().GoToIndex(1);
  dlg->Viewer().Strip().Pan(0, 0, 0);
  const ViewPoint start = Offset();

  SendKey(dlg.get(), QEvent::KeyPress, Qt::Key_Left);
  // A held key repeats as release-press pairs marked auto-repeat: it stays held, and
  // the repeated press does not move the strip.
  SendKey(dlg.get(), QEvent::KeyRelease, Qt::Key_Left, true);
  SendKey(dlg.get(), QEvent::KeyPress, Qt::Key_Left, true);
  EXPECT_EQ(Offset().x, start.x - 100);
  dlg->Viewer().OnTimer(0);
  EXPECT_EQ(Offset().x, start.x - 200);

  // Left and right together: two pans in one tick, which cancel out here.
  SendKey(dlg.get(), QEvent::KeyPress, Qt::Key_Right);
  dlg->Viewer().OnTimer(0);
  EXPECT_EQ(Offset().x, start.x - 100);

  // Losing the focus releases every key: the release may go to another window.
  QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(dlg.get(), &focusOut);
  EXPECT_FALSE(dlg->IsTimerActive(0));
  paints->Take();
  dlg->Viewer().OnTimer(0);
  EXPECT_EQ(Offset().x, start.x - 100);
  EXPECT_EQ(paints->Take(), 0);
}

// A key held and a drag begun when the context menu opens: the menu's own loop takes
// their releases, and neither the strip nor the drag goes on afterwards.
TEST_F(NavigationTest, AMenuTakesTheReleasesOfAHeldKeyAndADrag) {
  PictureFolder folder(Slots(5, 590, 190));
  Open(folder);
  Strip().GoToIndex(2);
  Strip().Pan(0, 0, 0);
  const ViewPoint start = Offset();

  SendKey(dlg.get(), QEvent::KeyPress, Qt::Key_Right);
  SendMouse(dlg.get(), QEvent::MouseButtonPress, {900, 500}, Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(Offset().x, start.x + 100);
  UiScript script;
  script.Then(
      "context menu", [] { return UiScript::ActiveMenu() != nullptr; },
      [] {
        // Released while the menu is up: the events go to the menu.
        QMenu* menu = UiScript::ActiveMenu();
        QTest::keyRelease(menu, Qt::Key_Right);
        QTest::mouseRelease(menu, Qt::LeftButton, Qt::NoModifier, QPoint(-10, -10));
        QTest::keyClick(menu, Qt::Key_Escape);
      });
  script.Start();
  SendMouse(dlg.get(), QEvent::MouseButtonRelease, {900, 500}, Qt::RightButton, Qt::LeftButton);
  script.ExpectCompleted();
  EXPECT_FALSE(dlg->IsTimerActive(0)) << "the strip would move on by itself";
  dlg->Viewer().OnTimer(0);
  EXPECT_EQ(Offset().x, start.x + 100);
  // The pointer moves on with no button held: no drag pans it.
  EXPECT_FALSE(dlg->Viewer().IsDragging());
  SendMouse(dlg.get(), QEvent::MouseMove, {700, 500}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Offset().x, start.x + 100);
}

// The focus lost in the middle of a drag: the release goes to another window.
TEST_F(NavigationTest, ADragEndsWhenTheWindowLosesTheFocus) {
  PictureFolder folder(Slots(5, 590, 190));
  Open(folder);
  Strip().GoToIndex(2);
  Strip().Pan(0, 0, 0);
  const ViewPoint start = Offset();
  SendMouse(dlg.get(), QEvent::MouseButtonPress, {900, 500}, Qt::LeftButton, Qt::LeftButton);
  QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(dlg.get(), &focusOut);
  SendMouse(dlg.get(), QEvent::MouseMove, {800, 500}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Offset(), start);
  EXPECT_FALSE(dlg->Viewer().IsDragging());
}

// ---- go-to dialog ----

// The widgets that take the focus with Tab, in the order Tab visits them from `first`.
std::vector<QWidget*> TabStops(QWidget* first) {
  std::vector<QWidget*> stops;
  QWidget* w = first;
  do {
    if (w->focusPolicy() & Qt::TabFocus) stops.push_back(w);
    w = w->nextInFocusChain();
  } while (w != first && stops.size() < 10);
  return stops;
}

TEST(GotoDlgTest, WithoutNumbersItCancelsBeforeItIsShown) {
  CGotoDlg dlg;
  UiScript script(2000);
  script.Start();
  EXPECT_EQ(dlg.DoModal(), CGotoDlg::IDCANCEL);
  EXPECT_FALSE(dlg.isVisible());
  script.ExpectCompleted();
}

TEST(GotoDlgTest, ListsOneToNInOrderWithTheCurrentSelected) {
  CGotoDlg dlg;
  dlg.SetNumbers(12, 8);

  UiScript script;
  script.Then(
      "shown", [&] { return UiScript::ActiveModal<CGotoDlg>() == &dlg && dlg.isVisible(); },
      [&] {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("转到..."));
        EXPECT_EQ(dlg.windowType(), Qt::Tool);
        EXPECT_TRUE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
        QStringList numbers;
        for (int i = 0; i < dlg.m_cbPage->count(); ++i) numbers << dlg.m_cbPage->itemText(i);
        QStringList expected;
        for (int i = 1; i <= 12; ++i) expected << QString::number(i);
        EXPECT_EQ(numbers, expected);
        EXPECT_EQ(dlg.m_cbPage->currentText(), QStringLiteral("9"));
        EXPECT_FALSE(dlg.m_cbPage->isEditable());
        EXPECT_EQ(dlg.OkButton()->text(), QStringLiteral("确定"));
        EXPECT_EQ(dlg.CancelButton()->text(), QStringLiteral("取消"));
        EXPECT_TRUE(dlg.OkButton()->isDefault());
        EXPECT_EQ(QApplication::focusWidget(), dlg.m_cbPage);
        // Tab order: the list, then OK and Cancel.
        EXPECT_EQ(TabStops(dlg.m_cbPage), (std::vector<QWidget*>{dlg.m_cbPage, dlg.OkButton(), dlg.CancelButton()}));
        // The layout's proportions in dialog units of the dialog font.
        const CDialogUnits du(dlg.font());
        EXPECT_EQ(dlg.size(), QSize(du.X(125), du.Y(51)));
        EXPECT_EQ(dlg.OkButton()->geometry(), du.Rect(68, 30, 50, 14));
        EXPECT_EQ(dlg.CancelButton()->geometry(), du.Rect(7, 30, 50, 14));
        EXPECT_EQ(dlg.m_cbPage->geometry().left(), du.X(37));
        EXPECT_EQ(dlg.m_cbPage->geometry().width(), du.X(66));
        // 10 follows 9 in the list: pick "11" with the keyboard and confirm with Enter.
        dlg.m_cbPage->setFocus();
        QTest::keyClick(dlg.m_cbPage, Qt::Key_Down);
        QTest::keyClick(dlg.m_cbPage, Qt::Key_Down);
        EXPECT_EQ(dlg.m_cbPage->currentText(), QStringLiteral("11"));
        QTest::keyClick(dlg.m_cbPage, Qt::Key_Return);
      });
  script.Start();
  EXPECT_EQ(dlg.DoModal(), CGotoDlg::IDOK);
  script.ExpectCompleted();
  EXPECT_EQ(dlg.m_nSelected, 10);
}

// One way to leave the go-to dialog after choosing another number.
struct GotoEnd {
  const char* name;
  void (*end)(CGotoDlg&);
  bool moves;
};

void PrintTo(const GotoEnd& end, std::ostream* os) {
  *os << end.name;
}

class GotoCommandTest : public NavigationTest, public testing::WithParamInterface<GotoEnd> {};

TEST_P(GotoCommandTest, OkJumpsAndEveryOtherWayChangesNothing) {
  PictureFolder folder(Slots(5, 490, 290));
  Open(folder);
  dlg->Viewer().Strip().Pan(37, -3, -1);
  const ViewPoint before = Offset();

  UiScript script;
  script.Then(
      "go-to dialog", [] { return UiScript::ActiveModal<CGotoDlg>() != nullptr; },
      [&] {
        CGotoDlg* gotoDlg = UiScript::ActiveModal<CGotoDlg>();
        EXPECT_EQ(gotoDlg->parentWidget(), dlg.get());
        EXPECT_EQ(gotoDlg->m_cbPage->count(), 5);
        EXPECT_EQ(gotoDlg->m_cbPage->currentIndex(), 0);
        gotoDlg->m_cbPage->setCurrentIndex(3);
        GetParam().end(*gotoDlg);
      });
  script.Start();
  EXPECT_TRUE(dlg->Viewer().OnCommand(ID_GOTO));
  script.ExpectCompleted();
  if (GetParam().moves) {
    // Slot 3 current, centred horizontally and vertically.
    EXPECT_EQ(Current(), 3);
    EXPECT_EQ(Offset(), (ViewPoint{960 - 250, (1080 - 300) / 2})) << "placed as the keys place a picture";
    EXPECT_GT(paints->Take(), 0);
  } else {
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(Offset(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, GotoCommandTest,
    testing::Values(GotoEnd{"Ok", [](CGotoDlg& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); }, true},
                    GotoEnd{"Cancel", [](CGotoDlg& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); }, false},
                    GotoEnd{"Escape", [](CGotoDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
                    GotoEnd{"CloseBox", [](CGotoDlg& d) { d.close(); }, false}),
    [](const testing::TestParamInfo<GotoEnd>& p) { return std::string(p.param.name); });

TEST_F(NavigationTest, GoToByKeyboardAloneMenuLetterNumberAndEnter) {
  PictureFolder folder(Slots(15, 490, 290));
  Open(folder);

  // Keys go where the keyboard focus is, as a user's typing does.
  const auto type = [](int key) { QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key)); };
  UiScript script;
  script
      .Then(
          "context menu", [] { return UiScript::ActiveMenu() != nullptr; },
          [] { QTest::keyClick(UiScript::ActiveMenu(), Qt::Key_G); })
      .Then(
          "go-to dialog with the focus on its list",
          [] {
            const CGotoDlg* go = UiScript::ActiveModal<CGotoDlg>();
            return go != nullptr && go->isVisible() && QApplication::focusWidget() == go->m_cbPage;
          },
          [&] {
            CGotoDlg* go = UiScript::ActiveModal<CGotoDlg>();
            EXPECT_TRUE(go->OkButton()->isDefault());
            // "1" then "2" quickly: the entry that reads 12.
            type(Qt::Key_1);
            type(Qt::Key_2);
            EXPECT_EQ(go->m_cbPage->currentText(), QStringLiteral("12"));
            type(Qt::Key_Return);
          });
  script.Start();
  dlg->Viewer().OnKey(ViewerKey::kMenu, ViewerModifiers::kNone, true, false, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Current() == 11; }, 5000)) << "current: " << Current();
  script.ExpectCompleted();
  // Placed as the keys' jumps place a picture: centred vertically.
  EXPECT_EQ(Offset(), (ViewPoint{960 - 250, (1080 - 300) / 2}));
}

// Qt's keys and modifiers reach the viewer's one binding table: a browsing key acts
// with the modifiers it is bound with and is left to Qt with the others, and
// Shift+F10 opens the context menu as the Menu key does.
TEST_F(NavigationTest, KeysWithModifiersActAsTheBindingTableSays) {
  PictureFolder folder(Slots(5, 490, 290));
  Open(folder);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::int32_t current;  // after a press from the third picture
  };
  const Case cases[] = {
      {Qt::Key_PageDown, Qt::ShiftModifier, 3},
      {Qt::Key_PageDown, Qt::ControlModifier, 3},
      {Qt::Key_PageDown, Qt::AltModifier, 2},
      {Qt::Key_PageUp, Qt::ShiftModifier | Qt::ControlModifier, 1},
      {Qt::Key_Home, Qt::ControlModifier, 0},
      {Qt::Key_End, Qt::ShiftModifier, 4},
      {Qt::Key_End, Qt::MetaModifier, 2},
      {Qt::Key_Space, Qt::ShiftModifier, 3},
      {Qt::Key_Space, Qt::ControlModifier, 2},
      {Qt::Key_Backspace, Qt::ShiftModifier, 1},
      // The keypad's flag is no modifier.
      {Qt::Key_PageDown, Qt::KeypadModifier, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << QKeySequence(c.key | c.modifiers).toString().toStdString());
    Strip().GoToIndex(2);
    Strip().Pan(0, 0, 0);
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    QCoreApplication::sendEvent(dlg.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers);
    QCoreApplication::sendEvent(dlg.get(), &release);
    EXPECT_EQ(Current(), c.current);
    EXPECT_EQ(press.isAccepted(), c.current != 2) << "a key the viewer does not bind is left to Qt";
  }

  UiScript script;
  script.Then(
      "context menu", [] { return UiScript::ActiveMenu() != nullptr; },
      [] { QTest::keyClick(UiScript::ActiveMenu(), Qt::Key_Escape); });
  script.Start();
  QTest::keyClick(dlg.get(), Qt::Key_F10, Qt::ShiftModifier);
  script.ExpectCompleted();
}

// Qt's wheel events reach the viewer with their modifiers: a notch pans 100 pixels,
// Shift turns it horizontal, Ctrl changes nothing.
TEST_F(NavigationTest, TheWheelPansWithTheModifiersTheBindingTableGivesIt) {
  PictureFolder folder({{"pa.bmp", 490, 290}, {"pb.bmp", 390, 1990}, {"pc.bmp", 490, 290}});
  Open(folder);
  struct Case {
    Qt::KeyboardModifiers modifiers;
    ViewPoint moved;
  };
  const Case cases[] = {
      {Qt::NoModifier, {0, -100}},
      {Qt::ShiftModifier, {-100, 0}},
      {Qt::ControlModifier, {0, -100}},
      {Qt::ShiftModifier | Qt::ControlModifier, {-100, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(static_cast<int>(c.modifiers)).toString().toStdString());
    Strip().GoToIndex(1);
    Strip().Pan(0, 0, 0);
    const ViewPoint before = Offset();
    // A notch towards the user.
    QWheelEvent wheel(QPointF(960, 540), QPointF(dlg->mapToGlobal(QPoint(960, 540))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, c.modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(dlg.get(), &wheel);
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(Offset(), (ViewPoint{before.x + c.moved.x, before.y + c.moved.y}));
  }
}

TEST_F(NavigationTest, GoToShowsNothingForAnEmptyStrip) {
  PictureFolder folder({});
  Open(folder);
  bool dialogSeen = false;
  QTimer::singleShot(0, dlg.get(), [&] {
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != dlg.get()) {
      dialogSeen = true;
      modal->close();
    }
  });
  dlg->Viewer().OnCommand(ID_GOTO);
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialogSeen);
  EXPECT_EQ(paints->Take(), 0);
}

}  // namespace
