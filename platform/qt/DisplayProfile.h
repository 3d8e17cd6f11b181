#pragma once

#include <cstdint>
#include <vector>

// The ICC profile of the display the program's window is on, as the window system publishes
// it. On X11 it is the root window's _ICC_PROFILE property (8-bit items; the profile of the
// first screen, which holds the primary monitor by the convention colour tools follow
// for that property), set by colour daemons and calibration tools. Wayland has no such protocol in
// our Qt, and other platforms (offscreen) none: empty there, and empty when the property is
// absent, of another format or larger than imaging::kMaxProfileBytes. Window thread.
std::vector<std::uint8_t> ReadDisplayProfile();
