// The viewer's behaviour without a window system: a headless host that records what
// the viewer asks of it drives the same handlers both real front ends drive, and the
// binding table that decides for both, so these run for both systems.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "blocking_decoder.h"
#include "platform/DrawContext.h"
#include "platform/FolderEnum.h"
#include "strip_fixtures.h"
#include "viewer/CommandIds.h"
#include "viewer/CommandLine.h"
#include "viewer/NumberTypeAhead.h"
#include "viewer/StripViewer.h"
#include "viewer/ViewerHost.h"

namespace {

using velmora_test::SlotAt;
using velmora_test::TempDir;
using velmora_test::WriteBmp;

constexpr ViewSize kView{1920, 1080};
constexpr ViewerModifiers kNoModifiers = ViewerModifiers::kNone;

// The headless host: a front end whose dialogs and menus answer as the test sets
// them, which records what the viewer asked of it, in order, and owns the viewer it
// hosts (reached through ->).
class RecordingViewer final : public IViewerHost {
 public:
  RecordingViewer() : m_viewer(*this, kView) {}

  CStripViewer* operator->() { return &m_viewer; }
  const CStripViewer* operator->() const { return &m_viewer; }
  ~RecordingViewer() override { m_viewer.StopDeliveryNotices(); }

  std::optional<std::string> m_pickerAnswer;  // the folder chosen; none: cancelled
  std::optional<std::int32_t> m_gotoAnswer;   // the index chosen; none: cancelled
  // What the pause does: by default it lasts until the loader is done around the
  // current picture (the pause exists so that the loader decodes the first pictures).
  std::function<bool(RecordingViewer&)> m_pause;
  std::optional<ViewPoint> m_pointer;  // where the pointer is; none: not known
  // Dialogs and menus ("picker", "goto 5 2", "about", "menu x,y", "system menu"),
  // "pause", "end N", "capture", "release capture", in order.
  std::vector<std::string> m_log;
  std::array<bool, 3> m_timerRunning{};
  std::vector<std::string> m_dialogs;    // "picker", "goto", "about", in order
  std::function<void()> m_duringPause;   // run inside the pause after a scan
  std::function<void()> m_duringDialog;  // run inside the go-to dialog
  std::optional<int> m_endResult;
  int m_invalidations = 0;
  bool m_bEnded = false;
  // The window as the host reports it, and what it was asked to make for it:
  // "WxH@scale", in order.
  ViewSize m_windowSize = kView;
  double m_dScale = 1;
  bool m_bBackBufferFails = false;
  std::vector<std::string> m_backBuffers;
  // The string resources and the system menu's entries appended ("" a separator,
  // else "ID text").
  std::optional<std::string> m_aboutText = std::string("About");
  std::vector<std::string> m_systemMenu;
  std::vector<std::uint8_t> m_displayProfile;
  int m_nProfileReads = 0;

  void InvalidateView() override { ++m_invalidations; }
  void PresentBackBuffer() override {}
  ViewSize WindowSize() const override { return m_windowSize; }
  double WindowScale() const override { return m_dScale; }
  bool MakeBackBuffer(ViewSize size, double scale) override {
    m_backBuffers.push_back(std::to_string(size.cx) + "x" + std::to_string(size.cy) + "@" +
                            std::to_string(static_cast<int>(scale * 100)) + "%");
    return !m_bBackBufferFails;
  }
  std::vector<std::uint8_t> ReadDisplayProfile() override {
    ++m_nProfileReads;
    return m_displayProfile;
  }
  // The loader's requests for a frame, from its threads.
  void InvalidateViewFromAnyThread() override { m_deliveries.fetch_add(1); }
  std::atomic<int> m_deliveries{0};
  // When set, receives how long each run of the events was asked to last.
  std::vector<std::chrono::steady_clock::duration>* m_deadlines = nullptr;
  bool SetTimer(int nIDEvent, int /*nElapseMs*/) override { return SetRunning(nIDEvent, true); }
  bool KillTimer(int nIDEvent) override { return SetRunning(nIDEvent, false); }
  bool RunFolderPicker(std::string& folder) override {
    m_log.emplace_back("picker");
    m_dialogs.emplace_back("picker");
    m_pickerOpenedAt = folder;
    if (!m_pickerAnswer) return false;
    folder = *m_pickerAnswer;
    return true;
  }
  bool RunGotoDialog(std::int32_t count, std::int32_t current, std::int32_t& index) override {
    m_log.push_back("goto " + std::to_string(count) + " " + std::to_string(current));
    m_dialogs.emplace_back("goto");
    if (m_duringDialog) m_duringDialog();
    if (!m_gotoAnswer) return false;
    index = *m_gotoAnswer;
    return true;
  }
  void RunAboutBox() override {
    m_log.emplace_back("about");
    m_dialogs.emplace_back("about");
  }
  void RunContextMenu(ViewPoint point) override {
    m_log.push_back("menu " + std::to_string(point.x) + "," + std::to_string(point.y));
  }
  void RunSystemMenu() override { m_log.emplace_back("system menu"); }
  std::string LoadResourceString(unsigned nID) const override {
    return nID == IDS_ABOUTBOX && m_aboutText ? *m_aboutText : std::string();
  }
  void AppendSystemMenu(unsigned nID, const std::string& text) override {
    m_systemMenu.push_back(text.empty() ? std::string() : std::to_string(nID) + " " + text);
  }
  std::optional<ViewPoint> PointerPosition() const override { return m_pointer; }
  void CapturePointer() override { m_log.emplace_back("capture"); }
  void ReleasePointer() override { m_log.emplace_back("release capture"); }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  bool RunEventsUntil(std::chrono::steady_clock::time_point deadline) override {
    if (m_deadlines != nullptr) m_deadlines->push_back(deadline - std::chrono::steady_clock::now());
    m_log.emplace_back("pause");
    const int invalidations = m_invalidations;
    const bool bGoOn = m_pause ? m_pause(*this) : velmora_test::WaitForLoaderRest(m_viewer.Strip());
    if (m_duringPause) m_duringPause();
    m_invalidationsInPause = m_invalidations - invalidations;
    return bGoOn && !m_bEnded;
  }
  void EndViewer(int result) override {
    m_log.push_back("end " + std::to_string(result));
    m_endResult = result;
    m_bEnded = true;
  }

  std::string m_pickerOpenedAt;
  int m_invalidationsInPause = 0;

 private:
  bool SetRunning(int nIDEvent, bool running) {
    if (nIDEvent < 0 || nIDEvent >= static_cast<int>(m_timerRunning.size())) return false;
    m_timerRunning[static_cast<std::size_t>(nIDEvent)] = running;
    return true;
  }

  // Last: made once the records are, and destroyed first.
  CStripViewer m_viewer;
};

// A folder of `count` pictures named p0.bmp, p1.bmp, ... of 400 x 300 pixels.
void FillFolder(const TempDir& dir, int count) {
  // Single-digit numbers make the order of names equal to the index, so p3.bmp is expected at
  // index 3. ASSERT_TRUE needs a function returning void.
  for (int i = 0; i < count; ++i) ASSERT_TRUE(WriteBmp(dir.File("p" + std::to_string(i) + ".bmp"), 400, 300));
}

// Opens `dir` as the start folder, with `picture` current, and lets the loader
// decode around it during the pause.
void OpenAt(RecordingViewer& viewer, const TempDir& dir, const std::string& picture = "") {
  viewer->SetStartFolder(dir.path(), picture);
  viewer->OpenStartFolder();
}

bool ArrowTimerRuns(const RecordingViewer& viewer) {
  return viewer.m_timerRunning[CStripViewer::kArrowTimer];
}

// A frame over plain memory, for ComposeView.
class MemoryFrame final : public gdi::CFrameDC {
 public:
  MemoryFrame()
      : m_pixels(static_cast<std::size_t>(kView.cx) * kView.cy),
        m_surface{reinterpret_cast<std::uint8_t*>(m_pixels.data()), kView.cx, kView.cy, std::ptrdiff_t{kView.cx} * 4} {}
  const BlendSurface& Surface() const override { return m_surface; }
  BlendSurface FrameSurface() const override { return m_surface; }
  void SetBand(std::int32_t /*top*/, std::int32_t /*bottom*/) override {}
  void SetBkMode(int /*mode*/) override {}
  void SetTextAlign(unsigned /*align*/) override {}
  void SetTextColor(gdi::COLORREF /*colour*/) override {}
  void TextOutUtf8(std::int32_t /*x*/, std::int32_t /*y*/, const std::string& /*text*/) override {}
  std::int32_t TextWidthUtf8(const std::string& /*text*/) override { return 0; }

 private:
  std::vector<std::uint32_t> m_pixels;
  BlendSurface m_surface;
};

class NoBackground final : public gdi::CFrameBackground {
 public:
  bool IsNull() const override { return true; }
  void StretchRowsTo(const BlendSurface& /*frame*/, std::int32_t /*top*/, std::int32_t /*bottom*/) override {}
};

// Lets the loader deliver what the kept slots miss, then composes the frame that its
// request asks for: a size that became known places the current picture anew.
bool DeliverAndCompose(RecordingViewer& viewer) {
  if (!velmora_test::WaitForLoaderRest(viewer->Strip())) return false;
  MemoryFrame frame;
  NoBackground background;
  viewer->ComposeView(frame, background);
  return true;
}

// ---- commands and the start ----

TEST(ViewerCommands, EachCommandNumberRunsItsHandler) {
  struct Case {
    int nID;
    bool handled;
    std::vector<std::string> log;
    std::optional<int> endResult;
  };
  const Case cases[] = {
      {ID_ABOUT, true, {"about"}, std::nullopt},
      {ID_EXIT, true, {"end -1"}, CStripViewer::kExitResult},
      {ID_OPEN_FOLDER, true, {"picker"}, std::nullopt},
      {ID_GOTO, true, {}, std::nullopt},  // no pictures: the dialog is not shown
      {12345, false, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nID);
    RecordingViewer viewer;
    EXPECT_EQ(viewer->OnCommand(c.nID), c.handled);
    EXPECT_EQ(viewer.m_log, c.log);
    EXPECT_EQ(viewer.m_endResult, c.endResult);
  }
}

TEST(ViewerStart, TheStartSetsTheWindowUpAndTheStartTimerOpensThePickerOnceAtTheCurrentDirectory) {
  for (const bool bAbout : {true, false}) {
    SCOPED_TRACE(bAbout ? "with the About string" : "without it");
    RecordingViewer viewer;
    if (!bAbout) viewer.m_aboutText.reset();
    viewer.m_windowSize = {1600, 900};
    viewer->StartViewer();
    EXPECT_EQ(viewer.m_systemMenu, bAbout ? (std::vector<std::string>{"", "16 About"}) : std::vector<std::string>{});
    EXPECT_EQ(viewer.m_backBuffers, std::vector<std::string>{"1600x900@100%"});
    EXPECT_EQ(viewer->Strip().m_sizeView, (ViewSize{1600, 900})) << "the view is the window's";
    EXPECT_EQ(viewer.m_nProfileReads, 1);
    EXPECT_TRUE(viewer.m_log.empty()) << "nothing is shown before the start-up timer";
    ASSERT_TRUE(viewer.m_timerRunning[CStripViewer::kStartupTimer]);
    viewer->OnTimer(CStripViewer::kStartupTimer);
    EXPECT_FALSE(viewer.m_timerRunning[CStripViewer::kStartupTimer]);
    EXPECT_EQ(viewer.m_log, std::vector<std::string>{"picker"});
    EXPECT_EQ(viewer.m_pickerOpenedAt, platform::CurrentDirectory());
    EXPECT_EQ(viewer->Strip().m_nCount, 0) << "a cancelled picker opens nothing";
  }
}

TEST(ViewerStart, TheCommandLineOpensItsFolderAtItsPictureInItsFitMode) {
  TempDir dir;
  FillFolder(dir, 4);
  CCommandLine command;
  command.m_strFolder = dir.path();
  command.m_strPicture = "p2.bmp";
  command.m_bFit = true;
  RecordingViewer viewer;
  viewer->ApplyCommandLine(command);
  viewer->StartViewer();
  viewer->OnTimer(CStripViewer::kStartupTimer);
  EXPECT_EQ(viewer.m_log, std::vector<std::string>{"pause"}) << "no picker";
  EXPECT_EQ(viewer->Strip().m_nCurrent, 2);
  EXPECT_TRUE(viewer->IsFitMode());
  EXPECT_EQ(viewer->PickerFolder(), dir.path());
}

// The back buffer follows the window's size and scale: made anew on a change of
// either (and after a failure), never for nothing; the strip's view follows it.
TEST(ViewerStart, TheBackBufferIsMadeAnewOnlyWhenTheWindowChanged) {
  RecordingViewer viewer;
  viewer->StartViewer();
  struct Step {
    ViewSize size;
    double scale;
    bool bFails;
    bool changed;
    std::vector<std::string> made;
  };
  const Step steps[] = {
      {kView, 1, false, false, {"1920x1080@100%"}},
      {{1280, 720}, 1, false, true, {"1920x1080@100%", "1280x720@100%"}},
      {{1280, 720}, 1.5, false, true, {"1920x1080@100%", "1280x720@100%", "1280x720@150%"}},
      {{1280, 720}, 1.5, false, false, {"1920x1080@100%", "1280x720@100%", "1280x720@150%"}},
      {{800, 600}, 1.5, true, true, {"1920x1080@100%", "1280x720@100%", "1280x720@150%", "800x600@150%"}},
      // A back buffer that could not be made is made again at the next match.
      {{800, 600},
       1.5,
       false,
       true,
       {"1920x1080@100%", "1280x720@100%", "1280x720@150%", "800x600@150%", "800x600@150%"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(viewer.m_backBuffers.back());
    viewer.m_windowSize = step.size;
    viewer.m_dScale = step.scale;
    viewer.m_bBackBufferFails = step.bFails;
    EXPECT_EQ(viewer->MatchBackBuffer(), step.changed);
    EXPECT_EQ(viewer.m_backBuffers, step.made);
    EXPECT_EQ(viewer->Strip().m_sizeView, step.size);
  }
  // A change of the screens reads the display's profile again and draws anew.
  const int invalidations = viewer.m_invalidations;
  viewer.m_windowSize = {1024, 768};
  viewer->OnDisplayChange();
  EXPECT_EQ(viewer.m_nProfileReads, 2);
  EXPECT_EQ(viewer.m_backBuffers.back(), "1024x768@150%");
  EXPECT_GT(viewer.m_invalidations, invalidations);
}

TEST(ViewerCommands, TheSystemMenusAboutEntryRunsTheAboutBoxAndTheRestIsTheSystems) {
  struct Case {
    unsigned nID;
    bool handled;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {IDM_ABOUTBOX, true, {"about"}},
      // The low four bits are the window system's.
      {IDM_ABOUTBOX | 0x3u, true, {"about"}},
      {0xF060u, false, {}},  // Close: the window system's own
      {0xF100u, false, {}},  // the keyboard's menu
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nID);
    RecordingViewer viewer;
    EXPECT_EQ(viewer->OnSysCommand(c.nID), c.handled);
    EXPECT_EQ(viewer.m_log, c.log);
  }
}

TEST(ViewerStart, ConfirmedFolderIsScannedAndKeptForTheNextPicker) {
  TempDir dir;
  FillFolder(dir, 3);
  RecordingViewer viewer;
  viewer->StartViewer();
  viewer.m_pickerAnswer = dir.path();
  viewer->OnTimer(CStripViewer::kStartupTimer);
  EXPECT_EQ(viewer->Strip().m_nCount, 3);
  EXPECT_EQ(viewer->Strip().m_nCurrent, 0);
  EXPECT_EQ(viewer->PickerFolder(), dir.path());
  viewer.m_pickerAnswer.reset();
  viewer->OnCommand(ID_OPEN_FOLDER);
  EXPECT_EQ(viewer.m_pickerOpenedAt, dir.path());
  EXPECT_EQ(viewer->Strip().m_nCount, 3) << "a cancelled picker keeps the folder shown";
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
    viewer->StartViewer();
    viewer->SetStartFolder(dir.path(), c.picture);
    viewer->OnTimer(CStripViewer::kStartupTimer);
    EXPECT_EQ(viewer.m_log, std::vector<std::string>{"pause"});
    EXPECT_EQ(viewer->Strip().m_nCount, 5);
    EXPECT_EQ(viewer->Strip().m_nCurrent, c.current);
    EXPECT_EQ(viewer->PickerFolder(), dir.path());
  }
}

TEST(ViewerStart, TheLoaderDecodesAroundTheStartPictureDuringThePause) {
  TempDir dir;
  FillFolder(dir, 9);
  RecordingViewer viewer;
  std::int32_t currentInPause = -1;
  viewer.m_pause = [&](RecordingViewer& v) {
    currentInPause = v->Strip().m_nCurrent;
    return velmora_test::WaitForLoaderRest(v->Strip());
  };
  OpenAt(viewer, dir, "p7.bmp");
  EXPECT_EQ(currentInPause, 7) << "the start picture is current before the pause";
  EXPECT_EQ(viewer->Strip().m_nCurrent, 7);
  EXPECT_EQ(viewer->Strip().m_counters.m_nWindowDecodes, 0) << "the loader decoded the start picture, not the window";
  EXPECT_EQ(viewer->Strip().m_ptOffset, (ViewPoint{960 - 205, (1080 - 310) / 2}));
}

// ---- the pause after a scan ----

// Ways the pause ends early; each ends the Open sequence there.
struct PauseEnd {
  const char* what;
  std::function<void(RecordingViewer&)> act;
  std::optional<int> endResult;
};

TEST(ViewerPause, AnEndedPauseStopsTheOpenSequence) {
  TempDir dir;
  FillFolder(dir, 5);
  const PauseEnd ends[] = {
      {"Escape", [](RecordingViewer& v) { v->OnKey(ViewerKey::kEscape, kNoModifiers, true, false, 5000); },
       CStripViewer::kCancelResult},
      {"Alt+F4", [](RecordingViewer& v) { v->OnKey(ViewerKey::kF4, ViewerModifiers::kAlt, true, false, 5000); },
       CStripViewer::kCancelResult},
      {"close request", [](RecordingViewer& v) { v->OnClose(); }, CStripViewer::kCancelResult},
      {"the window went away", [](RecordingViewer& /*v*/) {}, std::nullopt},
  };
  for (const bool bStartFolder : {true, false}) {
    for (const PauseEnd& end : ends) {
      SCOPED_TRACE(std::string(end.what) + (bStartFolder ? ", start folder" : ", picker"));
      RecordingViewer viewer;
      viewer->StartViewer();
      if (bStartFolder) viewer->SetStartFolder(dir.path(), "p3.bmp");
      viewer.m_pickerAnswer = dir.path();
      // A key held from before the Open (its release not seen) would pan on after it.
      viewer->OnKey(ViewerKey::kRight, kNoModifiers, true, false, 1000);
      viewer.m_pause = [&end](RecordingViewer& v) {
        end.act(v);
        return false;
      };
      const int invalidations = viewer.m_invalidations;
      viewer->OnTimer(CStripViewer::kStartupTimer);
      EXPECT_EQ(viewer.m_endResult, end.endResult);
      EXPECT_EQ(viewer.m_invalidations, invalidations) << "nothing is drawn after an ended pause";
      EXPECT_FALSE(ArrowTimerRuns(viewer)) << "no key pans after an ended pause";
      EXPECT_EQ(viewer->Strip().m_ptOffset, (ViewPoint{0, 0})) << "the strip is not laid out";
      // Ticks of a timer still queued change nothing either.
      viewer->OnTimer(CStripViewer::kArrowTimer);
      EXPECT_EQ(viewer->Strip().m_ptOffset, (ViewPoint{0, 0}));
    }
  }
}

TEST(ViewerPause, InputDuringThePauseIsDroppedButTheReleaseOfAHeldKey) {
  TempDir dir;
  FillFolder(dir, 5);
  RecordingViewer viewer;
  viewer->StartViewer();
  viewer->SetStartFolder(dir.path(), "");
  viewer.m_pointer = ViewPoint{10, 10};
  // Up held since before the Open; released during the pause.
  viewer->OnKey(ViewerKey::kUp, kNoModifiers, true, false, 1000);
  viewer.m_pause = [](RecordingViewer& v) {
    std::uint32_t t = 2000;
    EXPECT_TRUE(v->IsPaused());
    EXPECT_TRUE(v->OnKey(ViewerKey::kRight, kNoModifiers, true, false, t += 200));
    EXPECT_TRUE(v->OnKey(ViewerKey::kUp, kNoModifiers, false, false, t += 200));
    EXPECT_TRUE(v->OnKey(ViewerKey::kMenu, kNoModifiers, true, false, t += 200));
    EXPECT_TRUE(v->OnKey(ViewerKey::kSpace, ViewerModifiers::kAlt, true, false, t += 200));
    EXPECT_TRUE(v->OnKey(ViewerKey::kEnter, kNoModifiers, true, false, t += 200));
    EXPECT_TRUE(v->OnKey(ViewerKey::kOther, kNoModifiers, true, false, t += 200))
        << "no key reaches the window system either";
    v->OnLButtonDown({500, 500}, kNoModifiers);
    v->OnMouseMove({600, 500}, true, kNoModifiers);
    v->OnLButtonUp({600, 500}, kNoModifiers);
    v->OnRButtonUp({700, 500}, kNoModifiers);
    v->OnTimer(CStripViewer::kArrowTimer);
    EXPECT_FALSE(v->IsDragging());
    return velmora_test::WaitForLoaderRest(v->Strip());
  };
  viewer->OnTimer(CStripViewer::kStartupTimer);
  EXPECT_EQ(viewer.m_log, std::vector<std::string>{"pause"}) << "no menu, no capture, no end";
  EXPECT_EQ(viewer.m_invalidationsInPause, 0);
  EXPECT_FALSE(viewer->IsPaused());
  EXPECT_FALSE(viewer->IsArrowKeyDown(ViewerKey::kUp)) << "released during the pause";
  EXPECT_FALSE(viewer->IsArrowKeyDown(ViewerKey::kRight)) << "pressed during the pause: dropped";
  EXPECT_FALSE(ArrowTimerRuns(viewer));
  EXPECT_EQ(viewer->Strip().m_nCurrent, 0);
  EXPECT_EQ(viewer->Strip().m_ptOffset, (ViewPoint{960 - 205, (1080 - 310) / 2})) << "laid out as without input";
  // Afterwards the same input counts again.
  viewer->OnKey(ViewerKey::kMenu, kNoModifiers, true, false, 9000);
  EXPECT_EQ(viewer.m_log.back(), "menu 10,10");
}

TEST(ViewerPause, AKeyStillHeldAfterThePausePansOn) {
  TempDir dir;
  FillFolder(dir, 5);
  RecordingViewer viewer;
  viewer->OnKey(ViewerKey::kRight, kNoModifiers, true, false, 1000);
  OpenAt(viewer, dir);
  EXPECT_TRUE(ArrowTimerRuns(viewer));
  const ViewPoint laidOut = viewer->Strip().m_ptOffset;
  viewer->OnTimer(CStripViewer::kArrowTimer);
  EXPECT_EQ(viewer->Strip().m_ptOffset.x, laidOut.x + 100);
}

// ---- keys ----

TEST(ViewerKeys, WhatEachKeyDoes) {
  struct Case {
    ViewerKey key;
    ViewerModifiers modifiers;
    bool taken;
    std::vector<std::string> log;
    std::optional<ViewPoint> pointer;
  };
  constexpr ViewerModifiers kAlt = ViewerModifiers::kAlt;
  constexpr ViewerModifiers kShift = ViewerModifiers::kShift;
  const Case cases[] = {
      {ViewerKey::kEscape, kNoModifiers, true, {"end 0"}, std::nullopt},
      {ViewerKey::kF4, kAlt, true, {"end 0"}, std::nullopt},
      {ViewerKey::kEnter, kNoModifiers, true, {}, std::nullopt},
      {ViewerKey::kSpace, kAlt, true, {"system menu"}, std::nullopt},
      // The Menu key and Shift+F10: at the pointer over the window, else at the view's
      // centre.
      {ViewerKey::kMenu, kNoModifiers, true, {"menu 300,200"}, ViewPoint{300, 200}},
      {ViewerKey::kMenu, kNoModifiers, true, {"menu 960,540"}, ViewPoint{1920, 200}},
      {ViewerKey::kMenu, kNoModifiers, true, {"menu 960,540"}, ViewPoint{-1, 200}},
      {ViewerKey::kMenu, kNoModifiers, true, {"menu 960,540"}, std::nullopt},
      {ViewerKey::kF10, kShift, true, {"menu 300,200"}, ViewPoint{300, 200}},
      // F10 alone is the window system's (the menu bar's key).
      {ViewerKey::kF10, kNoModifiers, false, {}, ViewPoint{300, 200}},
      {ViewerKey::kOther, kNoModifiers, false, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(c.key) << " with " << static_cast<int>(c.modifiers));
    RecordingViewer viewer;
    viewer.m_pointer = c.pointer;
    EXPECT_EQ(viewer->OnKey(c.key, c.modifiers, true, false, 1000), c.taken);
    // A release belongs to whoever took the press, whatever is held by then.
    EXPECT_EQ(viewer->OnKey(c.key, kNoModifiers, false, false, 1100), c.taken);
    EXPECT_EQ(viewer.m_log, c.log);
    EXPECT_EQ(viewer->OnCharacter(), c.taken) << "the character of a key taken is dropped";
  }
}

// The modifier set named by its letters: S Shift, C Ctrl, A Alt, M Meta.
ViewerModifiers ModifiersNamed(const std::string& name) {
  ViewerModifiers held = kNoModifiers;
  for (const char c : name) {
    held = held | (c == 'S'   ? ViewerModifiers::kShift
                   : c == 'C' ? ViewerModifiers::kCtrl
                   : c == 'A' ? ViewerModifiers::kAlt
                              : ViewerModifiers::kMeta);
  }
  return held;
}

// Every modifier set by its letters, in the order S C A M.
std::vector<std::string> EveryModifierSet() {
  std::vector<std::string> names;
  for (unsigned bits = 0; bits < 16; ++bits) {
    std::string name;
    for (unsigned b = 0; b < 4; ++b) {
      if ((bits & (1u << b)) != 0) name += "SCAM"[b];
    }
    names.push_back(name);
  }
  return names;
}

const char* KeyName(ViewerKey key) {
  static constexpr std::array<const char*, 18> kNames{"Left",      "Right",   "Up",        "Down", "Escape", "Enter",
                                                      "Menu",      "Page Up", "Page Down", "Home", "End",    "Space",
                                                      "Backspace", "F",       "F4",        "F10",  "wheel",  "other"};
  static_assert(kNames.size() == static_cast<std::size_t>(ViewerKey::kOther) + 1, "a name for every key");
  return kNames[static_cast<std::size_t>(key)];
}

// What each key does with each set of modifiers, the same on every system: every
// combination not listed here is left to the window system.
TEST(ViewerKeyBindings, EveryKeyWithEveryModifierSet) {
  const std::vector<std::string> every = EveryModifierSet();
  const std::vector<std::string> pageKeys{"", "S", "C", "SC"};
  const std::vector<std::string> plainOrShift{"", "S"};
  struct Bound {
    ViewerKey key;
    ViewerAction action;
    std::vector<std::string> with;
  };
  const Bound bound[] = {
      {ViewerKey::kLeft, ViewerAction::kPanHeld, every},
      {ViewerKey::kRight, ViewerAction::kPanHeld, every},
      {ViewerKey::kUp, ViewerAction::kPanHeld, every},
      {ViewerKey::kDown, ViewerAction::kPanHeld, every},
      {ViewerKey::kEscape, ViewerAction::kCancel, plainOrShift},
      {ViewerKey::kF4, ViewerAction::kCancel, {"A"}},
      {ViewerKey::kEnter, ViewerAction::kIgnore, plainOrShift},
      {ViewerKey::kMenu, ViewerAction::kContextMenu, plainOrShift},
      {ViewerKey::kF10, ViewerAction::kContextMenu, {"S"}},
      {ViewerKey::kSpace, ViewerAction::kSystemMenu, {"A"}},
      {ViewerKey::kSpace, ViewerAction::kNextPicture, plainOrShift},
      {ViewerKey::kPageDown, ViewerAction::kNextPicture, pageKeys},
      {ViewerKey::kPageUp, ViewerAction::kPreviousPicture, pageKeys},
      {ViewerKey::kBackspace, ViewerAction::kPreviousPicture, plainOrShift},
      {ViewerKey::kHome, ViewerAction::kFirstPicture, pageKeys},
      {ViewerKey::kEnd, ViewerAction::kLastPicture, pageKeys},
      {ViewerKey::kF, ViewerAction::kToggleFit, plainOrShift},
      {ViewerKey::kWheel, ViewerAction::kWheelPan, {"", "C", "A", "M", "CA", "CM", "AM", "CAM"}},
      {ViewerKey::kWheel, ViewerAction::kWheelPanAcross, {"S", "SC", "SA", "SM", "SCA", "SCM", "SAM", "SCAM"}},
  };
  for (int k = 0; k <= static_cast<int>(ViewerKey::kOther); ++k) {
    const auto key = static_cast<ViewerKey>(k);
    for (const std::string& name : every) {
      SCOPED_TRACE(std::string(KeyName(key)) + " with '" + name + "'");
      ViewerAction expected = ViewerAction::kNone;
      for (const Bound& b : bound) {
        if (b.key == key && std::find(b.with.begin(), b.with.end(), name) != b.with.end()) expected = b.action;
      }
      EXPECT_EQ(BoundAction(key, ModifiersNamed(name)), expected);
    }
  }
}

// The table's decisions reach the strip through the viewer's key input: a key bound
// with the modifiers held acts and is taken, one that is not moves nothing and is
// left to the window system.
TEST(ViewerKeyBindings, TheBrowsingKeysActWithTheModifiersTheTableBindsAndNoOthers) {
  TempDir dir;
  FillFolder(dir, 5);
  RecordingViewer viewer;
  OpenAt(viewer, dir, "p2.bmp");
  struct Case {
    ViewerKey key;
    std::int32_t to;  // the current picture after a press from the third
    std::vector<std::string> with;
    std::string other;  // taken for another action: it moves nothing
  };
  const std::vector<std::string> pageKeys{"", "S", "C", "SC"};
  const Case cases[] = {
      {ViewerKey::kPageDown, 3, pageKeys, ""}, {ViewerKey::kSpace, 3, {"", "S"}, "A"},  // Alt+Space: the system menu
      {ViewerKey::kPageUp, 1, pageKeys, ""},   {ViewerKey::kBackspace, 1, {"", "S"}, ""},
      {ViewerKey::kHome, 0, pageKeys, ""},     {ViewerKey::kEnd, 4, pageKeys, ""},
  };
  std::uint32_t timeMs = 0;
  for (const Case& c : cases) {
    for (const std::string& name : EveryModifierSet()) {
      SCOPED_TRACE(std::string(KeyName(c.key)) + " with '" + name + "'");
      const bool bBound = std::find(c.with.begin(), c.with.end(), name) != c.with.end();
      const bool bTaken = bBound || (!c.other.empty() && name == c.other);
      viewer->Strip().GoToIndex(2);
      viewer->Strip().Pan(0, 0, CImageStrip::kPanLimited);
      const ViewerModifiers held = ModifiersNamed(name);
      EXPECT_EQ(viewer->OnKey(c.key, held, true, false, timeMs += 1000), bTaken);
      EXPECT_EQ(viewer->OnKey(c.key, held, false, false, timeMs += 100), bTaken);
      EXPECT_EQ(viewer->Strip().m_nCurrent, bBound ? c.to : 2);
    }
  }
  // F toggles fit mode with the modifiers bound, and only with them.
  for (const std::string& name : EveryModifierSet()) {
    SCOPED_TRACE("F with '" + name + "'");
    const bool bBound = name.empty() || name == "S";
    const bool bFit = viewer->IsFitMode();
    EXPECT_EQ(viewer->OnKey(ViewerKey::kF, ModifiersNamed(name), true, false, timeMs += 1000), bBound);
    viewer->OnKey(ViewerKey::kF, ModifiersNamed(name), false, false, timeMs += 100);
    EXPECT_EQ(viewer->IsFitMode(), bBound ? !bFit : bFit);
  }
  // The arrow keys pan with every modifier set, and the release with other modifiers
  // held still releases.
  for (const std::string& name : EveryModifierSet()) {
    SCOPED_TRACE("Right with '" + name + "'");
    viewer->Strip().GoToIndex(2);
    viewer->Strip().Pan(0, 0, CImageStrip::kPanLimited);
    const std::int32_t x = viewer->Strip().m_ptOffset.x;
    EXPECT_TRUE(viewer->OnKey(ViewerKey::kRight, ModifiersNamed(name), true, false, timeMs += 1000));
    EXPECT_TRUE(viewer->OnKey(ViewerKey::kRight, kNoModifiers, false, false, timeMs += 100));
    EXPECT_EQ(viewer->Strip().m_ptOffset.x, x + 100);
    EXPECT_FALSE(viewer->IsArrowKeyDown(ViewerKey::kRight));
    EXPECT_FALSE(ArrowTimerRuns(viewer));
  }
}

// One thing that happens to the arrow keys: a press or release (its time after the
// previous step, and whether the window system marked it as an auto-repeat), a tick
// of the arrow-key timer, or something that takes the input away.
struct KeyStep {
  enum Kind { kPress, kRelease, kTick, kFocusLost, kMenu, kCaptureLost } kind;
  ViewerKey key = ViewerKey::kOther;
  std::uint32_t afterMs = 200;
  bool bRepeat = false;
};

constexpr KeyStep Press(ViewerKey key, std::uint32_t afterMs = 200, bool bRepeat = false) {
  return {KeyStep::kPress, key, afterMs, bRepeat};
}
constexpr KeyStep Release(ViewerKey key, std::uint32_t afterMs = 200, bool bRepeat = false) {
  return {KeyStep::kRelease, key, afterMs, bRepeat};
}
constexpr KeyStep kTick{KeyStep::kTick};
constexpr ViewerKey kLeft = ViewerKey::kLeft;
constexpr ViewerKey kRight = ViewerKey::kRight;
constexpr ViewerKey kUp = ViewerKey::kUp;
constexpr ViewerKey kDown = ViewerKey::kDown;

std::vector<KeyStep> Ticks(int count) {
  return std::vector<KeyStep>(static_cast<std::size_t>(count), kTick);
}

std::vector<KeyStep> operator+(std::vector<KeyStep> a, const std::vector<KeyStep>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A run of key events from a slot, the strip's movement it gives (the first slot's
// left edge, and the top of the current slot) and whether the arrow-key timer runs
// afterwards.
struct KeyCase {
  const char* what;
  std::int32_t start;  // the current slot at the start, laid out within the limits
  std::vector<KeyStep> steps;
  ViewPoint moved;
  bool timerRuns;
};

// Slots 0 to 10 are 300 x 210, slot 11 (the last) 400 x 1500, taller than the screen.
// On the last slot the limits show the order of the pans in a tick: Right is held at
// the right limit, and Down at the top.
const KeyCase kKeyCases[] = {
    {"a tap moves one step", 5, {Press(kRight), Release(kRight)}, {100, 0}, false},
    {"two taps move two steps", 5, {Press(kLeft), Release(kLeft), Press(kLeft), Release(kLeft)}, {-200, 0}, false},
    // The press at 0 ms, ticks at 100 to 900 ms, the release at 1 s.
    {"held for a second",
     1,
     std::vector<KeyStep>{Press(kRight)} + Ticks(9) + std::vector<KeyStep>{Release(kRight)},
     {1000, 0},
     false},
    {"auto-repeats marked so do not move",
     5,
     {Press(kRight), Release(kRight, 30, true), Press(kRight, 0, true), kTick, Release(kRight)},
     {200, 0},
     false},
    // A busy X client sees an auto-repeat's release and press apart and marks neither.
    {"an auto-repeat's release and press at one time do not move",
     5,
     {Press(kRight), kTick, Release(kRight, 40), Press(kRight, 0), kTick, Release(kRight)},
     {300, 0},
     false},
    {"a press of a key already held does not move",
     5,
     {Press(kRight), Press(kRight, 40), Press(kRight, 40), kTick, Release(kRight)},
     {200, 0},
     false},
    {"a press a repeat interval after the release moves",
     5,
     {Press(kRight), Release(kRight), Press(kRight, CStripViewer::kKeyRepeatIntervalMs), Release(kRight)},
     {200, 0},
     false},
    // Left then Right in each tick: 660, 760. Right first would be held at 760 and
    // give 660.
    {"left and right held: left first", 11, {Press(kLeft), Press(kRight), kTick}, {0, 0}, true},
    // Up then Down in each tick: -100, 0. Down first would be held at 0 and give -100.
    {"up and down held: up first", 11, {Press(kUp), Press(kDown), kTick}, {0, 0}, true},
    {"one of two keys released", 5, {Press(kLeft), Press(kRight), Release(kLeft), kTick}, {100, 0}, true},
    {"both keys released", 5, {Press(kLeft), Press(kRight), Release(kLeft), Release(kRight), kTick}, {0, 0}, false},
    {"keyboard lost", 5, {Press(kUp), Press(kRight), {KeyStep::kFocusLost}, kTick}, {100, 0}, false},
    // A menu's loop takes the release: the strip does not move on by itself.
    {"a menu opened while a key is held", 5, {Press(kRight), {KeyStep::kMenu}, kTick, kTick}, {100, 0}, false},
    {"the pointer's capture lost keeps the keys", 5, {Press(kRight), {KeyStep::kCaptureLost}, kTick}, {200, 0}, true},
};

TEST(ViewerKeys, ArrowKeysMoveAtThePressAndTheTimerRunsOnlyWhileOneIsHeld) {
  TempDir dir;
  for (int i = 0; i < 11; ++i)
    ASSERT_TRUE(WriteBmp(dir.File("p" + std::string(1, static_cast<char>('a' + i)) + ".bmp"), 290, 200));
  ASSERT_TRUE(WriteBmp(dir.File("pl.bmp"), 390, 1490));
  RecordingViewer viewer;
  OpenAt(viewer, dir);
  CImageStrip& strip = viewer->Strip();
  // Every slot decoded, so that each switch finds its neighbour's size.
  for (std::int32_t i = 0; i < strip.m_nCount; ++i) ASSERT_TRUE(SlotAt(strip, i).LoadIfMissing());
  // The first slot's left edge: the current slot's, plus the widths of the slots
  // between (the previous slots lie to the right of the current one).
  const auto position = [&] {
    std::int32_t x = strip.m_ptOffset.x;
    for (std::int32_t i = 1; i <= strip.m_nCurrent; ++i) {
      const SlotRect r = SlotAt(strip, i).m_rect.Get();
      x += r.right - r.left;
    }
    return ViewPoint{x, strip.m_ptOffset.y};
  };
  std::uint32_t time = 10000;
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.what);
    viewer->OnFocusLost();
    strip.GoToIndex(c.start);
    strip.Pan(0, 0, 0);
    time += 10000;
    const ViewPoint before = position();
    for (const KeyStep& step : c.steps) {
      time += step.afterMs;
      switch (step.kind) {
        case KeyStep::kPress:
          EXPECT_TRUE(viewer->OnKey(step.key, kNoModifiers, true, step.bRepeat, time));
          EXPECT_TRUE(ArrowTimerRuns(viewer));
          break;
        case KeyStep::kRelease:
          EXPECT_TRUE(viewer->OnKey(step.key, kNoModifiers, false, step.bRepeat, time));
          break;
        case KeyStep::kTick:
          viewer->OnTimer(CStripViewer::kArrowTimer);
          break;
        case KeyStep::kFocusLost:
          viewer->OnFocusLost();
          break;
        case KeyStep::kMenu:
          viewer->OnRButtonUp({100, 100}, kNoModifiers);
          break;
        case KeyStep::kCaptureLost:
          viewer->OnCaptureLost();
          break;
      }
    }
    const ViewPoint after = position();
    EXPECT_EQ((ViewPoint{after.x - before.x, after.y - before.y}), c.moved);
    EXPECT_EQ(ArrowTimerRuns(viewer), c.timerRuns);
  }
}

TEST(ViewerKeys, TheRepeatIntervalHoldsAcrossTheClocksWrap) {
  TempDir dir;
  FillFolder(dir, 5);
  RecordingViewer viewer;
  OpenAt(viewer, dir, "p2.bmp");
  const std::int32_t x = viewer->Strip().m_ptOffset.x;
  viewer->OnKey(ViewerKey::kRight, kNoModifiers, true, false, 0xFFFFFF00u);
  viewer->OnKey(ViewerKey::kRight, kNoModifiers, false, false, 0xFFFFFFF0u);
  viewer->OnKey(ViewerKey::kRight, kNoModifiers, true, false, 0x00000005u);  // 21 ms later
  EXPECT_EQ(viewer->Strip().m_ptOffset.x, x + 100);
}

// ---- dragging ----

TEST(ViewerNavigation, DragMovesThreefoldFreelyAndTheReleaseAppliesTheLimits) {
  TempDir dir;
  FillFolder(dir, 1);
  RecordingViewer viewer;
  OpenAt(viewer, dir);
  const ViewPoint centred = viewer->Strip().m_ptOffset;
  const SlotRect rect = SlotAt(viewer->Strip(), 0).m_rect.Get();
  ASSERT_EQ(centred.x, kView.cx / 2 - (rect.right - rect.left) / 2) << "the picture was decoded and centred";

  viewer->OnLButtonDown({100, 100}, kNoModifiers);
  EXPECT_TRUE(viewer->IsDragging());
  EXPECT_EQ(viewer->LastDragPoint(), (ViewPoint{100, 100}));
  viewer->OnMouseMove({110, 95}, true, kNoModifiers);
  EXPECT_EQ(viewer->Strip().m_ptOffset, (ViewPoint{centred.x + 30, centred.y - 15}));
  viewer->OnLButtonUp({110, 95}, kNoModifiers);
  EXPECT_EQ(viewer->Strip().m_ptOffset, centred) << "a single picture is held centred";
  EXPECT_FALSE(viewer->IsDragging());
  EXPECT_EQ(viewer.m_log, (std::vector<std::string>{"pause", "capture", "release capture"}));

  const ViewPoint before = viewer->Strip().m_ptOffset;
  viewer->OnMouseMove({300, 300}, false, kNoModifiers);
  EXPECT_EQ(viewer->Strip().m_ptOffset, before) << "moves without a drag pan nothing";
}

// Ways a drag loses its release: afterwards a move with no button held pans nothing.
TEST(ViewerNavigation, ADragWhoseReleaseWentElsewhereEnds) {
  TempDir dir;
  FillFolder(dir, 5);
  struct Case {
    const char* what;
    std::function<void(RecordingViewer&)> lose;
    std::vector<std::string> log;  // from the press on
  };
  const Case cases[] = {
      {"keyboard lost", [](RecordingViewer& v) { v->OnFocusLost(); }, {"capture", "release capture"}},
      // The window system took the capture away: there is none to release.
      {"capture lost", [](RecordingViewer& v) { v->OnCaptureLost(); }, {"capture"}},
      {"context menu",
       [](RecordingViewer& v) {
         v->OnRButtonUp({800, 500}, kNoModifiers);
       },
       {"capture", "release capture", "menu 800,500"}},
      {"system menu",
       [](RecordingViewer& v) { v->OnKey(ViewerKey::kSpace, ViewerModifiers::kAlt, true, false, 50000); },
       {"capture", "release capture", "system menu"}},
      {"a menu of the window system", [](RecordingViewer& v) { v->OnMenuOpened(); }, {"capture", "release capture"}},
      {"nothing: the move says no button is held", [](RecordingViewer& /*v*/) {}, {"capture", "release capture"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingViewer viewer;
    OpenAt(viewer, dir, "p2.bmp");
    const ViewPoint laidOut = viewer->Strip().m_ptOffset;
    viewer.m_log.clear();
    viewer->OnLButtonDown({900, 500}, kNoModifiers);
    c.lose(viewer);
    viewer->OnMouseMove({800, 500}, false, kNoModifiers);
    viewer->OnMouseMove({700, 500}, false, kNoModifiers);
    EXPECT_EQ(viewer->Strip().m_ptOffset, laidOut);
    EXPECT_EQ(viewer->Strip().m_nCurrent, 2);
    EXPECT_FALSE(viewer->IsDragging());
    EXPECT_EQ(viewer.m_log, c.log);
  }
}

// ---- go-to ----

TEST(ViewerNavigation, GoToListsTheNumbersWithTheCurrentChosenAndMovesOnOk) {
  TempDir dir;
  FillFolder(dir, 5);
  RecordingViewer viewer;
  OpenAt(viewer, dir, "p2.bmp");
  viewer.m_gotoAnswer = 4;
  viewer->OnCommand(ID_GOTO);
  EXPECT_EQ(viewer->Strip().m_nCurrent, 4);
  EXPECT_EQ(viewer->Strip().m_ptOffset, (ViewPoint{960 - 205, (1080 - 310) / 2}));
  viewer.m_gotoAnswer.reset();
  viewer->OnCommand(ID_GOTO);
  EXPECT_EQ(viewer->Strip().m_nCurrent, 4);
  EXPECT_EQ(viewer.m_log, (std::vector<std::string>{"pause", "goto 5 2", "goto 5 4"}));
}

TEST(ViewerNavigation, TypingANumberPicksThatNumber) {
  struct Typed {
    char c;
    std::uint32_t afterMs;
    std::optional<std::int32_t> index;
  };
  struct Case {
    const char* what;
    std::int32_t count;
    std::vector<Typed> typed;
  };
  const Case cases[] = {
      {"two digits", 30, {{'2', 0, 1}, {'5', 50, 24}}},
      {"three digits", 300, {{'1', 0, 0}, {'0', 50, 9}, {'7', 50, 106}}},
      {"a pause starts a new number", 30, {{'2', 0, 1}, {'5', CNumberTypeAhead::kIntervalMs, 4}}},
      {"past the list: starts again from the last digit", 30, {{'2', 0, 1}, {'9', 50, 28}, {'4', 50, 3}}},
      {"nothing starts with 0", 30, {{'0', 0, std::nullopt}, {'7', 50, 6}}},
      {"one picture", 1, {{'1', 0, 0}, {'1', 50, 0}}},
      {"not a digit", 30, {{'x', 0, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CNumberTypeAhead typeAhead;
    std::uint32_t time = 0xFFFFFFF0u;  // the clock wraps in the middle
    for (const Typed& t : c.typed) {
      time += t.afterMs;
      EXPECT_EQ(typeAhead.Type(t.c, time, c.count), t.index) << t.c;
    }
  }
}

// ---- the view's size ----

TEST(ViewerLayout, AScreenChangeKeepsThePictureWhereItWasFromTheCentre) {
  TempDir dir;
  FillFolder(dir, 3);
  ASSERT_TRUE(WriteBmp(dir.File("p3.bmp"), 390, 1990));  // taller than every view here
  struct Case {
    const char* picture;
    ViewPoint panned;  // from the layout after the Open, freely
    ViewSize size;
    ViewPoint offset;
  };
  const Case cases[] = {
      // Between neighbours a picture is free horizontally: x moves by half the change.
      {"p1.bmp", {37, 0}, {1280, 720}, {960 - 205 + 37 - 320, (720 - 310) / 2}},
      {"p1.bmp", {-51, 0}, {2561, 1441}, {960 - 205 - 51 + 320, (1441 - 310) / 2}},
      // A tall picture is free vertically within the view: y moves by half as well.
      {"p3.bmp", {0, -300}, {1280, 800}, {960 - 200 - 320, -300 - 140}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    RecordingViewer viewer;
    OpenAt(viewer, dir, c.picture);
    viewer->Strip().Pan(c.panned.x, c.panned.y, CImageStrip::kPanFree);
    viewer->ResizeView(c.size);
    EXPECT_EQ(viewer->Strip().m_sizeView, c.size);
    EXPECT_EQ(viewer->Strip().m_ptOffset, c.offset);
  }
}

TEST(ViewerLayout, ASizeThatBecomesKnownAfterTheLayoutCentresThePicture) {
  TempDir dir;
  FillFolder(dir, 3);
  constexpr ViewPoint kCentred{960 - 205, (1080 - 310) / 2};
  // What first meets the size the decode made known: a frame (after the loader delivered
  // the picture), or a layout or a movement before any frame (the decode done elsewhere).
  struct Case {
    const char* what;
    bool bDecodeFirst;
    std::function<void(RecordingViewer&)> next;
    ViewPoint offset;
  };
  const Case cases[] = {
      {"a frame", false,
       [](RecordingViewer& v) {
         v->Strip().m_nLoaderState = LOADER_LOADING;
         ASSERT_TRUE(velmora_test::WaitForLoaderRest(v->Strip()));
         MemoryFrame frame;
         NoBackground background;
         v->ComposeView(frame, background);
       },
       kCentred},
      {"a screen change of no size", true, [](RecordingViewer& v) { v->ResizeView(kView); }, kCentred},
      {"a press of Right", true,
       [](RecordingViewer& v) { v->OnKey(ViewerKey::kRight, kNoModifiers, true, false, 1000); },
       ViewPoint{kCentred.x + 100, kCentred.y}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingViewer viewer;
    // The first picture's decode outlasts the pause: when the strip is laid out its
    // slot has no size yet (as here, where its picture is freed again before the layout).
    viewer.m_pause = [](RecordingViewer& v) {
      if (!velmora_test::WaitForLoaderRest(v->Strip())) return false;
      // The loader is held from here on, so that nothing delivers the size before the
      // case's step.
      v->Strip().m_nLoaderState = LOADER_IDLE;
      { std::lock_guard<std::mutex> step(v->Strip().m_stepLock); }
      CImageSlot& first = SlotAt(v->Strip(), 0);
      first.FreeImage();
      first.m_rect.Set(SlotRect{});
      return true;
    };
    // The Open command's pause, which runs the events once.
    ASSERT_TRUE(viewer->ScanFolder(dir.path()));
    ASSERT_EQ(viewer->Strip().m_ptOffset.x, 960) << "laid out with no width";
    if (c.bDecodeFirst) {
      ASSERT_TRUE(SlotAt(viewer->Strip(), 0).LoadIfMissing());
    }
    c.next(viewer);
    const SlotRect rect = SlotAt(viewer->Strip(), 0).m_rect.Get();
    EXPECT_EQ(rect.right - rect.left, 410);
    EXPECT_EQ(viewer->Strip().m_ptOffset, c.offset) << "laid out again around the picture";
    // The next frame keeps it there.
    MemoryFrame frame;
    NoBackground background;
    viewer->ComposeView(frame, background);
    EXPECT_EQ(viewer->Strip().m_ptOffset, c.offset);
  }
}

// Where a picture of slot width w and height h is placed by a jump: go-to's column,
// centred vertically when shorter than the view.
ViewPoint Placed(std::int32_t w, std::int32_t h) {
  return {kView.cx / 2 - w / 2, h < kView.cy ? (kView.cy - h) / 2 : 0};
}

// A viewer opened on `dir` as at start, every kept picture decoded.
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
    OpenAt(viewer, dir, "p" + std::to_string(c.from) + ".bmp");
    ASSERT_EQ(viewer->Strip().m_nCurrent, c.from);
    // Panned off its place first: a jump places its picture anew, a key at the end of
    // the strip with nothing to go to leaves it as it is.
    viewer->Strip().Pan(0, 0, CImageStrip::kPanLimited);
    const ViewPoint before = viewer->Strip().m_ptOffset;
    const int invalidations = viewer.m_invalidations;
    EXPECT_TRUE(viewer->OnKey(c.key, kNoModifiers, true, false, 1000));
    EXPECT_EQ(viewer->Strip().m_nCurrent, c.to);
    const bool bMoved = c.to != c.from || c.key == ViewerKey::kHome || c.key == ViewerKey::kEnd;
    EXPECT_EQ(viewer.m_invalidations > invalidations, bMoved);
    // A picture whose size the loader had not read yet is placed once it has.
    ASSERT_TRUE(DeliverAndCompose(viewer));
    const std::int32_t w = 300 + 50 * c.to + 10;
    EXPECT_EQ(viewer->Strip().m_ptOffset, bMoved ? Placed(w, 210) : before);
  }
  RecordingViewer viewer;
  EXPECT_FALSE(viewer->Browse(ViewerAction::kIgnore)) << "Enter does nothing";
  EXPECT_FALSE(viewer->Browse(ViewerAction::kPanHeld)) << "the arrows are the arrow keys' own";
}

TEST(ViewerBrowsing, GoToPlacesItsPictureAsTheKeysJumpsDo) {
  TempDir dir;
  // Short pictures of different heights and one taller than the view.
  const std::array<std::array<std::int32_t, 2>, 4> sizes{{{300, 200}, {350, 600}, {400, 2000}, {450, 90}}};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ASSERT_TRUE(WriteBmp(dir.File("p" + std::to_string(i) + ".bmp"), sizes[i][0], sizes[i][1]));
  }
  struct Case {
    std::int32_t from;
    std::int32_t to;
  };
  // Forwards, backwards, and OK on the current picture itself.
  for (const Case& c : {Case{0, 1}, Case{0, 2}, Case{3, 0}, Case{2, 3}, Case{1, 1}}) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " to " << c.to);
    RecordingViewer viewer;
    OpenAt(viewer, dir, "p" + std::to_string(c.from) + ".bmp");
    // Off its place first, so that a jump that does not place shows.
    viewer->Strip().Pan(13, -170, CImageStrip::kPanFree);
    viewer.m_gotoAnswer = c.to;
    const int invalidations = viewer.m_invalidations;
    viewer->OnCommand(ID_GOTO);
    ASSERT_EQ(viewer->Strip().m_nCurrent, c.to);
    EXPECT_GT(viewer.m_invalidations, invalidations);
    // A picture whose size the loader had not read yet is placed once it has.
    ASSERT_TRUE(DeliverAndCompose(viewer));
    const auto& size = sizes[static_cast<std::size_t>(c.to)];
    const ViewPoint placed = Placed(size[0] + 10, size[1] + 10);
    EXPECT_EQ(viewer->Strip().m_ptOffset, placed);
    // The key that jumps to the same picture places it alike.
    if (c.to == 0 || c.to == 3) {
      viewer->Strip().Pan(13, -170, CImageStrip::kPanFree);
      viewer->Browse(c.to == 0 ? ViewerAction::kFirstPicture : ViewerAction::kLastPicture);
      ASSERT_TRUE(DeliverAndCompose(viewer));
      EXPECT_EQ(viewer->Strip().m_ptOffset, placed);
    }
  }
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
    ViewerModifiers others = kNoModifiers;  // held besides Shift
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
      {"Ctrl, Alt or Meta change nothing",
       "b.bmp",
       {{0, -120, false, ViewerModifiers::kCtrl}, {0, -120, false, ViewerModifiers::kAlt | ViewerModifiers::kMeta}},
       {0, -200}},
      {"nor with Shift", "b.bmp", {{0, -120, true, ViewerModifiers::kCtrl | ViewerModifiers::kAlt}}, {-100, 0}},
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
    OpenAt(viewer, dir, c.start);
    const ViewPoint placed = viewer->Strip().m_ptOffset;
    for (const Event& e : c.events) {
      viewer->OnWheel(e.dx, e.dy, (e.bShift ? ViewerModifiers::kShift : kNoModifiers) | e.others);
    }
    EXPECT_EQ(viewer->Strip().m_ptOffset, (ViewPoint{placed.x + c.moved.x, placed.y + c.moved.y}));
  }

  // Notch after notch to the left brings the next picture in and makes it current
  // once the current one's left edge passes the middle, as the right arrow does.
  RecordingViewer viewer;
  OpenAt(viewer, dir, "a.bmp");
  int notches = 0;
  while (viewer->Strip().m_nCurrent == 0 && notches < 20) {
    viewer->OnWheel(120, 0, kNoModifiers);
    ++notches;
  }
  EXPECT_EQ(viewer->Strip().m_nCurrent, 1);
  // The picture starts at 960 - 205 = 755 and switches past 960: the third notch.
  EXPECT_EQ(notches, 3);
}

TEST(ViewerBrowsing, TheKeysReachTheBrowsingThroughTheViewersKeyInput) {
  TempDir dir;
  FillFolder(dir, 5);
  RecordingViewer viewer;
  OpenAt(viewer, dir);
  std::uint32_t timeMs = 0;
  const auto press = [&](ViewerKey key, bool bRepeat) {
    return viewer->OnKey(key, kNoModifiers, true, bRepeat, timeMs += 500);
  };
  EXPECT_TRUE(press(ViewerKey::kPageDown, false));
  EXPECT_EQ(viewer->Strip().m_nCurrent, 1);
  // A held Page Down moves on with its auto-repeats.
  EXPECT_TRUE(press(ViewerKey::kPageDown, true));
  EXPECT_EQ(viewer->Strip().m_nCurrent, 2);
  EXPECT_TRUE(viewer->OnKey(ViewerKey::kPageDown, kNoModifiers, false, false, timeMs += 10));
  EXPECT_TRUE(press(ViewerKey::kEnd, false));
  EXPECT_EQ(viewer->Strip().m_nCurrent, 4);
  EXPECT_TRUE(press(ViewerKey::kBackspace, false));
  EXPECT_EQ(viewer->Strip().m_nCurrent, 3);
  EXPECT_TRUE(press(ViewerKey::kHome, false));
  EXPECT_EQ(viewer->Strip().m_nCurrent, 0);
  // F toggles on its press; its auto-repeats leave the mode as it is.
  EXPECT_TRUE(press(ViewerKey::kF, false));
  EXPECT_TRUE(viewer->IsFitMode());
  EXPECT_TRUE(press(ViewerKey::kF, true));
  EXPECT_TRUE(viewer->IsFitMode());
  EXPECT_TRUE(press(ViewerKey::kF, false));
  EXPECT_FALSE(viewer->IsFitMode());
  // During the pause after a scan the keys are taken and dropped.
  viewer.m_duringPause = [&] {
    EXPECT_TRUE(press(ViewerKey::kSpace, false));
    EXPECT_TRUE(press(ViewerKey::kPageDown, true));
    EXPECT_TRUE(press(ViewerKey::kF, false));
  };
  OpenAt(viewer, dir);
  EXPECT_EQ(viewer->Strip().m_nCurrent, 0);
  EXPECT_FALSE(viewer->IsFitMode());
}

TEST(ViewerBrowsing, NothingActsOnAnEmptyStripDuringThePauseOrInADialog) {
  const auto browse = [](RecordingViewer& viewer) {
    for (const ViewerKey key : {ViewerKey::kPageDown, ViewerKey::kSpace, ViewerKey::kPageUp, ViewerKey::kBackspace,
                                ViewerKey::kHome, ViewerKey::kEnd, ViewerKey::kF}) {
      viewer->OnKey(key, kNoModifiers, true, false, 1000);
      viewer->OnKey(key, kNoModifiers, false, false, 1100);
    }
    viewer->OnWheel(120, -120, kNoModifiers);
    viewer->OnWheel(0, -120, ViewerModifiers::kShift);
  };
  const auto unchanged = [](RecordingViewer& viewer, std::int32_t current, ViewPoint offset, int invalidations) {
    EXPECT_EQ(viewer->Strip().m_nCurrent, current);
    EXPECT_EQ(viewer->Strip().m_ptOffset, offset);
    EXPECT_EQ(viewer.m_invalidations, invalidations);
    EXPECT_FALSE(viewer->IsFitMode());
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
      const ViewPoint offset = viewer->Strip().m_ptOffset;
      const int invalidations = viewer.m_invalidations;
      browse(viewer);
      // The start picture is current during the pause already, so that the loader
      // decodes around it.
      unchanged(viewer, 2, offset, invalidations);
    };
    OpenAt(viewer, dir, "p2.bmp");
    EXPECT_TRUE(bPaused);
    EXPECT_EQ(viewer->Strip().m_nCurrent, 2);
  }
  {
    SCOPED_TRACE("the go-to dialog");
    RecordingViewer viewer;
    OpenAt(viewer, dir, "p2.bmp");
    bool bAsked = false;
    viewer.m_duringDialog = [&] {
      bAsked = true;
      const ViewPoint offset = viewer->Strip().m_ptOffset;
      const int invalidations = viewer.m_invalidations;
      browse(viewer);
      unchanged(viewer, 2, offset, invalidations);
    };
    viewer->OnCommand(ID_GOTO);
    EXPECT_TRUE(bAsked);
    viewer->Browse(ViewerAction::kLastPicture);
    EXPECT_EQ(viewer->Strip().m_nCurrent, 4) << "after the dialog the keys act again";
  }
}

// Runs the refit ticks the front end would run until the viewer stops them.
bool RunRefit(RecordingViewer& viewer) {
  return velmora_test::WaitFor([&] {
    if (!viewer.m_timerRunning[CStripViewer::kRefitTimer]) return true;
    viewer->OnTimer(CStripViewer::kRefitTimer);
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
    viewer->SetFitMode(c.bFit);
    OpenAt(viewer, dir);
    EXPECT_EQ(velmora_test::SlotAt(viewer->Strip(), 0).m_rect.Get(), c.slot);
    EXPECT_EQ(viewer->Strip().m_ptOffset, c.placed);
    int presses = 0;
    std::uint32_t timeMs = 0;
    while (viewer->Strip().m_nCurrent == 0 && presses < 40) {
      // Taps a second apart: none of them is an auto-repeat.
      viewer->OnKey(ViewerKey::kRight, kNoModifiers, true, false, timeMs += 1000);
      viewer->OnKey(ViewerKey::kRight, kNoModifiers, false, false, timeMs += 100);
      ++presses;
    }
    EXPECT_EQ(presses, c.pressesToSwitch);
    viewer->Browse(ViewerAction::kNextPicture);
    ASSERT_EQ(viewer->Strip().m_nCurrent, 2);
    ASSERT_TRUE(DeliverAndCompose(viewer));
    viewer->OnWheel(0, -120, kNoModifiers);
    EXPECT_EQ(viewer->Strip().m_ptOffset.y, c.bFit ? 0 : -100) << "a fitted photo has no height to scroll";
    // The small picture stays 1:1 in both modes.
    viewer->Browse(ViewerAction::kLastPicture);
    ASSERT_TRUE(DeliverAndCompose(viewer));
    EXPECT_EQ(velmora_test::SlotAt(viewer->Strip(), 3).m_rect.Get(), (SlotRect{0, 0, 410, 310}));
    // The first photo pushed left is held by the limits: centred when fitted (it is
    // narrower than the view), its right edge at the view's right edge when 1:1.
    viewer->Browse(ViewerAction::kFirstPicture);
    ASSERT_TRUE(DeliverAndCompose(viewer));
    for (int i = 0; i < 30; ++i) viewer->OnWheel(-120, 0, kNoModifiers);
    EXPECT_EQ(viewer->Strip().m_nCurrent, 0);
    EXPECT_EQ(viewer->Strip().m_ptOffset.x, c.firstHeldAt);
  }
}

TEST(ViewerFit, ATogglePutsTheCurrentPictureAtItsNewSizeCentredWithoutDecodingOnTheWindowThread) {
  TempDir dir;
  FillLargeFolder(dir);
  RecordingViewer viewer;
  OpenAt(viewer, dir, "b.bmp");
  ASSERT_EQ(viewer->Strip().m_nCurrent, 1);
  viewer->OnLButtonDown({500, 500}, kNoModifiers);
  viewer->OnMouseMove({520, 510}, true, kNoModifiers);
  viewer->OnLButtonUp({520, 510}, kNoModifiers);
  ASSERT_NE(viewer->Strip().m_ptOffset, Placed(2410, 1610)) << "dragged off its place";

  struct Step {
    bool bFit;
    SlotRect slot;
    ViewPoint placed;
  };
  for (const Step& step :
       {Step{true, {0, 0, 1615, 1080}, {960 - 807, 0}}, Step{false, {0, 0, 2410, 1610}, {-245, 0}}}) {
    SCOPED_TRACE(step.bFit ? "fit on" : "fit off");
    const std::int64_t windowDecodes = viewer->Strip().m_counters.m_nWindowDecodes.load();
    viewer->Browse(ViewerAction::kToggleFit);
    EXPECT_EQ(viewer->IsFitMode(), step.bFit);
    EXPECT_TRUE(viewer->Browse(ViewerAction::kToggleFit, true)) << "an auto-repeat of F";
    EXPECT_EQ(viewer->IsFitMode(), step.bFit) << "does not toggle again";
    ASSERT_TRUE(RunRefit(viewer));
    EXPECT_EQ(viewer->Strip().m_nCurrent, 1);
    EXPECT_EQ(velmora_test::SlotAt(viewer->Strip(), 1).m_rect.Get(), step.slot);
    EXPECT_EQ(viewer->Strip().m_ptOffset, step.placed);
    for (std::int32_t i = 0; i < 4; ++i) {
      EXPECT_FALSE(velmora_test::SlotAt(viewer->Strip(), i).HoldsStalePicture())
          << "every kept picture refitted: " << i;
    }
    EXPECT_EQ(velmora_test::SlotAt(viewer->Strip(), 0).m_rect.Get(), step.slot);
    EXPECT_EQ(viewer->Strip().m_counters.m_nWindowDecodes.load(), windowDecodes) << "the loader decoded them";
  }
}

// With the current picture's decode held (as one a library cannot cut short), browsing,
// frames and Escape all go on; the program's end then does not wait for the loader,
// which stops once the decode ends.
TEST(LoaderViewer, EscapeEndsTheViewerAtOnceWhileADecodeIsHeld) {
  TempDir dir;
  FillFolder(dir, 5);
  velmora_test::BlockingDecoder decoder;  // outlives the viewer's loader
  decoder.Hold("p0.bmp");
  RecordingViewer viewer;
  viewer->Strip().SetDecoder(&decoder);
  viewer.m_pause = [&](RecordingViewer&) { return decoder.WaitUntilHeld("p0.bmp"); };
  // The Open command's pause, which runs the events once.
  ASSERT_TRUE(viewer->ScanFolder(dir.path()));
  EXPECT_TRUE(velmora_test::ReturnsWhileHeld(decoder, [&] {
    MemoryFrame frame;
    NoBackground background;
    viewer->ComposeView(frame, background);
    viewer->Browse(ViewerAction::kNextPicture);
    viewer->Browse(ViewerAction::kFirstPicture);
    viewer->ComposeView(frame, background);
    viewer->OnKey(ViewerKey::kEscape, kNoModifiers, true, false, 1000);
  }));
  EXPECT_EQ(viewer.m_endResult, CStripViewer::kCancelResult);
  EXPECT_FALSE(viewer->Strip().StopWithin(CStripViewer::kLoaderEndWait)) << "the held decode was waited for";
  decoder.ReleaseAll();
  EXPECT_TRUE(viewer->Strip().StopWithin(std::chrono::seconds(10)));
  EXPECT_EQ(viewer->Strip().m_nCount.load(), 0);
  EXPECT_EQ(viewer->Strip().m_counters.m_nWindowDecodes.load(), 0);
}

// Started with a folder from the command line, the pause ends once the current picture
// and its neighbours are there; the Open command's pause runs its whole second.
TEST(ViewerPause, TheStartFolderPauseEndsOnceTheFirstPicturesAreThere) {
  TempDir dir;
  FillFolder(dir, 6);
  for (const bool bStart : {true, false}) {
    SCOPED_TRACE(bStart ? "start folder" : "Open command");
    RecordingViewer viewer;
    std::vector<std::chrono::steady_clock::duration> asked;
    // The pause's events: a moment passes while the loader works.
    viewer.m_pause = [](RecordingViewer&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return true;
    };
    viewer.m_deadlines = &asked;
    if (bStart) {
      OpenAt(viewer, dir, "p3.bmp");
    } else {
      ASSERT_TRUE(viewer->ScanFolder(dir.path(), "p3.bmp"));
    }
    EXPECT_EQ(viewer->Strip().m_nCurrent, 3);
    ASSERT_FALSE(asked.empty());
    for (const auto& wait : asked) EXPECT_LE(wait, CStripViewer::kScanPause);
    if (bStart) {
      // Slices of the second, until the pictures were there.
      EXPECT_LT(asked.front(), CStripViewer::kScanPause / 10);
      for (std::int32_t i = 2; i <= 4; ++i) EXPECT_NE(SlotAt(viewer->Strip(), i).m_pImage.load(), nullptr) << i;
    } else {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_GT(asked.front(), CStripViewer::kScanPause / 2);
    }
  }
  // With nothing to wait for (an empty folder), the events still run once: input queued
  // before the scan, Escape included, is handled there.
  TempDir empty;
  RecordingViewer viewer;
  viewer.m_pause = [](RecordingViewer& v) {
    v->OnKey(ViewerKey::kEscape, kNoModifiers, true, false, 1000);
    return false;
  };
  OpenAt(viewer, empty);
  EXPECT_EQ(std::count(viewer.m_log.begin(), viewer.m_log.end(), "pause"), 1);
  EXPECT_EQ(viewer.m_endResult, CStripViewer::kCancelResult);
}

}  // namespace
