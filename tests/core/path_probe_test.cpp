// The checks the command line makes of a path before the viewer opens it, and the
// program's path rules, on this system.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/Path.h"
#include "platform/PathProbe.h"
#include "tests/core/strip_fixtures.h"
#include "tests/core/system_fixtures.h"

namespace {

using platform::PathKind;

const char* KindName(PathKind kind) {
  switch (kind) {
    case PathKind::kMissing:
      return "missing";
    case PathKind::kFolder:
      return "folder";
    case PathKind::kFile:
      return "file";
    case PathKind::kOther:
      return "other";
  }
  return "?";
}

TEST(PathProbe, KindsAndReasons) {
  velmora_test::TempDir dir;
  const std::string shanshui = "\xe5\xb1\xb1\xe6\xb0\xb4";  // 山水
  const std::string folder = dir.File(shanshui);
  ASSERT_TRUE(velmora_test::MakeFolders(folder));
  const std::string file = platform::JoinPath(folder, shanshui + ".png");
  std::ofstream(velmora_test::FsPath(file)) << "x";
  const velmora_test::SpecialFile special(dir.path());
  ASSERT_FALSE(special.Path().empty());

  struct Case {
    std::string path;
    PathKind kind;
    bool bListable;
    bool bReadable;
  };
  const Case cases[] = {
      {dir.path(), PathKind::kFolder, true, false},
      {folder, PathKind::kFolder, true, false},
      {file, PathKind::kFile, false, true},
      {special.Path(), PathKind::kOther, false, true},
      {velmora_test::NullDevice(), PathKind::kOther, false, true},
      {dir.File("missing.png"), PathKind::kMissing, false, false},
      {platform::JoinPath(file, "below.png"), PathKind::kMissing, false, false},
      {"", PathKind::kMissing, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const platform::PathProbe probe = platform::ProbePath(c.path);
    EXPECT_STREQ(KindName(probe.kind), KindName(c.kind));
    // Only a path that cannot be looked at says why.
    EXPECT_EQ(probe.error.empty(), c.kind != PathKind::kMissing) << probe.error;
    std::string error;
    EXPECT_EQ(platform::CanListFolder(c.path, error), c.bListable);
    EXPECT_EQ(error.empty(), c.bListable) << error;
    // CanReadFile is asked of files only: a folder opens for reading on POSIX systems
    // and not on Windows, and a device or pipe is refused by its kind before.
    if (c.kind == PathKind::kOther || c.kind == PathKind::kFolder) continue;
    error.clear();
    EXPECT_EQ(platform::CanReadFile(c.path, error), c.bReadable);
    EXPECT_EQ(error.empty(), c.bReadable) << error;
  }
}

// A file path cut into its folder and name, and joined again, as the command line
// does with "velmora PICTURE".
TEST(PathRules, SplitThenJoinGivesThePathBack) {
  velmora_test::TempDir dir;
  const std::string paths[] = {dir.File("a.png"), platform::JoinPath(velmora_test::RootFolder(), "a.png")};
  for (const std::string& path : paths) {
    const platform::PathParts parts = platform::SplitPath(path);
    EXPECT_EQ(parts.name, "a.png") << path;
    EXPECT_EQ(platform::JoinPath(parts.folder, parts.name), path);
  }
  const platform::PathParts bare = platform::SplitPath("a.png");
  EXPECT_EQ(bare.folder, ".");
  EXPECT_EQ(bare.name, "a.png");
  EXPECT_EQ(platform::SplitPath(platform::JoinPath(velmora_test::RootFolder(), "a.png")).folder,
            velmora_test::RootFolder());
}

}  // namespace
