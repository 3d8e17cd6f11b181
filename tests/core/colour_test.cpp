// Colour management at decode: pictures of every format that carries a profile, tagged with
// profiles made by Little CMS, decode to what Little CMS itself makes of their stored values;
// untagged and sRGB pictures keep their values; hostile profiles show as untagged.

#include <gtest/gtest.h>
#include <lcms2_plugin.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/colour/ColourConversion.h"
#include "platform/colour/LittleCms.h"
#include "slots/DibImage.h"
#include "tests/core/colour_fixtures.h"
#if VELMORA_CODEC_WRITERS
#include "tools/codec_writers.h"
#endif

namespace {

using colour_fixtures::Bytes;
namespace fx = colour_fixtures;

constexpr int kWidth = 37;
constexpr int kHeight = 9;

std::unique_ptr<CDibImage> Decode(const Bytes& file, std::shared_ptr<const colour::Display> display) {
  auto image = std::make_unique<CDibImage>();
  image->SetDisplay(std::move(display));
  EXPECT_EQ(image->LoadFromBytes(file), gdi::kOk);
  return image;
}

const std::uint8_t* Row(const CDibImage& image, int y) {
  return image.m_pTopRow + static_cast<std::ptrdiff_t>(y) * image.m_nRowStep;
}

// Little CMS's own conversion (its global context, relative colorimetric with black point
// compensation) of pixels in `format` into B, G, R.
class Reference {
 public:
  Reference(const Bytes& from, const Bytes& to, cmsUInt32Number format) {
    cmsHPROFILE in = cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(to.data(), static_cast<cmsUInt32Number>(to.size()));
    m_transform =
        cmsCreateTransform(in, format, out, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    if (m_transform == nullptr) ADD_FAILURE() << "Little CMS made no reference transform";
  }
  ~Reference() {
    if (m_transform != nullptr) cmsDeleteTransform(m_transform);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  Bytes operator()(const std::uint8_t* pixels, std::size_t count) const {
    Bytes result(count * 3);
    if (m_transform != nullptr) cmsDoTransform(m_transform, pixels, result.data(), static_cast<cmsUInt32Number>(count));
    return result;
  }

 private:
  cmsHTRANSFORM m_transform = nullptr;
};

// Checks `managed` against Little CMS's conversion of `raw` (the same file decoded without
// colour management) from `from` into `to`, within 1 per channel; pixel indices and alpha
// stay exactly as stored.
void ExpectConverted(const CDibImage& raw, const CDibImage& managed, const Bytes& from, const Bytes& to, bool grey) {
  ASSERT_EQ(raw.m_nBpp, managed.m_nBpp);
  ASSERT_EQ(raw.m_cx, managed.m_cx);
  ASSERT_EQ(raw.m_cy, managed.m_cy);
  const int bpp = raw.m_nBpp;
  const std::size_t step = bpp == 24 ? 3 : 4;
  const cmsUInt32Number greyFormat =
      COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(static_cast<cmsUInt32Number>(step - 1));
  const Reference reference(from, to, grey ? greyFormat : step == 3 ? TYPE_BGR_8 : TYPE_BGRA_8);
  int worst = 0;
  auto compare = [&](const std::uint8_t* stored, const std::uint8_t* got, std::size_t count) {
    // A picture in the display's own profile is left alone (Little CMS would round it).
    Bytes expected(count * 3);
    if (from == to) {
      for (std::size_t i = 0; i < count * 3; ++i) expected[i] = stored[i / 3 * step + i % 3];
    } else {
      expected = reference(stored, count);
    }
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(int{got[i * step + c]} - int{expected[i * 3 + c]}));
      }
      if (step == 4 && bpp == 32) {
        ASSERT_EQ(got[i * step + 3], stored[i * step + 3]) << "alpha of pixel " << i;
      }
    }
  };
  if (bpp <= 8) {
    compare(&raw.ColorTable()[0].rgbBlue, &managed.ColorTable()[0].rgbBlue, raw.ColorTableEntries());
    for (int y = 0; y < raw.m_cy; ++y) {
      ASSERT_EQ(0, std::memcmp(Row(raw, y), Row(managed, y), static_cast<std::size_t>((raw.m_cx * bpp + 7) / 8)));
    }
  } else {
    for (int y = 0; y < raw.m_cy; ++y) {
      compare(Row(raw, y), Row(managed, y), static_cast<std::size_t>(raw.m_cx));
    }
  }
  EXPECT_LE(worst, 1);
}

void ExpectSamePixels(const CDibImage& a, const CDibImage& b) {
  ASSERT_EQ(a.m_nBpp, b.m_nBpp);
  ASSERT_EQ(a.m_cx, b.m_cx);
  ASSERT_EQ(a.m_cy, b.m_cy);
  const auto rowBytes = static_cast<std::size_t>((a.m_cx * a.m_nBpp + 7) / 8);
  for (int y = 0; y < a.m_cy; ++y) {
    ASSERT_EQ(0, std::memcmp(Row(a, y), Row(b, y), rowBytes)) << "row " << y;
  }
  if (a.m_nBpp <= 8) {
    EXPECT_EQ(0, std::memcmp(a.ColorTable(), b.ColorTable(), a.ColorTableEntries() * 4));
  }
}

Bytes Rgb() {
  return fx::RgbSamples(kWidth, kHeight, 3);
}

Bytes Grey() {
  return fx::RgbSamples(kWidth, kHeight, 1);
}

// An Exif segment that turns the picture a quarter clockwise (orientation 6).
Bytes TurnedExif() {
  return {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
          0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
}

#if VELMORA_CODEC_WRITERS
// Today's formats (their encoders are on Linux only) of the same samples.
tools::Source Source(int channels = 3) {
  return {kWidth, kHeight, channels, 8, fx::RgbSamples(kWidth, kHeight, channels), {}};
}

Bytes WebpWith(const Bytes& profile, int channels = 3, bool lossless = true) {
  const Bytes webp = tools::Webp(Source(channels), lossless);
  return profile.empty() ? webp : tools::WebpWithChunk(webp, "ICCP", profile);
}

Bytes HeifWith(heif_compression_format compression, const tools::HeifColour& colour, int channels = 3) {
  tools::HeifOptions o;
  o.compression = compression;
  return tools::Heif(Source(channels), o, colour);
}

Bytes HeifProfile(heif_compression_format compression, const Bytes& profile) {
  return HeifWith(compression, {profile, 0, 0, false});
}

Bytes HeifNclx(heif_compression_format compression, int primaries, int transfer) {
  return HeifWith(compression, {{}, primaries, transfer, false});
}

Bytes JxlWith(const Bytes& profile, int channels = 3, bool lossless = true) {
  tools::JxlOptions o;
  o.lossless = lossless;
  return tools::Jxl(Source(channels), o, profile);
}

// BT.2020's primaries with sRGB's curve, as an nclx of primaries 9 and a BT.2020 transfer
// is read.
Bytes Bt2020() {
  static const Bytes profile =
      fx::RgbProfile({0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046}, fx::SrgbCurve());
  return profile;
}
#endif

struct TaggedCase {
  const char* name;
  Bytes (*profile)();
  std::function<Bytes(const Bytes& profile)> file;
  bool grey;
};

const TaggedCase kTagged[] = {
    {"JPEG Adobe RGB", fx::AdobeRgb,
     [](const Bytes& p) { return fx::Jpeg(kWidth, kHeight, 3, Rgb(), fx::IccChunks(p, 1)); }, false},
    {"JPEG Display P3 in three chunks", fx::DisplayP3,
     [](const Bytes& p) { return fx::Jpeg(kWidth, kHeight, 3, Rgb(), fx::IccChunks(p, 3)); }, false},
    {"JPEG ProPhoto, chunks stored out of order", fx::ProPhoto,
     [](const Bytes& p) {
       std::vector<Bytes> chunks = fx::IccChunks(p, 2);
       std::swap(chunks[0], chunks[1]);
       return fx::Jpeg(kWidth, kHeight, 3, Rgb(), chunks);
     },
     false},
    {"JPEG Adobe RGB turned a quarter", fx::AdobeRgb,
     [](const Bytes& p) { return fx::Jpeg(kWidth, kHeight, 3, Rgb(), fx::IccChunks(p, 1), TurnedExif()); }, false},
    {"grey JPEG grey 2.2", fx::Grey22,
     [](const Bytes& p) { return fx::Jpeg(kWidth, kHeight, 1, Grey(), fx::IccChunks(p, 1)); }, true},
    {"PNG RGB Display P3", fx::DisplayP3, [](const Bytes& p) { return fx::Png(kWidth, kHeight, 3, Rgb(), p); }, false},
    {"PNG RGBA ProPhoto (alpha kept)", fx::ProPhoto,
     [](const Bytes& p) { return fx::Png(kWidth, kHeight, 4, fx::RgbSamples(kWidth, kHeight, 4), p); }, false},
    {"PNG grey grey 2.2", fx::Grey22, [](const Bytes& p) { return fx::Png(kWidth, kHeight, 1, Grey(), p); }, true},
    {"TIFF Adobe RGB", fx::AdobeRgb, [](const Bytes& p) { return fx::Tiff(kWidth, kHeight, 3, Rgb(), p); }, false},
    {"BMP V5 embedded Display P3", fx::DisplayP3,
     [](const Bytes& p) { return fx::BmpV5(kWidth, kHeight, Rgb(), 0x4D424544, p); }, false},
    {"GIF ProPhoto", fx::ProPhoto, [](const Bytes& p) { return fx::Gif(kWidth, kHeight, Rgb(), p); }, false},
#if VELMORA_CODEC_WRITERS
    {"WebP lossless Adobe RGB", fx::AdobeRgb, [](const Bytes& p) { return WebpWith(p); }, false},
    {"WebP lossy RGBA Display P3 (alpha kept)", fx::DisplayP3, [](const Bytes& p) { return WebpWith(p, 4, false); },
     false},
    {"HEIC Display P3 (prof)", fx::DisplayP3, [](const Bytes& p) { return HeifProfile(heif_compression_HEVC, p); },
     false},
    {"AVIF Adobe RGB (prof)", fx::AdobeRgb, [](const Bytes& p) { return HeifProfile(heif_compression_AV1, p); }, false},
    {"AVIF RGBA ProPhoto (prof, alpha kept)", fx::ProPhoto,
     [](const Bytes& p) {
       return HeifWith(heif_compression_AV1, {p, 0, 0, false}, 4);
     },
     false},
    {"AVIF nclx Display P3 (12, sRGB curve)", fx::DisplayP3,
     [](const Bytes&) { return HeifNclx(heif_compression_AV1, 12, 13); }, false},
    {"HEIC nclx BT.2020 (9, BT.2020 10-bit curve)", Bt2020,
     [](const Bytes&) { return HeifNclx(heif_compression_HEVC, 9, 14); }, false},
    {"HEIC prof Adobe RGB beside an nclx of P3: the profile rules", fx::AdobeRgb,
     [](const Bytes& p) {
       return HeifWith(heif_compression_HEVC, {p, 12, 13, false});
     },
     false},
    {"JPEG XL lossless Display P3", fx::DisplayP3, [](const Bytes& p) { return JxlWith(p); }, false},
    {"JPEG XL lossless RGBA Adobe RGB (alpha kept)", fx::AdobeRgb, [](const Bytes& p) { return JxlWith(p, 4); }, false},
    {"JPEG XL lossless grey grey 2.2", fx::Grey22, [](const Bytes& p) { return JxlWith(p, 1); }, true},
#endif
};

// An Exif segment recording `orientation`.
Bytes ExifOrientation(std::uint8_t orientation) {
  Bytes exif = TurnedExif();
  exif[24] = orientation;
  return exif;
}

// Pictures large enough for their bands to be converted on two threads (half of a band each,
// or a whole band while the next decodes), in every way the rows reach the DIB: as stored,
// mirrored top to bottom, turned; 3 and 4 bytes a pixel.
TEST(ColourManagement, ConcurrencyOfLargeBandsOnTwoThreadsMatchesLittleCms) {
  constexpr int kLargeWidth = 1100;
  constexpr int kLargeHeight = 300;
  const Bytes samples = fx::RgbSamples(kLargeWidth, kLargeHeight, 3);
  const Bytes profile = fx::AdobeRgb();
  const std::pair<const char*, Bytes> files[] = {
      {"JPEG as stored", fx::Jpeg(kLargeWidth, kLargeHeight, 3, samples, fx::IccChunks(profile, 1))},
      {"JPEG mirrored top to bottom",
       fx::Jpeg(kLargeWidth, kLargeHeight, 3, samples, fx::IccChunks(profile, 1), ExifOrientation(4))},
      {"JPEG turned a quarter",
       fx::Jpeg(kLargeWidth, kLargeHeight, 3, samples, fx::IccChunks(profile, 1), ExifOrientation(6))},
      {"RGBA PNG", fx::Png(kLargeWidth, kLargeHeight, 4, fx::RgbSamples(kLargeWidth, kLargeHeight, 4), profile)},
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    ExpectConverted(*Decode(file, colour::Display::Unmanaged()), *Decode(file, colour::Display::Srgb()), profile,
                    colour::Display::Srgb()->Profile(), false);
  }
}

TEST(ColourManagement, TaggedPicturesDecodeToLittleCmsConversionOfTheirValues) {
  const Bytes srgb(colour::Display::Srgb()->Profile());
  const std::shared_ptr<const colour::Display> adobeDisplay = colour::Display::FromProfile(fx::AdobeRgb());
  for (const TaggedCase& c : kTagged) {
    SCOPED_TRACE(c.name);
    const Bytes profile = c.profile();
    const Bytes file = c.file(profile);
    const auto raw = Decode(file, colour::Display::Unmanaged());
    const auto managed = Decode(file, colour::Display::Srgb());
    ExpectConverted(*raw, *managed, profile, srgb, c.grey);
    // The same picture for a wide-gamut display.
    const auto onAdobe = Decode(file, adobeDisplay);
    ExpectConverted(*raw, *onAdobe, profile, adobeDisplay->Profile(), c.grey);
  }
}

// PNG's cHRM with gAMA: the colour space of those primaries and that power curve, as a profile
// Little CMS makes of them; the sRGB chunk: sRGB, nothing converted.
TEST(ColourManagement, PngChromaticitiesAndSrgbChunks) {
  static constexpr double kWide[8] = {0.3127, 0.3290, 0.68, 0.32, 0.20, 0.72, 0.15, 0.05};
  const Bytes file = fx::Png(kWidth, kHeight, 3, Rgb(), {}, {false, kWide, 0.45455});
  const Bytes profile = fx::RgbProfile(kWide, cmsBuildGamma(nullptr, 1.0 / 0.45455));
  ExpectConverted(*Decode(file, colour::Display::Unmanaged()), *Decode(file, colour::Display::Srgb()), profile,
                  colour::Display::Srgb()->Profile(), false);
  const Bytes srgb = fx::Png(kWidth, kHeight, 3, Rgb(), {}, {true, nullptr, 0});
  ExpectSamePixels(*Decode(srgb, colour::Display::Unmanaged()), *Decode(srgb, colour::Display::Srgb()));
}

// The chunks sRGB's writers add for older readers, gAMA 1/2.2 with sRGB's cHRM or alone, stand
// for sRGB: the stored values are shown. Libpng's tolerances mark the edge: 2.2 x gAMA within 5%
// of 1, each chromaticity within 0.001. Beyond them, or with another gamma, the chunks' own
// colour space is converted, as Little CMS converts a profile of those primaries and that power.
TEST(ColourManagement, PngGammaAndChromaticitiesOfSrgbAreSrgb) {
  static constexpr double kSrgbXy[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  static constexpr double kRedWithin[8] = {0.3127, 0.3290, 0.6409, 0.33, 0.30, 0.60, 0.15, 0.06};
  static constexpr double kRedBeyond[8] = {0.3127, 0.3290, 0.6450, 0.33, 0.30, 0.60, 0.15, 0.06};
  struct ChunkCase {
    const char* name;
    const double (*chromaticities)[8];  // null: no cHRM
    double gamma;
    bool converted;
  };
  const ChunkCase cases[] = {
      {"gAMA 45455 with sRGB's cHRM", &kSrgbXy, 0.45455, false},
      {"gAMA 45455 alone", nullptr, 0.45455, false},
      {"gAMA 43182 (at libpng's edge) with sRGB's cHRM", &kSrgbXy, 0.43182, false},
      {"gAMA 47727 (at libpng's other edge) with sRGB's cHRM", &kSrgbXy, 0.47727, false},
      {"gAMA 45455 with cHRM red 0.0009 off", &kRedWithin, 0.45455, false},
      {"gAMA 0.3 with sRGB's cHRM", &kSrgbXy, 0.3, true},
      {"gAMA 43181 (past libpng's edge) with sRGB's cHRM", &kSrgbXy, 0.43181, true},
      {"gAMA 47728 (past the other edge) with sRGB's cHRM", &kSrgbXy, 0.47728, true},
      {"gAMA 45455 with cHRM red 0.005 off", &kRedBeyond, 0.45455, true},
      {"gAMA 0.3 alone (no colour space without cHRM)", nullptr, 0.3, false},
  };
  const Bytes srgb(colour::Display::Srgb()->Profile());
  const std::shared_ptr<const colour::Display> adobeDisplay = colour::Display::FromProfile(fx::AdobeRgb());
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double* xy = c.chromaticities != nullptr ? *c.chromaticities : nullptr;
    const Bytes file = fx::Png(kWidth, kHeight, 3, Rgb(), {}, {false, xy, c.gamma});
    const auto raw = Decode(file, colour::Display::Unmanaged());
    if (c.converted) {
      const Bytes profile = fx::RgbProfile(*c.chromaticities, cmsBuildGamma(nullptr, 1.0 / c.gamma));
      ExpectConverted(*raw, *Decode(file, colour::Display::Srgb()), profile, srgb, false);
    } else {
      ExpectSamePixels(*raw, *Decode(file, colour::Display::Srgb()));
      // On another display, converted as sRGB is: like the untagged picture there.
      const Bytes untagged = fx::Png(kWidth, kHeight, 3, Rgb(), {});
      ExpectSamePixels(*Decode(untagged, adobeDisplay), *Decode(file, adobeDisplay));
    }
  }
}

#if VELMORA_CODEC_WRITERS
// The same stand-in in a JPEG XL's colour encoding (sRGB's primaries and white point, named or
// given as numbers, with gamma 0.45455), as a PNG with those chunks comes over: the stored values
// are shown, on another display converted as sRGB is. Another gamma or other primaries are still
// converted.
TEST(ColourManagement, JpegXlGammaOfSrgbIsSrgb) {
  static constexpr double kSrgbXy[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  static constexpr double kRedBeyond[8] = {0.3127, 0.3290, 0.6450, 0.33, 0.30, 0.60, 0.15, 0.06};
  struct EncodingCase {
    const char* name;
    const double (*customXy)[8];  // null: sRGB's primaries and D65 by name
    double gamma;
    bool converted;
  };
  const EncodingCase cases[] = {
      {"sRGB's primaries and D65 by name, gamma 0.45455", nullptr, 0.45455, false},
      {"sRGB's primaries and white as numbers, gamma 0.45455", &kSrgbXy, 0.45455, false},
      {"sRGB's primaries by name, gamma 0.3", nullptr, 0.3, true},
      {"red 0.005 off sRGB's, gamma 0.45455", &kRedBeyond, 0.45455, true},
  };
  const auto adobeDisplay = colour::Display::FromProfile(fx::AdobeRgb());
  const Bytes samples = Rgb();
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    JxlColorEncoding encoding{};
    JxlColorEncodingSetToSRGB(&encoding, JXL_FALSE);
    encoding.transfer_function = JXL_TRANSFER_FUNCTION_GAMMA;
    encoding.gamma = c.gamma;
    if (c.customXy != nullptr) {
      const double* xy = *c.customXy;
      encoding.white_point = JXL_WHITE_POINT_CUSTOM;
      encoding.primaries = JXL_PRIMARIES_CUSTOM;
      double* fields[4] = {encoding.white_point_xy, encoding.primaries_red_xy, encoding.primaries_green_xy,
                           encoding.primaries_blue_xy};
      for (std::size_t k = 0; k < 4; ++k) {
        fields[k][0] = xy[2 * k];
        fields[k][1] = xy[2 * k + 1];
      }
    }
    const Bytes file = tools::Jxl(Source(), tools::JxlOptions{}, {}, &encoding);
    ASSERT_FALSE(file.empty());
    const auto raw = Decode(file, colour::Display::Unmanaged());
    // Lossless: the stored values are the samples encoded.
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(Row(*raw, y)[3 * x + 2 - k], samples[static_cast<std::size_t>((y * kWidth + x) * 3 + k)]);
        }
      }
    }
    if (c.converted) {
      const Bytes profile =
          fx::RgbProfile(c.customXy != nullptr ? *c.customXy : kSrgbXy, cmsBuildGamma(nullptr, 1.0 / c.gamma));
      ExpectConverted(*raw, *Decode(file, colour::Display::Srgb()), profile, colour::Display::Srgb()->Profile(), false);
    } else {
      ExpectSamePixels(*raw, *Decode(file, colour::Display::Srgb()));
      ExpectSamePixels(*Decode(JxlWith({}), adobeDisplay), *Decode(file, adobeDisplay));
    }
  }
}
#endif

#if VELMORA_CODEC_WRITERS
// A lossy JPEG XL is stored in XYB, made from the picture's colours in its profile: libjxl
// hands it over in sRGB, and the program converts nothing more. What shows is the profile's
// conversion of the stored values, within the loss of the coding: the values of the same
// samples coded untagged, converted by Little CMS.
TEST(ColourManagement, LossyJpegXlWithAProfileComesConvertedToSrgb) {
  // A smooth picture, which the coding keeps closely.
  const tools::Source smooth = tools::Pattern(64, 48, 3);
  tools::JxlOptions lossy;
  lossy.lossless = false;
  const auto managed = Decode(tools::Jxl(smooth, lossy, fx::DisplayP3()), colour::Display::Srgb());
  const auto untagged = Decode(tools::Jxl(smooth, lossy), colour::Display::Unmanaged());
  ASSERT_EQ(managed->m_nBpp, 24);
  ASSERT_EQ(untagged->m_nBpp, 24);
  const Reference reference(fx::DisplayP3(), colour::Display::Srgb()->Profile(), TYPE_BGR_8);
  // Mean differences per channel: the coding's errors, which the conversion magnifies near
  // the edge of sRGB's gamut, against the conversion's own change.
  double error = 0;
  double change = 0;
  const auto width = static_cast<std::size_t>(managed->m_cx);
  for (int y = 0; y < managed->m_cy; ++y) {
    const Bytes expected = reference(Row(*untagged, y), width);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      error += std::abs(int{Row(*managed, y)[i]} - int{expected[i]});
      change += std::abs(int{Row(*untagged, y)[i]} - int{expected[i]});
    }
  }
  const double samples = static_cast<double>(width) * managed->m_cy * 3;
  EXPECT_LT(error / samples, 2.5);
  EXPECT_GT(change / samples, 8.0) << "the conversion changes the picture far more than the coding";
}
#endif

// A picture decoded to fit a smaller view is converted as well: the same as Little CMS's
// conversion of the untagged picture fitted alike, for every way the reduction takes rows
// (24-bit, with alpha, a palette widened to 32 bits, grey).
TEST(ColourManagement, FittedPicturesAreConvertedToo) {
  constexpr int kLargeWidth = 240;
  constexpr int kLargeHeight = 150;
  const PictureSize view{90, 70};
  const Bytes rgb = fx::RgbSamples(kLargeWidth, kLargeHeight, 3);
  const Bytes grey = fx::RgbSamples(kLargeWidth, kLargeHeight, 1);
  const Bytes rgba = fx::RgbSamples(kLargeWidth, kLargeHeight, 4);
  struct FitCase {
    const char* name;
    Bytes profile;
    Bytes file;
    bool grey;
  };
  const FitCase cases[] = {
    {"JPEG Adobe RGB", fx::AdobeRgb(), fx::Jpeg(kLargeWidth, kLargeHeight, 3, rgb, fx::IccChunks(fx::AdobeRgb(), 1)),
     false},
    {"PNG RGBA ProPhoto", fx::ProPhoto(), fx::Png(kLargeWidth, kLargeHeight, 4, rgba, fx::ProPhoto()), false},
    {"GIF Display P3 (palette)", fx::DisplayP3(), fx::Gif(kLargeWidth, kLargeHeight, rgb, fx::DisplayP3()), false},
    {"grey PNG grey 2.2", fx::Grey22(), fx::Png(kLargeWidth, kLargeHeight, 1, grey, fx::Grey22()), true},
    {"grey JPEG grey 2.2", fx::Grey22(), fx::Jpeg(kLargeWidth, kLargeHeight, 1, grey, fx::IccChunks(fx::Grey22(), 1)),
     true},
#if VELMORA_CODEC_WRITERS
    {"AVIF nclx Display P3", fx::DisplayP3(),
     tools::Heif({kLargeWidth, kLargeHeight, 3, 8, rgb, {}}, {heif_compression_AV1}, {{}, 12, 13, false}), false},
    {"WebP RGBA Adobe RGB", fx::AdobeRgb(),
     tools::WebpWithChunk(tools::Webp({kLargeWidth, kLargeHeight, 4, 8, rgba, {}}, true), "ICCP", fx::AdobeRgb()),
     false},
#endif
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    CDibImage raw;
    raw.SetDisplay(colour::Display::Unmanaged());
    ASSERT_EQ(raw.LoadFromBytes(c.file, view), gdi::kOk);
    CDibImage managed;
    managed.SetDisplay(colour::Display::Srgb());
    ASSERT_EQ(managed.LoadFromBytes(c.file, view), gdi::kOk);
    ASSERT_LT(managed.m_cx, kLargeWidth);
    ExpectConverted(raw, managed, c.profile, colour::Display::Srgb()->Profile(), c.grey);
  }
}

// The ink the decoder reads from a CMYK file: its native rows.
Bytes NativeInk(const Bytes& file) {
  std::unique_ptr<imaging::Decoder> decoder = imaging::OpenDecoder(file);
  Bytes ink(static_cast<std::size_t>(kWidth * kHeight * 4));
  EXPECT_TRUE(decoder != nullptr && decoder->Info().format == imaging::PixelFormat32bppCMYK &&
              decoder->Decode(ink.data(), kWidth * 4) == imaging::DecodeResult::Complete(kHeight));
  return ink;
}

TEST(ColourManagement, CmykWithItsProfileGoesThroughTheProfile) {
  const Bytes cmyk = fx::PackagedCmyk();
  if (cmyk.empty()) {
    GTEST_SKIP() << "no CMYK profile (/usr/share/color/icc/ghostscript/ps_cmyk.icc of libgs-common)";
  }
  const Bytes ink = fx::RgbSamples(kWidth, kHeight, 4);
  const std::pair<Bytes, Bytes> files[] = {
      {fx::Tiff(kWidth, kHeight, 4, ink, cmyk), fx::Tiff(kWidth, kHeight, 4, ink, {})},
      {fx::Jpeg(kWidth, kHeight, 4, ink, fx::IccChunks(cmyk, 1)), fx::Jpeg(kWidth, kHeight, 4, ink, {})},
  };
  for (const auto& [file, withoutProfile] : files) {
    const auto managed = Decode(file, colour::Display::Srgb());
    const auto untagged = Decode(withoutProfile, colour::Display::Srgb());
    ASSERT_EQ(managed->m_nBpp, 32);
    const Bytes stored = NativeInk(file);
    const Reference reference(cmyk, colour::Display::Srgb()->Profile(), TYPE_CMYK_8);
    int worst = 0;
    for (int y = 0; y < kHeight; ++y) {
      const Bytes expected = reference(stored.data() + static_cast<std::size_t>(y * kWidth * 4), kWidth);
      for (int x = 0; x < kWidth; ++x) {
        EXPECT_EQ(Row(*managed, y)[4 * x + 3], 255);
        for (int c = 0; c < 3; ++c) {
          worst = std::max(
              worst, std::abs(int{Row(*managed, y)[4 * x + c]} - int{expected[static_cast<std::size_t>(3 * x + c)]}));
        }
      }
    }
    EXPECT_LE(worst, 1);
    // Without its profile the ink is turned into light as before: a different picture.
    EXPECT_NE(0, std::memcmp(Row(*managed, 0), Row(*untagged, 0), kWidth * 4));
  }
  // Fitted to a smaller view, flat ink goes through the profile as well: the colour of the
  // picture at its size.
  constexpr int kLarge = 120;
  Bytes flat;
  for (int i = 0; i < kLarge * kLarge; ++i) flat.insert(flat.end(), {40, 120, 10, 30});
  for (const Bytes& file :
       {fx::Tiff(kLarge, kLarge, 4, flat, cmyk), fx::Jpeg(kLarge, kLarge, 4, flat, fx::IccChunks(cmyk, 1))}) {
    const auto whole = Decode(file, colour::Display::Srgb());
    CDibImage fitted;
    fitted.SetDisplay(colour::Display::Srgb());
    ASSERT_EQ(fitted.LoadFromBytes(file, {50, 50}), gdi::kOk);
    ASSERT_LT(fitted.m_cx, kLarge);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(Row(fitted, fitted.m_cy / 2)[4 * (fitted.m_cx / 2) + c],
                  Row(*whole, kLarge / 2)[4 * (kLarge / 2) + c], 2);
    }
  }
}

TEST(ColourManagement, UntaggedAndSrgbPicturesKeepTheirValuesByteForByte) {
  const Bytes srgb = fx::Srgb();
  const std::pair<const char*, Bytes> files[] = {
    {"untagged JPEG", fx::Jpeg(kWidth, kHeight, 3, Rgb(), {})},
    {"sRGB JPEG", fx::Jpeg(kWidth, kHeight, 3, Rgb(), fx::IccChunks(srgb, 1))},
    {"untagged RGBA PNG", fx::Png(kWidth, kHeight, 4, fx::RgbSamples(kWidth, kHeight, 4), {})},
    {"sRGB PNG", fx::Png(kWidth, kHeight, 3, Rgb(), srgb)},
    {"sRGB TIFF", fx::Tiff(kWidth, kHeight, 3, Rgb(), srgb)},
    {"BMP V5 sRGB type", fx::BmpV5(kWidth, kHeight, Rgb(), 0x73524742, {})},
    {"BMP V5 linked profile (never opened)",
     fx::BmpV5(kWidth, kHeight, Rgb(), 0x4C494E4B, Bytes{'/', 'e', 't', 'c', '/', 'p', 0})},
    {"untagged grey JPEG", fx::Jpeg(kWidth, kHeight, 1, Grey(), {})},
    {"sRGB GIF", fx::Gif(kWidth, kHeight, Rgb(), srgb)},
#if VELMORA_CODEC_WRITERS
    {"untagged WebP", WebpWith({})},
    {"sRGB WebP", WebpWith(srgb)},
    {"HEIC without a colr box", HeifWith(heif_compression_HEVC, {{}, 0, 0, true})},
    {"AVIF without a colr box", HeifWith(heif_compression_AV1, {{}, 0, 0, true})},
    {"AVIF nclx sRGB (1, 13)", HeifNclx(heif_compression_AV1, 1, 13)},
    {"HEIC nclx BT.709 (1, 1)", HeifNclx(heif_compression_HEVC, 1, 1)},
    {"HEIC nclx unspecified (2, 2)", HeifNclx(heif_compression_HEVC, 2, 2)},
    {"sRGB HEIC (prof)", HeifProfile(heif_compression_HEVC, srgb)},
    {"untagged JPEG XL lossless", JxlWith({})},
    {"untagged JPEG XL lossy (XYB)", JxlWith({}, 3, false)},
    {"sRGB JPEG XL lossless", JxlWith(srgb)},
#endif
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    ExpectSamePixels(*Decode(file, colour::Display::Unmanaged()), *Decode(file, colour::Display::Srgb()));
  }
}

// A display whose profile is sRGB made elsewhere (other bytes, the same primaries and curves):
// recognised as sRGB, nothing converted.
TEST(ColourManagement, AnSrgbEquivalentDisplayConvertsNothing) {
  const Bytes equivalent = fx::RgbProfile({0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06}, fx::SrgbCurve());
  const auto display = colour::Display::FromProfile(equivalent);
  ASSERT_NE(display->Profile(), colour::Display::Srgb()->Profile());
  const Bytes file = fx::Jpeg(kWidth, kHeight, 3, Rgb(), {});
  ExpectSamePixels(*Decode(file, colour::Display::Unmanaged()), *Decode(file, display));
  // A picture tagged with that profile on the sRGB display, likewise.
  const Bytes tagged = fx::Jpeg(kWidth, kHeight, 3, Rgb(), fx::IccChunks(equivalent, 1));
  ExpectSamePixels(*Decode(tagged, colour::Display::Unmanaged()), *Decode(tagged, colour::Display::Srgb()));
}

TEST(ColourManagement, UnusableDisplayProfilesGiveSrgb) {
  const Bytes unusable[] = {{}, Bytes(100, 0x55), fx::Grey22(), Bytes(imaging::kMaxProfileBytes + 1, 0)};
  for (const Bytes& bytes : unusable) {
    EXPECT_EQ(colour::Display::FromProfile(bytes)->Profile(), colour::Display::Srgb()->Profile());
  }
}

// Profiles a hostile or broken file may carry: the picture shows as if untagged.
struct HostileProfile {
  const char* name;
  std::function<Bytes()> file;
};

Bytes WithTagOffset(Bytes profile, std::uint32_t offset) {
  // The first entry of the tag table: signature at 132, offset at 136.
  profile[136] = static_cast<std::uint8_t>(offset >> 24);
  profile[137] = static_cast<std::uint8_t>(offset >> 16);
  profile[138] = static_cast<std::uint8_t>(offset >> 8);
  profile[139] = static_cast<std::uint8_t>(offset);
  return profile;
}

Bytes WithColourSpace(Bytes profile, const char* space) {
  std::memcpy(profile.data() + 16, space, 4);
  return profile;
}

Bytes JpegWith(const Bytes& profile) {
  return fx::Jpeg(kWidth, kHeight, 3, Rgb(), fx::IccChunks(profile, 1));
}

const HostileProfile kHostile[] = {
    {"garbage Little CMS rejects", [] { return JpegWith(Bytes(600, 0xA5)); }},
    {"Adobe RGB cut in half",
     [] {
       const Bytes p = fx::AdobeRgb();
       return JpegWith(Bytes(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(p.size() / 2)));
     }},
    {"tag table pointing outside", [] { return JpegWith(WithTagOffset(fx::AdobeRgb(), 0x7FFFFFF0)); }},
    {"oversized (4 MiB + 1 in 66 chunks)",
     [] {
       Bytes p = fx::AdobeRgb();
       p.resize(imaging::kMaxProfileBytes + 1, 0);
       return fx::Jpeg(kWidth, kHeight, 3, Rgb(), fx::IccChunks(p, 66));
     }},
    {"CMYK profile on an RGB JPEG", [] { return JpegWith(WithColourSpace(fx::AdobeRgb(), "CMYK")); }},
    {"grey profile on a colour JPEG", [] { return JpegWith(fx::Grey22()); }},
    {"a colour space no profile has", [] { return JpegWith(WithColourSpace(fx::AdobeRgb(), "\xFE\xFF\xFF\xFF")); }},
    {"RGB profile on a grey JPEG",
     [] { return fx::Jpeg(kWidth, kHeight, 1, Grey(), fx::IccChunks(fx::AdobeRgb(), 1)); }},
    {"a chunk missing",
     [] {
       std::vector<Bytes> chunks = fx::IccChunks(fx::AdobeRgb(), 3);
       chunks.erase(chunks.begin() + 1);
       return fx::Jpeg(kWidth, kHeight, 3, Rgb(), chunks);
     }},
    {"a chunk repeated",
     [] {
       std::vector<Bytes> chunks = fx::IccChunks(fx::AdobeRgb(), 2);
       chunks[1] = chunks[0];
       return fx::Jpeg(kWidth, kHeight, 3, Rgb(), chunks);
     }},
    {"chunk count disagreeing",
     [] {
       std::vector<Bytes> chunks = fx::IccChunks(fx::AdobeRgb(), 2);
       chunks[1][13] = 3;
       return fx::Jpeg(kWidth, kHeight, 3, Rgb(), chunks);
     }},
    {"TIFF with garbage", [] { return fx::Tiff(kWidth, kHeight, 3, Rgb(), Bytes(300, 0x11)); }},
#if VELMORA_CODEC_WRITERS
    {"WebP ICCP chunk of garbage", [] { return WebpWith(Bytes(600, 0xA5)); }},
    {"WebP ICCP chunk of a CMYK profile", [] { return WebpWith(WithColourSpace(fx::AdobeRgb(), "CMYK")); }},
    {"HEIC prof cut in half",
     [] {
       const Bytes p = fx::AdobeRgb();
       return HeifProfile(heif_compression_HEVC,
                          Bytes(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(p.size() / 2)));
     }},
    {"AVIF prof with its tag table pointing outside",
     [] { return HeifProfile(heif_compression_AV1, WithTagOffset(fx::AdobeRgb(), 0x7FFFFFF0)); }},
#endif
    {"BMP V5 profile past the end of the file",
     [] {
       Bytes file = fx::BmpV5(kWidth, kHeight, Rgb(), 0x4D424544, fx::AdobeRgb());
       file.erase(file.end() - 10, file.end());
       return file;
     }},
};

TEST(ColourManagement, HostileProfilesShowThePictureAsUntagged) {
  const Bytes untagged = fx::Jpeg(kWidth, kHeight, 3, Rgb(), {});
  for (const HostileProfile& c : kHostile) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.file();
    const auto raw = Decode(file, colour::Display::Unmanaged());
    const auto managed = Decode(file, colour::Display::Srgb());
    ExpectSamePixels(*raw, *managed);
  }
  // And on another display, like an untagged picture there.
  const auto adobe = colour::Display::FromProfile(fx::AdobeRgb());
  ExpectSamePixels(*Decode(JpegWith(Bytes(600, 0xA5)), adobe), *Decode(untagged, adobe));
}

// Little CMS allocates in our context through our limits: a single block beyond the limit, or
// one that would take the context past its total, is refused, and freed blocks are counted back.
TEST(ColourManagement, LittleCmsAllocatesWithinItsLimits) {
  cmsContext context = colour::lcms::Context();
  ASSERT_NE(context, nullptr);
  const std::size_t before = colour::lcms::AllocatedBytes();
  EXPECT_EQ(_cmsMalloc(context, static_cast<cmsUInt32Number>(colour::lcms::kMaxAllocationBytes + 1)), nullptr);
  void* small = _cmsMalloc(context, 1000);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(colour::lcms::AllocatedBytes(), before + 1000);
  std::vector<void*> blocks;
  const auto size = static_cast<cmsUInt32Number>(colour::lcms::kMaxAllocationBytes);
  for (std::size_t total = before + 1000; total + size <= colour::lcms::kMaxContextBytes; total += size) {
    blocks.push_back(_cmsMalloc(context, size));
    EXPECT_NE(blocks.back(), nullptr);
  }
  EXPECT_EQ(_cmsMalloc(context, size), nullptr);  // past the context's total
  for (void* block : blocks) _cmsFree(context, block);
  _cmsFree(context, small);
  EXPECT_EQ(colour::lcms::AllocatedBytes(), before);
  // A profile whose header claims more bytes than it has is refused before Little CMS reads it.
  Bytes lying = fx::AdobeRgb();
  lying[0] = 0x7F;
  ExpectSamePixels(*Decode(JpegWith(lying), colour::Display::Unmanaged()),
                   *Decode(JpegWith(lying), colour::Display::Srgb()));
}

// On a thread that may not build conversions, a picture whose conversion is not cached yet is
// shown as stored and marked pending; once built elsewhere, the same thread uses it.
TEST(ColourManagement, ThreadsThatMayNotBuildUseOnlyCachedConversions) {
  // A profile no other test uses, so that its conversion is not cached yet.
  const Bytes profile =
      fx::RgbProfile({0.3127, 0.3290, 0.66, 0.32, 0.22, 0.70, 0.14, 0.07}, cmsBuildGamma(nullptr, 2.05));
  const Bytes file = JpegWith(profile);
  const auto raw = Decode(file, colour::Display::Unmanaged());
  {
    colour::NoBuildScope noBuild;
    const auto pending = Decode(file, colour::Display::Srgb());
    EXPECT_TRUE(pending->ColourPending());
    ExpectSamePixels(*raw, *pending);
  }
  const auto built = Decode(file, colour::Display::Srgb());
  EXPECT_FALSE(built->ColourPending());
  colour::NoBuildScope noBuild;
  const auto cached = Decode(file, colour::Display::Srgb());
  EXPECT_FALSE(cached->ColourPending());
  ExpectSamePixels(*built, *cached);
}

// The cache keeps a conversion for each kind of samples: a grey profile on grey samples is
// converted through that profile, and the same profile on RGB samples (which it does not fit)
// as untagged sRGB. Asked one after the other for a display no other test uses, each gets its
// own conversion, whichever of the two was built first.
TEST(ColourManagement, TheCacheTellsGreyFromRgbSamplesOfTheSameProfile) {
  const Bytes displayProfile =
      fx::RgbProfile({0.3127, 0.3290, 0.655, 0.335, 0.285, 0.615, 0.152, 0.064}, cmsBuildGamma(nullptr, 2.4));
  const auto display = colour::Display::FromProfile(displayProfile);
  ASSERT_EQ(display->Profile(), displayProfile);
  struct SamplesCase {
    const char* name;
    imaging::ColourSamples samples;
    Bytes expectedFrom;  // the profile the samples are converted from
    cmsUInt32Number format;
  };
  const cmsUInt32Number greyIn4 = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
  const SamplesCase cases[] = {
      {"RGB samples: the grey profile does not fit, shown as sRGB", imaging::ColourSamples::kRgb, fx::Srgb(),
       TYPE_BGRA_8},
      {"grey samples: through the grey profile", imaging::ColourSamples::kGrey, fx::Grey22(), greyIn4},
  };
  // Grey levels in B, G and R, as a grey palette holds them, dense in the shadows where the
  // two curves part.
  Bytes pixels;
  for (int v = 0; v < 256; v += v < 32 ? 1 : 8) {
    const auto level = static_cast<std::uint8_t>(v);
    pixels.insert(pixels.end(), {level, level, level, 255});
  }
  const std::size_t count = pixels.size() / 4;
  for (const SamplesCase& c : cases) {
    SCOPED_TRACE(c.name);
    imaging::DeclaredColour declared;
    declared.samples = c.samples;
    declared.SetProfile(fx::Grey22());
    const colour::ColourPlan plan = colour::PlanConversion(declared, colour::PixelLayout::kBgrx, *display);
    ASSERT_NE(plan.conversion, nullptr);
    Bytes converted(pixels.size());
    plan.conversion->Convert(pixels.data(), converted.data(), static_cast<std::int32_t>(count));
    const Bytes expected = Reference(c.expectedFrom, displayProfile, c.format)(pixels.data(), count);
    int worst = 0;
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        worst = std::max(worst, std::abs(int{converted[4 * i + k]} - int{expected[3 * i + k]}));
      }
    }
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
