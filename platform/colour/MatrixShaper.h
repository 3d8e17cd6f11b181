#pragma once

#include <memory>

#include "platform/colour/ColourConversion.h"
#include "platform/colour/LittleCms.h"

// The conversion between two RGB matrix/shaper profiles, which almost every photo and display
// has, made of tables instead of Little CMS's transform: each source curve becomes a table of
// linear values already multiplied by the one combined matrix (source to XYZ, XYZ to display),
// and each of the display's inverse curves a table from the summed linear value back to 8 bits.
// Per pixel: three lookups, six additions, three lookups. Used by the colour code only.
namespace colour {

enum class TableOutcome {
  kBuilt,     // `conversion` holds the tables
  kIdentity,  // the conversion would leave every value within a step of where it is: none needed
  kNotBuilt,  // a profile is not matrix/shaper RGB, a curve cannot be inverted, the display's
              // matrix is singular, or memory ran out: the caller converts another way
};

// Builds the table conversion from `source` to `display` for 3- or 4-byte pixels (kBgr, kBgrx;
// the 4th byte kept). Both profiles stay the caller's; the tables hold nothing of them.
TableOutcome BuildMatrixShaper(cmsHPROFILE source, cmsHPROFILE display, PixelLayout layout,
                               std::shared_ptr<const Conversion>& conversion);

}  // namespace colour
