#include "platform/Path.h"

namespace platform {

// Windows: '\' and '/' both separate; this program builds with '\'. A path may start
// with a drive ("C:\x", or "C:x", relative to drive C's current folder) or name a
// share ("\\server\share\x").

namespace {

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::size_t LastSeparator(std::string_view path) {
  return path.find_last_of("\\/");
}

}  // namespace

char PathSeparator() {
  return '\\';
}

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  const bool bDriveAlone = folder.size() == 2 && HasDrive(folder);
  if (!path.empty() && !IsPathSeparator(path.back()) && !bDriveAlone) path += '\\';
  path += name;
  return path;
}

PathParts SplitPath(std::string_view path) {
  const std::size_t separator = LastSeparator(path);
  if (separator == std::string_view::npos) {
    if (HasDrive(path)) return {std::string(path.substr(0, 2)), std::string(path.substr(2))};
    return {".", std::string(path)};
  }
  // A file in a root keeps the root's separator: "\a" lies in "\", "C:\a" in "C:\".
  const std::string_view before = path.substr(0, separator);
  const bool bRoot = before.empty() || (before.size() == 2 && HasDrive(before));
  return {std::string(path.substr(0, bRoot ? separator + 1 : separator)), std::string(path.substr(separator + 1))};
}

std::string_view PathFileName(std::string_view path) {
  const std::size_t separator = LastSeparator(path);
  if (separator != std::string_view::npos) return path.substr(separator + 1);
  return HasDrive(path) ? path.substr(2) : path;
}

}  // namespace platform
