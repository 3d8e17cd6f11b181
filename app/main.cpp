#include <cstdio>

#include "app/ViewerApp.h"
#include "platform/HeapTuning.h"
#include "viewer/CommandLine.h"

int main(int argc, char** argv) {
  platform::TuneHeapForPictures();
  // The command line is read before Qt starts: help, version and a bad path need no
  // display, and the path's bytes reach the viewer untouched.
  const CCommandLine command = ParseCommandLine(argc, argv);
  switch (command.m_action) {
    case CCommandLine::Action::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    case CCommandLine::Action::kVersion:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case CCommandLine::Action::kFail:
      std::fprintf(stderr, "%s\n", command.m_strError.c_str());
      return kExitFailure;
    case CCommandLine::Action::kRun:
      if (!command.m_strNotice.empty()) std::fprintf(stderr, "%s\n", command.m_strNotice.c_str());
      break;
  }
  CViewerApp theApp(argv[0]);
  theApp.InitInstance(command);
  return 0;
}
