#include "platform/FolderEnum.h"

#include <windows.h>

#include "platform/Path.h"
#include "platform/win32/Utf16.h"
#include "platform/win32/Win32Handle.h"

namespace platform {

// Windows: one search from FindFirstFileExW over "<folder>\*", which hands over the
// first entry at once; the rest come from FindNextFileW. Names arrive as UTF-16 and
// are kept as UTF-8.
struct CFolderEnum::Listing {
  FindGuard find;
  WIN32_FIND_DATAW data{};
  bool bPending = false;  // `data` holds an entry not offered yet
  std::string name;       // the last name offered, as UTF-8
};

std::string CurrentDirectory() {
  // The length asked for includes the terminating null; the directory may change
  // between the two calls, so the second is checked against the room given.
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::string();
  std::wstring wide(needed, L'\0');
  const DWORD written = GetCurrentDirectoryW(needed, wide.data());
  if (written == 0 || written >= needed) return std::string();
  wide.resize(written);
  std::string utf8;
  return Utf16ToUtf8(wide, utf8) ? utf8 : std::string();
}

namespace {

// The length of the root at the start of a full path that keeps its separator: "C:\"
// and "\\?\C:\". A share's root ("\\server\share") and everything else keep none.
std::size_t KeptRoot(std::string_view path) {
  const std::string_view extended = "\\\\?\\";
  const std::size_t start = path.starts_with(extended) ? extended.size() : 0;
  const std::string_view rest = path.substr(start);
  if (rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\') return start + 3;
  return 1;
}

// Whether `path` names an existing folder.
bool IsFolder(const std::string& path) {
  std::wstring wide;
  if (!SystemPath(path, wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::string AbsoluteFolderPath(const std::string& folder) {
  if (folder.empty()) return folder;
  std::wstring wide;
  if (!Utf8ToUtf16(folder, wide)) return std::string();
  // GetFullPathNameW works on the text alone: it takes a relative path from the
  // current folder (of its drive), turns '/' into '\' and resolves "." and "..".
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::string();
  std::wstring full(size, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (written == 0 || written >= size) return std::string();
  full.resize(written);
  std::string absolute;
  if (!Utf16ToUtf8(full, absolute)) return std::string();
  // Repeated separators inside the path count as one; the doubled start of a share
  // ("\\server") stays.
  std::string normal;
  normal.reserve(absolute.size());
  for (std::size_t i = 0; i < absolute.size(); ++i) {
    if (i >= 2 && absolute[i] == '\\' && normal.back() == '\\') continue;
    normal += absolute[i];
  }
  const std::size_t root = KeptRoot(normal);
  while (normal.size() > root && normal.back() == '\\') normal.pop_back();
  return normal;
}

void CFolderEnum::ListingDeleter::operator()(Listing* listing) const {
  delete listing;
}

CFolderEnum::ListingPtr CFolderEnum::OpenListing(const std::string& absolute) {
  std::wstring pattern;
  if (!SystemPath(JoinPath(absolute, "*"), pattern)) return nullptr;
  ListingPtr listing(new Listing);
  listing->find.Reset(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->data, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH));
  if (listing->find.Valid()) {
    listing->bPending = true;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND || !IsFolder(absolute)) {
    // ERROR_FILE_NOT_FOUND may be a folder with no entry at all (a drive's root has
    // no "." and ".."), or a missing one; anything else is a folder that cannot be read.
    return nullptr;
  }
  return listing;
}

bool CFolderEnum::NextName(Listing& listing, std::string_view& name) {
  for (;;) {
    if (!listing.bPending) {
      if (!listing.find.Valid() || !FindNextFileW(listing.find.Get(), &listing.data)) return false;
    }
    listing.bPending = false;
    if (Utf16ToUtf8(listing.data.cFileName, listing.name)) {
      name = listing.name;
      return true;
    }
  }
}

}  // namespace platform
