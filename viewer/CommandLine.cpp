/*
 * Turns the program's arguments into one CCommandLine value and supplies the help and version
 * texts. ParseCommandLine first walks all the arguments, so a usage error, help or version request
 * returns before the file system is touched. Only then is the single path, if there is one, probed
 * by FromPath, which fills in the start folder and picture or returns a failure built by Fail.
 * Nothing is printed here: errors and notices travel as text in the result.
 */
#include "viewer/CommandLine.h"

#include <string_view>

#include "platform/FolderEnum.h"
#include "platform/Path.h"
#include "platform/PathProbe.h"
#include "platform/imaging/Decoder.h"

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION must name the project version"
#endif

namespace {

constexpr std::string_view kProgram = "velmora";

// The ASCII letters lower-cased, as the scan compares names.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    // The explicit range leaves the bytes of UTF-8 letters beyond ASCII alone and does not depend
    // on the locale; 'Q' (81) becomes 81 - 65 + 97 = 113, 'q'.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

CCommandLine Fail(std::string message) {
  CCommandLine result;
  result.m_action = CCommandLine::Action::kFail;
  // The text carries the program name but no newline: "velmora: cannot open 'x': ...".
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
    // Checked now, so that a folder that exists but cannot be listed is reported with its reason
    // instead of being taken as the start folder.
    if (!platform::CanListFolder(path, error)) return CannotOpen(path, error);
    result.m_strFolder = platform::AbsoluteFolderPath(path);
  } else if (probe.kind == platform::PathKind::kFile) {
    if (!platform::CanReadFile(path, error)) return CannotOpen(path, error);
    platform::PathParts parts = platform::SplitPath(path);
    // Only the copy used for the test is lower-cased: "Photo.JPG" is tested as "photo.jpg", while
    // parts.name keeps its case for use below.
    if (!imaging::HasPictureExtension(LowerAscii(parts.name))) {
      // The scan leaves the file out: the folder opens at its first picture.
      result.m_strNotice = std::string(kProgram) + ": '" + path + "': not a picture " + std::string(kProgram) +
                           " can show (its name has no picture extension); opening its folder at the first picture";
    }
    // The scan lists the folder's names as stored, and the start picture is found among
    // them by its name's bytes: a name typed in another letter case, or an 8.3 short
    // name, is taken in the stored form.
    std::string stored = platform::StoredFileName(path);
    // Without a stored name the typed one serves. Moving parts.name out leaves parts.folder intact
    // for the lines below.
    result.m_strPicture = stored.empty() ? std::move(parts.name) : std::move(stored);
    // A readable file does not imply a listable folder: on POSIX systems, search permission alone
    // is enough to open a file by name. The message therefore names the folder, not the file.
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
  bool bFit = false;
  const char* path = nullptr;
  bool bColourManagement = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (bOptions && arg == "--") {
      // From here on an argument is a path even with a leading dash: "-- -x.jpg" opens "-x.jpg".
      bOptions = false;
    } else if (bOptions && arg == "--no-colour-management") {
      bColourManagement = false;
    } else if (bOptions && (arg == "--help" || arg == "-h")) {
      // Arguments are taken from left to right, so "--help --bad" gives the help, while "--bad
      // --help" fails at "--bad".
      CCommandLine help;
      help.m_action = CCommandLine::Action::kHelp;
      return help;
    } else if (bOptions && arg == "--version") {
      CCommandLine version;
      version.m_action = CCommandLine::Action::kVersion;
      return version;
    } else if (bOptions && arg == "--fit") {
      bFit = true;
    } else if (bOptions && arg.size() > 1 && arg.front() == '-') {
      // A lone "-" and an empty argument do not get here; they count as paths. The size test also
      // keeps front() from being called on an empty view.
      return Fail("unknown option '" + std::string(arg) + "' (try 'velmora --help')");
    } else if (path != nullptr) {
      // The test is for a null pointer, not for empty text, so an empty first path followed by a
      // second one also ends here.
      return Fail("one folder or picture at most (try 'velmora --help')");
    } else {
      path = argv[i];
    }
  }
  // The two flags are set afterwards because FromPath builds a result of its own; this way they
  // count whether they stand before or after the path.
  CCommandLine result = path == nullptr ? CCommandLine{} : FromPath(path);
  result.m_bColourManagement = bColourManagement;
  result.m_bFit = bFit;
  return result;
}

std::string HelpText() {
  // An option added to the loop in ParseCommandLine needs its entry here as well; nothing ties the
  // two together.
  return "Usage: velmora [--fit] [FOLDER | PICTURE]\n"
         "Full-screen picture viewer: shows the pictures of one folder as a strip.\n"
         "\n"
         "  (no argument)  choose a folder in the folder picker at start\n"
         "  FOLDER         open that folder at start, its first picture current\n"
         "  PICTURE        open the picture's folder with that picture current\n"
         "      --fit      start in fit mode: pictures larger than the screen are shown\n"
         "                 scaled down to fit it (F switches the mode on and off)\n"
         "      --no-colour-management\n"
         "                 show the values the files store, without converting the\n"
         "                 pictures' colours into the display's\n"
         "  -h, --help     print this help and exit\n"
         "      --version  print the version and exit\n"
         "\n"
         "Keys and mouse:\n"
         "  Left, Right    move the strip (held: on and on); the neighbour becomes current\n"
         "                 once the current picture has moved past the middle\n"
         "  Up, Down       move a picture taller than the screen\n"
         "  drag           move the strip with the left mouse button\n"
         "  wheel          move the strip up and down, 100 pixels a notch; with Shift,\n"
         "                 or a horizontal wheel or touchpad, left and right\n"
         "  Page Down, Space      the next picture\n"
         "  Page Up, Backspace    the previous picture\n"
         "  Home, End      the first, the last picture\n"
         "                 (Page Up, Page Down, Home and End also with Shift or Ctrl)\n"
         "  F              fit mode on or off\n"
         "  right-click, Menu key, Shift+F10\n"
         "                 the menu: open a folder, go to a picture, About, exit\n"
         "  Alt+Space      the window menu (About)\n"
         "  Escape, Alt+F4 end the program; Enter does nothing\n"
         "\n"
         "Reads JPEG, PNG, GIF, BMP, TIFF, WebP, AVIF, HEIC/HEIF and JPEG XL files.\n"
         "Exit status 2: a path that does not exist or cannot be read, or a bad command line.\n";
}

std::string VersionText() {
  // The literals are joined at compile time, so VELMORA_VERSION has to be defined as a quoted
  // string.
  return "velmora " VELMORA_VERSION "\n";
}
