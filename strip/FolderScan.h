#pragma once

#include <cstdint>
#include <string>

class CImageStrip;

// Refills `strip` from one folder: empties it (bringing the loader to rest), offers
// every entry of the folder to AddFile in the order the file system yields them ("."
// and "..", hidden entries and subfolders included; subfolders are not entered),
// sorts the strip by name, makes the slot whose file is called `picture` current (the
// first when `picture` is empty or names no slot) and only then sets the loader going
// from the current slot. A folder that cannot be read leaves the strip empty; the sort
// and the loader state are set all the same. Returns the index of `picture`'s slot, -1
// when there is none. Decodes nothing. Runs on the window thread.
std::int32_t ScanFolderInto(CImageStrip& strip, const std::string& folder, const std::string& picture = {});
