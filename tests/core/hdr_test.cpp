// HDR pictures (PQ, HLG) tone-mapped for the display: 10-bit AVIF and lossless JPEG XL files
// made in code from an sRGB picture graded with its white at 203 nits, decoded through the
// program's own path.

#if VELMORA_CODEC_WRITERS

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/colour/Display.h"
#include "slots/DibImage.h"
#include "tests/core/colour_fixtures.h"
#include "tools/avif_writer.h"
#include "tools/codec_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kSide = 96;
constexpr int kBand = kSide / 4;  // rows 0..23 sRGB colours, 24..47 greys, 48..71 1000 nits, 72..95 green

double SrgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double NitsToPq(double nits) {
  constexpr double m1 = 0.1593017578125, m2 = 78.84375;
  constexpr double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
  const double y = std::pow(std::max(nits, 0.0) / 10000.0, m1);
  return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

double SceneToHlg(double e) {
  constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
  return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c;
}

// BT.709 linear light to BT.2020's (both D65).
std::array<double, 3> To2020(const std::array<double, 3>& rgb) {
  static constexpr double m[3][3] = {
      {0.627404, 0.329283, 0.043313}, {0.069097, 0.919541, 0.011362}, {0.016391, 0.088013, 0.895595}};
  std::array<double, 3> out{};
  for (std::size_t o = 0; o < 3; ++o) {
    out[o] = m[o][0] * rgb[0] + m[o][1] * rgb[1] + m[o][2] * rgb[2];
  }
  return out;
}

enum class Curve { kPq, kHlg };

// Display light of BT.2020 R, G, B in nits as 10-bit codes of `curve`. HLG inverts the OOTF of
// its 1000-nit reference display (gamma 1.2 on BT.2020's luminance) first.
std::array<std::uint16_t, 3> Encode(const std::array<double, 3>& nits, Curve curve) {
  std::array<double, 3> signal{};
  if (curve == Curve::kPq) {
    for (std::size_t c = 0; c < 3; ++c) signal[c] = NitsToPq(nits[c]);
  } else {
    const double yd = 0.2627 * nits[0] + 0.6780 * nits[1] + 0.0593 * nits[2];
    const double ys = std::pow(std::max(yd, 1e-9) / 1000.0, 1 / 1.2);
    for (std::size_t c = 0; c < 3; ++c) signal[c] = SceneToHlg(std::min(nits[c] / (1000.0 * std::pow(ys, 0.2)), 1.0));
  }
  std::array<std::uint16_t, 3> codes{};
  for (std::size_t c = 0; c < 3; ++c)
    codes[c] = static_cast<std::uint16_t>(std::lround(std::clamp(signal[c], 0.0, 1.0) * 1023));
  return codes;
}

// The sRGB picture the HDR file is made from, R, G, B: colours, greys up to white. The colours
// keep every channel above 40: below that, a channel beside a bright other one is finer than
// BT.2020's 10-bit PQ codes resolve (the file itself is then more than 6 levels off).
std::array<int, 3> SdrPixel(int x, int y) {
  if (y < kBand) {
    return {40 + x * 2, 230 - y * 6, 40 + x + y * 2};
  }
  return {x * 255 / (kSide - 1), x * 255 / (kSide - 1), x * 255 / (kSide - 1)};
}

// The 10-bit BT.2020 codes of `curve`: the sRGB picture at 203 nits in the top half, a white
// highlight of 1000 nits, then BT.2020's own green (outside sRGB) at 203 nits.
tools::Source HdrSource(Curve curve) {
  tools::Source s{kSide, kSide, 3, 10, {}, {}};
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      std::array<double, 3> nits{};
      if (y < 2 * kBand) {
        const std::array<int, 3> p = SdrPixel(x, y);
        const auto linear =
            To2020({SrgbToLinear(p[0] / 255.0), SrgbToLinear(p[1] / 255.0), SrgbToLinear(p[2] / 255.0)});
        for (std::size_t c = 0; c < 3; ++c) nits[c] = 203.0 * linear[c];
      } else if (y < 3 * kBand) {
        nits = {1000, 1000, 1000};
      } else {
        nits = {0, 203, 0};
      }
      for (const std::uint16_t code : Encode(nits, curve)) s.deep.push_back(code);
    }
  }
  return s;
}

// A 10-bit AVIF of the codes through libavif's encoder, lossless (4:4:4, R, G, B as they are).
Bytes HdrAvif(Curve curve) {
  return tools::Avif(HdrSource(curve), {9, curve == Curve::kPq ? 16 : 18, 0, false, true});
}

// The same with an alpha plane running across the picture.
Bytes HdrAvifWithAlpha(Curve curve) {
  const tools::Source rgb = HdrSource(curve);
  tools::Source s{kSide, kSide, 4, 10, {}, {}};
  for (std::size_t i = 0; i < rgb.deep.size(); i += 3) {
    const auto x = static_cast<std::uint16_t>((i / 3) % kSide);
    s.deep.insert(s.deep.end(), {rgb.deep[i], rgb.deep[i + 1], rgb.deep[i + 2], static_cast<std::uint16_t>(x * 10)});
  }
  return tools::Avif(s, {9, curve == Curve::kPq ? 16 : 18, 0, false, true});
}

// A JPEG XL of the codes in BT.2020 with the curve: lossless, stored in that encoding, or lossy
// (XYB, distance 0.5) with that as its original encoding.
Bytes HdrJxlOf(Curve curve, bool lossless) {
  tools::Source s = HdrSource(curve);
  s.bits = 16;
  for (std::uint16_t& v : s.deep) v = static_cast<std::uint16_t>((v * 65535u + 511u) / 1023u);
  JxlColorEncoding encoding{};
  encoding.color_space = JXL_COLOR_SPACE_RGB;
  encoding.white_point = JXL_WHITE_POINT_D65;
  encoding.primaries = JXL_PRIMARIES_2100;
  encoding.transfer_function = curve == Curve::kPq ? JXL_TRANSFER_FUNCTION_PQ : JXL_TRANSFER_FUNCTION_HLG;
  encoding.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
  tools::JxlOptions o;
  o.lossless = lossless;
  o.distance = 0.5F;
  return tools::Jxl(s, o, {}, &encoding);
}

Bytes HdrJxl(Curve curve) {
  return HdrJxlOf(curve, true);
}

Bytes HdrJxlLossy(Curve curve) {
  return HdrJxlOf(curve, false);
}

// A 10-bit HEIC of the codes through libheif's HEVC encoder (x265), at its best quality.
Bytes HdrHeic(Curve curve) {
  tools::HeifOptions o;
  o.compression = heif_compression_HEVC;
  o.quality = 100;
  return tools::Heif(HdrSource(curve), o, {{}, 9, curve == Curve::kPq ? 16 : 18, false});
}

std::unique_ptr<CDibImage> Decode(const Bytes& file, std::shared_ptr<const colour::Display> display,
                                  PictureSize fit = {}) {
  auto image = std::make_unique<CDibImage>();
  image->SetDisplay(std::move(display));
  EXPECT_EQ(image->LoadFromBytes(file, fit), gdi::kOk);
  return image;
}

// R, G, B of the pixel at (x, y) of a 24- or 32-bit DIB.
std::array<int, 3> At(const CDibImage& image, int x, int y) {
  const int step = image.m_nBpp / 8;
  const std::uint8_t* p = image.m_pTopRow + static_cast<std::ptrdiff_t>(y) * image.m_nRowStep + x * step;
  return {p[2], p[1], p[0]};
}

struct HdrCase {
  const char* name;
  Bytes (*make)(Curve);
  Curve curve;
  // The first row compared with the sRGB picture: lossy coding (XYB) moves a dark channel
  // beside a bright one by more than 6 levels on its own, so lossy files compare their greys.
  int firstRow = 0;
};

const HdrCase kCases[] = {{"PQ AVIF", HdrAvif, Curve::kPq},
                          {"HLG AVIF", HdrAvif, Curve::kHlg},
                          {"PQ AVIF with alpha", HdrAvifWithAlpha, Curve::kPq},
                          {"PQ JPEG XL lossless", HdrJxl, Curve::kPq},
                          {"HLG JPEG XL lossless", HdrJxl, Curve::kHlg},
                          {"PQ JPEG XL lossy (XYB)", HdrJxlLossy, Curve::kPq, kBand},
                          {"HLG JPEG XL lossy (XYB)", HdrJxlLossy, Curve::kHlg, kBand},
                          {"PQ HEIC", HdrHeic, Curve::kPq, kBand},
                          {"HLG HEIC", HdrHeic, Curve::kHlg, kBand}};

TEST(HdrToneMapping, SdrContentComesBackAndHighlightsRollOffAboveWhite) {
  for (const HdrCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.make(c.curve);
    ASSERT_FALSE(file.empty());
    const auto shown = Decode(file, colour::Display::Srgb());
    ASSERT_EQ(shown->m_cx, kSide);
    int worst = 0;
    for (int y = c.firstRow; y < 2 * kBand; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const std::array<int, 3> want = SdrPixel(x, y);
        const std::array<int, 3> got = At(*shown, x, y);
        for (std::size_t ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(got[ch] - want[ch]));
      }
    }
    EXPECT_LE(worst, 6);
    // The 203-nit white (the grey ramp's end) and the 1000-nit highlight above it.
    const std::array<int, 3> white = At(*shown, kSide - 1, kBand + kBand / 2);
    const std::array<int, 3> highlight = At(*shown, kSide / 2, 2 * kBand + kBand / 2);
    for (std::size_t ch = 0; ch < 3; ++ch) {
      EXPECT_GE(white[ch], 249);
      EXPECT_LT(highlight[ch], 255);
      EXPECT_GT(highlight[ch], white[ch]);
    }
    if (c.make == HdrAvifWithAlpha) {
      // Alpha as stored, brought to 8 bits, beside the tone-mapped colour.
      ASSERT_EQ(shown->m_nBpp, 32);
      for (int x = 0; x < kSide; ++x) {
        const std::uint8_t alpha = shown->m_pTopRow[4 * x + 3];
        EXPECT_NEAR(alpha, x * 10 * 255 / 1023, 1) << x;
      }
    }
    // BT.2020's green, outside sRGB: still a green, its other channels below it.
    const std::array<int, 3> green = At(*shown, kSide / 2, 3 * kBand + kBand / 2);
    EXPECT_GT(green[1], 200);
    EXPECT_GT(green[1], green[0]);
    EXPECT_GT(green[1], green[2]);
  }
}

// Fitted to a smaller view, the 16-bit rows are tone-mapped before they are reduced: the same
// highlight and green as the picture at its size. Unmanaged, the stored code values show, dim.
TEST(HdrToneMapping, FittedPicturesMatchAndUnmanagedDisplaysShowTheCodes) {
  for (const HdrCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.make(c.curve);
    ASSERT_FALSE(file.empty());
    const auto whole = Decode(file, colour::Display::Srgb());
    const auto fitted = Decode(file, colour::Display::Srgb(), {kSide / 2, kSide / 2});
    ASSERT_LT(fitted->m_cx, kSide);
    for (int band = 2; band < 4; ++band) {  // the flat highlight and green
      const int y = band * kBand + kBand / 2;
      const std::array<int, 3> big = At(*whole, kSide / 2, y);
      const std::array<int, 3> small = At(*fitted, fitted->m_cx / 2, y * fitted->m_cy / kSide);
      for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(small[ch], big[ch], 4) << "band " << band;
    }
    const auto stored = Decode(file, colour::Display::Unmanaged());
    EXPECT_LT(At(*stored, kSide - 1, kBand + kBand / 2)[1], 200);
  }
}

// sRGB as a display profile of tables only (Lab connection space, 17-point grids both ways),
// which the tone mapping cannot encode for itself.
Bytes SrgbAsTables() {
  using Profile = std::unique_ptr<void, cmsBool (*)(cmsHPROFILE)>;
  using Transform = std::unique_ptr<void, void (*)(cmsHTRANSFORM)>;
  const Profile srgb(cmsCreate_sRGBProfile(), cmsCloseProfile);
  const Profile lab(cmsCreateLab4Profile(nullptr), cmsCloseProfile);
  const Transform toLab(
      cmsCreateTransform(srgb.get(), TYPE_RGB_16, lab.get(), TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0),
      cmsDeleteTransform);
  const Transform fromLab(
      cmsCreateTransform(lab.get(), TYPE_Lab_16, srgb.get(), TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0),
      cmsDeleteTransform);
  const auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) -> cmsInt32Number {
    cmsDoTransform(transform, in, out, 1);
    return 1;
  };
  Profile table(cmsCreateProfilePlaceholder(nullptr), cmsCloseProfile);
  cmsSetProfileVersion(table.get(), 2.1);
  cmsSetDeviceClass(table.get(), cmsSigDisplayClass);
  cmsSetColorSpace(table.get(), cmsSigRgbData);
  cmsSetPCS(table.get(), cmsSigLabData);
  for (const auto& [tag, transform] :
       {std::pair{cmsSigAToB0Tag, toLab.get()}, std::pair{cmsSigBToA0Tag, fromLab.get()}}) {
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(grid, sampler, transform, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_END, grid);
    cmsWriteTag(table.get(), tag, pipeline);
    cmsPipelineFree(pipeline);
  }
  cmsWriteTag(table.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
  return colour_fixtures::SaveProfile(table.release());  // which closes it
}

// On other displays the light is the same as on an sRGB one: the sRGB display's result taken
// to the display by Little CMS, within the roundings of both. Display P3 is encoded by its own
// curves; a display of tables only gets the sRGB encoding taken on to it.
TEST(HdrToneMapping, OtherDisplaysGetTheSameLight) {
  using Profile = std::unique_ptr<void, cmsBool (*)(cmsHPROFILE)>;
  using Transform = std::unique_ptr<void, void (*)(cmsHTRANSFORM)>;
  const Bytes srgbBytes = colour_fixtures::Srgb();
  const Profile from(cmsOpenProfileFromMem(srgbBytes.data(), static_cast<cmsUInt32Number>(srgbBytes.size())),
                     cmsCloseProfile);
  const std::pair<const char*, Bytes> displays[] = {{"Display P3", colour_fixtures::DisplayP3()},
                                                    {"sRGB of tables only", SrgbAsTables()}};
  for (const auto& [name, bytes] : displays) {
    SCOPED_TRACE(name);
    const auto display = colour::Display::FromProfile(bytes);
    ASSERT_NE(display->Profile(), colour::Display::Srgb()->Profile());
    const Profile to(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())), cmsCloseProfile);
    const Transform onward(
        cmsCreateTransform(from.get(), TYPE_RGB_8, to.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0),
        cmsDeleteTransform);
    ASSERT_NE(onward, nullptr);
    for (const HdrCase& c : {kCases[0], kCases[1]}) {
      SCOPED_TRACE(c.name);
      const Bytes file = c.make(c.curve);
      const auto srgb = Decode(file, colour::Display::Srgb());
      const auto other = Decode(file, display);
      int worst = 0;
      // Up to the highlight: BT.2020's green is clipped less on a wider display.
      for (int y = 0; y < 3 * kBand; ++y) {
        for (int x = 0; x < kSide; ++x) {
          const std::array<int, 3> shown = At(*srgb, x, y);
          const std::uint8_t in[3] = {static_cast<std::uint8_t>(shown[0]), static_cast<std::uint8_t>(shown[1]),
                                      static_cast<std::uint8_t>(shown[2])};
          std::uint8_t want[3];
          cmsDoTransform(onward.get(), in, want, 1);
          const std::array<int, 3> got = At(*other, x, y);
          for (std::size_t ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(got[ch] - int{want[ch]}));
        }
      }
      EXPECT_LE(worst, 3);
    }
  }
}

// A picture turned by its irot box goes through the turn with its 16-bit rows tone-mapped
// first: the same pixels as the unturned picture, turned.
TEST(HdrToneMapping, TurnedPicturesMatchTheUnturnedOne) {
  const tools::Source source = HdrSource(Curve::kPq);
  const auto upright = Decode(tools::Avif(source, {9, 16, 0, false, true}), colour::Display::Srgb());
  const auto turned = Decode(tools::Avif(source, {9, 16, 0, false, true, 1}), colour::Display::Srgb());
  ASSERT_EQ(turned->m_cx, kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // A quarter turn anticlockwise: the stored (x, y) is shown at (y, side - 1 - x).
      ASSERT_EQ(At(*turned, y, kSide - 1 - x), At(*upright, x, y)) << x << ", " << y;
    }
  }
}

Bytes AsBytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// A gain-map photo (an SDR JPEG whose XMP names a gain map, an MPF segment, the gain map's own
// JPEG after the picture's end) shows its SDR picture: the same pixels as that JPEG alone, on
// a managed display too.
TEST(HdrToneMapping, GainMapJpegShowsItsSdrPicture) {
  constexpr int kGainSide = 32;
  Bytes samples;
  for (int y = 0; y < kGainSide; ++y) {
    for (int x = 0; x < kGainSide; ++x) {
      samples.insert(samples.end(), {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 90});
    }
  }
  std::string xmp = "http://ns.adobe.com/xap/1.0/";
  xmp += '\0';
  xmp += R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
         R"(<rdf:Description xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/" hdrgm:Version="1.0"/>)"
         R"(</rdf:RDF></x:xmpmeta>)";
  const Bytes mpf = {'M', 'P', 'F', 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0};
  const Bytes base = colour_fixtures::Jpeg(kGainSide, kGainSide, 3, samples, {mpf}, AsBytes(xmp));
  const Bytes gainMap =
      colour_fixtures::Jpeg(kGainSide / 2, kGainSide / 2, 1, Bytes(kGainSide * kGainSide / 4, 200), {}, AsBytes(xmp));
  Bytes photo = base;
  photo.insert(photo.end(), gainMap.begin(), gainMap.end());
  for (const auto& display : {colour::Display::Srgb(), colour::Display::FromProfile(colour_fixtures::AdobeRgb())}) {
    const auto alone = Decode(base, display);
    const auto shown = Decode(photo, display);
    ASSERT_EQ(shown->m_cx, kGainSide);
    ASSERT_EQ(shown->m_cy, kGainSide);
    for (int y = 0; y < kGainSide; ++y) {
      for (int x = 0; x < kGainSide; ++x) {
        ASSERT_EQ(At(*shown, x, y), At(*alone, x, y)) << x << ", " << y;
      }
    }
  }
}

}  // namespace

#endif
