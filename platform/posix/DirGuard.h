#pragma once

#include <dirent.h>

namespace platform {

// Owns one open POSIX directory stream and closes it when it goes away.
class DirGuard {
 public:
  DirGuard() = default;
  explicit DirGuard(DIR* dir) : m_pDir(dir) {}
  ~DirGuard() { Reset(); }
  DirGuard(const DirGuard&) = delete;
  DirGuard& operator=(const DirGuard&) = delete;

  DIR* Get() const { return m_pDir; }
  // Closes the stream held so far and takes `dir` (which may be null).
  void Reset(DIR* dir = nullptr) {
    if (m_pDir != nullptr) closedir(m_pDir);
    m_pDir = dir;
  }

 private:
  DIR* m_pDir = nullptr;
};

}  // namespace platform
