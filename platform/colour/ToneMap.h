#pragma once

#include <memory>

#include "platform/colour/ColourConversion.h"
#include "platform/colour/LittleCms.h"
#include "platform/imaging/DeclaredColour.h"

// HDR pictures (PQ or HLG samples) shown on an ordinary display. Used by the colour code only.
//
// What a sample goes through, in this order:
//  1. To linear light by a table of the curve (4096 steps of the 16-bit code, which keeps each
//     10- and 12-bit code apart; 256 for 8-bit rows). PQ gives absolute light; HLG gives scene
//     light, shown through its OOTF for a reference display of 1000 nits (system gamma 1.2, on
//     the luminance of the picture's own primaries), so that its 75% signal is 203 nits.
//  2. Scaled so that 203 nits, the reference white of SDR content within HDR (ITU-R BT.2408),
//     is the display's white (1.0).
//  3. One matrix from the picture's primaries (BT.2020, P3 or BT.709, as the file says) to the
//     display's, in linear light.
//  4. Gamut: a colour outside the display's gamut (a negative channel) is desaturated toward
//     its own luminance on the display, just far enough that no channel is negative. The
//     luminance stays, and so does the order of the channels (a green stays greenest).
//  5. Tone: the curve below, on max(R, G, B), all three channels scaled by the same factor, so
//     that a highlight keeps its hue.
//  6. Encoded by the display's own inverse curves (a table of 2^14 + 1 linear steps). For a
//     display that is not matrix/shaper the rows are encoded as sRGB and then go through the
//     sRGB-to-display conversion.
//
// The tone curve is not BT.2390's EETF (its Hermite knee cannot bend PQ's range of 10000 nits
// into the display's white without compressing everything above some 25 nits) but a roll-off
// with its first anchor points: in a perceptual domain (light ^ 1/2.2, 1.0 the display's white)
// values up to the knee at 0.97 (about 190 nits) are left as they are; above it, a rational
// curve in the logarithm of the light that joins the identity with the same slope and rises
// toward the display's white without reaching it: 203 nits come out some 4 levels of 255 below
// white, 1000 nits some 1 level below, PQ's peak of 10000 nits within a level. So SDR content
// graded at 203 nits comes back within a few levels of itself, and highlights stay brighter
// than that white, in order.
namespace colour {

// The tone-mapping conversion from the HDR colour space `source` (its curve kPq or kHlg) into
// `encodeFor`, a matrix/shaper RGB profile the caller owns, for rows of `layout` (any but
// kCmyk). `thenToDisplay`, when not null, is applied to every converted row in place (in
// kBgr for kBgr rows, else kBgrx): for a display that is not matrix/shaper, the caller encodes
// for sRGB and hands the conversion from sRGB to the display. Null when `encodeFor` is not
// matrix/shaper, the primaries are unusable, its curves cannot be inverted, or memory ran out.
std::shared_ptr<const Conversion> BuildToneMap(const imaging::Chromaticities& source, PixelLayout layout,
                                               cmsHPROFILE encodeFor, std::shared_ptr<const Conversion> thenToDisplay);

}  // namespace colour
