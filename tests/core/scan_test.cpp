#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FolderEnum.h"
#include "platform/Path.h"
#include "strip/FolderScan.h"
#include "strip/ImageStrip.h"
#include "strip_fixtures.h"
#include "system_fixtures.h"
#include "tests/core/hostile_fixtures.h"

namespace {

using velmora_test::FsPath;
using velmora_test::RootFolder;
using velmora_test::SlotAt;
using velmora_test::TempDir;
using velmora_test::Utf8;
using velmora_test::WaitFor;
using velmora_test::WriteBmp;

void Touch(const std::string& path) {
  std::ofstream(FsPath(path), std::ios::binary) << "x";
}

// Every full path the enumerator offers for `folder`, in its order.
std::vector<std::string> Enumerate(const std::string& folder) {
  std::vector<std::string> paths;
  platform::CFolderEnum entries;
  if (!entries.Open(folder)) return paths;
  while (entries.Next()) paths.push_back(entries.GetFilePath());
  return paths;
}

// The names of a folder in the order the file system lists them, "." and ".." left out.
std::vector<std::string> ListedNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(FsPath(folder)))
    names.push_back(Utf8(entry.path().filename()));
  return names;
}

// The path with A-Z lower-cased, as slots keep it.
std::string Lower(std::string path) {
  for (char& c : path)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return path;
}

// The paths of the strip's slots as enumerated (their letter case kept), in order.
// Read under each slot's lock, since the loader may be decoding the slot.
std::vector<std::string> SlotPaths(CImageStrip& strip) {
  std::vector<std::string> paths;
  for (std::int32_t i = 0; i < strip.m_nCount; ++i) {
    CImageSlot& slot = SlotAt(strip, i);
    const std::lock_guard<std::recursive_mutex> lock(slot.m_lock);
    EXPECT_EQ(slot.m_strPath, Lower(slot.m_strOpenPath));
    paths.push_back(slot.m_strOpenPath);
  }
  return paths;
}

// A folder with one entry of every kind the scan must cope with. Names are the
// exact bytes given to the file system.
struct MixedFolder {
  TempDir dir;
  const std::string longName = std::string(246, 'n') + ".png";  // 250 bytes
  const std::string badUtf8 = velmora_test::NameBeyondAscii();
  const std::string newline = velmora_test::NameWithOddCharacter();
  MixedFolder() {
    for (const char* name :
         {"b.jpg", "aa.jpg", "a.jpg", "img10.jpg", "img9.jpg", ".hidden.png", "Notes.TXT", "noextension", "UPPER.TIFF"})
      Touch(dir.File(name));
    for (const std::string& name : {longName, badUtf8, newline}) Touch(dir.File(name));
    std::filesystem::create_directory(FsPath(dir.File("sub")));
    std::filesystem::create_directory(FsPath(dir.File("x.png")));
    Touch(platform::JoinPath(dir.File("sub"), "inside.jpg"));
  }
};

TEST(FolderEnum, OffersEveryEntryInTheFileSystemsOrder) {
  MixedFolder folder;
  const std::vector<std::string> paths = Enumerate(folder.dir.path());

  std::vector<std::string> names;
  for (const std::string& path : paths) {
    ASSERT_EQ(path.rfind(folder.dir.File(""), 0), 0u) << path;
    names.push_back(path.substr(folder.dir.File("").size()));
  }
  // "." and ".." are offered like any other entry.
  EXPECT_EQ(std::count(names.begin(), names.end(), "."), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), ".."), 1);
  std::erase_if(names, [](const std::string& n) { return n == "." || n == ".."; });
  // The rest, byte for byte and in the listing's own order, the last entry included;
  // nothing from inside the subfolder.
  EXPECT_EQ(names, ListedNames(folder.dir.path()));
  EXPECT_EQ(names.size(), 14u);
}

TEST(FolderEnum, CurrentEntryStaysAfterTheEnd) {
  TempDir dir;
  Touch(dir.File("only.png"));
  platform::CFolderEnum entries;
  ASSERT_TRUE(entries.Open(dir.path()));
  std::string last;
  while (entries.Next()) last = entries.GetFilePath();
  EXPECT_EQ(entries.GetFilePath(), last);
  EXPECT_FALSE(entries.Next());
}

// The root's own separator is the only one: "/name" ("C:\name" on Windows).
TEST(FolderEnum, RootFolderGivesOneSlash) {
  const std::string root = RootFolder();
  const std::vector<std::string> paths = Enumerate(root);
  ASSERT_FALSE(paths.empty());
  std::vector<std::string> names;
  for (const std::string& path : paths) {
    ASSERT_GT(path.size(), root.size());
    EXPECT_EQ(path.rfind(root, 0), 0u) << path;
    const std::string name = path.substr(root.size());
    EXPECT_FALSE(platform::IsPathSeparator(name[0])) << path;
    EXPECT_EQ(name, platform::PathFileName(path)) << path;
    if (name != "." && name != "..") names.push_back(name);
  }
  EXPECT_EQ(names, ListedNames(root));
}

TEST(FolderEnum, FolderPathsAreMadeAbsoluteByTheirText) {
  const std::string cwd = Utf8(std::filesystem::current_path());
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"/", "/"},
      {"//", "/"},
      {"/tmp/", "/tmp"},
      {"/tmp///x//", "/tmp/x"},
      {"/tmp/./a/../b", "/tmp/b"},
      {"/..", "/"},
      {"rel", cwd + "/rel"},
      {".", cwd},
      {"", ""},
      {"/t\xff\n/\xe5\xb1\xb1", "/t\xff\n/\xe5\xb1\xb1"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::AbsoluteFolderPath(c.in), c.out) << c.in;
}

TEST(FolderEnum, RelativeAndTrailingSlashFoldersGiveAbsoluteEntryPaths) {
  TempDir dir;
  Touch(dir.File("p.png"));
  const std::filesystem::path parent = FsPath(dir.path()).parent_path();
  const std::string leaf = Utf8(FsPath(dir.path()).filename());
  const std::filesystem::path oldCwd = std::filesystem::current_path();
  std::filesystem::current_path(parent);
  const std::vector<std::string> relative = Enumerate(leaf);
  std::filesystem::current_path(oldCwd);
  EXPECT_EQ(relative, Enumerate(dir.path() + "/"));
  EXPECT_NE(std::find(relative.begin(), relative.end(), dir.File("p.png")), relative.end());
}

TEST(FolderEnum, FoldersThatCannotBeReadOfferNothing) {
  TempDir dir;
  Touch(dir.File("file.png"));
  const std::string locked = dir.File("locked");
  std::filesystem::create_directory(FsPath(locked));
  Touch(platform::JoinPath(locked, "hidden.png"));
  const bool bLocked = velmora_test::LockFolder(locked);
  const std::string cases[] = {
      "",                               // no path at all
      dir.File("missing"),              // removed in the meantime
      dir.File("file.png"),             // not a folder
      velmora_test::PathBeyondLimit(),  // beyond the platform's limit
      locked,                           // no permission
  };
  for (const std::string& folder : cases) {
    if (folder == locked && !bLocked) {
      // Privileged users read the folder all the same (and Wine keeps no rights);
      // there is nothing to check then.
      continue;
    }
    platform::CFolderEnum entries;
    EXPECT_FALSE(entries.Open(folder)) << folder.substr(0, 80);
    EXPECT_FALSE(entries.Next());
  }
  velmora_test::UnlockFolder(locked);
}

TEST(FolderEnum, LongPathsBeyondTheOldLimitWork) {
  TempDir dir;
  std::string deep = dir.path();
  while (deep.size() < 3000) deep = platform::JoinPath(deep, std::string(200, 'L'));
  ASSERT_TRUE(velmora_test::MakeFolders(deep));
  Touch(platform::JoinPath(deep, "deep.jpg"));
  const std::vector<std::string> paths = Enumerate(deep);
  EXPECT_NE(std::find(paths.begin(), paths.end(), platform::JoinPath(deep, "deep.jpg")), paths.end());
  EXPECT_EQ(paths.size(), 3u);
}

TEST(FolderScan, KeepsPicturesByExtensionInNameOrder) {
  MixedFolder folder;
  CImageStrip strip(1920, 1080);
  ScanFolderInto(strip, folder.dir.path());

  const std::string p = folder.dir.File("");
  // Shorter paths first, equal lengths by unsigned bytes. Hidden files and the
  // subfolder named like a picture are offered and kept; ".", "..", the text file,
  // the name without extension and the picture inside the subfolder are not there.
  const std::vector<std::string> expected = {
      p + "a.jpg",     p + "b.jpg",      p + "x.png",       p + "aa.jpg",       p + "img9.jpg",      p + folder.badUtf8,
      p + "img10.jpg", p + "UPPER.TIFF", p + ".hidden.png", p + folder.newline, p + folder.longName,
  };
  // The paths as enumerated are the ones opened: bytes and letter case survive.
  EXPECT_EQ(SlotPaths(strip), expected);

  EXPECT_EQ(strip.m_nLoaderState, LOADER_LOADING);
  EXPECT_EQ(strip.m_nCurrent, 0);
  EXPECT_EQ(strip.m_nLoadCursor, 0);
  EXPECT_EQ(strip.m_ptOffset, (ViewPoint{0, 0}));
}

TEST(FolderScan, TheOnlyPictureIsKept) {
  TempDir dir;
  Touch(dir.File("lonely.jfif"));
  CImageStrip strip(1920, 1080);
  ScanFolderInto(strip, dir.path());
  EXPECT_EQ(SlotPaths(strip), std::vector<std::string>{dir.File("lonely.jfif")});
}

TEST(FolderScan, RootFolderAndFoldersWithoutPictures) {
  TempDir empty;
  Touch(empty.File("readme.txt"));
  CImageStrip strip(1920, 1080);
  ScanFolderInto(strip, empty.path());
  EXPECT_EQ(strip.m_nCount, 0);
  EXPECT_EQ(strip.m_nLoaderState, LOADER_LOADING);

  const std::string root = RootFolder();
  ScanFolderInto(strip, root);
  for (const std::string& path : SlotPaths(strip)) EXPECT_EQ(platform::PathFileName(path), path.substr(root.size()));
}

TEST(FolderScan, UnreadableFolderEmptiesTheStripAndStillStartsTheLoader) {
  TempDir dir;
  Touch(dir.File("a.png"));
  Touch(dir.File("b.png"));
  CImageStrip strip(1920, 1080);
  ScanFolderInto(strip, dir.path());
  ASSERT_EQ(strip.m_nCount, 2);
  strip.m_nCurrent = 1;
  strip.m_ptOffset = {40, -7};

  ScanFolderInto(strip, dir.File("gone"));
  EXPECT_EQ(strip.m_nCount, 0);
  EXPECT_EQ(strip.m_ppSlots.load(), nullptr);
  EXPECT_EQ(strip.m_nCurrent, 0);
  EXPECT_EQ(strip.m_ptOffset, (ViewPoint{0, 0}));
  EXPECT_EQ(strip.m_nLoaderState, LOADER_LOADING);
}

TEST(FolderScan, LongFolderPathScansLikeAnyOther) {
  TempDir dir;
  std::string deep = dir.path();
  while (deep.size() < 1000) deep = platform::JoinPath(deep, std::string(120, 'q'));
  ASSERT_TRUE(velmora_test::MakeFolders(deep));
  ASSERT_TRUE(WriteBmp(platform::JoinPath(deep, "pic.bmp"), 30, 20));
  CImageStrip strip(1920, 1080);
  ScanFolderInto(strip, deep);
  ASSERT_EQ(SlotPaths(strip), std::vector<std::string>{platform::JoinPath(deep, "pic.bmp")});
  strip.GoToIndex(0);
  ASSERT_TRUE(SlotAt(strip, 0).LoadIfMissing());
  EXPECT_EQ(SlotAt(strip, 0).m_rect.Get(), (SlotRect{0, 0, 40, 30}));
}

// A folder and a picture named in CJK characters are found by the scan and decoded
// from the path as enumerated. On Windows such names must reach the system as UTF-16:
// the ANSI functions turn them into '?'.
TEST(FolderScan, CjkNamesAreFoundAndDecoded) {
  TempDir dir;
  const std::string shanshui = "\xe5\xb1\xb1\xe6\xb0\xb4";  // 山水
  const std::string folder = dir.File(shanshui);
  ASSERT_TRUE(velmora_test::MakeFolders(folder));
  const std::string picture = platform::JoinPath(folder, shanshui + ".tiff");
  const hostile::Bytes tiff = hostile::GreyTiff(30, 20);
  std::ofstream(FsPath(picture), std::ios::binary)
      .write(reinterpret_cast<const char*>(tiff.data()), static_cast<std::streamsize>(tiff.size()));
  CImageStrip strip(1920, 1080);
  ScanFolderInto(strip, folder);
  ASSERT_EQ(SlotPaths(strip), std::vector<std::string>{picture});
  strip.GoToIndex(0);
  ASSERT_TRUE(SlotAt(strip, 0).LoadIfMissing());
  EXPECT_EQ(SlotAt(strip, 0).m_rect.Get(), (SlotRect{0, 0, 40, 30}));
}

TEST(FolderScan, ReopeningTheSameFolderRebuildsIt) {
  TempDir dir;
  ASSERT_TRUE(WriteBmp(dir.File("a.bmp"), 30, 20));
  ASSERT_TRUE(WriteBmp(dir.File("b.bmp"), 60, 20));
  CImageStrip strip(1920, 1080);
  ScanFolderInto(strip, dir.path());
  strip.GoToIndex(1);
  ASSERT_TRUE(SlotAt(strip, 1).LoadIfMissing());

  ScanFolderInto(strip, dir.path());
  EXPECT_EQ(strip.m_nCount, 2);
  EXPECT_EQ(strip.m_nCurrent, 0);
  // Fresh slots: nothing decoded, 0 wide and as tall as the view.
  EXPECT_EQ(SlotAt(strip, 1).m_pImage.load(), nullptr);
  EXPECT_EQ(SlotAt(strip, 1).m_rect.Get(), (SlotRect{0, 0, 0, 1080}));
}

// Scanning while the loader is still decoding the previous folder: the old slots go
// only once the loader has finished its step, the new folder is decoded from its
// first slot.
TEST(FolderScanConcurrency, RescanWhileTheLoaderWorks) {
  TempDir first, second;
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(WriteBmp(first.File("f" + std::to_string(i) + ".bmp"), 300, 200));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteBmp(second.File("s" + std::to_string(i) + ".bmp"), 40 + i, 30));
  CImageStrip strip(1920, 1080);
  strip.StartLoader();

  ScanFolderInto(strip, first.path());
  ASSERT_TRUE(WaitFor([&] { return strip.m_nLoadCursor >= 2; }));
  ScanFolderInto(strip, second.path());
  ASSERT_EQ(SlotPaths(strip),
            (std::vector<std::string>{second.File("s0.bmp"), second.File("s1.bmp"), second.File("s2.bmp")}));
  // A slot's picture pointer is set when its decode starts; the rectangle only when
  // it has finished, so wait for the rectangles.
  ASSERT_TRUE(WaitFor([&] {
    for (std::int32_t i = 0; i < 3; ++i)
      if (SlotAt(strip, i).m_rect.Get().right == 0) return false;
    return true;
  }));
  EXPECT_EQ(SlotAt(strip, 2).m_rect.Get(), (SlotRect{0, 0, 52, 40}));
}

}  // namespace
