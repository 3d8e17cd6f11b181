// The window thread never waits for a decode: with a decoder stand-in that holds chosen
// decodes as a library that cannot be interrupted does, every step the window takes
// returns while the decode is held, the current picture is decoded beside it, and the
// held decode's result is dropped when its slot is no longer kept. Also: a slot's size
// comes from its file's header, and a file that does not open is named on the frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "blocking_decoder.h"
#include "memory_dc.h"
#include "platform/Path.h"
#include "slots/DibImage.h"
#include "strip/FolderScan.h"
#include "strip/ImageStrip.h"
#include "strip_fixtures.h"

namespace {

using velmora_test::BlockingDecoder;
using velmora_test::Dib24Bytes;
using velmora_test::ReturnsWhileHeld;
using velmora_test::SlotAt;
using velmora_test::TempDir;
using velmora_test::WaitFor;
using velmora_test::WaitForLoaderRest;
using velmora_test::WriteBmp;

// Pictures p00.bmp, p01.bmp, ... of kWidth + i by kHeight pixels, so that a slot's size
// tells which file it shows.
constexpr std::int32_t kWidth = 40;
constexpr std::int32_t kHeight = 30;

std::string Name(std::int32_t i) {
  return (i < 10 ? "p0" : "p") + std::to_string(i) + ".bmp";
}

SlotRect RectOf(std::int32_t width, std::int32_t height) {
  return {0, 0, width + kSlotMargin, height + kSlotMargin};
}

class LoaderBlockingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    strip_.SetDecoder(&decoder_);
  }
  void TearDown() override { decoder_.ReleaseAll(); }

  void Write(std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) ASSERT_TRUE(WriteBmp(dir_.File(Name(i)), kWidth + i, kHeight));
  }
  // Writes `count` pictures and fills the strip with them, the loader going from slot 0.
  void Open(std::int32_t count) {
    Write(count);
    for (std::int32_t i = 0; i < count; ++i) ASSERT_TRUE(strip_.AddFile(dir_.File(Name(i))));
    strip_.StartLoader();
    strip_.m_nLoaderState = LOADER_LOADING;
  }
  bool Held(std::int32_t index) { return SlotAt(strip_, index).m_pImage.load() != nullptr; }

  // Declared before the strip: the strip's slots and loader use it to the end.
  BlockingDecoder decoder_;
  TempDir dir_;
  CImageStrip strip_{1920, 1080};
};

TEST_F(LoaderBlockingTest, APaintASwitchAJumpAndAnEvictionReturnWhileTheirSlotIsDecoded) {
  decoder_.Hold(Name(0));
  Open(8);
  ASSERT_TRUE(decoder_.WaitUntilHeld(Name(0)));
  CImageSlot& first = SlotAt(strip_, 0);
  // Its size came from the header before the decode began.
  EXPECT_EQ(first.m_rect.Get(), RectOf(kWidth, kHeight));

  // The slot is drawn as its caption over nothing.
  velmora_test::MemoryDC dc(640, 480);
  EXPECT_TRUE(ReturnsWhileHeld(decoder_, [&] { strip_.DrawSlots(dc); }));
  ASSERT_EQ(dc.m_texts.size(), 5u);
  EXPECT_EQ(dc.m_texts[4].text, first.Caption());
  EXPECT_EQ(dc.m_texts[4].y, 5) << "where the picture's top will be";

  EXPECT_TRUE(ReturnsWhileHeld(decoder_, [&] { strip_.Pan(10000, 0, CImageStrip::kPanFree); }));
  EXPECT_EQ(strip_.m_nCurrent, 1);
  // The jump leaves slot 0 beyond the kept slots: the eviction frees it during its decode.
  EXPECT_TRUE(ReturnsWhileHeld(decoder_, [&] { strip_.GoToIndex(6); }));
  EXPECT_TRUE(ReturnsWhileHeld(decoder_, [&] { strip_.EvictFarSlots(); }));
  EXPECT_TRUE(first.DecodeInProgress());

  // Its late result is dropped unseen.
  decoder_.Release(Name(0));
  ASSERT_TRUE(WaitFor([&] { return !first.DecodeInProgress(); }));
  ASSERT_TRUE(WaitForLoaderRest(strip_));
  EXPECT_EQ(first.m_pImage.load(), nullptr);
  EXPECT_EQ(first.m_rect.Get(), RectOf(kWidth, kHeight)) << "the slot keeps its size";
  std::int64_t kept = 0;
  for (std::int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Held(i), i >= 4) << i;
    if (i >= 4) kept += Dib24Bytes(kWidth + i, kHeight);
  }
  EXPECT_EQ(strip_.m_counters.m_nHeldBytes.load(), kept);
  EXPECT_EQ(strip_.m_counters.m_nWindowDecodes.load(), 0);
}

TEST_F(LoaderBlockingTest, TheCurrentPictureIsDecodedWhileOthersAreHeld) {
  decoder_.Hold(Name(0));
  decoder_.Hold(Name(5));
  Open(12);
  ASSERT_TRUE(decoder_.WaitUntilHeld(Name(0)));
  // While slot 0's decode is held, the other worker decodes its neighbours...
  ASSERT_TRUE(WaitFor([&] { return Held(1) && Held(2); }));
  // ...and a jump's picture, which then is held too.
  strip_.GoToIndex(5);
  ASSERT_TRUE(decoder_.WaitUntilHeld(Name(5)));
  // Every worker is held by a picture that is no longer current: the next current
  // picture does not queue behind them.
  strip_.GoToIndex(10);
  ASSERT_TRUE(WaitFor([&] { return Held(10); }));
  EXPECT_EQ(SlotAt(strip_, 10).m_rect.Get(), RectOf(kWidth + 10, kHeight));
  EXPECT_TRUE(SlotAt(strip_, 0).DecodeInProgress());
  EXPECT_TRUE(SlotAt(strip_, 5).DecodeInProgress());

  decoder_.ReleaseAll();
  ASSERT_TRUE(decoder_.WaitUntilNoneHeld());
  ASSERT_TRUE(WaitFor([&] { return !SlotAt(strip_, 0).DecodeInProgress() && !SlotAt(strip_, 5).DecodeInProgress(); }));
  ASSERT_TRUE(WaitForLoaderRest(strip_));
  for (std::int32_t i = 0; i < 12; ++i) EXPECT_EQ(Held(i), i >= 8) << i;
}

TEST_F(LoaderBlockingTest, ABurstOfJumpsDecodesNothingOnTheWindowThread) {
  // One picture on the way is held for the whole burst.
  decoder_.Hold(Name(10));
  Open(40);
  velmora_test::MemoryDC dc(640, 480);
  std::thread::id window;
  EXPECT_TRUE(ReturnsWhileHeld(decoder_, [&] {
    window = std::this_thread::get_id();
    // 29 presses of Page Down, each with its frame.
    for (std::int32_t i = 1; i <= 29; ++i) {
      strip_.GoToIndex(i);
      strip_.DrawSlots(dc);
    }
  }));
  EXPECT_EQ(strip_.m_nCurrent, 29);
  decoder_.ReleaseAll();
  ASSERT_TRUE(WaitForLoaderRest(strip_));
  EXPECT_TRUE(Held(29));
  const std::vector<BlockingDecoder::Call> calls = decoder_.Calls();
  ASSERT_FALSE(calls.empty());
  for (const BlockingDecoder::Call& call : calls) {
    EXPECT_NE(call.thread, window) << (call.bHeader ? "header of " : "decode of ") << call.name;
  }
  EXPECT_EQ(strip_.m_counters.m_nWindowDecodes.load(), 0);
}

TEST_F(LoaderBlockingTest, ClearAndTheNextFolderDoNotWaitForAHeldDecode) {
  decoder_.Hold(Name(0));
  Open(3);
  ASSERT_TRUE(decoder_.WaitUntilHeld(Name(0)));
  EXPECT_TRUE(ReturnsWhileHeld(decoder_, [&] { strip_.Clear(); }));
  EXPECT_EQ(strip_.m_nCount.load(), 0);

  // The next folder is decoded while the old decode is still held.
  TempDir other;
  ASSERT_TRUE(WriteBmp(other.File("q.bmp"), 70, 50));
  ASSERT_TRUE(strip_.AddFile(other.File("q.bmp")));
  strip_.m_nLoaderState = LOADER_LOADING;
  ASSERT_TRUE(WaitForLoaderRest(strip_));
  CImageSlot& slot = SlotAt(strip_, 0);
  EXPECT_EQ(slot.m_rect.Get(), RectOf(70, 50));

  // The old decode's end touches nothing of the new list.
  decoder_.ReleaseAll();
  ASSERT_TRUE(decoder_.WaitUntilNoneHeld());
  ASSERT_TRUE(WaitFor([&] { return strip_.m_loaderBell.Resting(); }));
  EXPECT_EQ(slot.m_rect.Get(), RectOf(70, 50));
  ASSERT_NE(slot.m_pImage.load(), nullptr);
  EXPECT_EQ(slot.m_pImage.load()->m_cx, 70);
  EXPECT_EQ(strip_.m_counters.m_nHeldBytes.load(), Dib24Bytes(70, 50));
}

TEST_F(LoaderBlockingTest, TheStartPictureIsCurrentBeforeTheLoaderBegins) {
  Write(30);
  strip_.StartLoader();
  EXPECT_EQ(ScanFolderInto(strip_, dir_.path(), Name(29)), 29);
  EXPECT_EQ(strip_.m_nCurrent, 29);
  ASSERT_TRUE(WaitForLoaderRest(strip_));
  const std::vector<BlockingDecoder::Call> calls = decoder_.Calls();
  ASSERT_FALSE(calls.empty());
  // The loader works around the start picture from its first step: nothing of the first
  // pictures of the folder is read, and the start picture's header comes first of its own.
  for (const BlockingDecoder::Call& call : calls) {
    EXPECT_TRUE(call.name == Name(27) || call.name == Name(28) || call.name == Name(29)) << call.name;
  }
  for (const BlockingDecoder::Call& call : calls) {
    if (call.name != Name(29)) continue;
    EXPECT_TRUE(call.bHeader) << "the start picture's header before its decode";
    break;
  }
  EXPECT_EQ(ScanFolderInto(strip_, dir_.path(), "none.bmp"), -1);
  EXPECT_EQ(strip_.m_nCurrent, 0);
}

// A file that does not open is a failed slot, named on the frame over nothing: one of
// no bytes, one cut inside its header, one that is not a picture.
TEST(LoaderFailure, FilesThatDoNotOpenAreNamedOverNothing) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::vector<char>>> files = {
      {"empty.jpg", {}},
      {"cut.png", {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0}},
      {"text.bmp", {'h', 'e', 'l', 'l', 'o'}},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    std::ofstream(velmora_test::FsPath(dir.File(name)), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    CImageStrip strip(640, 480);
    ASSERT_TRUE(strip.AddFile(dir.File(name)));
    strip.StartLoader();
    strip.m_nLoaderState = LOADER_LOADING;
    ASSERT_TRUE(WaitForLoaderRest(strip));
    CImageSlot& slot = SlotAt(strip, 0);
    EXPECT_TRUE(slot.m_bLoadFailed.load());
    EXPECT_EQ(slot.m_pImage.load(), nullptr);
    EXPECT_EQ(strip.m_counters.m_nDecodes.load(), 0) << "refused at its header";
    strip.m_ptOffset = {320, 100};
    velmora_test::MemoryDC dc(640, 480);
    strip.DrawSlots(dc);
    ASSERT_EQ(dc.m_texts.size(), 5u);
    EXPECT_TRUE(dc.m_texts[4].text.ends_with(platform::PathSeparator() + name));
    EXPECT_EQ(dc.m_texts[4].x, 320);
    EXPECT_EQ(dc.m_texts[4].y, 100);
    for (std::int32_t y = 0; y < 480; ++y) {
      for (std::int32_t x = 0; x < 640; ++x) ASSERT_EQ(dc.Pixel(x, y), 0u) << "a picture drawn at " << x << ", " << y;
    }
  }
}

// The size a slot takes from its file's header is the size of the picture its decode
// gives, orientation and fitting applied, for every picture of the samples and the
// corpus; a file whose header is refused does not decode either.
TEST(HeaderSize, IsTheDecodedSizeOverTheSamplesAndTheCorpus) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::path& root : {fs::path(VELMORA_SOURCE_DIR) / "samples", fs::path(VELMORA_CORPUS_DIR)}) {
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  if (!fs::is_directory(fs::path(VELMORA_CORPUS_DIR))) {
    std::printf("the corpus at %s is absent: the samples only\n", VELMORA_CORPUS_DIR);
  }
  ASSERT_FALSE(files.empty());
  int compared = 0;
  for (const fs::path& file : files) {
    const std::string path = velmora_test::Utf8(file);
    PictureSize upright;
    const bool bHeader = FileDecoder().ReadUprightSize(path, upright);
    for (const PictureSize view : {PictureSize{}, PictureSize{64, 64}}) {
      CDibImage picture;
      const bool bDecoded = FileDecoder().DecodePicture(picture, path, view).Shown();
      if (!bHeader) {
        EXPECT_FALSE(bDecoded) << path << " decodes, but its header was refused";
        continue;
      }
      if (!bDecoded) continue;
      ++compared;
      EXPECT_EQ((PictureSize{picture.m_cx, picture.m_cy}), FittedSize(upright, view))
          << path << " for a view of " << view.cx << " x " << view.cy;
    }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
