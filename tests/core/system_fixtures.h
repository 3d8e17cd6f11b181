#pragma once

// What the tests need of the file system that differs between systems, written once
// per system (tests/core/posix, tests/core/win32): names only one kind of system
// allows, its root folder, a path beyond its limits, a folder made unreadable, and
// paths that open but are no regular file.

#include <memory>
#include <string>

namespace velmora_test {

// A picture name beyond ASCII of 8 bytes whose first byte is 0x80 or above. POSIX
// systems: bytes that are not UTF-8 at all, kept as they are. Windows: UTF-8 of
// accented letters, which the system holds as UTF-16.
std::string NameBeyondAscii();

// A picture name beyond ASCII with upper-case ASCII letters, and the same name as a
// slot keeps it (A-Z lower-cased, every other byte as it was). POSIX systems: bytes
// that are not UTF-8; Windows: CJK and accented letters.
struct MixedCaseName {
  std::string name;
  std::string lowered;
};
MixedCaseName MixedCaseNameBeyondAscii();

// A picture name with a character that trips up careless code, 11 to 249 bytes long.
// POSIX systems: a line break. Windows (which forbids control characters in names):
// CJK characters, which the ANSI functions would turn into '?'.
std::string NameWithOddCharacter();

// The root of the file system the tests run on: "/", or "C:\" on Windows.
std::string RootFolder();

// An absolute path longer than the system takes at all.
std::string PathBeyondLimit();

// Makes `folder` and every folder above it that is missing, at any length of path.
bool MakeFolders(const std::string& folder);

// Makes `folder` unreadable for this process; false when the system cannot (Windows
// under Wine keeps no access rights) or the user reads it all the same (root).
bool LockFolder(const std::string& folder);
// Makes a folder locked by LockFolder readable again, so that it can be removed.
void UnlockFolder(const std::string& folder);

// A path in `folder` (or, where the system keeps them elsewhere, beside it) that
// opens without blocking but is not a regular file: a FIFO on POSIX systems, a named
// pipe on Windows. It is gone again with the object.
class SpecialFile {
 public:
  explicit SpecialFile(const std::string& folder);
  ~SpecialFile();
  SpecialFile(const SpecialFile&) = delete;
  SpecialFile& operator=(const SpecialFile&) = delete;

  // Empty when it could not be made.
  const std::string& Path() const { return m_strPath; }

 private:
  std::string m_strPath;
  struct Holder;
  std::unique_ptr<Holder> m_pHolder;
};

// The system's null device: "/dev/null", or "NUL" on Windows.
std::string NullDevice();

}  // namespace velmora_test
