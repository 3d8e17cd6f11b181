#pragma once

#include <string>

// Checks of a path given by the user, made before anything is opened for good: what
// the path names and whether it can be used. Failures carry the system's own reason
// as a line of UTF-8 text (strerror on POSIX systems, the system message on Windows).
namespace platform {

enum class PathKind {
  kMissing,  // nothing there, or the path cannot be looked at (see the error)
  kFolder,
  kFile,   // a regular file
  kOther,  // a device, FIFO, socket or the like
};

struct PathProbe {
  PathKind kind = PathKind::kMissing;
  // For kMissing: why the path could not be looked at.
  std::string error;
};

// What `path` names, following symbolic links.
PathProbe ProbePath(const std::string& path);

// Whether `folder` can be listed; on failure `error` holds the reason.
bool CanListFolder(const std::string& folder, std::string& error);

// Whether `file` can be opened for reading (without blocking, and closed again at
// once: nothing is read); on failure `error` holds the reason.
bool CanReadFile(const std::string& file, std::string& error);

// The name of the file `file` names as the listing of its folder gives it, so that it
// can be told among that folder's entries byte for byte. Windows matches a name
// without regard to letter case and also by a long name's 8.3 short name ("P05.BMP"
// and "PHOTOG~1.JPG" open "p05.bmp" and "photograph.jpg"): there the name the file
// system stores. POSIX systems match names exactly: the last component of `file`.
// Empty when the file cannot be looked up.
std::string StoredFileName(const std::string& file);

}  // namespace platform
