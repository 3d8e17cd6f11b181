#pragma once

// The keys the viewer acts on, in its own terms: each front end turns its window
// system's key codes into these and reports presses and releases to CStripViewer.
// The first four are the arrow keys in the order a tick of the arrow-key timer pans
// by them.
enum class ViewerKey : int {
  kLeft,
  kRight,
  kUp,
  kDown,
  kEscape,
  kEnter,
  kMenu,  // the context-menu key
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kSpace,
  kBackspace,
  kF,
  kClose,       // Alt+F4: the window's close
  kSystemMenu,  // Alt+Space: the window's system menu
  kOther,       // any other key: the viewer leaves it to the window system
};
