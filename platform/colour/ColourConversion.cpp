#include "platform/colour/ColourConversion.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/colour/ConversionCache.h"
#include "platform/colour/LittleCms.h"
#include "platform/colour/MatrixShaper.h"
#include "platform/colour/Profiles.h"
#include "platform/colour/ToneMap.h"

namespace colour {
namespace {

constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
// The one-pixel cache of a transform is written by every call; without it a transform is
// safe to use from several threads at once.
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;

// Little CMS's formats for the rows of each layout: colour channels read, extra bytes skipped.
constexpr cmsUInt32Number kGreyIn3 = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2);
constexpr cmsUInt32Number kGreyIn4 = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);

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

// What BuildFrom found for one picture colour space.
enum class Outcome { kConverted, kIdentity, kUnusable };

// Builds the conversion from `source` to `display`: the tables of MatrixShaper.h where both are
// matrix/shaper RGB, else Little CMS's transform. kUnusable when the source cannot be used.
Outcome BuildFrom(cmsHPROFILE source, const imaging::DeclaredColour& colour, PixelLayout layout, cmsHPROFILE display,
                  std::shared_ptr<const Conversion>& conversion) {
  // Whether the profile can serve as an input profile for the intent is known once the
  // transform is made (Little CMS falls back to the perceptual table where it may).
  if (!FitsSamples(source, colour, layout)) {
    return Outcome::kUnusable;
  }
  if (layout != PixelLayout::kCmyk && colour.samples == imaging::ColourSamples::kRgb) {
    switch (BuildMatrixShaper(source, display, layout, conversion)) {
      case TableOutcome::kBuilt:
        return Outcome::kConverted;
      case TableOutcome::kIdentity:
        return Outcome::kIdentity;
      case TableOutcome::kNotBuilt:
        break;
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

bool IsHdr(const imaging::DeclaredColour& colour) {
  return colour.tag == imaging::ColourTag::kChromaticities && imaging::IsHdrCurve(colour.chromaticities.curve);
}

std::shared_ptr<const Conversion> Build(const imaging::DeclaredColour& colour, PixelLayout layout,
                                        const Display& display);

// An HDR picture tone-mapped for `target`: encoded by the display's own curves where it is
// matrix/shaper, else encoded as sRGB and taken from there to the display.
std::shared_ptr<const Conversion> BuildHdr(const imaging::DeclaredColour& colour, PixelLayout layout,
                                           cmsHPROFILE target, const Display& display) {
  MatrixShaperParts parts;
  if (ReadMatrixShaper(target, parts)) {
    return BuildToneMap(colour.chromaticities, layout, target, nullptr);
  }
  const lcms::Profile srgb = lcms::OpenProfile(SrgbBytes());
  std::shared_ptr<const Conversion> then =
      Build(imaging::DeclaredColour{}, layout == PixelLayout::kBgr ? PixelLayout::kBgr : PixelLayout::kBgrx, display);
  return srgb && then ? BuildToneMap(colour.chromaticities, layout, srgb.get(), std::move(then)) : nullptr;
}

std::shared_ptr<const Conversion> Build(const imaging::DeclaredColour& colour, PixelLayout layout,
                                        const Display& display) {
  const lcms::Profile target = lcms::OpenProfile(display.Profile());
  if (!target) {
    return nullptr;
  }
  if (IsHdr(colour)) {
    return BuildHdr(colour, layout, target.get(), display);
  }
  std::shared_ptr<const Conversion> conversion;
  const lcms::Profile source = OpenSource(colour);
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

thread_local bool t_noBuild = false;

}  // namespace

ColourPlan PlanConversion(const imaging::DeclaredColour& colour, PixelLayout layout, const Display& display) {
  ColourPlan plan;
  if (!display.Managed()) {
    return plan;
  }
  const bool hdr = IsHdr(colour);
  if ((IsDeep(layout) && !hdr) || (hdr && layout == PixelLayout::kCmyk)) {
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
  if (ConversionCache::Shared().Find(key, plan.conversion)) {
    return plan;
  }
  if (t_noBuild) {
    plan.pending = true;
    return plan;
  }
  plan.conversion = Build(colour, layout, display);
  ConversionCache::Shared().Add(std::move(key), plan.conversion);
  return plan;
}

NoBuildScope::NoBuildScope() : m_bOuter(t_noBuild) {
  t_noBuild = true;
}

NoBuildScope::~NoBuildScope() {
  t_noBuild = m_bOuter;
}

}  // namespace colour
