#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "strip/ImageStrip.h"
#include "hostile_fixtures.h"
#include "strip_fixtures.h"

using velmora_test::Dib24Bytes;
using velmora_test::SlotAt;
using velmora_test::TempDir;
using velmora_test::WaitFor;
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

  // Writes a picture of each size as p0.bmp, p1.bmp, ... and adds them in order.
  void AddPictures(const std::vector<std::pair<std::int32_t, std::int32_t>>& sizes) {
    for (const auto& [width, height] : sizes) {
      const std::string path = dir_.File("P" + std::to_string(strip_.m_nCount.load()) + ".bmp");
      ASSERT_TRUE(WriteBmp(path, width, height));
      ASSERT_TRUE(strip_.AddFile(path));
    }
  }

  bool WaitForCursor(std::int32_t cursor) {
    return WaitFor([&] { return strip_.m_nLoadCursor.load() == cursor; });
  }

  TempDir dir_;
  CImageStrip strip_{1920, 1080};  // destroyed, and its loader stopped, before dir_
};

TEST_F(LoaderTest, IdleLoaderTouchesNoSlot) {
  AddPictures({{10, 10}, {20, 20}});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(strip_.m_nLoadCursor.load(), 0);
  EXPECT_EQ(SlotAt(strip_, 0).m_pImage.load(), nullptr);
  EXPECT_EQ(SlotAt(strip_, 1).m_pImage.load(), nullptr);
}

TEST_F(LoaderTest, WalksInOrderOneSlotPerTurnThenStays) {
  AddPictures({{10, 11}, {20, 21}, {30, 31}});
  const auto start = std::chrono::steady_clock::now();
  strip_.m_nLoaderState = LOADER_LOADING;
  // While walking, the slots holding a picture (or being decoded) are always the
  // ones before the cursor plus at most the one at it.
  bool inOrder = true;
  ASSERT_TRUE(WaitFor([&] {
    const std::int32_t cursor = strip_.m_nLoadCursor.load();
    for (std::int32_t i = 0; i < 3; ++i) {
      const bool held = SlotAt(strip_, i).m_pImage.load() != nullptr;
      if (held && i > cursor) inOrder = false;
    }
    return cursor == 3;
  }));
  const auto walk = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(inOrder);
  // Three turns with a pause of 50 ms between each two of them.
  EXPECT_GE(walk, 100ms);
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(SlotAt(strip_, i).m_rect.Get(), (SlotRect{0, 0, 20 + 10 * i, 21 + 10 * i})) << i;
  }
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(strip_.m_nLoadCursor.load(), 3);
}

TEST_F(LoaderTest, PassesDecodedSlotsSurvivesMissingFilesAndNeverGoesBack) {
  AddPictures({{10, 10}, {20, 20}});
  ASSERT_TRUE(strip_.AddFile(dir_.File("missing.bmp")));
  AddPictures({{40, 40}});
  // Slot 1 is decoded on demand and its file then removed: decoding it again
  // would fail and leave it empty.
  ASSERT_TRUE(SlotAt(strip_, 1).LoadIfMissing());
  const std::string kept = SlotAt(strip_, 1).m_strPath;
  ASSERT_TRUE(std::filesystem::remove(SlotAt(strip_, 1).m_strOpenPath));

  strip_.m_nLoaderState = LOADER_LOADING;
  ASSERT_TRUE(WaitForCursor(4));
  EXPECT_NE(SlotAt(strip_, 0).m_pImage.load(), nullptr);
  EXPECT_NE(SlotAt(strip_, 1).m_pImage.load(), nullptr);
  EXPECT_EQ(SlotAt(strip_, 1).m_strPath, kept);
  EXPECT_EQ(SlotAt(strip_, 2).m_pImage.load(), nullptr);
  EXPECT_EQ(SlotAt(strip_, 2).m_strPath, "");
  EXPECT_EQ(SlotAt(strip_, 2).m_rect.Get(), SlotRect{});
  EXPECT_EQ(SlotAt(strip_, 3).m_rect.Get(), (SlotRect{0, 0, 50, 50}));

  // A slot freed behind the cursor stays without a picture.
  SlotAt(strip_, 0).FreeImage();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(SlotAt(strip_, 0).m_pImage.load(), nullptr);
  EXPECT_EQ(strip_.m_nHeldBytes.load(), Dib24Bytes(20, 20) + Dib24Bytes(40, 40));
}

TEST_F(LoaderTest, BudgetReachedPassesSlotsBy) {
  AddPictures({{100, 100}, {100, 100}, {100, 100}});
  strip_.m_nLoaderBudget = Dib24Bytes(100, 100);
  strip_.m_nLoaderState = LOADER_LOADING;
  ASSERT_TRUE(WaitForCursor(3));
  EXPECT_NE(SlotAt(strip_, 0).m_pImage.load(), nullptr);
  for (std::int32_t i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SlotAt(strip_, i).m_pImage.load(), nullptr);
    EXPECT_EQ(SlotAt(strip_, i).m_strOpenPath, dir_.File("P" + std::to_string(i) + ".bmp"));
    EXPECT_TRUE(SlotAt(strip_, i).m_strPath.ends_with("/p" + std::to_string(i) + ".bmp"));
    EXPECT_EQ(SlotAt(strip_, i).m_rect.Get(), (SlotRect{0, 0, 0, 1080}));
  }
  EXPECT_EQ(strip_.m_nHeldBytes.load(), Dib24Bytes(100, 100));
  // Shown on the window thread, a passed slot is decoded beyond the budget.
  strip_.GoToIndex(2);
  EXPECT_EQ(SlotAt(strip_, 2).m_rect.Get(), (SlotRect{0, 0, 110, 110}));
  EXPECT_EQ(strip_.m_nHeldBytes.load(), 2 * Dib24Bytes(100, 100));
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
  strip_.m_nLoadCursor = 1;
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

  std::atomic<bool> cleared{false};
  std::thread clearer([&] {
    strip_.Clear();
    cleared = true;
  });
  std::this_thread::sleep_for(150ms);
  // Nothing is freed while the step runs: slot 0 still holds its picture.
  EXPECT_FALSE(cleared.load());
  EXPECT_EQ(strip_.m_nHeldBytes.load(), Dib24Bytes(10, 10));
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
  EXPECT_EQ(strip_.m_nHeldBytes.load(), 0);

  // Idle after Clear, the loader waits for the next folder and walks it from its start.
  AddPictures({{30, 30}, {40, 40}});
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(strip_.m_nLoadCursor.load(), 0);
  EXPECT_EQ(SlotAt(strip_, 0).m_pImage.load(), nullptr);
  strip_.m_nLoaderState = LOADER_LOADING;
  ASSERT_TRUE(WaitForCursor(2));
  EXPECT_EQ(SlotAt(strip_, 0).m_rect.Get(), (SlotRect{0, 0, 40, 40}));
  EXPECT_EQ(SlotAt(strip_, 1).m_rect.Get(), (SlotRect{0, 0, 50, 50}));
}

// Clear and Stop leave LOADER_LOADING before they wait for the step in progress; a
// decode in that step gives up instead of finishing a large picture first. Here the
// picture is a gigabyte of pixels, seconds of work when decoded whole; once the state leaves LOADER_LOADING the step ends with the slot empty.
TEST_F(LoaderTest, LeavingLoadingGivesUpTheDecodeInProgress) {
  const std::string path = dir_.File("big.png");
  ASSERT_TRUE(hostile::WriteFile(path, hostile::GigabytePng()));
  ASSERT_TRUE(strip_.AddFile(path));
  CImageSlot& slot = SlotAt(strip_, 0);
  strip_.m_nLoaderState = LOADER_LOADING;
  ASSERT_TRUE(WaitFor([&] { return velmora_test::DecodeInProgress(slot); }));
  strip_.m_nLoaderState = LOADER_IDLE;
  { std::lock_guard<std::mutex> step(strip_.m_stepLock); }
  EXPECT_EQ(slot.m_pImage.load(), nullptr) << "the decode ran to its end";
  EXPECT_EQ(strip_.m_nHeldBytes.load(), 0);
  EXPECT_EQ(strip_.m_nLoadCursor.load(), 1);
}

TEST_F(LoaderTest, StopDuringThePauseEndsWithinIt) {
  AddPictures({{10, 10}});
  strip_.m_nLoaderState = LOADER_LOADING;
  ASSERT_TRUE(WaitForCursor(1));
  std::this_thread::sleep_for(10ms);
  const auto start = std::chrono::steady_clock::now();
  strip_.Stop();
  // A bound for correctness only: the thread ends without finishing its pause.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(strip_.m_loaderThread.joinable());
  EXPECT_EQ(strip_.m_nLoaderState.load(), LOADER_STOP);
  EXPECT_EQ(strip_.m_nCount.load(), 0);
  EXPECT_EQ(strip_.m_nHeldBytes.load(), 0);
}

TEST(LoaderBudget, IsAQuarterOfMemoryAtMost4GiB) {
  const std::int64_t budget = LoaderMemoryBudget();
  EXPECT_GT(budget, 0);
  EXPECT_LE(budget, LOADER_BUDGET_CEILING);
  EXPECT_EQ(CImageStrip(10, 10).m_nLoaderBudget.load(), budget);
}

}  // namespace
