/*
 * Finds out about a path by trying it: stat gives its kind, and opening the folder or file, then
 * closing it at once, shows whether this process can read it. A failure is reported as the
 * system's own error text.
 */
#include "platform/PathProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Path.h"
#include "platform/posix/DirGuard.h"

namespace platform {

PathProbe ProbePath(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a folder counts as a folder and a dangling link as
  // missing.
  if (stat(path.c_str(), &info) != 0) return {PathKind::kMissing, std::strerror(errno)};
  if (S_ISDIR(info.st_mode)) return {PathKind::kFolder, {}};
  if (S_ISREG(info.st_mode)) return {PathKind::kFile, {}};
  return {PathKind::kOther, {}};
}

bool CanListFolder(const std::string& folder, std::string& error) {
  DirGuard dir(opendir(folder.c_str()));
  if (dir.Get() == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool CanReadFile(const std::string& file, std::string& error) {
  // O_NONBLOCK: a FIFO without a writer must not hold the check up.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

std::string StoredFileName(const std::string& file) {
  return std::string(PathFileName(file));
}

}  // namespace platform
