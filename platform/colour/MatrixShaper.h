#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/colour/ColourConversion.h"
#include "platform/colour/LittleCms.h"

// The conversion between two RGB matrix/shaper profiles, which almost every photo and display
// has, made of tables instead of Little CMS's transform: each source curve becomes a table of
// linear values already multiplied by the one combined matrix (source to XYZ, XYZ to display),
// and each of the display's inverse curves a table from the summed linear value back to 8 bits.
// Per pixel: three lookups, six additions, three lookups. Used by the colour code only.
namespace colour {

using Matrix = std::array<std::array<double, 3>, 3>;

// False when `m` is singular (or not finite).
bool Invert(const Matrix& m, Matrix& inverse);

// A matrix/shaper profile's parts: its colorants as the columns of the matrix to PCS XYZ, and
// its three tone curves (owned by the profile).
struct MatrixShaperParts {
  Matrix toXyz{};
  std::array<const cmsToneCurve*, 3> curves{};
};

// False unless `profile` is an RGB matrix/shaper profile with XYZ as its connection space.
bool ReadMatrixShaper(cmsHPROFILE profile, MatrixShaperParts& parts);

// Linear light as the tables hold it: fixed point with 14 fractional bits, as Little CMS's own
// 8-bit matrix/shaper path holds it.
inline constexpr std::int32_t kLinearOne = 1 << 14;

// One display curve inverted: linear light 0..kLinearOne to the display's 8-bit value.
using EncodeTable = std::array<std::uint8_t, kLinearOne + 1>;

// The display's three inverse curves (red, green, blue) as tables; false when a curve cannot
// be inverted.
bool BuildEncodeTables(const MatrixShaperParts& display, std::array<EncodeTable, 3>& tables);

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
