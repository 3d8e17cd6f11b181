#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "memory_dc.h"
#include "strip/ImageStrip.h"
#include "strip_fixtures.h"

using velmora_test::SlotAt;
using velmora_test::TempDir;
using velmora_test::WriteBmp;

namespace {

using namespace std::chrono_literals;

// With the loader out of its step: every slot holding a picture has the picture's
// size plus the margin, and the strip's count of held bytes is their sum.
void CheckSlots(CImageStrip& strip) {
  strip.m_nLoaderState = LOADER_IDLE;
  std::lock_guard<std::mutex> step(strip.m_stepLock);
  std::int64_t held = 0;
  for (std::int32_t i = 0; i < strip.m_nCount.load(); ++i) {
    CImageSlot& slot = SlotAt(strip, i);
    std::lock_guard<std::recursive_mutex> lock(slot.m_lock);
    const CDibImage* image = slot.m_pImage.load();
    if (image == nullptr) {
      // Without a picture a slot either failed, and lost its path, or keeps it (never
      // decoded, freed, or its decode given up by the loader).
      EXPECT_EQ(slot.m_bLoadFailed.load(), slot.m_strPath.empty()) << i;
      continue;
    }
    EXPECT_EQ(slot.m_rect.Get(), (SlotRect{0, 0, image->m_cx + 10, image->m_cy + 10}));
    EXPECT_FALSE(slot.m_strPath.empty());
    held += std::int64_t{image->m_nRowStep < 0 ? -image->m_nRowStep : image->m_nRowStep} * image->m_cy;
  }
  EXPECT_EQ(strip.m_counters.m_nHeldBytes.load(), held);
}

// The window thread's whole repertoire, at random, while the loader works: folder
// after folder is filled, panned with switches and evictions, drawn, jumped in and
// cleared, also in the middle of a decode.
TEST(ConcurrencyStress, PanDrawJumpAndClearWhileTheLoaderRuns) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::vector<std::string> files;
  for (int i = 0; i < 14; ++i) {
    files.push_back(dir.File("Pic" + std::to_string(i) + ".bmp"));
    ASSERT_TRUE(WriteBmp(files.back(), 40 + 37 * i, 30 + 23 * (i % 5)));
  }
  // Two larger pictures, whose decodes last long enough to be given up when the
  // strip moves away from them.
  for (int i = 0; i < 2; ++i) {
    files.push_back(dir.File("Large" + std::to_string(i) + ".bmp"));
    ASSERT_TRUE(WriteBmp(files.back(), 1600 + 8 * i, 1200));
  }
  files.push_back(dir.File("missing.jpg"));

  CImageStrip strip(320, 240);
  strip.StartLoader();
  velmora_test::MemoryDC dc(320, 240);
  std::mt19937 random(99);
  const auto uniform = [&](std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random);
  };
  // Two seconds, and at least three folders: the first folder's large pictures take
  // the window thread most of those seconds under ThreadSanitizer on a busy machine.
  const auto end = std::chrono::steady_clock::now() + 2s;
  int folders = 0;
  while (std::chrono::steady_clock::now() < end || folders < 3) {
    strip.Clear();
    std::shuffle(files.begin(), files.end(), random);
    const std::size_t count = static_cast<std::size_t>(uniform(1, static_cast<std::int32_t>(files.size())));
    for (std::size_t i = 0; i < count; ++i) strip.AddFile(files[i]);
    strip.SortByName();
    strip.m_nLoaderState = LOADER_LOADING;
    strip.Pan(0, 0, 0);
    ++folders;
    for (int step = 0; step < 150; ++step) {
      switch (uniform(0, 5)) {
        case 0:
        case 1:
          strip.Pan(uniform(-400, 400), uniform(-100, 100), uniform(-1, 0));
          break;
        case 2:
          strip.GoToIndex(uniform(-2, static_cast<std::int32_t>(count) + 2));
          break;
        case 3:
        case 4:
          // The frame drawing itself, on this thread, as the window paints.
          strip.DrawSlots(dc);
          dc.m_texts.clear();
          break;
        default:
          std::this_thread::sleep_for(1ms);  // lets the loader step in
          break;
      }
    }
    if (folders % 3 == 0) CheckSlots(strip);
  }
  CheckSlots(strip);
  // The loader did a share of the decoding.
  EXPECT_GT(strip.m_counters.m_nDecodes.load(), strip.m_counters.m_nWindowDecodes.load());
  strip.Stop();
  EXPECT_EQ(strip.m_counters.m_nHeldBytes.load(), 0);
}

}  // namespace
