/*
 * Joins and splits paths as plain text, without asking the file system.
 */
#include "platform/Path.h"

namespace platform {

// POSIX systems: '/' is the only separator, and "/" the only root.

char PathSeparator() {
  return '/';
}

bool IsPathSeparator(char c) {
  return c == '/';
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // "a" and "a/" both give "a/b" for "b"; an empty folder adds no separator, which would turn a
  // relative name into an absolute one.
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

PathParts SplitPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  // "/a" keeps its root as "/" and "a"; "a/b/" gives "a/b" and an empty name.
  return {std::string(path.substr(0, slash == 0 ? 1 : slash)), std::string(path.substr(slash + 1))};
}

std::string_view PathFileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
