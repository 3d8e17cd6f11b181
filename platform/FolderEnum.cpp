#include "platform/FolderEnum.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace platform {

void DirGuard::Reset(DIR* dir) {
  if (m_pDir != nullptr) closedir(m_pDir);
  m_pDir = dir;
}

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

std::string CurrentDirectory() {
  std::unique_ptr<char, FreeDeleter> cwd(getcwd(nullptr, 0));
  return cwd ? std::string(cwd.get()) : std::string();
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AbsoluteFolderPath(const std::string& folder) {
  if (folder.empty()) return folder;
  std::string absolute = folder;
  if (absolute.front() != '/') {
    const std::string cwd = CurrentDirectory();
    if (cwd.empty()) return std::string();
    absolute = cwd + "/" + absolute;
  }
  // std::filesystem::path on this platform holds the bytes as they are.
  std::string normal = std::filesystem::path(absolute).lexically_normal().native();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool CFolderEnum::Open(const std::string& folder) {
  m_dir.Reset();
  m_strPath.clear();
  m_nPrefix = 0;
  const std::string absolute = AbsoluteFolderPath(folder);
  if (absolute.empty()) return false;
  m_dir.Reset(opendir(absolute.c_str()));
  if (m_dir.Get() == nullptr) return false;
  m_strPath = absolute == "/" ? absolute : absolute + "/";
  m_nPrefix = m_strPath.size();
  return true;
}

bool CFolderEnum::Next() {
  if (m_dir.Get() == nullptr) return false;
  const dirent* entry = readdir(m_dir.Get());
  if (entry == nullptr) {
    // The end of the folder, or a read error: either way there is nothing more to offer.
    m_dir.Reset();
    return false;
  }
  m_strPath.resize(m_nPrefix);
  m_strPath += entry->d_name;
  return true;
}

}  // namespace platform
