#pragma once

#include <string>

class CImageStrip;

// Refills `strip` from one folder: empties it (bringing the loader to rest), offers
// every entry of the folder to AddFile in the order the file system yields them ("."
// and "..", hidden entries and subfolders included; subfolders are not entered),
// sorts the strip by name and sets the loader going from the first slot. A folder
// that cannot be read leaves the strip empty; the sort and the loader state are set
// all the same. Decodes nothing. Runs on the window thread.
void ScanFolderInto(CImageStrip& strip, const std::string& folder);
