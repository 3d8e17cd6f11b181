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

#include "platform/ExitStatus.h"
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

// The system's text for error `code` as UTF-8, without its line end; its number where
// the system has none.
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  const win::CLocalString owned(text);
  std::wstring wide(owned ? std::wstring_view(owned.Get(), length) : std::wstring_view());
  while (!wide.empty() &&
         (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' || wide.back() == L'.')) {
    wide.pop_back();
  }
  std::string message;
  if (wide.empty() || !platform::Utf16ToUtf8(wide, message)) message = "error " + std::to_string(code);
  return message;
}

// Says why the viewer cannot be shown, as the Linux program does when no display
// answers, and gives the status to end with. `code` is the system's error (0: none
// given).
int CannotOpenDisplay(const std::string& what, DWORD code) {
  win::ConnectStandardStreams();
  win::WriteStandardStream(STD_ERROR_HANDLE, "velmora: cannot open a display: " + what +
                                                 (code != 0 ? " (" + SystemMessage(code) + ")" : "") + "\n");
  return kExitNoDisplay;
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

  // A process without a desktop that takes windows (a service's session, a window
  // station without input) has no device context for the screen.
  if (HDC screen = GetDC(nullptr); screen != nullptr) {
    ReleaseDC(nullptr, screen);
  } else {
    return CannotOpenDisplay("the screen has no device context", GetLastError());
  }

  CViewerWnd window(instance);
  window.Viewer().ApplyCommandLine(command);
  // Every way out of the viewer ends the program normally; a window that cannot be
  // made means there is no desktop to show it on (under Wine: no X display).
  if (window.DoModal() == -1) return CannotOpenDisplay("the viewer window cannot be made", GetLastError());
  // The program writes nothing, so a decode that a library cannot cut short is not
  // waited for: the process ends at once with the same result.
  if (!window.Viewer().Strip().StopWithin(CStripViewer::kLoaderEndWait)) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
