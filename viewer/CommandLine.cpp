#include "viewer/CommandLine.h"

#include <string_view>

#include "platform/FolderEnum.h"
#include "platform/Path.h"
#include "platform/PathProbe.h"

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

// "cannot open 'PATH': reason".
CCommandLine CannotOpen(const std::string& path, const std::string& reason) {
  return Fail("cannot open '" + path + "': " + reason);
}

// The start folder and picture named by one path argument, or the failure to report.
CCommandLine FromPath(const std::string& path) {
  const platform::PathProbe probe = platform::ProbePath(path);
  std::string error;
  CCommandLine result;
  if (probe.kind == platform::PathKind::kMissing) return CannotOpen(path, probe.error);
  if (probe.kind == platform::PathKind::kFolder) {
    if (!platform::CanListFolder(path, error)) return CannotOpen(path, error);
    result.m_strFolder = platform::AbsoluteFolderPath(path);
  } else if (probe.kind == platform::PathKind::kFile) {
    if (!platform::CanReadFile(path, error)) return CannotOpen(path, error);
    platform::PathParts parts = platform::SplitPath(path);
    result.m_strPicture = std::move(parts.name);
    if (!platform::CanListFolder(parts.folder, error)) return CannotOpen(parts.folder, error);
    result.m_strFolder = platform::AbsoluteFolderPath(parts.folder);
  } else {
    return Fail("cannot open '" + path + "': not a folder or a picture file");
  }
  // Empty only when the current directory itself cannot be named.
  if (result.m_strFolder.empty()) return CannotOpen(path, "No such file or directory");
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
         "Reads JPEG, PNG, GIF, BMP, TIFF, WebP, AVIF, HEIC/HEIF and JPEG XL files.\n"
         "Exit status 2: a path that does not exist or cannot be read, or a bad command line.\n";
}

std::string VersionText() {
  return "velmora " VELMORA_VERSION "\n";
}
