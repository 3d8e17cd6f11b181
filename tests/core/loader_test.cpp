#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hostile_fixtures.h"
#include "platform/PageCache.h"
#include "platform/PageMemory.h"
#include "strip/ImageStrip.h"
#include "strip_fixtures.h"

using velmora_test::Dib24Bytes;
using velmora_test::SlotAt;
using velmora_test::TempDir;
using velmora_test::WaitFor;
using velmora_test::WaitForLoaderRest;
using velmora_test::WriteBmp;

namespace {

using namespace std::chrono_literals;

// A strip with its loader running over pictures written in a scratch folder.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    strip_.StartLoader();
  }

  // Writes a picture of each size as P0.bmp, P1.bmp, ... and adds them in order.
  void AddPictures(const std::vector<std::pair<std::int32_t, std::int32_t>>& sizes) {
    for (const auto& [width, height] : sizes) {
      const std::string path = dir_.File("P" + std::to_string(strip_.m_nCount.load()) + ".bmp");
      ASSERT_TRUE(WriteBmp(path, width, height));
      ASSERT_TRUE(strip_.AddFile(path));
    }
  }

  // `count` small pictures of distinct sizes.
  void AddSmallPictures(std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) AddPictures({{8 + i, 6 + i}});
  }

  bool WaitForCursor(std::int32_t cursor) {
    return WaitFor([&] { return strip_.m_nLoadCursor.load() == cursor; });
  }

  // Brings the loader to rest between its steps, so that the strip can be changed
  // without the loader starting on anything.
  void HoldLoader() {
    strip_.m_nLoaderState = LOADER_IDLE;
    std::lock_guard<std::mutex> step(strip_.m_stepLock);
  }

  bool Held(std::int32_t index) { return SlotAt(strip_, index).m_pImage.load() != nullptr; }

  // Sets the loader going and records the slots it starts to decode, in order, until
  // it rests. The loader pauses 50 ms after each decode while this polls every
  // millisecond; `ambiguous` tells when two slots appeared between two polls anyway.
  std::vector<std::int32_t> RecordLoaderDecodes(bool& ambiguous) {
    const std::int32_t count = strip_.m_nCount.load();
    std::vector<bool> had(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) had[static_cast<std::size_t>(i)] = Held(i);
    std::vector<std::int32_t> order;
    ambiguous = false;
    strip_.m_nLoaderState = LOADER_LOADING;
    const bool rested = WaitFor([&] {
      // Tested before the look at the slots: once at rest, every decode has begun.
      const bool resting = LoaderPick(strip_.m_ppSlots.load(), count, strip_.m_nCurrent.load()) < 0;
      int appeared = 0;
      for (std::int32_t i = 0; i < count; ++i) {
        const bool now = Held(i);
        if (now && !had[static_cast<std::size_t>(i)]) {
          order.push_back(i);
          ++appeared;
        }
        had[static_cast<std::size_t>(i)] = now;
      }
      if (appeared > 1) ambiguous = true;
      return resting;
    });
    EXPECT_TRUE(rested);
    EXPECT_TRUE(WaitForLoaderRest(strip_));
    return order;
  }

  TempDir dir_;
  CImageStrip strip_{1920, 1080};  // destroyed, and its loader stopped, before dir_
};

TEST_F(LoaderTest, IdleLoaderTouchesNoSlot) {
  AddPictures({{10, 10}, {20, 20}});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(strip_.m_nLoadCursor.load(), 0);
  EXPECT_FALSE(Held(0));
  EXPECT_FALSE(Held(1));
  EXPECT_EQ(strip_.m_counters.m_nDecodes.load(), 0);
}

// What the user does before the loader's turns are watched, and what the loader then
// decodes: of the current slot and +1, -1, +2, -2, those without a picture. Two workers
// decode at once, so the order in which tiny pictures appear is not theirs; the order of
// the picks is shown by LoaderOrder.* with a decoder that holds each decode.
struct LoaderTurnsCase {
  const char* what;
  std::function<void(CImageStrip&)> prepare;  // run with the loader working; it then rests
  std::function<void(CImageStrip&)> move;     // run with the loader held
  std::int32_t current;                       // the current slot afterwards
  std::vector<std::int32_t> order;            // the slots the loader decodes
  std::int64_t windowDecodes;                 // decodes the move made on this thread
};

const LoaderTurnsCase kLoaderTurns[] = {
    {"open", nullptr, nullptr, 0, {0, 1, 2}, 0},
    {"switch right", nullptr, [](CImageStrip& s) { s.Pan(10000, 0, -1); }, 1, {3}, 0},
    {"switch left", [](CImageStrip& s) { s.GoToIndex(6); }, [](CImageStrip& s) { s.Pan(-10000, 0, -1); }, 5, {3}, 0},
    // A jump decodes nothing itself: the loader decodes the new current slot too.
    {"go to far ahead", nullptr, [](CImageStrip& s) { s.GoToIndex(9); }, 9, {9, 10, 8, 11, 7}, 0},
    {"go to far back",
     [](CImageStrip& s) { s.GoToIndex(9); },
     [](CImageStrip& s) { s.GoToIndex(2); },
     2,
     {2, 3, 1, 4, 0},
     0},
    {"go to the last", nullptr, [](CImageStrip& s) { s.GoToIndex(11); }, 11, {11, 10, 9}, 0},
};

TEST_F(LoaderTest, TurnsDecodeTheKeptSlotsNearestFirst) {
  AddSmallPictures(12);
  for (const LoaderTurnsCase& c : kLoaderTurns) {
    SCOPED_TRACE(c.what);
    // Up to three tries, for a poll that came too late to tell the order.
    for (int attempt = 0; attempt < 3; ++attempt) {
      HoldLoader();
      for (std::int32_t i = 0; i < 12; ++i) SlotAt(strip_, i).FreeImage();
      strip_.m_nCurrent = 0;
      strip_.m_ptOffset = {};
      if (c.prepare != nullptr || c.move != nullptr) {
        strip_.m_nLoaderState = LOADER_LOADING;
        ASSERT_TRUE(WaitForLoaderRest(strip_));
      }
      if (c.prepare != nullptr) {
        c.prepare(strip_);
        ASSERT_TRUE(WaitForLoaderRest(strip_));
      }
      HoldLoader();
      const std::int64_t windowBefore = strip_.m_counters.m_nWindowDecodes.load();
      const std::int64_t totalBefore = strip_.m_counters.m_nDecodes.load();
      if (c.move != nullptr) c.move(strip_);
      ASSERT_EQ(strip_.m_nCurrent, c.current);
      bool ambiguous = false;
      std::vector<std::int32_t> order = RecordLoaderDecodes(ambiguous);
      std::vector<std::int32_t> expected = c.order;
      std::sort(order.begin(), order.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(order, expected);
      EXPECT_EQ(strip_.m_counters.m_nWindowDecodes.load() - windowBefore, c.windowDecodes);
      EXPECT_EQ(strip_.m_counters.m_nDecodes.load() - totalBefore,
                c.windowDecodes + static_cast<std::int64_t>(c.order.size()));
      // Exactly the slots within two places of the current one hold pictures.
      for (std::int32_t i = 0; i < 12; ++i) EXPECT_EQ(Held(i), std::abs(i - c.current) <= 2) << i;
      EXPECT_EQ(strip_.m_nLoadCursor.load(), 12);
      break;
    }
  }
}

TEST_F(LoaderTest, PassesDecodedSlotsAndLeavesFailedOnesUntilTheirPathChanges) {
  AddPictures({{10, 10}, {20, 20}});
  ASSERT_TRUE(strip_.AddFile(dir_.File("missing.bmp")));
  AddPictures({{40, 40}});
  // Slot 1 is decoded on demand before the loader starts.
  ASSERT_TRUE(SlotAt(strip_, 1).LoadIfMissing());

  strip_.m_nLoaderState = LOADER_LOADING;
  ASSERT_TRUE(WaitForLoaderRest(strip_));
  EXPECT_TRUE(Held(0));
  EXPECT_TRUE(Held(1));
  EXPECT_TRUE(SlotAt(strip_, 2).m_bLoadFailed.load());
  EXPECT_EQ(SlotAt(strip_, 2).m_strPath, "");
  EXPECT_FALSE(Held(2));
  EXPECT_FALSE(Held(3));  // three places from the current slot
  // Slot 1 was not decoded again; the missing file was tried once, at its header
  // (slot 0's header was read too, slot 1's size came with its picture).
  EXPECT_EQ(strip_.m_counters.m_nDecodes.load(), 2);
  EXPECT_EQ(strip_.m_counters.m_nHeaderReads.load(), 2);
  EXPECT_EQ(strip_.m_nLoadCursor.load(), 4);

  // Turn after turn, the failed slot is left alone.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(strip_.m_counters.m_nDecodes.load(), 2);
  EXPECT_EQ(strip_.m_counters.m_nHeaderReads.load(), 2);

  // Once the slot names a file again, the loader decodes it.
  HoldLoader();
  ASSERT_TRUE(WriteBmp(dir_.File("found.bmp"), 30, 30));
  ASSERT_TRUE(SlotAt(strip_, 2).AcceptPath(dir_.File("found.bmp"), 0, 1080));
  EXPECT_FALSE(SlotAt(strip_, 2).m_bLoadFailed.load());
  strip_.m_nLoaderState = LOADER_LOADING;
  ASSERT_TRUE(WaitForLoaderRest(strip_));
  EXPECT_EQ(SlotAt(strip_, 2).m_rect.Get(), (SlotRect{0, 0, 40, 40}));
  EXPECT_EQ(strip_.m_counters.m_nDecodes.load(), 3);
  EXPECT_EQ(strip_.m_counters.m_nHeldBytes.load(), Dib24Bytes(10, 10) + Dib24Bytes(20, 20) + Dib24Bytes(30, 30));
  // Only the test's own request for slot 1 ran outside the loader.
  EXPECT_EQ(strip_.m_counters.m_nWindowDecodes.load(), 1);
}

TEST_F(LoaderTest, ClearWaitsForTheDecodeInProgress) {
  AddPictures({{10, 10}, {20, 20}});
  ASSERT_TRUE(SlotAt(strip_, 0).LoadIfMissing());
  // Another thread holds slot 1, as a decode does, so that the loader's step on it
  // lasts until the test lets go.
  std::mutex m;
  std::condition_variable cv;
  bool holding = false;
  bool release = false;
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> slotLock(SlotAt(strip_, 1).m_lock);
    std::unique_lock<std::mutex> g(m);
    holding = true;
    cv.notify_all();
    cv.wait(g, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return holding; });
  }
  strip_.m_nLoaderState = LOADER_LOADING;
  // The loader is inside its step once it keeps the step lock over several polls.
  int busy = 0;
  ASSERT_TRUE(WaitFor([&] {
    if (strip_.m_stepLock.try_lock()) {
      strip_.m_stepLock.unlock();
      busy = 0;
    } else {
      ++busy;
    }
    std::this_thread::sleep_for(10ms);
    return busy >= 3;
  }));
  EXPECT_EQ(strip_.m_nLoadCursor.load(), 1);

  std::atomic<bool> cleared{false};
  std::thread clearer([&] {
    strip_.Clear();
    cleared = true;
  });
  std::this_thread::sleep_for(150ms);
  // Nothing is freed while the step runs: slot 0 still holds its picture.
  EXPECT_FALSE(cleared.load());
  EXPECT_EQ(strip_.m_counters.m_nHeldBytes.load(), Dib24Bytes(10, 10));
  EXPECT_EQ(strip_.m_nLoaderState.load(), LOADER_IDLE);
  {
    std::lock_guard<std::mutex> g(m);
    release = true;
  }
  cv.notify_all();
  holder.join();
  clearer.join();
  EXPECT_EQ(strip_.m_nCount.load(), 0);
  EXPECT_EQ(strip_.m_nLoadCursor.load(), 0);
  EXPECT_EQ(strip_.m_counters.m_nHeldBytes.load(), 0);

  // Idle after Clear, the loader waits for the next folder and decodes it from its start.
  AddPictures({{30, 30}, {40, 40}});
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(strip_.m_nLoadCursor.load(), 0);
  EXPECT_FALSE(Held(0));
  strip_.m_nLoaderState = LOADER_LOADING;
  ASSERT_TRUE(WaitForCursor(2));
  EXPECT_EQ(SlotAt(strip_, 0).m_rect.Get(), (SlotRect{0, 0, 40, 40}));
  EXPECT_EQ(SlotAt(strip_, 1).m_rect.Get(), (SlotRect{0, 0, 50, 50}));
}

// A decode of the loader gives up as soon as it is no longer wanted, instead of
// finishing a large picture first: when Clear and Stop leave LOADER_LOADING, and when
// the user moves so far that its slot is no longer kept. Here the picture is a gigabyte
// of pixels, seconds of work when decoded whole. The slot keeps its path, so that it
// is decoded when it is wanted again.
struct GiveUpCase {
  const char* what;
  void (*leave)(CImageStrip& strip);
};

const GiveUpCase kGiveUps[] = {
    {"state leaves LOADER_LOADING", [](CImageStrip& s) { s.m_nLoaderState = LOADER_IDLE; }},
    {"current slot moves away", [](CImageStrip& s) { s.m_nCurrent = 6; }},
};

TEST_F(LoaderTest, DecodeInProgressGivesUpWhenNoLongerWanted) {
  const std::string big = dir_.File("big.png");
  ASSERT_TRUE(hostile::WriteFile(big, hostile::GigabytePng()));
  AddPictures({{10, 10}, {10, 10}});
  ASSERT_TRUE(strip_.AddFile(big));  // slot 2
  AddPictures({{10, 10}, {10, 10}, {10, 10}, {10, 10}});
  CImageSlot& slot = SlotAt(strip_, 2);
  const std::string path = slot.m_strPath;
  PictureSize size;
  ASSERT_TRUE(FileDecoder().ReadUprightSize(big, size));
  for (const GiveUpCase& c : kGiveUps) {
    SCOPED_TRACE(c.what);
    HoldLoader();
    strip_.m_nCurrent = 2;
    strip_.m_nLoaderState = LOADER_LOADING;
    ASSERT_TRUE(WaitFor([&] { return velmora_test::DecodeInProgress(slot); }));
    c.leave(strip_);
    { std::lock_guard<std::mutex> step(strip_.m_stepLock); }
    EXPECT_EQ(slot.m_pImage.load(), nullptr) << "the decode ran to its end";
    EXPECT_EQ(slot.m_strPath, path);
    // The size its header gave stays.
    EXPECT_EQ(slot.m_rect.Get(), (SlotRect{0, 0, size.cx + kSlotMargin, size.cy + kSlotMargin}));
    EXPECT_FALSE(slot.m_bLoadFailed.load());
    // Only the neighbours, which the other worker decodes meanwhile, hold pictures.
    std::int64_t neighbours = 0;
    for (std::int32_t i = 0; i < strip_.m_nCount.load(); ++i) {
      if (i != 2 && Held(i)) neighbours += Dib24Bytes(10, 10);
    }
    EXPECT_EQ(strip_.m_counters.m_nHeldBytes.load(), neighbours);
  }
}

// Stop wakes the loader from its pause: with a pause of a minute, the thread still
// ends at once (the bound is for correctness only, far below the pause).
TEST(LoaderPause, StopWakesTheLoaderFromItsPause) {
  TempDir dir;
  ASSERT_TRUE(WriteBmp(dir.File("a.bmp"), 10, 10));
  CImageStrip strip(1920, 1080);
  ASSERT_TRUE(strip.AddFile(dir.File("a.bmp")));
  strip.m_nLoaderState = LOADER_LOADING;
  strip.StartLoader(std::chrono::minutes(1));
  ASSERT_TRUE(WaitFor([&] { return strip.m_nLoadCursor.load() == 1; }));
  // The first turn decoded the picture; the loader is in its pause now.
  EXPECT_NE(SlotAt(strip, 0).m_pImage.load(), nullptr);
  const auto start = std::chrono::steady_clock::now();
  strip.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_FALSE(strip.m_loaderThread.joinable());
  EXPECT_EQ(strip.m_nLoaderState.load(), LOADER_STOP);
  EXPECT_EQ(strip.m_nCount.load(), 0);
  EXPECT_EQ(strip.m_counters.m_nHeldBytes.load(), 0);
}

// At rest the loader does not turn at all: with every kept slot decoded it waits
// until the window thread moves the current slot, then decodes the slot that has come
// within reach and rests again. Its pause is a millisecond here, so that a loader
// that went on polling would make a hundred turns while this one makes none.
TEST(LoaderRest, MakesNoTurnUntilTheCurrentSlotChanges) {
  TempDir dir;
  CImageStrip strip(1920, 1080);
  for (int i = 0; i < 6; ++i) {
    const std::string path = dir.File("P" + std::to_string(i) + ".bmp");
    ASSERT_TRUE(WriteBmp(path, 300, 200));
    ASSERT_TRUE(strip.AddFile(path));
  }
  const auto held = [&](std::int32_t index) { return SlotAt(strip, index).m_pImage.load() != nullptr; };
  strip.m_nLoaderState = LOADER_LOADING;
  strip.StartLoader(1ms);

  ASSERT_TRUE(WaitFor([&] { return strip.m_loaderBell.Resting(); }));
  EXPECT_TRUE(held(0) && held(1) && held(2));
  EXPECT_FALSE(held(3));
  const std::int64_t restingAt = strip.m_nLoaderTurns.load();
  // A pan within the current slot changes nothing the loader reads.
  strip.Pan(-30, 0, CImageStrip::kPanFree);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(strip.m_nLoaderTurns.load(), restingAt);
  EXPECT_TRUE(strip.m_loaderBell.Resting());

  // The switch to slot 1 brings slot 3 within two places: the loader wakes for it.
  strip.Pan(10000, 0, CImageStrip::kPanFree);
  ASSERT_EQ(strip.m_nCurrent, 1);
  ASSERT_TRUE(WaitFor([&] { return held(3) && strip.m_loaderBell.Resting(); }));
  EXPECT_GT(strip.m_nLoaderTurns.load(), restingAt);
  EXPECT_FALSE(held(4));
  EXPECT_EQ(strip.m_counters.m_nDecodes.load(), 4);
  EXPECT_EQ(strip.m_counters.m_nWindowDecodes.load(), 0);
}

// Memory freed pictures leave in the page cache goes back to the system once the
// loader has rested the cache's idle time; the loader then rests without waking.
TEST(LoaderRest, GivesTheCachesIdleBlocksBackAfterTheIdleTime) {
  const std::chrono::milliseconds idle = platform::SetPageCacheIdle(20ms);
  bool fresh = false;
  std::uint8_t* block = platform::TakePages(platform::kPageBlockGrain, fresh);
  ASSERT_NE(block, nullptr);
  platform::GivePages(block, platform::kPageBlockGrain);
  ASSERT_EQ(platform::PageCacheState().blocks, 1u) << "the cache keeps a block given back";
  const std::uint64_t released = platform::PageCacheState().released;
  {
    CImageStrip strip(1920, 1080);
    strip.StartLoader(1ms);
    EXPECT_TRUE(WaitFor([] { return platform::PageCacheState().blocks == 0; }));
    EXPECT_EQ(platform::PageCacheState().released, released + 1);
    const std::int64_t turns = strip.m_nLoaderTurns.load();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(strip.m_nLoaderTurns.load(), turns) << "the loader woke with nothing to give back";
  }
  platform::SetPageCacheIdle(idle);
}

}  // namespace
