// The recycling of large blocks of pixel memory and file buffers (slots/DibMemory.h over
// platform/PageCache.h): a freed block serves the next request it fits without a new
// mapping, the cache stays within its bounds and says what it holds, and blocks freed on
// one thread and taken on another are each their user's alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/PageCache.h"
#include "platform/imaging/FileBytes.h"
#include "slots/DibMemory.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Restores the cache's byte cap and empties it when a test ends.
class PageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetPageCacheBytes(0);
    previous_ = platform::SetPageCacheBytes(kDefault);
  }
  void TearDown() override {
    platform::SetPageCacheBytes(0);
    platform::SetPageCacheBytes(previous_);
  }
  static constexpr std::size_t kDefault = platform::kPageCacheBytesDefault;
  std::size_t previous_ = 0;
};

TEST_F(PageCacheTest, FreedBlockServesTheNextThatFitsWithoutANewMapping) {
  struct Case {
    const char* name;
    std::size_t freed;
    std::size_t asked;
    bool reused;
  };
  const Case cases[] = {
      {"same_size", 24 * kMiB, 24 * kMiB, true},
      {"a_little_smaller", 24 * kMiB, 20 * kMiB, true},
      {"larger", 24 * kMiB, 30 * kMiB, false},
      {"under_half", 24 * kMiB, 10 * kMiB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetPageCacheBytes(0);
    platform::SetPageCacheBytes(kDefault);
    const std::uint8_t* address = nullptr;
    {
      dib::PixelBlock first = dib::PixelBlock::Allocate(c.freed);
      ASSERT_FALSE(first.Empty());
      EXPECT_TRUE(first.Zeroed()) << "a fresh mapping is all zero";
      std::memset(first.Data(), 0x5C, first.Size());
      address = first.Data();
    }
    EXPECT_EQ(dib::CachedPixelBlocks(), 1u);
    EXPECT_GE(dib::CachedPixelBytes(), c.freed);
    const platform::PageCacheStats before = platform::PageCacheState();
    dib::PixelBlock second = dib::PixelBlock::Allocate(c.asked);
    ASSERT_FALSE(second.Empty());
    ASSERT_GE(second.Size(), c.asked);
    const platform::PageCacheStats after = platform::PageCacheState();
    if (c.reused) {
      EXPECT_EQ(after.mapped, before.mapped);
      EXPECT_EQ(after.reused, before.reused + 1);
      EXPECT_EQ(second.Data(), address);
      EXPECT_FALSE(second.Zeroed()) << "a recycled block holds what its last user left";
      EXPECT_EQ(second.Data()[c.asked - 1], 0x5C);
      EXPECT_EQ(dib::CachedPixelBlocks(), 0u);
      EXPECT_EQ(dib::CachedPixelBytes(), 0u);
    } else {
      EXPECT_EQ(after.mapped, before.mapped + 1);
      EXPECT_EQ(after.reused, before.reused);
      EXPECT_TRUE(second.Zeroed());
      EXPECT_EQ(dib::CachedPixelBlocks(), 1u) << "the freed block waits for a request it fits";
    }
  }
}

TEST_F(PageCacheTest, HoldsNoMoreThanItsBoundsAndGivesTheRestBack) {
  // Byte cap: three blocks of 8 MiB freed under a cap of 20 MiB keep two.
  platform::SetPageCacheBytes(20 * kMiB);
  const platform::PageCacheStats start = platform::PageCacheState();
  {
    std::vector<dib::PixelBlock> blocks;
    for (int i = 0; i < 3; ++i) {
      blocks.push_back(dib::PixelBlock::Allocate(8 * kMiB));
      ASSERT_FALSE(blocks.back().Empty());
    }
  }
  platform::PageCacheStats now = platform::PageCacheState();
  EXPECT_EQ(now.blocks, 2u);
  EXPECT_EQ(now.bytes, 16 * kMiB);
  EXPECT_EQ(now.released, start.released + 1);
  // A block larger than the cap is not kept at all.
  { dib::PixelBlock large = dib::PixelBlock::Allocate(24 * kMiB); }
  EXPECT_EQ(platform::PageCacheState().bytes, 16 * kMiB);

  // Count bound: more small blocks than it keeps.
  platform::SetPageCacheBytes(kDefault);
  {
    std::vector<dib::PixelBlock> blocks;
    for (std::size_t i = 0; i < platform::kPageCacheBlocksMax + 3; ++i) {
      blocks.push_back(dib::PixelBlock::Allocate(2 * kMiB));
    }
  }
  EXPECT_EQ(platform::PageCacheState().blocks, platform::kPageCacheBlocksMax);

  // A cap of 0 keeps nothing: what the cache held goes back, and so does every block freed.
  platform::SetPageCacheBytes(0);
  EXPECT_EQ(platform::PageCacheState().blocks, 0u);
  EXPECT_EQ(platform::PageCacheState().bytes, 0u);
  { dib::PixelBlock block = dib::PixelBlock::Allocate(2 * kMiB); }
  EXPECT_EQ(platform::PageCacheState().blocks, 0u);
}

// A block that waits longer than the idle time goes back to the system when the cache is
// next used or asked to let idle blocks go; one freed just now stays.
TEST_F(PageCacheTest, IdleBlocksGoBackToTheSystem) {
  const std::chrono::milliseconds previous = platform::SetPageCacheIdle(std::chrono::milliseconds(50));
  { dib::PixelBlock old = dib::PixelBlock::Allocate(4 * kMiB); }
  ASSERT_EQ(platform::PageCacheState().blocks, 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const platform::PageCacheStats before = platform::PageCacheState();
  platform::ReleaseIdlePages();
  EXPECT_EQ(platform::PageCacheState().blocks, 0u);
  EXPECT_EQ(platform::PageCacheState().bytes, 0u);
  EXPECT_EQ(platform::PageCacheState().released, before.released + 1);

  { dib::PixelBlock waited = dib::PixelBlock::Allocate(4 * kMiB); }
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  { dib::PixelBlock other = dib::PixelBlock::Allocate(2 * kMiB); }
  // Giving the second block back let the first, idle one go.
  EXPECT_EQ(platform::PageCacheState().blocks, 1u);
  EXPECT_EQ(platform::PageCacheState().bytes, 2 * kMiB);

  platform::SetPageCacheIdle(std::chrono::hours(1));
  { dib::PixelBlock fresh = dib::PixelBlock::Allocate(4 * kMiB); }
  platform::ReleaseIdlePages();
  EXPECT_EQ(platform::PageCacheState().blocks, 2u);
  platform::SetPageCacheIdle(previous);
}

// A large file is read into a recycled block, and what it shows is the file alone: a
// shorter file read into the block a longer one left shows none of the longer one.
TEST_F(PageCacheTest, LargeFilesAreReadIntoRecycledBlocks) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const auto write = [](const std::filesystem::path& path, std::size_t size, std::uint8_t mark) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
      bytes[i] = static_cast<std::uint8_t>(mark + i % 251);
    }
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, size, f), size);
    std::fclose(f);
  };
  const std::string unique =
      std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
                     static_cast<std::size_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const std::filesystem::path longer = dir / ("velmora-page-cache-long-" + unique);
  const std::filesystem::path shorter = dir / ("velmora-page-cache-short-" + unique);
  write(longer, 3 * kMiB + 17, 1);
  write(shorter, 3 * kMiB - 5, 100);
  {
    imaging::FileBytes file;
    ASSERT_TRUE(file.Read(longer.string().c_str()));
    ASSERT_EQ(file.Bytes().size(), 3 * kMiB + 17);
  }
  const platform::PageCacheStats before = platform::PageCacheState();
  {
    imaging::FileBytes file;
    ASSERT_TRUE(file.Read(shorter.string().c_str()));
    const std::span<const std::uint8_t> bytes = file.Bytes();
    ASSERT_EQ(bytes.size(), 3 * kMiB - 5);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      wrong += bytes[i] != static_cast<std::uint8_t>(100 + i % 251) ? std::size_t{1} : std::size_t{0};
    }
    EXPECT_EQ(wrong, 0u);
  }
  const platform::PageCacheStats after = platform::PageCacheState();
  EXPECT_EQ(after.mapped, before.mapped);
  EXPECT_EQ(after.reused, before.reused + 1);
  std::filesystem::remove(longer);
  std::filesystem::remove(shorter);
}

// Loader threads take blocks and hand them to a window thread, which frees them: every
// block a thread holds is its own (no other live block overlaps it), and the figures the
// cache gives stay within its bounds. Run under ThreadSanitizer by the test command.
TEST_F(PageCacheTest, ConcurrencyOfLoadersAndTheWindowThread) {
  std::mutex mutex;
  std::deque<dib::PixelBlock> handed;
  bool clean = true;
  const auto loader = [&](std::uint8_t mark) {
    for (int i = 0; i < 60; ++i) {
      dib::PixelBlock block = dib::PixelBlock::Allocate((2 + static_cast<std::size_t>((i + mark) % 3) * 2) * kMiB);
      if (block.Empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        clean = false;
        return;
      }
      std::memset(block.Data(), mark, block.Size());
      std::this_thread::yield();
      const bool intact =
          std::all_of(block.Data(), block.Data() + block.Size(), [mark](std::uint8_t b) { return b == mark; });
      std::lock_guard<std::mutex> lock(mutex);
      clean = clean && intact;
      handed.push_back(std::move(block));
    }
  };
  std::thread a(loader, std::uint8_t{0x11});
  std::thread b(loader, std::uint8_t{0x22});
  int freed = 0;
  while (freed < 120) {
    dib::PixelBlock block;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!clean) {
        break;
      }
      if (!handed.empty()) {
        block = std::move(handed.front());
        handed.pop_front();
      }
    }
    if (block.Empty()) {
      std::this_thread::yield();
      continue;
    }
    const platform::PageCacheStats stats = platform::PageCacheState();
    EXPECT_LE(stats.blocks, platform::kPageCacheBlocksMax);
    EXPECT_LE(stats.bytes, kDefault);
    block.Release();
    ++freed;
  }
  a.join();
  b.join();
  EXPECT_TRUE(clean);
  EXPECT_EQ(freed, 120);
  const platform::PageCacheStats stats = platform::PageCacheState();
  EXPECT_LE(stats.blocks, platform::kPageCacheBlocksMax);
  EXPECT_LE(stats.bytes, kDefault);
  EXPECT_GT(stats.reused, 0u) << "freed blocks served later requests";
}

}  // namespace
