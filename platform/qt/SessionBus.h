#pragma once

// Keeps the program's D-Bus session connection from starting a session bus.
//
// Qt connects to the session bus on its own (accessibility, the platform theme).
// Where no bus runs and DBUS_SESSION_BUS_ADDRESS is not set, libdbus falls back to
// "autolaunch:": under X11 with dbus-x11 installed that starts a bus and writes a
// file under ~/.dbus/session-bus/ in the user's home, and the program writes no
// file. So, when the variable is not set, it is set here for this process: to the
// user's bus in the runtime folder where that socket exists (the bus libdbus would
// have found there), else to an address of no transport, on which the connection
// fails at once. A set variable is left as it is. Call before the QApplication is
// made, while the process has one thread.
void KeepSessionBusFromStarting();
