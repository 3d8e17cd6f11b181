#include "platform/colour/ColourConversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <list>
#include <new>
#include <utility>

#include "platform/colour/LittleCms.h"

namespace colour {
namespace {

constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
// The one-pixel cache of a transform is written by every call; without it a transform is
// safe to use from several threads at once.
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;

// Little CMS's formats for the rows of each layout: colour channels read, extra bytes skipped.
constexpr cmsUInt32Number kGreyIn3 = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2);
constexpr cmsUInt32Number kGreyIn4 = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);

// How close a matrix/shaper profile's matrix must come to the display's, entry by entry, before
// the colours are tried: sRGB profiles of different makers differ by a few ten-thousandths.
constexpr double kSameMatrix = 2e-3;

std::uint64_t HashBytes(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (const std::uint8_t b : bytes) {
    h = (h ^ b) * 1099511628211ull;
  }
  return h;
}

std::size_t BytesPerPixel(PixelLayout layout) {
  return layout == PixelLayout::kBgr ? 3 : 4;
}

// --- Profiles -------------------------------------------------------------------------------

// sRGB as Little CMS makes it, saved once: the colour space of untagged pictures and of a
// display that says nothing.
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
// transfer curve.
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

// What identifies a picture's colour space in the cache: the profile's bytes, or for a space
// made from parameters the parameters' bytes behind a marker no profile starts with.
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

// A profile of bytes a file holds: null when damaged or rejected by Little CMS.
lcms::Profile OpenSound(std::span<const std::uint8_t> bytes) {
  return SoundStructure(bytes) ? lcms::OpenProfile(bytes) : nullptr;
}

// A profile's colour space and connection space as plain numbers: a file's header may hold any
// value, which Little CMS hands back as its enumeration type without checking.
std::uint32_t SpaceOf(cmsHPROFILE profile) {
  return static_cast<std::uint32_t>(cmsGetColorSpace(profile));
}

std::uint32_t ConnectionOf(cmsHPROFILE profile) {
  return static_cast<std::uint32_t>(cmsGetPCS(profile));
}

constexpr std::uint32_t kRgbSpace = cmsSigRgbData;
constexpr std::uint32_t kGreySpace = cmsSigGrayData;
constexpr std::uint32_t kCmykSpace = cmsSigCmykData;
constexpr std::uint32_t kXyzSpace = cmsSigXYZData;

// True when the profile's colour space is that of the samples.
bool FitsSamples(cmsHPROFILE profile, const imaging::DeclaredColour& colour, PixelLayout layout) {
  const std::uint32_t space = SpaceOf(profile);
  if (layout == PixelLayout::kCmyk) {
    return space == kCmykSpace;
  }
  return space == (colour.samples == imaging::ColourSamples::kGrey ? kGreySpace : kRgbSpace);
}

// An RGB profile that can serve as the display's: a matrix/shaper one, or one with a table
// from the connection space to the device (Little CMS falls back to the perceptual table when
// the colorimetric one is missing).
bool UsableDisplay(cmsHPROFILE profile) {
  return SpaceOf(profile) == kRgbSpace &&
         (cmsIsMatrixShaper(profile) || cmsIsTag(profile, cmsSigBToA0Tag) || cmsIsTag(profile, cmsSigBToA1Tag));
}

// --- The matrix/shaper conversion -----------------------------------------------------------

using Matrix = std::array<std::array<double, 3>, 3>;

bool Invert(const Matrix& m, Matrix& inverse) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-9) {
    return false;
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The cofactor of (c, r), divided by the determinant.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inverse[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          (m[static_cast<std::size_t>(r1)][static_cast<std::size_t>(c1)] *
               m[static_cast<std::size_t>(r2)][static_cast<std::size_t>(c2)] -
           m[static_cast<std::size_t>(r1)][static_cast<std::size_t>(c2)] *
               m[static_cast<std::size_t>(r2)][static_cast<std::size_t>(c1)]) /
          det;
    }
  }
  return true;
}

// A matrix/shaper profile's parts: its colorants as the columns of the matrix to PCS XYZ, and
// its three tone curves (owned by the profile).
struct MatrixShaper {
  Matrix toXyz{};
  std::array<const cmsToneCurve*, 3> curves{};
};

bool ReadMatrixShaper(cmsHPROFILE profile, MatrixShaper& parts) {
  if (SpaceOf(profile) != kRgbSpace || ConnectionOf(profile) != kXyzSpace || !cmsIsMatrixShaper(profile)) {
    return false;
  }
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (std::size_t c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[c]));
    parts.curves[c] = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
    if (xyz == nullptr || parts.curves[c] == nullptr) {
      return false;
    }
    parts.toXyz[0][c] = xyz->X;
    parts.toXyz[1][c] = xyz->Y;
    parts.toXyz[2][c] = xyz->Z;
  }
  return true;
}

// Source curves as tables of linear values already multiplied by the combined matrix, one
// integer sum per output channel, and the display's inverse curves as tables from that sum:
// per pixel three lookups, six additions and three lookups. Linear values are fixed point with
// 14 fractional bits, as Little CMS's own 8-bit matrix/shaper path holds them.
class MatrixShaperConversion final : public Conversion {
 public:
  static constexpr std::int32_t kOne = 1 << 14;
  // The three output sums of one input value (and a fourth lane, zero), added four at a time.
  using Lane = std::int32_t __attribute__((vector_size(16)));

  // Builds the tables; false when a curve cannot be inverted or the matrix is singular.
  bool Build(const MatrixShaper& source, const MatrixShaper& display, PixelLayout layout) {
    m_nStep = BytesPerPixel(layout);
    Matrix fromXyz{};
    if (!Invert(display.toXyz, fromXyz)) {
      return false;
    }
    for (std::size_t o = 0; o < 3; ++o) {
      for (std::size_t c = 0; c < 3; ++c) {
        double sum = 0;
        for (std::size_t k = 0; k < 3; ++k) {
          sum += fromXyz[o][k] * source.toXyz[k][c];
        }
        m_matrix[o][c] = sum;
      }
    }
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t v = 0; v < 256; ++v) {
        const double linear =
            cmsEvalToneCurveFloat(source.curves[c], static_cast<cmsFloat32Number>(static_cast<double>(v) / 255.0));
        for (std::size_t o = 0; o < 3; ++o) {
          const double scaled = std::clamp(m_matrix[o][c] * linear * kOne, -8.0 * kOne, 8.0 * kOne);
          m_in[c][v][o] = static_cast<std::int32_t>(std::lround(scaled));
        }
        m_in[c][v][3] = 0;
      }
    }
    for (std::size_t o = 0; o < 3; ++o) {
      const lcms::Curve inverse(cmsReverseToneCurve(display.curves[o]));
      if (!inverse) {
        return false;
      }
      for (std::size_t i = 0; i <= static_cast<std::size_t>(kOne); ++i) {
        const double encoded =
            cmsEvalToneCurveFloat(inverse.get(), static_cast<cmsFloat32Number>(static_cast<double>(i) / kOne));
        m_out[o][i] = static_cast<std::uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
      }
    }
    return true;
  }

  // True when the conversion leaves every value within a step of where it is: the matrix is
  // close to the identity, and each channel's curve comes back to itself and every colour of a
  // grid dense near black (where the curves are steepest) comes back within a step.
  bool IsIdentity() const {
    for (std::size_t o = 0; o < 3; ++o) {
      for (std::size_t c = 0; c < 3; ++c) {
        if (std::fabs(m_matrix[o][c] - (o == c ? 1.0 : 0.0)) > kSameMatrix) {
          return false;
        }
      }
    }
    std::uint8_t ramp[256 * 3];
    for (int v = 0; v < 256; ++v) {
      ramp[3 * v] = ramp[3 * v + 1] = ramp[3 * v + 2] = static_cast<std::uint8_t>(v);
    }
    if (!ComesBack(ramp, 256)) {
      return false;
    }
    static constexpr std::uint8_t kLevels[] = {0, 1, 2, 3, 5, 8, 12, 18, 27, 40, 60, 90, 128, 170, 210, 240, 255};
    constexpr std::size_t kCount = std::size(kLevels);
    std::uint8_t grid[kCount * kCount * kCount * 3];
    std::size_t n = 0;
    for (const std::uint8_t r : kLevels) {
      for (const std::uint8_t g : kLevels) {
        for (const std::uint8_t b : kLevels) {
          grid[n++] = b;
          grid[n++] = g;
          grid[n++] = r;
        }
      }
    }
    return ComesBack(grid, static_cast<std::int32_t>(n / 3));
  }

  void Convert(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width) const override {
    if (m_nStep == 4) {
      ConvertPixels<4>(src, dst, width);
    } else {
      ConvertPixels<3>(src, dst, width);
    }
  }

 private:
  // True when converting the B, G, R pixels changes no value by more than 1 (as 3-byte pixels).
  bool ComesBack(const std::uint8_t* pixels, std::int32_t count) const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count) * 3);
    ConvertPixels<3>(pixels, out.data(), count);
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (std::abs(int{out[i]} - int{pixels[i]}) > 1) {
        return false;
      }
    }
    return true;
  }

  template <std::size_t kStep>
  void ConvertPixels(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width) const {
    // Local copies of the table addresses: the stores through `dst` may alias anything, and
    // the compiler would otherwise reload them for every pixel.
    const Lane* red = m_in[0].data();
    const Lane* green = m_in[1].data();
    const Lane* blue = m_in[2].data();
    const std::uint8_t* toRed = m_out[0].data();
    const std::uint8_t* toGreen = m_out[1].data();
    const std::uint8_t* toBlue = m_out[2].data();
    const Lane zero = {0, 0, 0, 0};
    const Lane one = {kOne, kOne, kOne, kOne};
    for (std::int32_t x = 0; x < width; ++x, src += kStep, dst += kStep) {
      Lane sum = red[src[2]] + green[src[1]] + blue[src[0]];
      sum = sum < zero ? zero : sum;
      sum = sum > one ? one : sum;
      if constexpr (kStep == 4) {
        dst[3] = src[3];
      }
      dst[2] = toRed[sum[0]];
      dst[1] = toGreen[sum[1]];
      dst[0] = toBlue[sum[2]];
    }
  }

  std::size_t m_nStep = 3;
  Matrix m_matrix{};
  std::array<Lane, 256> m_in[3]{};                // by red, green, blue
  std::array<std::uint8_t, kOne + 1> m_out[3]{};  // to red, green, blue
};

// --- The general conversion -----------------------------------------------------------------

// Little CMS's own transform into B, G, R, pixel by pixel through a small buffer, so that the
// fourth byte of each pixel is handled here: kept for kBgrx, 255 for kCmyk.
class LcmsConversion final : public Conversion {
 public:
  LcmsConversion(lcms::Transform transform, PixelLayout layout) : m_transform(std::move(transform)), m_layout(layout) {}

  void Convert(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width) const override {
    constexpr std::int32_t kChunk = 256;
    const std::size_t step = BytesPerPixel(m_layout);
    std::uint8_t out[kChunk * 3];
    for (std::int32_t x = 0; x < width; x += kChunk) {
      const std::int32_t n = std::min(kChunk, width - x);
      const std::uint8_t* s = src + static_cast<std::size_t>(x) * step;
      std::uint8_t* d = dst + static_cast<std::size_t>(x) * step;
      cmsDoTransform(m_transform.get(), s, out, static_cast<cmsUInt32Number>(n));
      if (step == 3) {
        std::memcpy(d, out, static_cast<std::size_t>(n) * 3);
        continue;
      }
      const bool opaque = m_layout == PixelLayout::kCmyk;
      for (std::int32_t i = 0; i < n; ++i, s += 4, d += 4) {
        d[3] = opaque ? 255 : s[3];
        std::memcpy(d, out + 3 * i, 3);
      }
    }
  }

 private:
  lcms::Transform m_transform;
  PixelLayout m_layout;
};

cmsUInt32Number InputFormat(const imaging::DeclaredColour& colour, PixelLayout layout) {
  if (layout == PixelLayout::kCmyk) {
    return TYPE_CMYK_8;
  }
  if (colour.samples == imaging::ColourSamples::kGrey) {
    return layout == PixelLayout::kBgr ? kGreyIn3 : kGreyIn4;
  }
  return layout == PixelLayout::kBgr ? TYPE_BGR_8 : TYPE_BGRA_8;
}

// What Build found for one picture colour space.
enum class Outcome { kConverted, kIdentity, kUnusable };

// Builds the conversion from `source` to `display`. kUnusable when the source cannot be used.
Outcome BuildFrom(cmsHPROFILE source, const imaging::DeclaredColour& colour, PixelLayout layout, cmsHPROFILE display,
                  std::shared_ptr<const Conversion>& conversion) {
  // Whether the profile can serve as an input profile for the intent is known once the
  // transform is made (Little CMS falls back to the perceptual table where it may).
  if (!FitsSamples(source, colour, layout)) {
    return Outcome::kUnusable;
  }
  MatrixShaper from;
  MatrixShaper to;
  if (layout != PixelLayout::kCmyk && colour.samples == imaging::ColourSamples::kRgb &&
      ReadMatrixShaper(source, from) && ReadMatrixShaper(display, to)) {
    auto fast = std::unique_ptr<MatrixShaperConversion>(new (std::nothrow) MatrixShaperConversion);
    if (fast && fast->Build(from, to, layout)) {
      if (fast->IsIdentity()) {
        return Outcome::kIdentity;
      }
      conversion = std::move(fast);
      return Outcome::kConverted;
    }
  }
  lcms::Transform transform(cmsCreateTransformTHR(lcms::Context(), source, InputFormat(colour, layout), display,
                                                  TYPE_BGR_8, kIntent, kFlags));
  if (!transform) {
    return Outcome::kUnusable;
  }
  auto general = std::shared_ptr<const Conversion>(new (std::nothrow) LcmsConversion(std::move(transform), layout));
  if (!general) {
    return Outcome::kUnusable;
  }
  conversion = std::move(general);
  return Outcome::kConverted;
}

std::shared_ptr<const Conversion> Build(const imaging::DeclaredColour& colour, PixelLayout layout,
                                        const Display& display) {
  const lcms::Profile target = lcms::OpenProfile(display.Profile());
  if (!target) {
    return nullptr;
  }
  std::shared_ptr<const Conversion> conversion;
  lcms::Profile source;
  if (colour.tag == imaging::ColourTag::kIccProfile) {
    source = OpenSound(colour.iccProfile);
  } else if (colour.tag == imaging::ColourTag::kChromaticities) {
    source = ChromaticitiesProfile(colour.chromaticities);
  }
  if (source && BuildFrom(source.get(), colour, layout, target.get(), conversion) != Outcome::kUnusable) {
    return conversion;
  }
  // Shown as if untagged: sRGB. Ink has no untagged conversion; the caller has its own.
  if (layout == PixelLayout::kCmyk) {
    return nullptr;
  }
  imaging::DeclaredColour untagged;
  untagged.samples = imaging::ColourSamples::kRgb;
  const lcms::Profile srgb = lcms::OpenProfile(SrgbBytes());
  if (srgb) {
    BuildFrom(srgb.get(), untagged, layout, target.get(), conversion);
  }
  return conversion;
}

// --- The cache ------------------------------------------------------------------------------

struct CacheKey {
  std::vector<std::uint8_t> source;
  std::uint64_t sourceHash = 0;
  imaging::ColourSamples samples = imaging::ColourSamples::kRgb;
  PixelLayout layout = PixelLayout::kBgr;
  std::vector<std::uint8_t> display;
  std::uint64_t displayHash = 0;

  bool operator==(const CacheKey& other) const {
    return sourceHash == other.sourceHash && displayHash == other.displayHash && samples == other.samples &&
           layout == other.layout && source == other.source && display == other.display;
  }
};

// The conversions built lately, most recent first. A null conversion (identity, unusable)
// is kept as well, so that a hostile profile is looked at only once.
class ConversionCache {
 public:
  static constexpr std::size_t kEntries = 16;

  bool Find(const CacheKey& key, std::shared_ptr<const Conversion>& conversion) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it->first == key) {
        conversion = it->second;
        m_entries.splice(m_entries.begin(), m_entries, it);
        return true;
      }
    }
    return false;
  }

  void Add(CacheKey key, std::shared_ptr<const Conversion> conversion) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& entry : m_entries) {
      if (entry.first == key) {
        return;  // another thread built the same meanwhile
      }
    }
    m_entries.emplace_front(std::move(key), std::move(conversion));
    if (m_entries.size() > kEntries) {
      m_entries.pop_back();
    }
  }

 private:
  std::mutex m_lock;
  std::list<std::pair<CacheKey, std::shared_ptr<const Conversion>>> m_entries;
};

ConversionCache& Cache() {
  static ConversionCache cache;
  return cache;
}

thread_local bool t_noBuild = false;

}  // namespace

Display::Display(bool managed, std::vector<std::uint8_t> profile)
    : m_bManaged(managed), m_profile(std::move(profile)), m_nHash(HashBytes(m_profile)) {}

std::shared_ptr<const Display> Display::Srgb() {
  static const std::shared_ptr<const Display> srgb = std::make_shared<const Display>(true, SrgbBytes());
  return srgb;
}

std::shared_ptr<const Display> Display::Unmanaged() {
  static const std::shared_ptr<const Display> unmanaged =
      std::make_shared<const Display>(false, std::vector<std::uint8_t>{});
  return unmanaged;
}

std::shared_ptr<const Display> Display::FromProfile(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > imaging::kMaxProfileBytes) {
    return Srgb();
  }
  const lcms::Profile profile = OpenSound(bytes);
  if (!profile || !UsableDisplay(profile.get())) {
    return Srgb();
  }
  return std::make_shared<const Display>(true, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

ColourPlan PlanConversion(const imaging::DeclaredColour& colour, PixelLayout layout, const Display& display) {
  ColourPlan plan;
  if (!display.Managed()) {
    return plan;
  }
  CacheKey key;
  key.source = SourceKey(colour);
  // The same bytes as the display's: nothing to do, and nothing to build or look up.
  if (layout != PixelLayout::kCmyk && key.source == display.Profile()) {
    return plan;
  }
  key.sourceHash = HashBytes(key.source);
  key.samples = colour.samples;
  key.layout = layout;
  key.display = display.Profile();
  key.displayHash = display.Hash();
  if (Cache().Find(key, plan.conversion)) {
    return plan;
  }
  if (t_noBuild) {
    plan.pending = true;
    return plan;
  }
  plan.conversion = Build(colour, layout, display);
  Cache().Add(std::move(key), plan.conversion);
  return plan;
}

NoBuildScope::NoBuildScope() : m_bOuter(t_noBuild) {
  t_noBuild = true;
}

NoBuildScope::~NoBuildScope() {
  t_noBuild = m_bOuter;
}

DisplayChoice::DisplayChoice() : m_pDisplay(Display::Srgb()) {}

bool DisplayChoice::Set(std::shared_ptr<const Display> display) {
  if (!display) {
    display = Display::Srgb();
  }
  std::lock_guard<std::mutex> lock(m_lock);
  if (display->Managed() == m_pDisplay->Managed() && display->Profile() == m_pDisplay->Profile()) {
    return false;
  }
  m_pDisplay = std::move(display);
  m_nGeneration.fetch_add(1);
  return true;
}

std::shared_ptr<const Display> DisplayChoice::Get() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pDisplay;
}

}  // namespace colour
