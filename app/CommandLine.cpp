#include "app/CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/FolderEnum.h"

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION must name the project version"
#endif

namespace {

constexpr std::string_view kProgram = "velmora";

CCommandLine Fail(std::string message) {
  CCommandLine result;
  result.m_action = CCommandLine::Action::kFail;
  result.m_strError = std::string(kProgram) + ": " + std::move(message);
  return result;
}

// "cannot open 'PATH': reason", with the reason of the system error `error`.
CCommandLine CannotOpen(const std::string& path, int error) {
  return Fail("cannot open '" + path + "': " + std::strerror(error));
}

// The folder and the name of a file path, split at its last "/": "a.png" lies in
// ".", "/a.png" in "/".
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// Whether the folder can be listed; on failure `error` holds the reason.
bool CanList(const std::string& folder, int& error) {
  platform::DirGuard dir(opendir(folder.c_str()));
  error = errno;
  return dir.Get() != nullptr;
}

// Whether the file can be opened for reading; on failure `error` holds the reason.
// Opened without blocking, then closed again: nothing is read here.
bool CanRead(const std::string& file, int& error) {
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  close(fd);
  return true;
}

// The start folder and picture named by one path argument, or the failure to report.
CCommandLine FromPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return CannotOpen(path, errno);
  int error = 0;
  CCommandLine result;
  if (S_ISDIR(info.st_mode)) {
    if (!CanList(path, error)) return CannotOpen(path, error);
    result.m_strFolder = platform::AbsoluteFolderPath(path);
  } else if (S_ISREG(info.st_mode)) {
    if (!CanRead(path, error)) return CannotOpen(path, error);
    std::string folder;
    SplitPath(path, folder, result.m_strPicture);
    if (!CanList(folder, error)) return CannotOpen(folder, error);
    result.m_strFolder = platform::AbsoluteFolderPath(folder);
  } else {
    return Fail("cannot open '" + path + "': not a folder or a picture file");
  }
  // Empty only when the current directory itself cannot be named.
  if (result.m_strFolder.empty()) return CannotOpen(path, ENOENT);
  return result;
}

}  // namespace

CCommandLine ParseCommandLine(int argc, const char* const* argv) {
  bool bOptions = true;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (bOptions && arg == "--") {
      bOptions = false;
    } else if (bOptions && (arg == "--help" || arg == "-h")) {
      CCommandLine help;
      help.m_action = CCommandLine::Action::kHelp;
      return help;
    } else if (bOptions && arg == "--version") {
      CCommandLine version;
      version.m_action = CCommandLine::Action::kVersion;
      return version;
    } else if (bOptions && arg.size() > 1 && arg.front() == '-') {
      return Fail("unknown option '" + std::string(arg) + "' (try 'velmora --help')");
    } else if (path != nullptr) {
      return Fail("one folder or picture at most (try 'velmora --help')");
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) return CCommandLine{};
  return FromPath(path);
}

std::string HelpText() {
  return "Usage: velmora [FOLDER | PICTURE]\n"
         "Full-screen picture viewer: shows the pictures of one folder as a strip.\n"
         "\n"
         "  (no argument)  choose a folder in the folder picker at start\n"
         "  FOLDER         open that folder at start, its first picture current\n"
         "  PICTURE        open the picture's folder with that picture current\n"
         "  -h, --help     print this help and exit\n"
         "      --version  print the version and exit\n"
         "\n"
         "Reads JPEG, PNG, GIF, BMP and TIFF files. Exit status 2: a path that does not\n"
         "exist or cannot be read, or a bad command line.\n";
}

std::string VersionText() {
  return "velmora " VELMORA_VERSION "\n";
}
