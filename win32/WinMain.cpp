// The Windows program: the command line, then the viewer window until it ends.

// <windows.h> before the headers that build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/Utf16.h"
#include "viewer/CommandLine.h"
#include "win32/Console.h"
#include "win32/ViewerWnd.h"
#include "win32/WinHandles.h"

namespace {

// The arguments as UTF-8, the program's own text; the system gives them as UTF-16.
// An argument without a UTF-8 form (a lone surrogate) names no file this program can
// open; it is kept with replacement characters so that the check reports it.
std::vector<std::string> Utf8Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  const win::CArgvHandle argv(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!argv) return arguments;
  for (int i = 0; i < count; ++i) {
    std::string argument;
    if (!platform::Utf16ToUtf8(argv.Get()[i], argument)) {
      const std::wstring_view wide = argv.Get()[i];
      const int size =
          WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
      argument.assign(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), argument.data(), size, nullptr,
                          nullptr);
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  // The command line is answered before any window: help, version and a bad path
  // print their text (to redirected streams or the console the program was started
  // from) and end.
  const std::vector<std::string> arguments = Utf8Arguments();
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const CCommandLine command = ParseCommandLine(static_cast<int>(arguments.size()), argv.data());
  switch (command.m_action) {
    case CCommandLine::Action::kHelp:
      win::ConnectStandardStreams();
      win::WriteStandardStream(STD_OUTPUT_HANDLE, HelpText());
      return 0;
    case CCommandLine::Action::kVersion:
      win::ConnectStandardStreams();
      win::WriteStandardStream(STD_OUTPUT_HANDLE, VersionText());
      return 0;
    case CCommandLine::Action::kFail:
      win::ConnectStandardStreams();
      win::WriteStandardStream(STD_ERROR_HANDLE, command.m_strError + "\n");
      return kExitFailure;
    case CCommandLine::Action::kRun:
      if (!command.m_strNotice.empty()) {
        win::ConnectStandardStreams();
        win::WriteStandardStream(STD_ERROR_HANDLE, command.m_strNotice + "\n");
      }
      break;
  }

  // The dialogs' controls in the style of version 6 of the common controls (the
  // manifest asks for it).
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);

  CViewerWnd viewer(instance);
  viewer.SetStartFolder(command.m_strFolder, command.m_strPicture);
  viewer.SetColourManagement(command.m_bColourManagement);
  viewer.SetFitMode(command.m_bFit);
  // Every way out of the viewer ends the program normally. The program writes nothing,
  // so a decode that a library cannot cut short is not waited for: the process ends at
  // once with the same result.
  viewer.DoModal();
  if (!viewer.Strip().StopWithin(CStripViewer::kLoaderEndWait)) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
