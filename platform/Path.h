#pragma once

#include <string>
#include <string_view>

// How this program builds and takes apart file paths. Paths are UTF-8 (on POSIX
// systems, any bytes) held in std::string; the rules below are the platform's:
// POSIX systems separate with '/'; Windows accepts '/' and '\' and builds with '\',
// so that paths shown to the user look as they do everywhere else there.
namespace platform {

// The separator this program puts between a folder and a name.
char PathSeparator();

// Whether `c` separates the components of a path on this platform.
bool IsPathSeparator(char c);

// `name` within `folder`: the folder, one separator, the name. A folder that already
// ends in a separator (the root "/", "C:\") gets none added; an empty folder gives
// the name alone.
std::string JoinPath(std::string_view folder, std::string_view name);

// A path cut at its last separator. "a.png" lies in "."; a file in a root keeps the
// root's separator ("/a.png" lies in "/", "C:\a.png" in "C:\"); on Windows "C:a.png"
// lies in "C:", the current folder of drive C.
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts SplitPath(std::string_view path);

// The part of `path` after its last separator: the whole path when there is none.
std::string_view PathFileName(std::string_view path);

}  // namespace platform
