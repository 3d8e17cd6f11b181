#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "memory_dc.h"
#include "strip/ImageStrip.h"
#include "strip_fixtures.h"

using velmora_test::Dib24Bytes;
using velmora_test::SlotAt;
using velmora_test::TempDir;
using velmora_test::WriteBmp;

namespace {

// Every field but the view size at its empty value.
void ExpectEmpty(const CImageStrip& strip, std::int32_t loaderState) {
  // The loader state is a parameter because it depends on how the strip was emptied: LOADER_IDLE
  // for a new or cleared strip, LOADER_STOP after Stop.
  EXPECT_EQ(strip.m_ppSlots.load(), nullptr);
  EXPECT_EQ(strip.m_nCapacity, 0);
  EXPECT_EQ(strip.m_nCount.load(), 0);
  EXPECT_EQ(strip.m_nCurrent, 0);
  EXPECT_EQ(strip.m_ptOffset, (ViewPoint{0, 0}));
  EXPECT_EQ(strip.m_nLoadCursor.load(), 0);
  EXPECT_EQ(strip.m_nLoaderState.load(), loaderState);
  EXPECT_EQ(strip.m_counters.m_nHeldBytes.load(), 0);
}

// The path is already in lower case, the form in which a slot keeps it, so the eviction test can
// compare the two directly.
std::string NumberedPath(int i) {
  return "/pictures/img" + std::to_string(i) + ".jpg";
}

// A strip over slots of the given sizes (width, height), set directly as if decoded.
void Fill(CImageStrip& strip, const std::vector<std::pair<std::int32_t, std::int32_t>>& sizes) {
  // Sizes are matched to slots by index from 0, so the strip must be empty when this is called.
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ASSERT_TRUE(strip.AddFile(NumberedPath(static_cast<int>(i))));
    // AddFile leaves a slot 0 wide and as tall as the view. Panning works from the slot sizes, so
    // the rectangle is replaced here.
    SlotAt(strip, static_cast<std::int32_t>(i)).m_rect.Set({0, 0, sizes[i].first, sizes[i].second});
  }
}

TEST(StripList, NewAndClearedStripsAreEmpty) {
  CImageStrip strip(1920, 1080);
  ExpectEmpty(strip, LOADER_IDLE);
  EXPECT_EQ(strip.m_sizeView, (ViewSize{1920, 1080}));
  strip.Clear();
  ExpectEmpty(strip, LOADER_IDLE);

  // Give Clear something to undo: a filled array, a picture in one slot and nonzero position
  // fields.
  Fill(strip, {{100, 100}, {200, 200}, {300, 300}});
  SlotAt(strip, 1).m_pImage.store(new CDibImage());
  strip.m_nCurrent = 2;
  strip.m_ptOffset = {-7, 9};
  strip.m_nLoadCursor = 3;
  // The state is written by hand and no loader runs here; Clear has to bring it back to
  // LOADER_IDLE all the same.
  strip.m_nLoaderState = LOADER_LOADING;
  strip.Clear();
  ExpectEmpty(strip, LOADER_IDLE);
  EXPECT_EQ(strip.m_sizeView, (ViewSize{1920, 1080}));
}

TEST(StripList, StopEndsForGoodAndFreesEverything) {
  CImageStrip strip(800, 600);
  // The loader starts on an empty list, so the slots are added while its thread is running.
  strip.StartLoader();
  Fill(strip, {{100, 100}, {200, 200}});
  strip.Stop();
  // A thread that is no longer joinable has been joined, so nothing can touch the slots that Stop
  // released.
  EXPECT_FALSE(strip.m_loaderThread.joinable());
  ExpectEmpty(strip, LOADER_STOP);
}

TEST(StripList, ArrayGrowsBy100KeepingItsEntries) {
  CImageStrip strip(1920, 1080);
  std::vector<CImageSlot*> first;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(strip.AddFile(NumberedPath(i)));
    first.push_back(strip.m_ppSlots.load()[i]);
  }
  EXPECT_EQ(strip.m_nCapacity, 100);
  ASSERT_TRUE(strip.AddFile(NumberedPath(100)));
  EXPECT_EQ(strip.m_nCapacity, 200);
  EXPECT_EQ(strip.m_nCount.load(), 101);
  // Read the array pointer again, since growing may have moved the array. Comparing the slot
  // addresses shows that the slots themselves were kept and not made anew.
  CImageSlot** slots = strip.m_ppSlots.load();
  EXPECT_EQ(std::vector<CImageSlot*>(slots, slots + 100), first);
  // Entry 100 holds the file just added; the unused rest of the new room must be null.
  for (int i = 101; i < 200; ++i) EXPECT_EQ(slots[i], nullptr) << i;
}

TEST(StripList, RejectedFileLeavesTheListAndStillGrowsAFullArray) {
  CImageStrip strip(1920, 1080);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(strip.AddFile(NumberedPath(i)));
  CImageSlot* last = strip.m_ppSlots.load()[99];
  // The array is full when the .txt file arrives. Room is made whether or not the name is
  // accepted, so the call returns false with the count still 100 but the capacity at 200.
  EXPECT_FALSE(strip.AddFile("/pictures/notes.txt"));
  EXPECT_EQ(strip.m_nCount.load(), 100);
  EXPECT_EQ(strip.m_nCapacity, 200);
  EXPECT_EQ(strip.m_ppSlots.load()[99], last);
  EXPECT_EQ(strip.m_ppSlots.load()[100], nullptr);
}

TEST(StripList, NewSlotIsZeroWideAndAsTallAsTheView) {
  CImageStrip strip(1920, 1080);
  ASSERT_TRUE(strip.AddFile("/pictures/Photo.JPG"));
  // The width stays 0 until the picture's size is known; the height is that of the view, 1080.
  EXPECT_EQ(SlotAt(strip, 0).m_rect.Get(), (SlotRect{0, 0, 0, 1080}));
  EXPECT_EQ(SlotAt(strip, 0).m_strPath, "/pictures/photo.jpg");
  EXPECT_EQ(SlotAt(strip, 0).m_pImage.load(), nullptr);
}

std::vector<std::string> SlotPaths(CImageStrip& strip) {
  std::vector<std::string> paths;
  for (std::int32_t i = 0; i < strip.m_nCount.load(); ++i) paths.push_back(SlotAt(strip, i).m_strPath);
  return paths;
}

TEST(StripSort, ShorterNamesFirstThenByBytes) {
  CImageStrip strip(1920, 1080);
  for (const char* name : {"b.jpg", "aa.jpg", "A.jpg", "img10.jpg", "img9.jpg"}) {
    ASSERT_TRUE(strip.AddFile(std::string("/pics/") + name));
  }
  // Length decides first: img9.jpg comes before img10.jpg, and b.jpg before aa.jpg. A.jpg is kept
  // as a.jpg, so it precedes b.jpg by its bytes.
  strip.SortByName();
  EXPECT_EQ(SlotPaths(strip), (std::vector<std::string>{"/pics/a.jpg", "/pics/b.jpg", "/pics/aa.jpg", "/pics/img9.jpg",
                                                        "/pics/img10.jpg"}));
}

TEST(StripSort, EmptyAndSingleStripsStayAsTheyAre) {
  CImageStrip strip(1920, 1080);
  strip.SortByName();
  // Without files there is no array at all, so the sort has to cope with a null pointer.
  EXPECT_EQ(strip.m_ppSlots.load(), nullptr);
  ASSERT_TRUE(strip.AddFile("/pics/z.jpg"));
  CImageSlot* only = strip.m_ppSlots.load()[0];
  strip.SortByName();
  EXPECT_EQ(strip.m_ppSlots.load()[0], only);
  EXPECT_EQ(strip.m_nCount.load(), 1);
}

// The order the program promises is that of this exchange sort: n passes over the
// neighbouring pairs, exchanging a pair only when the left path is longer, or as
// long and greater byte by byte (unsigned).
void ExchangeSort(std::vector<CImageSlot*>& slots) {
  const std::size_t n = slots.size();
  for (std::size_t i = 0; i < n; ++i) {
    // After pass i the i greatest paths stand at the end, so each pass is one pair shorter. Adding
    // on the left side of the comparison keeps the unsigned arithmetic from going below zero.
    for (std::size_t j = 0; j + i + 1 < n; ++j) {
      const std::string& left = slots[j]->m_strPath;
      const std::string& right = slots[j + 1]->m_strPath;
      bool greater = left.size() > right.size();
      // For equal lengths the first differing byte decides. Equal paths leave `greater` false, so
      // they are not exchanged and keep their order.
      if (left.size() == right.size()) {
        for (std::size_t k = 0; k < left.size(); ++k) {
          // Plain char may be signed, which would sort bytes from 0x80 up before the ASCII
          // letters.
          const auto l = static_cast<unsigned char>(left[k]);
          const auto r = static_cast<unsigned char>(right[k]);
          if (l != r) {
            greater = l > r;
            break;
          }
        }
      }
      if (greater) std::swap(slots[j], slots[j + 1]);
    }
  }
}

TEST(StripSort, MatchesTheExchangeSortOnRandomPaths) {
  // A fixed seed, used with plain remainders, gives the same paths on each run, so a failing round
  // can be repeated.
  std::mt19937 random(20240611);
  // Few distinct bytes, so that equal paths (whose order must be kept), shared
  // prefixes and bytes above 0x7F all occur often; the stems make long names
  // that agree on their first bytes and differ only further on.
  const std::string alphabet = "aAbB9\x80\xC3\xFF";
  const std::string stems[] = {"", "AAAAAAAAAA", "aaaaaaaaab\xC3", "aaaaaaaaaaaaaaaaaaaaaa"};
  const std::string folders[] = {"/d/", "/home/someone/Pictures/Summer/"};
  for (int round = 0; round < 40; ++round) {
    CImageStrip strip(1920, 1080);
    const std::string& folder = folders[round % 2];
    // Between 1 and 250 files, so that some strips grow past 100 and past 200 entries.
    const int count = 1 + static_cast<int>(random() % 250);
    for (int i = 0; i < count; ++i) {
      std::string name = stems[random() % 4];
      const std::size_t length = random() % 4;
      for (std::size_t k = 0; k < length; ++k) name += alphabet[random() % alphabet.size()];
      ASSERT_TRUE(strip.AddFile(folder + name + ".jpg"));
    }
    // Taken after the last AddFile, which may have replaced the array. The pointer is used again
    // after SortByName, so the sort must reorder the entries in place.
    CImageSlot** slots = strip.m_ppSlots.load();
    std::vector<CImageSlot*> expected(slots, slots + count);
    ExchangeSort(expected);
    strip.SortByName();
    // Slots are compared by address, not by path, so two equal paths in the wrong order are
    // noticed.
    ASSERT_EQ(std::vector<CImageSlot*>(slots, slots + count), expected) << "round " << round;
  }
}

using Sizes = std::vector<std::pair<std::int32_t, std::int32_t>>;

// One Pan call: the strip before it, the arguments, and the offset and current slot expected after
// it.
struct PanCase {
  const char* name;
  Sizes slots;
  std::int32_t current;
  ViewPoint start;
  // In these cases mode 0 holds the slot within its limits, while mode -1 lets it move anywhere.
  std::int32_t dx, dy, mode;
  ViewPoint offset;    // after the call
  std::int32_t after;  // m_nCurrent after the call
  // Last and with a default, so that a row names a view only when it needs another one.
  ViewSize view = {1920, 1080};
};

// Centring rounds differently in the two directions. Across, each half is cut on its own: 1366 / 2
// - 401 / 2 = 683 - 200 = 483. Down, the difference is halved: (1080 - 801) / 2 = 139. A slot
// larger than the view may move only until its far edge meets the view's: 1920 - 3000 = -1080
// across, 1080 - 2010 = -930 down.
const PanCase kPanCases[] = {
    // name, slots (width, height), current, start offset, dx, dy, mode, offset after, current after
    {"first of three is centred", {{1000, 800}, {500, 500}, {500, 500}}, 0, {0, 0}, 0, 0, 0, {460, 140}, 0},
    {"halves each term on its own", {{401, 300}}, 0, {0, 0}, 0, 0, 0, {483, 234}, 0, {1366, 768}},
    {"odd height centres down", {{1000, 801}}, 0, {0, 0}, 0, 0, 0, {460, 139}, 0},
    {"switch to next past the middle", {{1000, 800}, {510, 600}}, 0, {955, 0}, 7, 0, -1, {452, 140}, 1},
    {"exactly the middle does not switch", {{1000, 800}, {510, 600}}, 0, {955, 0}, 5, 0, -1, {960, 0}, 0},
    {"dx of zero never switches", {{1000, 800}, {510, 600}}, 0, {2000, 0}, 0, 0, -1, {2000, 0}, 0},
    {"switch to previous past the middle", {{700, 700}, {1000, 2010}}, 1, {-39, -20}, -2, 0, -1, {959, 0}, 0},
    {"exactly the middle: no switch back", {{700, 700}, {1000, 2010}}, 1, {-39, -20}, -1, 0, -1, {-40, -20}, 1},
    {"one narrow slot centred, pushed right", {{1000, 800}}, 0, {460, 140}, 900, 0, 0, {460, 140}, 0},
    {"one narrow slot centred, pushed left", {{1000, 800}}, 0, {460, 140}, -900, 0, 0, {460, 140}, 0},
    {"one wide slot: left edge at most 0", {{3000, 800}}, 0, {0, 140}, 100, 0, 0, {0, 140}, 0},
    {"one wide slot: right edge at least W", {{3000, 800}}, 0, {0, 140}, -5000, 0, 0, {-1080, 140}, 0},
    {"one wide slot moves freely between", {{3000, 800}}, 0, {0, 140}, -500, 0, 0, {-500, 140}, 0},
    {"tall slot: top at most 0", {{1000, 2010}}, 0, {460, 0}, 0, 50, 0, {460, 0}, 0},
    {"tall slot: bottom at least H", {{1000, 2010}}, 0, {460, 0}, 0, -5000, 0, {460, -930}, 0},
    {"tall slot scrolls between", {{1000, 2010}}, 0, {460, 0}, 0, -100, 0, {460, -100}, 0},
    {"free movement goes anywhere", {{1000, 800}}, 0, {0, 0}, 100000, -100000, -1, {100000, -100000}, 0},
    {"limits bring it back", {{1000, 800}}, 0, {100000, -100000}, 0, 0, 0, {460, 140}, 0},
    {"fresh slot held at the middle", {{0, 1080}}, 0, {0, 0}, 0, 0, 0, {960, 0}, 0},
    {"middle slot moves freely", {{500, 500}, {1000, 800}, {500, 500}}, 1, {-3000, 0}, 0, 0, 0, {-3000, 140}, 1},
    {"limited movement switches too", {{500, 500}, {1000, 800}, {500, 500}}, 1, {0, 0}, -3000, 0, 0, {-2000, 140}, 0},
    {"one switch per call", {{100, 100}, {100, 100}, {100, 100}}, 0, {0, 0}, 5000, 0, -1, {4900, 490}, 1},
    {"offset wraps as 32 bits do", {{1000, 800}, {500, 500}}, 1, {2147483000, 0}, 1000, 0, -1, {-2147483296, 0}, 1},
};

TEST(StripPan, WorkedCases) {
  for (const PanCase& c : kPanCases) {
    SCOPED_TRACE(c.name);
    CImageStrip strip(c.view.cx, c.view.cy);
    Fill(strip, c.slots);
    strip.m_nCurrent = c.current;
    strip.m_ptOffset = c.start;
    // Moving right switches to the next slot once x passes half the view: 955 + 7 = 962 > 960, and
    // x becomes 962 - 510 = 452. Moving left looks at the right edge: -39 - 2 + 1000 = 959 < 960
    // switches to the previous slot, and x becomes -41 + 1000 = 959. Reaching 960 exactly does not
    // switch.
    strip.Pan(c.dx, c.dy, c.mode);
    EXPECT_EQ(strip.m_ptOffset, c.offset);
    EXPECT_EQ(strip.m_nCurrent, c.after);
  }
}

TEST(StripPan, SwitchTakesTheHeightOfTheSlotLeftThenLimitsTheNewOne) {
  CImageStrip strip(1920, 1080);
  Fill(strip, {{1000, 810}, {500, 2010}});
  strip.m_ptOffset = {955, 0};
  // 955 + 10 = 965 is past 960, so x becomes 965 - 500 = 465. The y offset still centres the slot
  // being left: (1080 - 810) / 2 = 135.
  strip.Pan(10, 0, -1);
  EXPECT_EQ(strip.m_nCurrent, 1);
  EXPECT_EQ(strip.m_ptOffset, (ViewPoint{465, 135}));
  // A call without movement applies the limits to the new slot: it is 2010 high, so its top may
  // not lie below 0, and y goes from 135 to 0.
  strip.Pan(0, 0, 0);
  EXPECT_EQ(strip.m_ptOffset, (ViewPoint{465, 0}));
}

TEST(StripPan, NextStepSwitchesAgainWhileStillPastTheMiddle) {
  CImageStrip strip(1920, 1080);
  Fill(strip, {{100, 100}, {100, 100}, {100, 100}, {100, 100}});
  strip.Pan(5000, 0, -1);
  ASSERT_EQ(strip.m_nCurrent, 1);
  // The first call left x at 5000 - 100 = 4900. One more pixel gives 4901, still past 960, so slot
  // 2 becomes current at 4901 - 100 = 4801.
  strip.Pan(1, 0, -1);
  EXPECT_EQ(strip.m_nCurrent, 2);
  EXPECT_EQ(strip.m_ptOffset.x, 4801);
}

TEST(StripPan, EmptyStripOrCurrentOutsideChangesNothing) {
  CImageStrip strip(1920, 1080);
  strip.m_ptOffset = {3, 4};
  strip.Pan(10, 10, 0);
  EXPECT_EQ(strip.m_ptOffset, (ViewPoint{3, 4}));
  Fill(strip, {{1000, 800}, {1000, 800}});
  // One index below the list of two, one just past its end and one far beyond it.
  for (std::int32_t current : {-1, 2, 7}) {
    strip.m_nCurrent = current;
    strip.Pan(10, 10, 0);
    EXPECT_EQ(strip.m_ptOffset, (ViewPoint{3, 4}));
    EXPECT_EQ(strip.m_nCurrent, current);
  }
}

TEST(StripEvict, KeepsTwoEachSideOfTheCurrentSlot) {
  CImageStrip strip(1920, 1080);
  Sizes sizes;
  for (std::int32_t i = 0; i < 12; ++i) sizes.push_back({100 + i, 200 + i});
  Fill(strip, sizes);
  for (std::int32_t i = 0; i < 12; ++i) SlotAt(strip, i).m_pImage.store(new CDibImage());
  // A switch from slot 4 to slot 5 runs the eviction.
  strip.m_nCurrent = 4;
  // The smallest step that switches: 960 + 1 = 961.
  strip.m_ptOffset = {960, 0};
  strip.Pan(1, 0, -1);
  ASSERT_EQ(strip.m_nCurrent, 5);
  for (std::int32_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    // Slots 3 to 7 keep their pictures. The others lose only the picture: size and path stay, and
    // as the sizes differ from slot to slot, a mix-up would show.
    EXPECT_EQ(SlotAt(strip, i).m_pImage.load() != nullptr, i >= 3 && i <= 7);
    EXPECT_EQ(SlotAt(strip, i).m_rect.Get(), (SlotRect{0, 0, 100 + i, 200 + i}));
    EXPECT_EQ(SlotAt(strip, i).m_strPath, NumberedPath(i));
  }
}

struct GoToCase {
  std::int32_t index;
  std::int32_t current;
  ViewPoint offset;
};

TEST(StripGoTo, ClampsIntoTheListAndCentresTheSlot) {
  // Slots that hold a picture already, so that nothing is decoded.
  const GoToCase cases[] = {
      {-5, 0, {460, 0}}, {1, 1, {-540, 0}}, {2, 2, {960, 0}}, {3, 3, {705, 0}}, {99, 3, {705, 0}}};
  // The old offset plays no part: x is 960 less half the slot's width, so 3000 gives -540, 1 gives
  // 960 and 511 gives 960 - 255 = 705, and y is 0. Indexes -5 and 99 end at slots 0 and 3.
  for (const GoToCase& c : cases) {
    SCOPED_TRACE(c.index);
    CImageStrip strip(1920, 1080);
    Fill(strip, {{1000, 800}, {3000, 500}, {1, 2000}, {511, 10}});
    for (std::int32_t i = 0; i < 4; ++i) SlotAt(strip, i).m_pImage.store(new CDibImage());
    strip.m_ptOffset = {123, 456};
    strip.GoToIndex(c.index);
    EXPECT_EQ(strip.m_nCurrent, c.current);
    EXPECT_EQ(strip.m_ptOffset, c.offset);
    // A jump frees the pictures more than two places from the new current slot.
    for (std::int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(SlotAt(strip, i).m_pImage.load() != nullptr, std::abs(i - c.current) <= 2) << i;
    }
    EXPECT_EQ(strip.m_counters.m_nDecodes.load(), 0);
  }
}

TEST(StripGoTo, EmptyListLeavesTheOffset) {
  CImageStrip strip(1920, 1080);
  strip.m_ptOffset = {1, 2};
  strip.GoToIndex(3);
  // With no slot to go to, the current index becomes -1, a value Pan leaves alone.
  EXPECT_EQ(strip.m_nCurrent, -1);
  EXPECT_EQ(strip.m_ptOffset, (ViewPoint{1, 2}));
}

TEST(StripGoTo, CentresTheSlotBySizeTheLoaderReadFromTheHeader) {
  TempDir dir;
  ASSERT_TRUE(WriteBmp(dir.File("A.bmp"), 640, 480));
  ASSERT_TRUE(WriteBmp(dir.File("Wide.bmp"), 2990, 20));
  CImageStrip strip(1920, 1080);
  ASSERT_TRUE(strip.AddFile(dir.File("A.bmp")));
  ASSERT_TRUE(strip.AddFile(dir.File("Wide.bmp")));
  // Before the loader has read a header, a jump centres a slot of no width.
  strip.GoToIndex(1);
  EXPECT_EQ(strip.m_ptOffset, (ViewPoint{960, 0}));
  strip.StartLoader();
  strip.m_nLoaderState = LOADER_LOADING;
  ASSERT_TRUE(velmora_test::WaitForLoaderRest(strip));
  strip.GoToIndex(0);
  EXPECT_EQ(SlotAt(strip, 0).m_rect.Get(), (SlotRect{0, 0, 650, 490}));
  EXPECT_EQ(strip.m_ptOffset, (ViewPoint{635, 0}));
  strip.GoToIndex(1);
  EXPECT_EQ(strip.m_ptOffset, (ViewPoint{-540, 0}));
  // Both decodes ran on the loader's threads, none on this one.
  EXPECT_EQ(strip.m_counters.m_nDecodes.load(), 2);
  EXPECT_EQ(strip.m_counters.m_nWindowDecodes.load(), 0);
  EXPECT_EQ(strip.m_counters.m_nHeldBytes.load(), Dib24Bytes(640, 480) + Dib24Bytes(2990, 20));
}

}  // namespace

namespace {

// A frame drawn by the strip itself on a drawing context over plain memory: the
// current picture at the offset with its path as caption, the previous one to its
// right, the next to its left.
TEST(StripDraw, PlacesThePicturesAndCentresTheCaptionOnTheCurrentSlot) {
  TempDir dir;
  const std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {{30, 20}, {101, 41}, {50, 60}};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ASSERT_TRUE(WriteBmp(dir.File("Slot" + std::to_string(i) + ".bmp"), sizes[i].first, sizes[i].second));
  }
  CImageStrip strip(640, 480);
  for (std::size_t i = 0; i < sizes.size(); ++i)
    ASSERT_TRUE(strip.AddFile(dir.File("Slot" + std::to_string(i) + ".bmp")));
  // The pictures as the loader delivers them: the draw decodes nothing.
  for (std::size_t i = 0; i < sizes.size(); ++i)
    ASSERT_TRUE(SlotAt(strip, static_cast<std::int32_t>(i)).LoadIfMissing());
  strip.m_nCurrent = 1;
  strip.m_ptOffset = {200, 100};
  velmora_test::MemoryDC dc(640, 480);
  strip.DrawSlots(dc);

  // Current slot 111 x 51 at (200, 100): its centre x is 255, the picture's top 105.
  const std::string caption = SlotAt(strip, 1).m_strPath;
  ASSERT_TRUE(caption.ends_with(platform::PathSeparator() + std::string("slot1.bmp")));
  constexpr gdi::COLORREF kBlue = gdi::Rgb(0, 0, 255);
  constexpr gdi::COLORREF kWhite = gdi::Rgb(255, 255, 255);
  using Text = velmora_test::MemoryDC::Text;
  const std::vector<Text> expected = {
      {254, 105, caption, kBlue, gdi::kTransparent, gdi::kAlignCenter},
      {255, 104, caption, kBlue, gdi::kTransparent, gdi::kAlignCenter},
      {256, 105, caption, kBlue, gdi::kTransparent, gdi::kAlignCenter},
      {255, 106, caption, kBlue, gdi::kTransparent, gdi::kAlignCenter},
      {255, 105, caption, kWhite, gdi::kTransparent, gdi::kAlignCenter},
  };
  EXPECT_EQ(dc.m_texts, expected);

  // Each picture lies 5 pixels inside its slot: the current one from (205, 105), the
  // previous from (311 + 5, 105), the next (60 x 70 slot) from (140 + 5, 105).
  struct Spot {
    std::int32_t x, y;
    bool drawn;
  };
  const Spot spots[] = {
      {205 + 50, 105 + 20, true}, {316 + 15, 105 + 10, true}, {145 + 25, 105 + 30, true},
      {204, 104, false},          {144, 105 + 30, false},     {316 + 30, 105, false},
  };
  for (const Spot& s : spots) {
    EXPECT_EQ(dc.Pixel(s.x, s.y) != 0, s.drawn) << s.x << ", " << s.y;
  }
}

// A picture wider than the view keeps its caption on the view: the caption's centre is
// held within the part of the picture on the view, far enough in for the whole caption
// with its outline. Narrower pictures keep theirs on the slot's centre wherever it is.
TEST(StripDraw, TheCaptionOfAPictureWiderThanTheViewStaysOnTheView) {
  TempDir dir;
  // Three pictures of 2990 x 20 (slots 3000 x 30) and a narrow one of 390 x 20 last.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteBmp(dir.File("w" + std::to_string(i) + ".bmp"), 2990, 20));
  ASSERT_TRUE(WriteBmp(dir.File("x3.bmp"), 390, 20));
  constexpr std::int32_t kW = 1000;
  CImageStrip strip(kW, 200);
  for (const char* name : {"w0.bmp", "w1.bmp", "w2.bmp", "x3.bmp"}) ASSERT_TRUE(strip.AddFile(dir.File(name)));
  for (std::int32_t i = 0; i < 4; ++i) ASSERT_TRUE(SlotAt(strip, i).LoadIfMissing());
  const std::int32_t half =
      static_cast<std::int32_t>((SlotAt(strip, 0).m_strPath.size() * velmora_test::MemoryDC::kCharWidth + 1) / 2 + 1);
  struct Case {
    const char* what;
    std::int32_t current;
    std::int32_t x;        // the offset
    std::int32_t caption;  // the white caption's centre
  };
  const Case cases[] = {
      // The first picture as far left as the limits let it: its centre at -500.
      {"first, pushed left", 0, kW - 3000, half},
      {"first, centred: unchanged", 0, kW / 2 - 1500, kW / 2},
      // A middle one dragged right: its centre at 2100, the view's right edge holds it.
      {"middle, dragged right", 1, 600, kW - half},
      // Dragged left until only its right end is on the view: held at the left edge.
      {"middle, its right 700 pixels on the view", 1, 700 - 2995, half},
      // Less of it on the view than the caption is wide: the middle of that part.
      {"middle, its right 100 pixels on the view", 1, 100 - 2995, 50},
      // The last wide one as far right as the limits let it (x = 0): centre 1500.
      {"last, pushed right", 2, 0, kW - half},
      // A narrow picture whose centre is off the view keeps its caption there.
      {"narrow, half off the view", 3, -300, -300 + 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    strip.m_nCurrent = c.current;
    strip.m_ptOffset = {c.x, 0};
    velmora_test::MemoryDC dc(kW, 200);
    strip.DrawSlots(dc);
    ASSERT_EQ(dc.m_texts.size(), 5u);
    EXPECT_EQ(dc.m_texts[4].x, c.caption);
    EXPECT_EQ(dc.m_texts[0].x, c.caption - 1) << "the outline follows";
    EXPECT_EQ(dc.m_texts[4].y, 5) << "on the picture's top, as ever";
  }
}

}  // namespace
