#pragma once

#include "slots/DibImage.h"

namespace dib {

// Writes the picture to `path` as a BMP file exactly as it is held: its depth, its
// colour table (all the entries its depth can index), its colour masks (a 40-byte header
// followed by the three masks), and for a 32-bit picture with alpha a 124-byte version 5
// header whose masks name the fourth byte as alpha. Rows are written in the order they
// are stored, with the stored row padding; the height's sign says which order that is.
// False when the picture is empty or the file cannot be written completely.
bool WriteBmpFile(const CDibImage& picture, const char* path);

}  // namespace dib
