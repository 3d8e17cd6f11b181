#pragma once

#include <QApplication>

#include "platform/qt/DisplayGuard.h"

struct CCommandLine;

// The application: owns Qt's application object and runs the viewer window.
class CViewerApp {
 public:
  // Qt is given the program's name alone: the command line has been read already,
  // and a path must never be taken for one of Qt's own options (-style, -platform).
  // Qt's settings still come from its environment variables (QT_QPA_PLATFORM, ...).
  explicit CViewerApp(char* programName);

  // Runs the whole program: the viewer window, modal, until it ends, starting in the
  // folder or at the picture the command line names. Returns false: there is nothing
  // to run after the window.
  bool InitInstance(const CCommandLine& command);

 private:
  // Made before the application object, which may connect to the session bus.
  struct Environment {
    Environment();
  } m_environment;
  // Active while the application object is made: a display that cannot be reached
  // ends the program with one line and status 1 instead of Qt's abort.
  CDisplayGuard m_displayGuard;
  int m_argc = 1;
  char* m_argv[2];
  QApplication m_app;
};
