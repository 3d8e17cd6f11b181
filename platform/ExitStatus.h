#pragma once

// The exit status of a viewer that cannot reach a display, on every system: no
// display server answers (Linux), or the session has no desktop that takes windows
// (Windows). Either front end prints one line first,
//
//   velmora: cannot open a display: REASON
inline constexpr int kExitNoDisplay = 1;
