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

}  // namespace platform
