#pragma once

#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

#include "platform/ExitStatus.h"

// Turns Qt's failure to reach a display into a plain error of the program.
//
// When no platform plugin can connect (no display is named, or the one named
// refuses the connection), QApplication's constructor reports it with qFatal, and
// Qt's default message handler then aborts the process: several lines ending in a
// hint to reinstall the application, and a core dump. While a CDisplayGuard is
// active, Qt's messages are held back instead; a fatal message ends the process at
// once with one line on standard error,
//
//   velmora: cannot open a display: REASON
//
// and exit status kExitNoDisplay. REASON is what the platform plugins said about the
// connection, or, when the environment names no display at all, says so. The process
// ends with _exit: the half-made application object must not be destroyed, and no
// other static destructor may run on top of it.
//
// Make the guard right before the QApplication and Release it right after: the
// messages held back then go to the handler that was installed before, in order.
// One guard at a time, on the main thread.
class CDisplayGuard {
 public:
  CDisplayGuard();
  ~CDisplayGuard();
  CDisplayGuard(const CDisplayGuard&) = delete;
  CDisplayGuard& operator=(const CDisplayGuard&) = delete;

  // Puts the previous message handler back and passes it the messages held back.
  void Release();

 private:
  struct Held {
    QtMsgType type;
    std::string category;
    QString text;
  };
  static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

  QtMessageHandler m_previous = nullptr;
  std::vector<Held> m_held;
  bool m_bActive = false;
};
