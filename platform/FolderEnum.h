#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The process's current directory, of any length (as UTF-8 on Windows); empty when it
// cannot be read.
std::string CurrentDirectory();

// The absolute form of a folder path as entry paths are built from it: a relative
// path is taken from the current directory, "." and ".." components and repeated
// separators are resolved by their text alone, and no separator is left at the end
// except for a root that needs it ("/" on POSIX systems, "C:\" on Windows). An empty
// path stays empty, and so does a path the system cannot name (on Windows, one that
// is not valid UTF-8).
//
// POSIX systems: paths are byte strings; every byte other than '/' is kept as it
// stands. Windows: '/' and '\' both separate, the result uses '\'; drive letters
// ("C:\x", drive-relative "C:x") and UNC paths ("\\server\share\x") are kept as such.
std::string AbsoluteFolderPath(const std::string& folder);

// Walks every entry of one folder in the order the file system yields them, "." and
// ".." included, subfolders and hidden entries alike, without entering subfolders.
//
//   CFolderEnum folders;
//   if (folders.Open(path))
//     while (folders.Next()) use(folders.GetFilePath());
class CFolderEnum {
 public:
  CFolderEnum();
  ~CFolderEnum();
  CFolderEnum(const CFolderEnum&) = delete;
  CFolderEnum& operator=(const CFolderEnum&) = delete;

  // Starts enumerating `folder`. False when the folder cannot be read (missing, not
  // a folder, no permission, an empty path, a path beyond the platform's limit); no
  // entry is then offered.
  bool Open(const std::string& folder);

  // Makes the next entry current. False when there is none left (or reading fails);
  // the entry made current by the last call that returned true is still valid.
  // On Windows a name that has no UTF-8 form (a lone UTF-16 surrogate) cannot be
  // opened by this program and is passed over.
  bool Next();

  // The current entry's full path: JoinPath of the folder's absolute path and the
  // entry's name ("/dir/name", "/name" in the root; "C:\dir\name" on Windows).
  const std::string& GetFilePath() const { return m_strPath; }
  // The current entry's name, exactly as the file system gives it (UTF-8 on Windows).
  std::string GetFileName() const { return m_strPath.substr(m_nPrefix); }

 private:
  // The open listing and its two operations, defined for each system
  // (platform/posix/FolderEnum.cpp, platform/win32/FolderEnum.cpp).
  struct Listing;
  // Frees a listing; defined where Listing is, so that this header need not know it.
  struct ListingDeleter {
    void operator()(Listing* listing) const;
  };
  using ListingPtr = std::unique_ptr<Listing, ListingDeleter>;
  // A listing of `absolute` (a path from AbsoluteFolderPath), or null when the folder
  // cannot be read.
  static ListingPtr OpenListing(const std::string& absolute);
  // The next entry's name, valid until the next call; false at the end.
  static bool NextName(Listing& listing, std::string_view& name);

  ListingPtr m_pListing;
  std::string m_strPath;                 // prefix followed by the current name
  std::string::size_type m_nPrefix = 0;  // bytes of the folder's path and its separator
};

}  // namespace platform
