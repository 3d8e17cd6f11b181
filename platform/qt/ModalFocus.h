#pragma once

class QDialog;
class QWidget;

// Runs `dialog` modally over its owner (its parent's window) and returns what
// QDialog::exec returns. The dialog has the keyboard focus when it appears, and the
// owner has it again once the dialog has closed:
//
// - Once the dialog is shown it is raised and activated. Under X11 without a window
//   manager Qt then sets the input focus itself; a window manager is asked through
//   _NET_ACTIVE_WINDOW, as for any window the user just opened.
// - Under Wayland a compositor may never give the keyboard to a window that maps
//   over a full-screen one: sway and the other wlroots compositors leave a window
//   mapped "under" a full-screen view unfocused, and activation requests only mark
//   it urgent. There an owner made full screen through TrackFullScreen leaves the
//   full-screen state (keeping its geometry) before the dialog maps, and enters it
//   again once the dialog has closed.
int ExecModal(QDialog& dialog);

// Marks `owner` as a window that asks for the full-screen state, and follows the
// state the window system has actually given it: under Wayland the state asked for
// is applied only with the compositor's next configure, and Qt asks the compositor
// to leave a state only once it has been applied. Call before the window is shown.
void TrackFullScreen(QWidget& owner);

// True where ExecModal takes a tracked owner out of the full-screen state for the
// time a dialog is open: on Qt's Wayland platform.
bool OwnerLeavesFullScreenForDialogs();
