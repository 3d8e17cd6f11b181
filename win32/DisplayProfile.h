#pragma once

#include <cstdint>
#include <vector>

// The ICC profile of the primary monitor, as Windows' colour management assigns it: the file
// GetICMProfileW names for a device context of that monitor, read whole. Empty when there is
// none, it cannot be read or it is larger than imaging::kMaxProfileBytes. Window thread.
std::vector<std::uint8_t> ReadDisplayProfile();
