/*
 * Makes folder paths absolute and reads the names in a folder one at a time. OpenListing returns a
 * Listing that owns the open stream, NextName advances it, and deleting the Listing closes it
 * through DirGuard.
 */
#include "platform/FolderEnum.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/posix/DirGuard.h"

namespace platform {

// POSIX systems: one directory stream from opendir, read with readdir.
struct CFolderEnum::Listing {
  DirGuard dir;
};

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

std::string CurrentDirectory() {
  // With a null buffer and size 0, getcwd allocates the result with malloc, so it has to be
  // released with free, not delete.
  std::unique_ptr<char, FreeDeleter> cwd(getcwd(nullptr, 0));
  return cwd ? std::string(cwd.get()) : std::string();
}

// Purely lexical, so symbolic links are not resolved: from "/home/a", "../b/" becomes "/home/b".
// An empty result means empty input or an unknown current directory.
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

void CFolderEnum::ListingDeleter::operator()(Listing* listing) const {
  delete listing;
}

CFolderEnum::ListingPtr CFolderEnum::OpenListing(const std::string& absolute) {
  ListingPtr listing(new Listing);
  listing->dir.Reset(opendir(absolute.c_str()));
  if (listing->dir.Get() == nullptr) return nullptr;
  return listing;
}

bool CFolderEnum::NextName(Listing& listing, std::string_view& name) {
  const dirent* entry = readdir(listing.dir.Get());
  // Null means the end or a read error; both end the listing.
  if (entry == nullptr) return false;
  // The view points into the stream's own entry: copy it before the next call or before the
  // Listing goes.
  name = entry->d_name;
  return true;
}

}  // namespace platform
