/*
 * Supplies the POSIX versions of the awkward names, paths and folders that the file-system tests
 * run on.
 */
#include "tests/core/system_fixtures.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Path.h"

namespace velmora_test {

std::string NameBeyondAscii() {
  return "\xff\xfe\xc3(.jpg";
}

MixedCaseName MixedCaseNameBeyondAscii() {
  // Each literal is split after \xFE because the hex escape would otherwise swallow the following
  // B or b as another digit.
  return {
      "\xFF\xFE"
      "Bild \xC3\x84.Bmp",
      "\xFF\xFE"
      "bild \xC3\x84.bmp"};
}

std::string NameWithOddCharacter() {
  return "line\nbreak.gif";
}

std::string RootFolder() {
  return "/";
}

std::string PathBeyondLimit() {
  return "/" + std::string(PATH_MAX + 10, 'd');
}

bool MakeFolders(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(std::u8string(folder.begin(), folder.end())), error);
  return !error;
}

bool LockFolder(const std::string& folder) {
  // Root still passes access() on a mode 0 folder, so the result is then false and the caller can
  // skip its check.
  return ::chmod(folder.c_str(), 0) == 0 && ::access(folder.c_str(), R_OK) != 0;
}

void UnlockFolder(const std::string& folder) {
  ::chmod(folder.c_str(), 0700);
}

struct SpecialFile::Holder {};

SpecialFile::SpecialFile(const std::string& folder) {
  const std::string fifo = platform::JoinPath(folder, "fifo.jpg");
  // On failure m_strPath stays empty, which tells the destructor to unlink nothing.
  if (::mkfifo(fifo.c_str(), 0600) == 0) m_strPath = fifo;
}

SpecialFile::~SpecialFile() {
  if (!m_strPath.empty()) ::unlink(m_strPath.c_str());
}

std::string NullDevice() {
  return "/dev/null";
}

}  // namespace velmora_test
