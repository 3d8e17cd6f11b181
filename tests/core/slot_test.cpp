#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "slots/ImageSlot.h"
#include "strip_fixtures.h"
#include "system_fixtures.h"

using velmora_test::Dib24Bytes;
using velmora_test::TempDir;
using velmora_test::WriteBmp;

namespace {

struct AcceptCase {
  const char* path;
  bool accepted;
  const char* kept;  // m_strPath after AcceptPath
};

const AcceptCase kAcceptCases[] = {
    {"/home/Anna/Pictures/Photo.JPG", true, "/home/anna/pictures/photo.jpg"},
    {"/p/a.png", true, "/p/a.png"},
    {"/p/a.GIF", true, "/p/a.gif"},
    {"/p/a.bmp", true, "/p/a.bmp"},
    {"/p/a.jpe", true, "/p/a.jpe"},
    {"/p/a.tif", true, "/p/a.tif"},
    {"/p/a.JPEG", true, "/p/a.jpeg"},
    {"/p/a.jfif", true, "/p/a.jfif"},
    {"/p/a.tiff", true, "/p/a.tiff"},
    {".gif", true, ".gif"},
    {"/p/a.jif", false, ""},
    {"/p/a.jp", false, ""},
    {"/p/a.png.bak", false, ""},
    {"/p/notes.txt", false, ""},
    {"jpg", false, ""},
    {"", false, ""},
    // Only ASCII letters change: UTF-8 capitals (É = C3 89, Ä = C3 84) and bytes
    // that are not UTF-8 at all stay as they are.
    {"/p/\xC3\x89t\xC3\xA9 \xC3\x84.JPG", true, "/p/\xC3\x89t\xC3\xA9 \xC3\x84.jpg"},
    {"/p/\xFF\xFE\xC0Z.Tiff", true, "/p/\xFF\xFE\xC0z.tiff"},
    // A non-ASCII byte in the extension is not a letter of it.
    {"/p/a.JP\xC3\x89", false, ""},
};

TEST(SlotAcceptPath, ExtensionsAndLowerCasing) {
  for (const AcceptCase& c : kAcceptCases) {
    SCOPED_TRACE(c.path);
    CImageSlot slot;
    EXPECT_EQ(slot.AcceptPath(c.path, 0, 1080), c.accepted);
    EXPECT_EQ(slot.m_strPath, c.kept);
    EXPECT_EQ(slot.m_strOpenPath, c.accepted ? c.path : "");
    EXPECT_EQ(slot.m_rect.Get(), (c.accepted ? SlotRect{0, 0, 0, 1080} : SlotRect{}));
    EXPECT_EQ(slot.m_pImage.load(), nullptr);
  }
}

TEST(SlotAcceptPath, FreesPictureAndPathEvenWhenRejecting) {
  CImageSlot slot;
  ASSERT_TRUE(slot.AcceptPath("/p/a.jpg", 650, 490));
  slot.m_pImage.store(new CDibImage());
  EXPECT_FALSE(slot.AcceptPath("/p/notes.txt", 0, 1080));
  EXPECT_EQ(slot.m_pImage.load(), nullptr);
  EXPECT_EQ(slot.m_strPath, "");
  EXPECT_EQ(slot.m_strOpenPath, "");
  EXPECT_EQ(slot.m_rect.Get(), SlotRect{});
}

TEST(SlotGetDrawRect, MovesTheRectangleOnly) {
  CImageSlot slot;
  slot.m_rect.Set({0, 0, 650, 490});
  EXPECT_EQ(slot.GetDrawRect(-5, 7), (SlotRect{-5, 7, 645, 497}));
  EXPECT_EQ(slot.GetDrawRect(2147483600, 0).right, static_cast<std::int32_t>(2147483600LL + 650 - 4294967296LL));
  EXPECT_EQ(slot.m_rect.Get(), (SlotRect{0, 0, 650, 490}));
}

// Slots over real files written in a scratch folder; the file names have capitals,
// which the slot lower-cases while the file system keeps them.
class SlotLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(WriteBmp(photo_, 640, 480));
    ASSERT_TRUE(WriteBmp(odd_, 33, 17));
  }

  TempDir dir_;
  std::string photo_ = dir_.File("Photo.BMP");
  velmora_test::MixedCaseName oddName_ = velmora_test::MixedCaseNameBeyondAscii();
  std::string odd_ = dir_.File(oddName_.name);
  SlotCounters counters_;
  std::atomic<std::int64_t>& held_ = counters_.m_nHeldBytes;
};

TEST_F(SlotLoadTest, DecodesByTheOriginalNameAndKeepsTheLowerCasedPath) {
  CImageSlot slot(&counters_);
  ASSERT_TRUE(slot.AcceptPath(photo_, 0, 1080));
  const std::string lowered = slot.m_strPath;
  EXPECT_NE(lowered, photo_);
  ASSERT_TRUE(slot.Load(slot.m_strPath));
  ASSERT_NE(slot.m_pImage.load(), nullptr);
  EXPECT_EQ(slot.m_pImage.load()->m_cx, 640);
  EXPECT_EQ(slot.m_rect.Get(), (SlotRect{0, 0, 650, 490}));
  EXPECT_EQ(slot.m_strPath, lowered);
  EXPECT_EQ(slot.m_strOpenPath, photo_);
  EXPECT_EQ(held_.load(), Dib24Bytes(640, 480));

  // Loading a decoded slot again frees the first picture before the second.
  ASSERT_TRUE(slot.Load(slot.m_strPath));
  EXPECT_EQ(slot.m_rect.Get(), (SlotRect{0, 0, 650, 490}));
  EXPECT_EQ(held_.load(), Dib24Bytes(640, 480));

  // An evicted slot keeps path and size, and decodes again from its path.
  slot.FreeImage();
  EXPECT_EQ(slot.m_pImage.load(), nullptr);
  EXPECT_EQ(held_.load(), 0);
  EXPECT_EQ(slot.m_rect.Get(), (SlotRect{0, 0, 650, 490}));
  EXPECT_EQ(slot.m_strPath, lowered);
  EXPECT_TRUE(slot.LoadIfMissing());
  EXPECT_EQ(slot.m_rect.Get(), (SlotRect{0, 0, 650, 490}));
  EXPECT_EQ(held_.load(), Dib24Bytes(640, 480));

  slot.Unload();
  EXPECT_EQ(held_.load(), 0);
  EXPECT_EQ(slot.m_strPath, "");
  EXPECT_EQ(slot.m_rect.Get(), SlotRect{});
}

TEST_F(SlotLoadTest, PathWithInvalidUtf8BytesSurvives) {
  CImageSlot slot;
  ASSERT_TRUE(slot.AcceptPath(odd_, 0, 1080));
  EXPECT_TRUE(slot.m_strPath.ends_with(platform::PathSeparator() + oddName_.lowered));
  EXPECT_EQ(slot.m_strPath.size(), odd_.size());
  ASSERT_TRUE(slot.LoadIfMissing());
  EXPECT_EQ(slot.m_rect.Get(), (SlotRect{0, 0, 43, 27}));
}

TEST_F(SlotLoadTest, LoadOfAnotherPathOpensItAsGiven) {
  CImageSlot slot;
  ASSERT_TRUE(slot.Load(photo_));
  EXPECT_EQ(slot.m_strPath, photo_);
  EXPECT_EQ(slot.m_rect.Get(), (SlotRect{0, 0, 650, 490}));
}

TEST_F(SlotLoadTest, FailedLoadLeavesTheSlotEmptyAndStaysFailed) {
  const std::string notPicture = dir_.File("text.jpg");
  {
    std::ofstream out(notPicture);
    out << "not a picture";
  }
  for (const std::string& path : {dir_.File("missing.bmp"), notPicture}) {
    SCOPED_TRACE(path);
    CImageSlot slot(&counters_);
    ASSERT_TRUE(slot.AcceptPath(path, 0, 1080));
    EXPECT_FALSE(slot.Load(slot.m_strPath));
    EXPECT_EQ(slot.m_pImage.load(), nullptr);
    EXPECT_EQ(slot.m_strPath, "");
    EXPECT_EQ(slot.m_strOpenPath, "");
    EXPECT_EQ(slot.m_rect.Get(), SlotRect{});
    EXPECT_FALSE(slot.Load(slot.m_strPath));
    EXPECT_FALSE(slot.LoadIfMissing());
    EXPECT_EQ(held_.load(), 0);
  }
}

// Several threads ask for the same slot's picture at once: the slot ends with one
// picture and its path, however the requests interleave.
TEST_F(SlotLoadTest, ConcurrencySimultaneousRequestsKeepThePath) {
  CImageSlot slot(&counters_);
  ASSERT_TRUE(slot.AcceptPath(photo_, 0, 1080));
  const std::string lowered = slot.m_strPath;
  for (int round = 0; round < 50; ++round) {
    slot.FreeImage();
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        ++ready;
        while (ready.load() < 4) std::this_thread::yield();
        slot.LoadIfMissing();
      });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_NE(slot.m_pImage.load(), nullptr);
    ASSERT_EQ(slot.m_strPath, lowered);
    ASSERT_EQ(slot.m_rect.Get(), (SlotRect{0, 0, 650, 490}));
    ASSERT_EQ(held_.load(), Dib24Bytes(640, 480));
  }
}

// A request that arrives while another thread holds the slot for a decode waits
// for it and takes its outcome: the picture made by the other thread, or, after a
// failure, nothing (the empty path fails at once, without a second decode).
TEST_F(SlotLoadTest, ConcurrencyRequestDuringDecodeSeesItsOutcome) {
  for (bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds);
    CImageSlot slot(&counters_);
    ASSERT_TRUE(slot.AcceptPath(succeeds ? photo_ : dir_.File("missing.bmp"), 0, 1080));
    std::mutex m;
    std::condition_variable cv;
    bool locked = false;
    CDibImage* made = nullptr;
    std::thread decoder([&] {
      std::lock_guard<std::recursive_mutex> hold(slot.m_lock);
      {
        std::lock_guard<std::mutex> g(m);
        locked = true;
      }
      cv.notify_one();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      slot.Load(slot.m_strPath);
      made = slot.m_pImage.load();
    });
    {
      std::unique_lock<std::mutex> g(m);
      cv.wait(g, [&] { return locked; });
    }
    EXPECT_EQ(slot.LoadIfMissing(), succeeds);
    decoder.join();
    EXPECT_EQ(slot.m_pImage.load(), made);
    EXPECT_EQ(slot.m_strPath.empty(), !succeeds);
  }
}

}  // namespace
