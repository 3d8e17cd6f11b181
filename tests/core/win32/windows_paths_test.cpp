// Windows paths through the program's path rules: drive letters, drive-relative paths,
// shares (UNC), both separators, and names beyond ASCII, which must reach the system
// as UTF-16.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/FolderEnum.h"
#include "platform/Path.h"
#include "tests/core/strip_fixtures.h"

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

}  // namespace
