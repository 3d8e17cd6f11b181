// The viewer's behaviour without a window system: a front end that records what the
// viewer asks of it drives the same handlers both real front ends drive.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "strip_fixtures.h"
#include "viewer/CommandIds.h"
#include "viewer/StripViewer.h"

namespace {

using velmora_test::TempDir;
using velmora_test::WriteBmp;

// Drives CStripViewer through its command, timer and mouse handlers, then checks the strip's
// state, the dialogs run and the end result. RecordingViewer stands in for the front end: the
// viewer calls its overrides, which log the call and give back the answer the test has set. Tests
// that need pictures write bitmaps to a temporary folder and open it through the picker or as the
// start folder. The pause after a scan waits for the loader, so decoded sizes can be checked
// without a race.
constexpr ViewSize kView{1920, 1080};

// A front end whose dialogs answer as the test sets them and which records the
// dialogs run, the timers and the end of the window.
class RecordingViewer final : public CStripViewer {
 public:
  RecordingViewer() : CStripViewer(kView) {}

  std::optional<std::string> m_pickerAnswer;  // the folder chosen; none: cancelled
  std::optional<std::int32_t> m_gotoAnswer;   // the index chosen; none: cancelled
  std::vector<std::string> m_dialogs;         // "picker", "goto", "about", in order
  // Indexed by timer number, so only timers 0 and 1 exist here.
  std::array<bool, 2> m_timerRunning{};
  // Stays empty until EndViewer is called, which tells "not ended" from an end with any result.
  std::optional<int> m_endResult;
  int m_invalidations = 0;

  void InvalidateView() override { ++m_invalidations; }
  bool SetTimer(int nIDEvent, int /*nElapseMs*/) override { return SetRunning(nIDEvent, true); }
  bool KillTimer(int nIDEvent) override { return SetRunning(nIDEvent, false); }
  bool RunFolderPicker(std::string& folder) override {
    m_dialogs.emplace_back("picker");
    // The argument carries the proposed folder in and the chosen one out, so it must be saved
    // before the answer overwrites it.
    m_pickerOpenedAt = folder;
    // Cancelling leaves the caller's folder unchanged.
    if (!m_pickerAnswer) return false;
    folder = *m_pickerAnswer;
    return true;
  }
  bool RunGotoDialog(std::int32_t& index) override {
    m_dialogs.emplace_back("goto");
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
    // Without this wait, a test could read a slot's rectangle or the offset before the picture's
    // size is known.
    velmora_test::WaitForLoaderRest(m_strip);
    return true;
  }

  std::string m_pickerOpenedAt;

 private:
  bool SetRunning(int nIDEvent, bool running) {
    // An unknown timer number is reported as a failure and never reaches the array index.
    if (nIDEvent < 0 || nIDEvent > 1) return false;
    m_timerRunning[static_cast<std::size_t>(nIDEvent)] = running;
    return true;
  }
};

// A folder of `count` pictures named p0.bmp, p1.bmp, ... of 400 x 300 pixels.
void FillFolder(const TempDir& dir, int count) {
  // Single-digit numbers make the order of names equal to the index, so p3.bmp is expected at
  // index 3. ASSERT_TRUE needs a function returning void.
  for (int i = 0; i < count; ++i) ASSERT_TRUE(WriteBmp(dir.File("p" + std::to_string(i) + ".bmp"), 400, 300));
}

TEST(ViewerCommands, EachCommandNumberRunsItsHandler) {
  struct Case {
    int nID;
    bool handled;
    std::vector<std::string> dialogs;
    std::optional<int> endResult;
  };
  // The picker has no answer set, so its row records the dialog and then cancels. The unknown
  // number must return false and leave no trace.
  const Case cases[] = {
      {ID_ABOUT, true, {"about"}, std::nullopt},
      {ID_EXIT, true, {}, CStripViewer::kExitResult},
      {ID_OPEN_FOLDER, true, {"picker"}, std::nullopt},
      {ID_GOTO, true, {}, std::nullopt},  // no pictures: the dialog is not shown
      {12345, false, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nID);
    // A new viewer for each case keeps dialogs and end results from carrying over.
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
  // The handler stops its own timer; left running, it would open the picker again at the next
  // tick.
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
  // Setting the answer after StartViewer is early enough, because the picker runs only from the
  // timer handler.
  viewer.m_pickerAnswer = dir.path();
  viewer.OnTimer(CStripViewer::kStartupTimer);
  EXPECT_EQ(viewer.m_strip.m_nCount, 3);
  EXPECT_EQ(viewer.m_strip.m_nCurrent, 0);
  EXPECT_EQ(viewer.m_szFolder, dir.path());
  viewer.m_pickerAnswer.reset();
  viewer.OnCommand(ID_OPEN_FOLDER);
  // The picker records its proposal even when cancelled, which shows that the confirmed folder
  // replaced "/elsewhere".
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
  // An empty or unknown name falls back to index 0, with the folder still opened in full.
  for (const Case& c : {Case{"p3.bmp", 3}, Case{"", 0}, Case{"missing.bmp", 0}}) {
    SCOPED_TRACE(c.picture);
    RecordingViewer viewer;
    viewer.StartViewer("/elsewhere");
    // Must come before the timer fires: the handler then opens this folder instead of running the
    // picker.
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
  // The offset is the left edge of the centred picture: a rectangle 400 wide would give 960 - 200
  // = 760. The drag checks below build on this position, so the test stops here if it is wrong.
  ASSERT_EQ(centred.x, kView.cx / 2 - (rect.right - rect.left) / 2) << "the picture was decoded and centred";

  viewer.OnLButtonDown({100, 100});
  viewer.OnMouseMove({110, 95});
  // The mouse moved by (10, -5), and three times that is (30, -15). The limits are not applied
  // yet, or the picture would have stayed centred.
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
  // Indexes start at zero, so 4 is the last of the five pictures.
  viewer.m_gotoAnswer = 4;
  viewer.OnCommand(ID_GOTO);
  EXPECT_EQ(viewer.m_strip.m_nCurrent, 4);
  viewer.m_gotoAnswer.reset();
  viewer.OnCommand(ID_GOTO);
  EXPECT_EQ(viewer.m_strip.m_nCurrent, 4);
  // Two entries prove that the second dialog did run, so the picture was kept because of the
  // cancel.
  EXPECT_EQ(viewer.m_dialogs, (std::vector<std::string>{"goto", "goto"}));
}

}  // namespace
