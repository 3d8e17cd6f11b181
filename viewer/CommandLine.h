#pragma once

#include <string>

// What the command line asks of the program. Read from the raw argument bytes
// before Qt starts, so that --help, --version and a bad path are answered without
// a display and no path passes through a text conversion.
//
//   velmora                the folder picker at start, as the viewer always did
//   velmora FOLDER         that folder opened at start instead of the picker
//   velmora PICTURE        the picture's folder opened, that picture current
//   velmora --fit ...      the same, pictures larger than the screen fitted to it
//   velmora --no-colour-management [FOLDER | PICTURE]
//                          pictures shown with the values their files store
//   velmora --help | --version
struct CCommandLine {
  enum class Action {
    kRun,      // start the viewer
    kHelp,     // print HelpText() to standard output, exit 0
    kVersion,  // print VersionText() to standard output, exit 0
    kFail,     // print m_strError to standard error, exit kExitFailure
  };

  Action m_action = Action::kRun;
  // The folder to open at start, absolute, as the scan builds entry paths from it;
  // empty when the picker comes up at start.
  std::string m_strFolder;
  // The name of the picture, within m_strFolder, to make current, as the folder's
  // listing gives it (see platform::StoredFileName); empty for the first picture.
  std::string m_strPicture;
  // False with --no-colour-management: no picture is converted into the display's colours.
  bool m_bColourManagement = true;
  // Fit mode from the start (--fit).
  bool m_bFit = false;
  // For kFail: one line without its newline, naming the program and the cause.
  std::string m_strError;
  // For kRun: empty, or one line without its newline for standard error, the viewer
  // starting all the same: a file named that is no picture the folder's scan takes.
  std::string m_strNotice;
};

// The exit status of a bad command line, a path that does not exist or cannot be read.
inline constexpr int kExitFailure = 2;

// Reads argv[1..argc-1]. A path is checked here: it must exist and be readable, a
// folder (which must be listable) or a regular file. "--" ends the options, so that
// a path beginning with "-" can be given.
CCommandLine ParseCommandLine(int argc, const char* const* argv);

// The text of --help and of --version, each ending in a newline.
std::string HelpText();
std::string VersionText();
