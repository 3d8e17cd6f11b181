#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/colour/ColourConversion.h"
#include "platform/colour/LittleCms.h"
#include "platform/imaging/DeclaredColour.h"

// Colour spaces as profiles of the colour code's own Little CMS context: what a picture's file
// declares turned into a profile (an embedded profile is checked before Little CMS reads it), the
// bytes that identify a declared colour space, and what a profile can serve as. Used by the other
// parts of platform/colour only.
namespace colour {

// A profile's colour space and connection space as plain numbers: a file's header may hold any
// value, which Little CMS hands back as its enumeration type without checking.
inline constexpr std::uint32_t kRgbSpace = cmsSigRgbData;
inline constexpr std::uint32_t kGreySpace = cmsSigGrayData;
inline constexpr std::uint32_t kCmykSpace = cmsSigCmykData;
inline constexpr std::uint32_t kXyzSpace = cmsSigXYZData;
std::uint32_t SpaceOf(cmsHPROFILE profile);
std::uint32_t ConnectionOf(cmsHPROFILE profile);

// A fingerprint of bytes (FNV-1a), for telling profiles apart before their bytes are compared.
std::uint64_t HashBytes(std::span<const std::uint8_t> bytes);

// sRGB as Little CMS makes it, saved once for the life of the process: the colour space of
// untagged pictures and of a display that says nothing. Empty only when Little CMS could not
// make it.
const std::vector<std::uint8_t>& SrgbBytes();

// What identifies a picture's declared colour space: the embedded profile's bytes; for a space
// given by primaries, white point and curve, those values' bytes behind a marker no profile
// starts with; sRGB's bytes for untagged and sRGB pictures. Equal keys mean the same colour
// space; the samples (grey or RGB) are not part of it.
std::vector<std::uint8_t> SourceKey(const imaging::DeclaredColour& colour);

// A profile of bytes a file holds: null when damaged (the size its header declares is more than
// the bytes given, or a tag lies outside it) or rejected by Little CMS.
lcms::Profile OpenSound(std::span<const std::uint8_t> bytes);

// The profile of the colour space a picture declares: its embedded profile (OpenSound), or one
// made of its primaries, white point and curve. Null for untagged and sRGB pictures and for a
// declaration that gives no usable profile.
lcms::Profile OpenSource(const imaging::DeclaredColour& colour);

// True when the profile's colour space is that of the samples: CMYK for ink, else grey or RGB
// as the picture's samples are.
bool FitsSamples(cmsHPROFILE profile, const imaging::DeclaredColour& colour, PixelLayout layout);

// True for an RGB profile that can serve as the display's: a matrix/shaper one, or one with a
// table from the connection space to the device.
bool UsableDisplay(cmsHPROFILE profile);

}  // namespace colour
