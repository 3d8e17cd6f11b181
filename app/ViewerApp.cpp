#include "app/ViewerApp.h"

#include <cstdio>
#include <cstdlib>

#include "app/ViewerDlg.h"
#include "dialogs/FolderPicker.h"
#include "platform/qt/CharacterLocale.h"
#include "platform/qt/SessionBus.h"
#include "viewer/CommandLine.h"

CViewerApp::Environment::Environment() {
  // The program writes no file: no session bus is started on its behalf.
  KeepSessionBusFromStarting();
}

CViewerApp::CViewerApp(char* programName) : m_argv{programName, nullptr}, m_app(m_argc, m_argv) {
  // A display was reached: Qt's messages go their usual way again.
  m_displayGuard.Release();
  // Window titles are Chinese: they must reach the window system as the text they
  // are whatever locale the program was started in.
  UseUtf8CharacterLocale();
  // The program writes no file: the folder picker keeps no history.
  KeepPickerSettingsUnsaved();
}

bool CViewerApp::InitInstance(const CCommandLine& command) {
  // The name under which settings would be kept. The program reads and writes none.
  QCoreApplication::setOrganizationName(QStringLiteral("应用程序向导生成的本地应用程序"));
  QCoreApplication::setApplicationName(QStringLiteral("Velmora"));

  {
    // The window object lives exactly as long as this block; its destruction ends
    // the loader thread.
    CViewerDlg dlg;
    dlg.Viewer().ApplyCommandLine(command);
    dlg.DoModal();
    // The program writes nothing, so a decode that a library cannot cut short is not
    // waited for: the process ends at once, as it would after the strip's Stop.
    if (!dlg.Viewer().Strip().StopWithin(CStripViewer::kLoaderEndWait)) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
  }
  return false;
}
