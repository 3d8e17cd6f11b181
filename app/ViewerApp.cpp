#include "app/ViewerApp.h"

#include "app/ViewerDlg.h"
#include "platform/qt/SessionBus.h"

CViewerApp::Environment::Environment() {
  // The program writes no file: no session bus is started on its behalf.
  KeepSessionBusFromStarting();
}

CViewerApp::CViewerApp(int& argc, char** argv) : m_app(argc, argv) {}

bool CViewerApp::InitInstance() {
  // The name under which settings would be kept. The program reads and writes none.
  QCoreApplication::setOrganizationName(QStringLiteral("应用程序向导生成的本地应用程序"));
  QCoreApplication::setApplicationName(QStringLiteral("Velmora"));

  {
    // The window object lives exactly as long as this block; its destruction ends
    // the loader thread.
    CViewerDlg dlg;
    dlg.DoModal();
  }
  return false;
}
