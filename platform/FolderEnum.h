#pragma once

#include <dirent.h>

#include <string>

namespace platform {

// Owns one open directory stream and closes it when it goes away.
class DirGuard {
 public:
  DirGuard() = default;
  explicit DirGuard(DIR* dir) : m_pDir(dir) {}
  ~DirGuard() { Reset(); }
  DirGuard(const DirGuard&) = delete;
  DirGuard& operator=(const DirGuard&) = delete;

  DIR* Get() const { return m_pDir; }
  // Closes the stream held so far and takes `dir` (which may be null).
  void Reset(DIR* dir = nullptr);

 private:
  DIR* m_pDir = nullptr;
};

// The process's current directory, of any length; empty when it cannot be read.
std::string CurrentDirectory();

// The name part of a path: what follows its last separator (the whole path when it
// has none).
std::string FileNameOf(const std::string& path);

// The absolute form of a folder path as entry paths are built from it: a relative
// path is taken from the current directory, "." and ".." components and repeated
// separators are resolved by their text alone, and no separator is left at the end
// except for the root itself, "/". An empty path stays empty. Paths are byte strings;
// every byte other than '/' is kept as it stands.
std::string AbsoluteFolderPath(const std::string& folder);

// Walks every entry of one folder in the order the file system yields them, "." and
// ".." included, subfolders and hidden entries alike, without entering subfolders.
//
//   CFolderEnum folders;
//   if (folders.Open(path))
//     while (folders.Next()) use(folders.GetFilePath());
class CFolderEnum {
 public:
  // Starts enumerating `folder`. False when the folder cannot be read (missing, not
  // a folder, no permission, an empty path, a path beyond the platform's limit); no
  // entry is then offered.
  bool Open(const std::string& folder);

  // Makes the next entry current. False when there is none left (or reading fails);
  // the entry made current by the last call that returned true is still valid.
  bool Next();

  // The current entry's full path: the folder's absolute path, one '/', the entry's
  // name (for the root folder, "/" followed by the name).
  const std::string& GetFilePath() const { return m_strPath; }
  // The current entry's name, exactly as the file system gives it.
  std::string GetFileName() const { return m_strPath.substr(m_nPrefix); }

 private:
  DirGuard m_dir;
  std::string m_strPath;                 // prefix followed by the current name
  std::string::size_type m_nPrefix = 0;  // bytes of the folder's path and its '/'
};

}  // namespace platform
