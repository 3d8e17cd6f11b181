// Windows paths through the program's path rules: drive letters, drive-relative paths,
// shares (UNC), both separators, and names beyond ASCII, which must reach the system
// as UTF-16; names that match without regard to letter case or by their 8.3 short
// form; paths that pass the classic 260-character limit only once they are made full.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/FolderEnum.h"
#include "platform/Path.h"
#include "platform/win32/Utf16.h"
#include "slots/DibImage.h"
#include "strip/FolderScan.h"
#include "strip/ImageStrip.h"
#include "tests/core/strip_fixtures.h"
#include "tests/core/system_fixtures.h"
#include "viewer/CommandLine.h"

namespace {

// Checks the platform path functions with tables of inputs and exact expected strings. The first
// test makes paths absolute, taking the expected results for relative input from the process's
// current folder. The second splits paths into folder and name and joins them again, where roots
// and bare drives need their own separator rules.
TEST(WindowsPaths, AbsoluteFolderPath) {
  const std::string cwd = velmora_test::Utf8(std::filesystem::current_path());
  ASSERT_GE(cwd.size(), 3u);
  // The drive-relative case needs a current folder that starts with a drive letter; on a share the
  // test stops here.
  ASSERT_EQ(cwd[1], ':');
  const std::string drive = cwd.substr(0, 2);
  struct Case {
    std::string in;
    std::string out;
  };
  // A drive root keeps its separator and ".." cannot climb above it, while other folders lose
  // trailing separators. In "C:\a\.\b\..\c" the "." vanishes and ".." removes b, leaving "C:\a\c".
  const Case cases[] = {
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"C:\\..", "C:\\"},
      {"C:\\Windows\\", "C:\\Windows"},
      {"C:/a//b///", "C:\\a\\b"},
      {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
      {"C:\\\xe5\xb1\xb1\xe6\xb0\xb4\\", "C:\\\xe5\xb1\xb1\xe6\xb0\xb4"},  // 山水
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server\\share\\", "\\\\server\\share"},
      {"//server/share/pictures/../holiday/", "\\\\server\\share\\holiday"},
      {"rel", cwd + "\\rel"},
      {".", cwd},
      {drive + "rel", cwd + "\\rel"},  // relative to the current folder of its drive
      {"", ""},
      {"bad\xff", ""},  // not UTF-8: no Windows name has it
  };
  for (const Case& c : cases) EXPECT_EQ(platform::AbsoluteFolderPath(c.in), c.out) << c.in;
}

TEST(WindowsPaths, SplitAndJoin) {
  struct Split {
    std::string path;
    std::string folder;
    std::string name;
  };
  // "C:a.png" must give "C:" and not "C:\", since the first means the drive's current folder and
  // the second its root. Separators inside the folder part stay as written.
  const Split splits[] = {
      {"C:\\a.png", "C:\\", "a.png"},
      {"C:/a.png", "C:/", "a.png"},
      {"C:\\dir\\a.png", "C:\\dir", "a.png"},
      {"C:/dir/sub\\a.png", "C:/dir/sub", "a.png"},
      {"C:a.png", "C:", "a.png"},
      {"\\a.png", "\\", "a.png"},
      {"\\\\server\\share\\a.png", "\\\\server\\share", "a.png"},
      {"dir/a.png", "dir", "a.png"},
      {"a.png", ".", "a.png"},
  };
  for (const Split& c : splits) {
    const platform::PathParts parts = platform::SplitPath(c.path);
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(platform::PathFileName(c.path), c.name) << c.path;
  }
  struct Join {
    std::string folder;
    std::string name;
    std::string path;
  };
  // A separator is added only where the folder needs one: not after an existing separator, a bare
  // drive or an empty folder.
  const Join joins[] = {
      {"C:\\", "a.png", "C:\\a.png"},
      {"C:", "a.png", "C:a.png"},
      {"C:\\dir", "a.png", "C:\\dir\\a.png"},
      {"C:/dir/", "a.png", "C:/dir/a.png"},
      {"\\\\server\\share", "a.png", "\\\\server\\share\\a.png"},
      {"", "a.png", "a.png"},
  };
  for (const Join& c : joins) EXPECT_EQ(platform::JoinPath(c.folder, c.name), c.path) << c.folder;
}

// The command line on `path` alone, as "velmora.exe PATH".
CCommandLine ParseOne(const std::string& path) {
  const char* argv[] = {"velmora", path.c_str()};
  return ParseCommandLine(2, argv);
}

// The 8.3 short name the system gives the file `path`, or empty when it gives none
// (short names can be turned off for a volume).
std::string ShortName(const std::string& path) {
  std::wstring wide;
  if (!platform::SystemPath(path, wide)) return {};
  const DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring shortPath(size, L'\0');
  const DWORD written = GetShortPathNameW(wide.c_str(), shortPath.data(), size);
  if (written == 0 || written >= size) return {};
  shortPath.resize(written);
  std::string utf8;
  if (!platform::Utf16ToUtf8(shortPath, utf8)) return {};
  return std::string(platform::PathFileName(utf8));
}

// A start picture named in another letter case than the file system stores, or by its
// 8.3 short name, is taken by its stored name: one of the names the scan of its folder
// gives, among which the viewer finds its start picture byte for byte.
TEST(WindowsPaths, StartPictureIsNamedAsTheFolderStoresIt) {
  velmora_test::TempDir dir;
  const std::string lower = "p05.bmp";
  const std::string longName = "Holiday photograph.bmp";
  for (const std::string& name : {std::string("p01.bmp"), lower, longName, std::string("p10.bmp")}) {
    ASSERT_TRUE(velmora_test::WriteBmp(dir.File(name), 8, 6)) << name;
  }
  struct Case {
    std::string typed;
    std::string stored;
  };
  std::vector<Case> cases = {
      {"P05.BMP", lower},
      {"p05.Bmp", lower},
      {lower, lower},
      {"HOLIDAY PHOTOGRAPH.bmp", longName},
  };
  const std::string shortName = ShortName(dir.File(longName));
  if (shortName.empty() || shortName == longName) {
    std::cout << "[ SKIPPED  ] 8.3 short name: the system gives " << longName << " none\n";
  } else {
    cases.push_back({shortName, longName});
  }

  CImageStrip strip(1920, 1080);
  ScanFolderInto(strip, dir.path());
  ASSERT_EQ(strip.m_nCount, 4);
  std::vector<std::string> scanned;
  for (std::int32_t i = 0; i < strip.m_nCount; ++i) {
    scanned.emplace_back(platform::PathFileName(velmora_test::SlotAt(strip, i).m_strOpenPath));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const CCommandLine command = ParseOne(dir.File(c.typed));
    ASSERT_EQ(command.m_action, CCommandLine::Action::kRun) << command.m_strError;
    EXPECT_EQ(command.m_strFolder, dir.path());
    EXPECT_EQ(command.m_strPicture, c.stored);
    EXPECT_TRUE(std::find(scanned.begin(), scanned.end(), command.m_strPicture) != scanned.end())
        << command.m_strPicture << " is none of the scanned names";
  }
}

// Sets the current folder for the life of the object, and the one before again at its end.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder) : m_before(std::filesystem::current_path()) {
    std::wstring wide;
    m_bSet = platform::Utf8ToUtf16(folder, wide) && SetCurrentDirectoryW(wide.c_str()) != 0;
  }
  ~CurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(m_before, ignored);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

  bool Set() const { return m_bSet; }

 private:
  std::filesystem::path m_before;
  bool m_bSet = false;
};

// A short relative path whose full form, in a deep current folder, passes the classic
// limit of 260 characters reaches the system in the long form and opens: the command
// line takes it, and the picture decodes.
TEST(WindowsPaths, ShortRelativePathBeyondTheLimitOnceFullOpens) {
  velmora_test::TempDir dir;
  // The current folder itself stays within the limit, as the system requires of it.
  std::string deep = dir.path();
  while (deep.size() < 190) deep = platform::JoinPath(deep, std::string(40, 'd'));
  const std::string sub(70, 's');
  const std::string relative = platform::JoinPath(sub, "p.bmp");
  ASSERT_TRUE(velmora_test::MakeFolders(platform::JoinPath(deep, sub)));
  ASSERT_TRUE(velmora_test::WriteBmp(platform::JoinPath(platform::JoinPath(deep, sub), "p.bmp"), 8, 6));
  const std::string full = platform::JoinPath(deep, relative);
  ASSERT_LT(deep.size(), 240u);
  ASSERT_GT(full.size(), 260u);
  ASSERT_LT(relative.size(), 100u);

  const CurrentFolder current(deep);
  ASSERT_TRUE(current.Set()) << deep;
  struct Case {
    std::string path;
    std::wstring expected;  // as handed to the system
  };
  std::wstring wideFull;
  ASSERT_TRUE(platform::Utf8ToUtf16(full, wideFull));
  const Case cases[] = {
      {relative, L"\\\\?\\" + wideFull},
      {".\\" + relative, L"\\\\?\\" + wideFull},
      {"p.bmp", L"p.bmp"},  // short in full too: as given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::wstring wide;
    ASSERT_TRUE(platform::SystemPath(c.path, wide));
    EXPECT_TRUE(wide == c.expected) << "the system is handed another path";
  }

  const CCommandLine command = ParseOne(relative);
  ASSERT_EQ(command.m_action, CCommandLine::Action::kRun) << command.m_strError;
  EXPECT_EQ(command.m_strFolder, platform::JoinPath(deep, sub));
  EXPECT_EQ(command.m_strPicture, "p.bmp");
  CDibImage dib;
  EXPECT_EQ(dib.LoadFromFile(relative), gdi::kOk);
}

}  // namespace
