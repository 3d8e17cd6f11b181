#include "platform/colour/Profiles.h"

#include <iterator>

namespace colour {
namespace {

// The decoding curve (stored to linear) of a space given by parameters.
lcms::Curve DecodingCurve(const imaging::Chromaticities& c) {
  if (c.curve == imaging::TransferCurve::kSrgb) {
    // Y = ((a X + b) ^ g) above d, c X below: sRGB's curve as Little CMS's type 4.
    const double srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return lcms::Curve(cmsBuildParametricToneCurve(lcms::Context(), 4, srgb));
  }
  if (!(c.gamma > 0.01 && c.gamma < 100)) {
    return nullptr;
  }
  return lcms::Curve(cmsBuildGamma(lcms::Context(), 1.0 / c.gamma));
}

// A profile of PNG's cHRM and gAMA or of HEIF's nclx: the primaries, the white point and the
// transfer curve. Null when a coordinate lies outside (0, 1) or the curve is unusable.
lcms::Profile ChromaticitiesProfile(const imaging::Chromaticities& c) {
  const double values[] = {c.whiteX, c.whiteY, c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY};
  for (std::size_t i = 0; i < std::size(values); i += 2) {
    if (!(values[i] > 0 && values[i] < 1 && values[i + 1] > 0 && values[i + 1] < 1)) {
      return nullptr;
    }
  }
  const cmsCIExyY white = {c.whiteX, c.whiteY, 1.0};
  const cmsCIExyYTRIPLE primaries = {{c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
  const lcms::Curve curve = DecodingCurve(c);
  if (!curve) {
    return nullptr;
  }
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  return lcms::Profile(cmsCreateRGBProfileTHR(lcms::Context(), &white, &primaries, curves));
}

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// True when the profile's bytes hold what its header says: the size it declares, no more than
// the bytes given, and a tag table whose every entry lies inside that size. Little CMS would
// skip a tag that points outside and read the rest; such a profile is damaged, and the picture
// is shown as untagged instead.
bool SoundStructure(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kHeader = 128;
  if (bytes.size() < kHeader + 4) {
    return false;
  }
  const std::uint64_t declared = Be32(bytes.data());
  const std::uint64_t tags = Be32(bytes.data() + kHeader);
  if (declared < kHeader + 4 || declared > bytes.size() || tags > (declared - kHeader - 4) / 12) {
    return false;
  }
  for (std::uint64_t i = 0; i < tags; ++i) {
    const std::uint8_t* entry = bytes.data() + kHeader + 4 + 12 * i;
    const std::uint64_t offset = Be32(entry + 4);
    const std::uint64_t size = Be32(entry + 8);
    if (offset < kHeader + 4 || offset + size > declared) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::uint32_t SpaceOf(cmsHPROFILE profile) {
  return static_cast<std::uint32_t>(cmsGetColorSpace(profile));
}

std::uint32_t ConnectionOf(cmsHPROFILE profile) {
  return static_cast<std::uint32_t>(cmsGetPCS(profile));
}

std::uint64_t HashBytes(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (const std::uint8_t b : bytes) {
    h = (h ^ b) * 1099511628211ull;
  }
  return h;
}

const std::vector<std::uint8_t>& SrgbBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> saved;
    const lcms::Profile srgb(cmsCreate_sRGBProfileTHR(lcms::Context()));
    cmsUInt32Number size = 0;
    if (srgb && cmsSaveProfileToMem(srgb.get(), nullptr, &size) && size > 0) {
      saved.resize(size);
      if (!cmsSaveProfileToMem(srgb.get(), saved.data(), &size)) {
        saved.clear();
      }
    }
    return saved;
  }();
  return bytes;
}

std::vector<std::uint8_t> SourceKey(const imaging::DeclaredColour& colour) {
  switch (colour.tag) {
    case imaging::ColourTag::kIccProfile:
      return colour.iccProfile;
    case imaging::ColourTag::kChromaticities: {
      // Field by field: the structure's padding holds no defined bytes.
      const imaging::Chromaticities& c = colour.chromaticities;
      std::vector<std::uint8_t> key = {'c', 'H', 'R', 'M', static_cast<std::uint8_t>(c.curve)};
      for (const double value : {c.whiteX, c.whiteY, c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY, c.gamma}) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        key.insert(key.end(), p, p + sizeof value);
      }
      return key;
    }
    case imaging::ColourTag::kUntagged:
    case imaging::ColourTag::kSrgb:
      break;
  }
  return SrgbBytes();
}

lcms::Profile OpenSound(std::span<const std::uint8_t> bytes) {
  return SoundStructure(bytes) ? lcms::OpenProfile(bytes) : nullptr;
}

lcms::Profile OpenSource(const imaging::DeclaredColour& colour) {
  if (colour.tag == imaging::ColourTag::kIccProfile) {
    return OpenSound(colour.iccProfile);
  }
  if (colour.tag == imaging::ColourTag::kChromaticities) {
    return ChromaticitiesProfile(colour.chromaticities);
  }
  return nullptr;
}

bool FitsSamples(cmsHPROFILE profile, const imaging::DeclaredColour& colour, PixelLayout layout) {
  const std::uint32_t space = SpaceOf(profile);
  if (layout == PixelLayout::kCmyk) {
    return space == kCmykSpace;
  }
  return space == (colour.samples == imaging::ColourSamples::kGrey ? kGreySpace : kRgbSpace);
}

// Little CMS falls back to the perceptual table when the colorimetric one is missing, so either
// table from the connection space makes a display.
bool UsableDisplay(cmsHPROFILE profile) {
  return SpaceOf(profile) == kRgbSpace &&
         (cmsIsMatrixShaper(profile) || cmsIsTag(profile, cmsSigBToA0Tag) || cmsIsTag(profile, cmsSigBToA1Tag));
}

}  // namespace colour
