#pragma once

#include <QApplication>

// The application: owns Qt's application object and runs the viewer window.
class CViewerApp {
 public:
  CViewerApp(int& argc, char** argv);

  // Runs the whole program: the viewer window, modal, until it ends. Returns false:
  // there is nothing to run after the window.
  bool InitInstance();

 private:
  // Made before the application object, which may connect to the session bus.
  struct Environment {
    Environment();
  } m_environment;
  QApplication m_app;
};
