// The viewer's behaviour without a window system: a front end that records what the
// viewer asks of it drives the same handlers both real front ends drive.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "strip_fixtures.h"
#include "viewer/CommandIds.h"
#include "viewer/StripViewer.h"

namespace {

using velmora_test::TempDir;
using velmora_test::WriteBmp;

constexpr ViewSize kView{1920, 1080};

// A front end whose dialogs answer as the test sets them and which records the
// dialogs run, the timers and the end of the window.
class RecordingViewer final : public CStripViewer {
 public:
  RecordingViewer() : CStripViewer(kView) {}

  std::optional<std::string> m_pickerAnswer;  // the folder chosen; none: cancelled
  std::optional<std::int32_t> m_gotoAnswer;   // the index chosen; none: cancelled
  std::vector<std::string> m_dialogs;         // "picker", "goto", "about", in order
  std::array<bool, 3> m_timerRunning{};
  std::function<void()> m_duringPause;   // run inside the pause after a scan
  std::function<void()> m_duringDialog;  // run inside the go-to dialog
  std::optional<int> m_endResult;
  int m_invalidations = 0;

  void InvalidateView() override { ++m_invalidations; }
  bool SetTimer(int nIDEvent, int /*nElapseMs*/) override { return SetRunning(nIDEvent, true); }
  bool KillTimer(int nIDEvent) override { return SetRunning(nIDEvent, false); }
  bool RunFolderPicker(std::string& folder) override {
    m_dialogs.emplace_back("picker");
    m_pickerOpenedAt = folder;
    if (!m_pickerAnswer) return false;
    folder = *m_pickerAnswer;
    return true;
  }
  bool RunGotoDialog(std::int32_t& index) override {
    m_dialogs.emplace_back("goto");
    if (m_duringDialog) m_duringDialog();
    if (!m_gotoAnswer) return false;
    index = *m_gotoAnswer;
    return true;
  }
  void RunAboutBox() override { m_dialogs.emplace_back("about"); }
  void EndViewer(int result) override { m_endResult = result; }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void PresentBackBuffer() override {}
  // The pause exists so that the loader decodes the first pictures: here it lasts
  // exactly until the loader is done around the current picture.
  bool PauseAfterScan(std::chrono::milliseconds /*pause*/) override {
    velmora_test::WaitForLoaderRest(m_strip);
    if (m_duringPause) m_duringPause();
    return true;
  }

  std::string m_pickerOpenedAt;

 private:
  bool SetRunning(int nIDEvent, bool running) {
    if (nIDEvent < 0 || nIDEvent >= static_cast<int>(m_timerRunning.size())) return false;
    m_timerRunning[static_cast<std::size_t>(nIDEvent)] = running;
    return true;
  }
};

// A folder of `count` pictures named p0.bmp, p1.bmp, ... of 400 x 300 pixels.
void FillFolder(const TempDir& dir, int count) {
  for (int i = 0; i < count; ++i) ASSERT_TRUE(WriteBmp(dir.File("p" + std::to_string(i) + ".bmp"), 400, 300));
}

TEST(ViewerCommands, EachCommandNumberRunsItsHandler) {
  struct Case {
    int nID;
    bool handled;
    std::vector<std::string> dialogs;
    std::optional<int> endResult;
  };
  const Case cases[] = {
      {ID_ABOUT, true, {"about"}, std::nullopt},
      {ID_EXIT, true, {}, CStripViewer::kExitResult},
      {ID_OPEN_FOLDER, true, {"picker"}, std::nullopt},
      {ID_GOTO, true, {}, std::nullopt},  // no pictures: the dialog is not shown
      {12345, false, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nID);
    RecordingViewer viewer;
    EXPECT_EQ(viewer.OnCommand(c.nID), c.handled);
    EXPECT_EQ(viewer.m_dialogs, c.dialogs);
    EXPECT_EQ(viewer.m_endResult, c.endResult);
  }
}

TEST(ViewerStart, TheStartTimerOpensThePickerOnceAtTheCurrentFolder) {
  RecordingViewer viewer;
  viewer.StartViewer("/start/here");
  ASSERT_TRUE(viewer.m_timerRunning[CStripViewer::kStartupTimer]);
  viewer.OnTimer(CStripViewer::kStartupTimer);
  EXPECT_FALSE(viewer.m_timerRunning[CStripViewer::kStartupTimer]);
  EXPECT_EQ(viewer.m_dialogs, std::vector<std::string>{"picker"});
  EXPECT_EQ(viewer.m_pickerOpenedAt, "/start/here");
  EXPECT_EQ(viewer.m_strip.m_nCount, 0) << "a cancelled picker opens nothing";
}

TEST(ViewerStart, ConfirmedFolderIsScannedAndKeptForTheNextPicker) {
  TempDir dir;
  FillFolder(dir, 3);
  RecordingViewer viewer;
  viewer.StartViewer("/elsewhere");
  viewer.m_pickerAnswer = dir.path();
  viewer.OnTimer(CStripViewer::kStartupTimer);
  EXPECT_EQ(viewer.m_strip.m_nCount, 3);
  EXPECT_EQ(viewer.m_strip.m_nCurrent, 0);
  EXPECT_EQ(viewer.m_szFolder, dir.path());
  viewer.m_pickerAnswer.reset();
  viewer.OnCommand(ID_OPEN_FOLDER);
  EXPECT_EQ(viewer.m_pickerOpenedAt, dir.path());
  EXPECT_EQ(viewer.m_strip.m_nCount, 3) << "a cancelled picker keeps the folder shown";
}

TEST(ViewerStart, StartPictureIsMadeCurrentWithoutThePicker) {
  TempDir dir;
  FillFolder(dir, 5);
  struct Case {
    std::string picture;
    std::int32_t current;
  };
  for (const Case& c : {Case{"p3.bmp", 3}, Case{"", 0}, Case{"missing.bmp", 0}}) {
    SCOPED_TRACE(c.picture);
    RecordingViewer viewer;
    viewer.StartViewer("/elsewhere");
    viewer.SetStartFolder(dir.path(), c.picture);
    viewer.OnTimer(CStripViewer::kStartupTimer);
    EXPECT_TRUE(viewer.m_dialogs.empty());
    EXPECT_EQ(viewer.m_strip.m_nCount, 5);
    EXPECT_EQ(viewer.m_strip.m_nCurrent, c.current);
    EXPECT_EQ(viewer.m_szFolder, dir.path());
  }
}

TEST(ViewerNavigation, DragMovesThreefoldFreelyAndTheReleaseAppliesTheLimits) {
  TempDir dir;
  FillFolder(dir, 1);
  RecordingViewer viewer;
  viewer.SetStartFolder(dir.path(), "");
  viewer.OpenStartFolder();
  const ViewPoint centred = viewer.m_strip.m_ptOffset;
  const SlotRect rect = velmora_test::SlotAt(viewer.m_strip, 0).m_rect.Get();
  ASSERT_EQ(centred.x, kView.cx / 2 - (rect.right - rect.left) / 2) << "the picture was decoded and centred";

  viewer.OnLButtonDown({100, 100});
  viewer.OnMouseMove({110, 95});
  EXPECT_EQ(viewer.m_strip.m_ptOffset, (ViewPoint{centred.x + 30, centred.y - 15}));
  viewer.OnLButtonUp({110, 95});
  EXPECT_EQ(viewer.m_strip.m_ptOffset, centred) << "a single picture is held centred";
  EXPECT_FALSE(viewer.m_bDragging);

  const ViewPoint before = viewer.m_strip.m_ptOffset;
  viewer.OnMouseMove({300, 300});
  EXPECT_EQ(viewer.m_strip.m_ptOffset, before) << "moves without a drag pan nothing";
}

TEST(ViewerNavigation, GoToMakesTheChosenPictureCurrentAndCancelKeepsIt) {
  TempDir dir;
  FillFolder(dir, 5);
  RecordingViewer viewer;
  viewer.SetStartFolder(dir.path(), "");
  viewer.OpenStartFolder();
  viewer.m_gotoAnswer = 4;
  viewer.OnCommand(ID_GOTO);
  EXPECT_EQ(viewer.m_strip.m_nCurrent, 4);
  viewer.m_gotoAnswer.reset();
  viewer.OnCommand(ID_GOTO);
  EXPECT_EQ(viewer.m_strip.m_nCurrent, 4);
  EXPECT_EQ(viewer.m_dialogs, (std::vector<std::string>{"goto", "goto"}));
}

// Where a picture of slot width w and height h is placed by a jump: go-to's column,
// centred vertically when shorter than the view.
ViewPoint Placed(std::int32_t w, std::int32_t h) {
  return {kView.cx / 2 - w / 2, h < kView.cy ? (kView.cy - h) / 2 : 0};
}

// A viewer opened on `dir` as at start, every kept picture decoded.
void OpenAtStart(RecordingViewer& viewer, const TempDir& dir, const std::string& picture = "") {
  viewer.SetStartFolder(dir.path(), picture);
  viewer.OpenStartFolder();
}

TEST(ViewerBrowsing, KeysJumpAsGoToDoesFromTheFirstAMiddleAndTheLastPicture) {
  TempDir dir;
  // Five pictures of different widths, so that a wrong slot's placement shows.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(WriteBmp(dir.File("p" + std::to_string(i) + ".bmp"), 300 + 50 * i, 200));
  struct Case {
    ViewerKey key;
    std::int32_t from;
    std::int32_t to;  // the current picture afterwards
  };
  const Case cases[] = {
      {ViewerKey::kPageDown, 0, 1},  {ViewerKey::kPageDown, 2, 3},  {ViewerKey::kPageDown, 4, 4},
      {ViewerKey::kSpace, 0, 1},     {ViewerKey::kSpace, 2, 3},     {ViewerKey::kSpace, 4, 4},
      {ViewerKey::kPageUp, 0, 0},    {ViewerKey::kPageUp, 2, 1},    {ViewerKey::kPageUp, 4, 3},
      {ViewerKey::kBackspace, 0, 0}, {ViewerKey::kBackspace, 2, 1}, {ViewerKey::kBackspace, 4, 3},
      {ViewerKey::kHome, 0, 0},      {ViewerKey::kHome, 2, 0},      {ViewerKey::kHome, 4, 0},
      {ViewerKey::kEnd, 0, 4},       {ViewerKey::kEnd, 2, 4},       {ViewerKey::kEnd, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(c.key) << " from " << c.from);
    RecordingViewer viewer;
    OpenAtStart(viewer, dir, "p" + std::to_string(c.from) + ".bmp");
    ASSERT_EQ(viewer.m_strip.m_nCurrent, c.from);
    // Panned off its place first: a jump places its picture anew, a key at the end of
    // the strip with nothing to go to leaves it as it is.
    viewer.m_strip.Pan(0, 0, CImageStrip::kPanLimited);
    const ViewPoint before = viewer.m_strip.m_ptOffset;
    const int invalidations = viewer.m_invalidations;
    EXPECT_TRUE(viewer.HandleBrowsingKey(c.key));
    EXPECT_EQ(viewer.m_strip.m_nCurrent, c.to);
    const bool bMoved = c.to != c.from || c.key == ViewerKey::kHome || c.key == ViewerKey::kEnd;
    const std::int32_t w = 300 + 50 * c.to + 10;
    EXPECT_EQ(viewer.m_strip.m_ptOffset, bMoved ? Placed(w, 210) : before);
    EXPECT_EQ(viewer.m_invalidations > invalidations, bMoved);
  }
  RecordingViewer viewer;
  EXPECT_FALSE(viewer.HandleBrowsingKey(ViewerKey::kEnter)) << "Enter does nothing";
  EXPECT_FALSE(viewer.HandleBrowsingKey(ViewerKey::kLeft)) << "the arrows are the arrow keys' own";
}

TEST(ViewerBrowsing, TheWheelPansAHundredPixelsANotchWithinTheLimits) {
  TempDir dir;
  // A picture taller than the view between two short ones: 300 x 2000 in the middle.
  ASSERT_TRUE(WriteBmp(dir.File("a.bmp"), 400, 300));
  ASSERT_TRUE(WriteBmp(dir.File("b.bmp"), 300, 2000));
  ASSERT_TRUE(WriteBmp(dir.File("c.bmp"), 400, 300));
  struct Event {
    std::int32_t dx;
    std::int32_t dy;
    bool bShift;
  };
  struct Case {
    const char* what;
    std::string start;
    std::vector<Event> events;
    ViewPoint moved;  // from the placed offset
  };
  const std::vector<Case> cases = {
      {"away from the user: the tall picture moves down, held at its top", "b.bmp", {{0, 120, false}}, {0, 0}},
      {"towards the user: it moves up a notch", "b.bmp", {{0, -120, false}}, {0, -100}},
      {"three notches", "b.bmp", {{0, -360, false}}, {0, -300}},
      {"a short picture stays centred", "a.bmp", {{0, -120, false}}, {0, 0}},
      {"a tilt to the left moves it right", "b.bmp", {{120, 0, false}}, {100, 0}},
      {"a tilt to the right moves it left", "b.bmp", {{-120, 0, false}}, {-100, 0}},
      {"Shift turns the wheel horizontal", "b.bmp", {{0, -120, true}}, {-100, 0}},
      {"a high-resolution wheel in proportion",
       "b.bmp",
       {{0, -40, false}, {0, -40, false}, {0, -40, false}},
       {0, -100}},
      {"a touchpad's small steps add up", "b.bmp", std::vector<Event>(12, Event{0, -10, false}), {0, -100}},
      {"the first picture stops at its centred place", "a.bmp", {{-120, 0, false}}, {0, 0}},
      {"the last picture too", "c.bmp", {{120, 0, false}}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingViewer viewer;
    OpenAtStart(viewer, dir, c.start);
    const ViewPoint placed = viewer.m_strip.m_ptOffset;
    for (const Event& e : c.events) viewer.OnWheel(e.dx, e.dy, e.bShift);
    EXPECT_EQ(viewer.m_strip.m_ptOffset, (ViewPoint{placed.x + c.moved.x, placed.y + c.moved.y}));
  }

  // Notch after notch to the left brings the next picture in and makes it current
  // once the current one's left edge passes the middle, as the right arrow does.
  RecordingViewer viewer;
  OpenAtStart(viewer, dir, "a.bmp");
  int notches = 0;
  while (viewer.m_strip.m_nCurrent == 0 && notches < 20) {
    viewer.OnWheel(120, 0, false);
    ++notches;
  }
  EXPECT_EQ(viewer.m_strip.m_nCurrent, 1);
  // The picture starts at 960 - 205 = 755 and switches past 960: the third notch.
  EXPECT_EQ(notches, 3);
}

TEST(ViewerBrowsing, NothingActsOnAnEmptyStripDuringThePauseOrInADialog) {
  const auto browse = [](RecordingViewer& viewer) {
    for (const ViewerKey key : {ViewerKey::kPageDown, ViewerKey::kSpace, ViewerKey::kPageUp, ViewerKey::kBackspace,
                                ViewerKey::kHome, ViewerKey::kEnd, ViewerKey::kF}) {
      viewer.HandleBrowsingKey(key);
    }
    viewer.OnWheel(120, -120, false);
    viewer.OnWheel(0, -120, true);
  };
  const auto unchanged = [](RecordingViewer& viewer, std::int32_t current, ViewPoint offset, int invalidations) {
    EXPECT_EQ(viewer.m_strip.m_nCurrent, current);
    EXPECT_EQ(viewer.m_strip.m_ptOffset, offset);
    EXPECT_EQ(viewer.m_invalidations, invalidations);
    EXPECT_FALSE(viewer.IsFitMode());
    EXPECT_FALSE(viewer.m_timerRunning[CStripViewer::kRefitTimer]);
  };
  {
    SCOPED_TRACE("empty strip");
    RecordingViewer viewer;
    browse(viewer);
    unchanged(viewer, 0, {}, 0);
  }
  TempDir dir;
  FillFolder(dir, 5);
  {
    SCOPED_TRACE("the pause after a scan");
    RecordingViewer viewer;
    bool bPaused = false;
    viewer.m_duringPause = [&] {
      bPaused = true;
      const ViewPoint offset = viewer.m_strip.m_ptOffset;
      const int invalidations = viewer.m_invalidations;
      browse(viewer);
      unchanged(viewer, 0, offset, invalidations);
    };
    OpenAtStart(viewer, dir, "p2.bmp");
    EXPECT_TRUE(bPaused);
    EXPECT_EQ(viewer.m_strip.m_nCurrent, 2) << "after the pause the start picture is made current";
  }
  {
    SCOPED_TRACE("the go-to dialog");
    RecordingViewer viewer;
    OpenAtStart(viewer, dir, "p2.bmp");
    bool bAsked = false;
    viewer.m_duringDialog = [&] {
      bAsked = true;
      const ViewPoint offset = viewer.m_strip.m_ptOffset;
      const int invalidations = viewer.m_invalidations;
      browse(viewer);
      unchanged(viewer, 2, offset, invalidations);
    };
    viewer.OnCommand(ID_GOTO);
    EXPECT_TRUE(bAsked);
    viewer.HandleBrowsingKey(ViewerKey::kEnd);
    EXPECT_EQ(viewer.m_strip.m_nCurrent, 4) << "after the dialog the keys act again";
  }
}

// Runs the refit ticks the front end would run until the viewer stops them.
bool RunRefit(RecordingViewer& viewer) {
  return velmora_test::WaitFor([&] {
    if (!viewer.m_timerRunning[CStripViewer::kRefitTimer]) return true;
    viewer.OnTimer(CStripViewer::kRefitTimer);
    return false;
  });
}

// Three photos larger than the view and a small picture: a.bmp, b.bmp, c.bmp of
// 2400 x 1600, d.bmp of 400 x 300.
void FillLargeFolder(const TempDir& dir) {
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) ASSERT_TRUE(WriteBmp(dir.File(name), 2400, 1600));
  ASSERT_TRUE(WriteBmp(dir.File("d.bmp"), 400, 300));
}

TEST(ViewerFit, SwitchingAndLimitsWorkOnTheFittedSizes) {
  TempDir dir;
  FillLargeFolder(dir);
  // 2400 x 1600 fitted into 1920 x 1080 less the margin: 1605 x 1070, a slot of
  // 1615 x 1080, exactly the view's height.
  struct Case {
    bool bFit;
    SlotRect slot;
    ViewPoint placed;
    int pressesToSwitch;       // right-arrow presses from the first picture to the second
    std::int32_t firstHeldAt;  // x of the first photo held by the limits, pushed left
  };
  const Case cases[] = {
      {true, {0, 0, 1615, 1080}, {960 - 807, 0}, 9, 960 - 807},
      // After a scan the first picture is placed by a pan without movement from (0, 0).
      {false, {0, 0, 2410, 1610}, {0, 0}, 10, 1920 - 2410},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bFit ? "fit" : "1:1");
    RecordingViewer viewer;
    viewer.SetFitMode(c.bFit);
    OpenAtStart(viewer, dir);
    EXPECT_EQ(velmora_test::SlotAt(viewer.m_strip, 0).m_rect.Get(), c.slot);
    EXPECT_EQ(viewer.m_strip.m_ptOffset, c.placed);
    int presses = 0;
    while (viewer.m_strip.m_nCurrent == 0 && presses < 40) {
      viewer.OnArrowKey(CStripViewer::ArrowKey::kRight, true);
      viewer.OnArrowKey(CStripViewer::ArrowKey::kRight, false);
      ++presses;
    }
    EXPECT_EQ(presses, c.pressesToSwitch);
    viewer.HandleBrowsingKey(ViewerKey::kPageDown);
    ASSERT_EQ(viewer.m_strip.m_nCurrent, 2);
    viewer.OnWheel(0, -120, false);
    EXPECT_EQ(viewer.m_strip.m_ptOffset.y, c.bFit ? 0 : -100) << "a fitted photo has no height to scroll";
    // The small picture stays 1:1 in both modes.
    viewer.HandleBrowsingKey(ViewerKey::kEnd);
    EXPECT_EQ(velmora_test::SlotAt(viewer.m_strip, 3).m_rect.Get(), (SlotRect{0, 0, 410, 310}));
    // The first photo pushed left is held by the limits: centred when fitted (it is
    // narrower than the view), its right edge at the view's right edge when 1:1.
    viewer.HandleBrowsingKey(ViewerKey::kHome);
    for (int i = 0; i < 30; ++i) viewer.OnWheel(-120, 0, false);
    EXPECT_EQ(viewer.m_strip.m_nCurrent, 0);
    EXPECT_EQ(viewer.m_strip.m_ptOffset.x, c.firstHeldAt);
  }
}

TEST(ViewerFit, ATogglePutsTheCurrentPictureAtItsNewSizeCentredWithoutDecodingOnTheWindowThread) {
  TempDir dir;
  FillLargeFolder(dir);
  RecordingViewer viewer;
  OpenAtStart(viewer, dir, "b.bmp");
  ASSERT_EQ(viewer.m_strip.m_nCurrent, 1);
  viewer.OnLButtonDown({500, 500});
  viewer.OnMouseMove({520, 510});
  viewer.OnLButtonUp({520, 510});
  ASSERT_NE(viewer.m_strip.m_ptOffset, Placed(2410, 1610)) << "dragged off its place";

  struct Step {
    bool bFit;
    SlotRect slot;
    ViewPoint placed;
  };
  for (const Step& step :
       {Step{true, {0, 0, 1615, 1080}, {960 - 807, 0}}, Step{false, {0, 0, 2410, 1610}, {-245, 0}}}) {
    SCOPED_TRACE(step.bFit ? "fit on" : "fit off");
    const std::int64_t windowDecodes = viewer.m_strip.m_counters.m_nWindowDecodes.load();
    viewer.HandleBrowsingKey(ViewerKey::kF);
    EXPECT_EQ(viewer.IsFitMode(), step.bFit);
    EXPECT_TRUE(viewer.HandleBrowsingKey(ViewerKey::kF, true)) << "an auto-repeat of F";
    EXPECT_EQ(viewer.IsFitMode(), step.bFit) << "does not toggle again";
    ASSERT_TRUE(RunRefit(viewer));
    EXPECT_EQ(viewer.m_strip.m_nCurrent, 1);
    EXPECT_EQ(velmora_test::SlotAt(viewer.m_strip, 1).m_rect.Get(), step.slot);
    EXPECT_EQ(viewer.m_strip.m_ptOffset, step.placed);
    for (std::int32_t i = 0; i < 4; ++i) {
      EXPECT_FALSE(velmora_test::SlotAt(viewer.m_strip, i).HoldsStalePicture()) << "every kept picture refitted: " << i;
    }
    EXPECT_EQ(velmora_test::SlotAt(viewer.m_strip, 0).m_rect.Get(), step.slot);
    EXPECT_EQ(viewer.m_strip.m_counters.m_nWindowDecodes.load(), windowDecodes) << "the loader decoded them";
  }
}

}  // namespace
