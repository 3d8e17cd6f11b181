#include "platform/colour/ToneMap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/colour/MatrixShaper.h"

namespace colour {
namespace {

// Reference white of SDR content within HDR, in nits: the display's white.
constexpr double kReferenceWhite = 203.0;
// PQ's absolute scale and the HLG reference display's peak, in nits.
constexpr double kPqPeak = 10000.0;
constexpr double kHlgPeak = 1000.0;
constexpr double kHlgSystemGamma = 1.2;

// The tone curve's knee and the steepness of its roll-off (see ToneMap.h), in the perceptual
// domain light ^ (1 / kPerceptual).
constexpr double kPerceptual = 2.2;
constexpr double kKnee = 0.97;
constexpr double kRollPower = 0.5;

constexpr std::size_t kCodeSteps = 4096;  // linear values of the curve, by the code's top 12 bits
constexpr int kLumaSteps = 4096;          // HLG's OOTF gain, by the scene luminance
constexpr int kRollSteps = 8192;          // the tone curve above the knee, by linear light
constexpr double kBrightest = kPqPeak / kReferenceWhite;

double PqToNits(double e) {
  constexpr double m1 = 0.1593017578125, m2 = 78.84375;
  constexpr double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
  const double p = std::pow(std::clamp(e, 0.0, 1.0), 1.0 / m2);
  return kPqPeak * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

// HLG's inverse OETF: scene light 0..1 of a signal 0..1.
double HlgToScene(double e) {
  constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
  e = std::clamp(e, 0.0, 1.0);
  return e <= 0.5 ? e * e / 3.0 : (std::exp((e - c) / a) + b) / 12.0;
}

// The tone curve on linear light, 1.0 the display's white.
double Roll(double x) {
  const double y = std::pow(std::max(x, 0.0), 1.0 / kPerceptual);
  if (y <= kKnee) {
    return x;
  }
  const double a = kKnee / (1.0 - kKnee) / kRollPower;
  const double rolled = 1.0 - (1.0 - kKnee) / std::pow(1.0 + a * std::log(y / kKnee), kRollPower);
  return std::pow(rolled, kPerceptual);
}

// The step of the curve's table nearest a 16-bit code: 10- and 12-bit codes widened to 16 bits
// come back to the step of their own value.
inline std::size_t CodeStep(std::uint16_t v) {
  return (std::size_t{v} * (kCodeSteps - 1) + 32768) >> 16;
}

class ToneMapConversion final : public Conversion {
 public:
  // The display's R, G, B and the picture's luminance, added four at a time.
  using Lane = float __attribute__((vector_size(16)));
  using Steps = std::int32_t __attribute__((vector_size(16)));

  bool Build(const imaging::Chromaticities& c, PixelLayout layout, cmsHPROFILE encodeFor,
             std::shared_ptr<const Conversion> then) {
    m_layout = layout;
    m_then = std::move(then);
    m_bHlg = c.curve == imaging::TransferCurve::kHlg;
    MatrixShaperParts display;
    if (!ReadMatrixShaper(encodeFor, display)) {
      return false;
    }
    // The picture's primaries in linear light, adapted to the connection space as Little CMS
    // adapts a display's.
    const cmsCIExyY white = {c.whiteX, c.whiteY, 1.0};
    const cmsCIExyYTRIPLE primaries = {{c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
    const lcms::Curve linear(cmsBuildGamma(lcms::Context(), 1.0));
    if (!linear) {
      return false;
    }
    cmsToneCurve* curves[3] = {linear.get(), linear.get(), linear.get()};
    const lcms::Profile sourceProfile(cmsCreateRGBProfileTHR(lcms::Context(), &white, &primaries, curves));
    MatrixShaperParts source;
    Matrix fromXyz{};
    if (!sourceProfile || !ReadMatrixShaper(sourceProfile.get(), source) || !Invert(display.toXyz, fromXyz)) {
      return false;
    }
    Matrix toDisplay{};
    for (std::size_t o = 0; o < 3; ++o) {
      for (std::size_t k = 0; k < 3; ++k) {
        double sum = 0;
        for (std::size_t j = 0; j < 3; ++j) {
          sum += fromXyz[o][j] * source.toXyz[j][k];
        }
        toDisplay[o][k] = sum;
      }
      m_displayLuma[o] = static_cast<float>(display.toXyz[1][o]);
    }
    // PQ to light relative to the reference white; HLG to scene light, its gain applied per pixel.
    // Each input channel's light is held already multiplied by the matrix's column, with the
    // channel's share of the picture's luminance in the fourth lane (for HLG's OOTF).
    const auto linearOf = [this](double e) { return m_bHlg ? HlgToScene(e) : PqToNits(e) / kReferenceWhite; };
    const auto lane = [&](std::size_t ch, double e) {
      const double light = linearOf(e);
      return Lane{static_cast<float>(toDisplay[0][ch] * light), static_cast<float>(toDisplay[1][ch] * light),
                  static_cast<float>(toDisplay[2][ch] * light), static_cast<float>(source.toXyz[1][ch] * light)};
    };
    for (std::size_t ch = 0; ch < 3; ++ch) {
      m_codes[ch].resize(kCodeSteps);
      for (std::size_t i = 0; i < kCodeSteps; ++i) {
        m_codes[ch][i] = lane(ch, static_cast<double>(i) / (kCodeSteps - 1));
      }
      for (std::size_t v = 0; v < 256; ++v) {
        m_bytes[ch][v] = lane(ch, static_cast<double>(v) / 255.0);
      }
    }
    if (m_bHlg) {
      m_gain.resize(kLumaSteps + 1);
      for (int i = 0; i <= kLumaSteps; ++i) {
        const double luma = i / double{kLumaSteps};
        m_gain[static_cast<std::size_t>(i)] =
            static_cast<float>(kHlgPeak / kReferenceWhite * std::pow(luma, kHlgSystemGamma - 1.0));
      }
    }
    const double knee = std::pow(kKnee, kPerceptual);
    const double rollScale = (kRollSteps - 1) / (kBrightest - knee);
    m_kneeLight = static_cast<float>(knee);
    m_rollScale = static_cast<float>(rollScale);
    m_roll.resize(kRollSteps);
    for (int i = 0; i < kRollSteps; ++i) {
      m_roll[static_cast<std::size_t>(i)] = static_cast<float>(Roll(knee + i / rollScale));
    }
    return BuildEncodeTables(display, m_out);
  }

  void Convert(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width) const override {
    switch (m_layout) {
      case PixelLayout::kBgr:
        Pixels<3, false>(src, dst, width);
        break;
      case PixelLayout::kBgr48:
        Pixels<6, true>(src, dst, width);
        break;
      case PixelLayout::kBgra64:
        Pixels<8, true>(src, dst, width);
        break;
      case PixelLayout::kBgrx:
      case PixelLayout::kCmyk:
        Pixels<4, false>(src, dst, width);
        break;
    }
    if (m_then) {
      m_then->Convert(dst, dst, width);
    }
  }

 private:
  template <std::size_t kStep, bool kDeep>
  void Pixels(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width) const {
    constexpr std::size_t kOutStep = kStep == 3 ? 3 : 4;
    const Lane* red = kDeep ? m_codes[0].data() : m_bytes[0].data();
    const Lane* green = kDeep ? m_codes[1].data() : m_bytes[1].data();
    const Lane* blue = kDeep ? m_codes[2].data() : m_bytes[2].data();
    const std::uint8_t* toRed = m_out[0].data();
    const std::uint8_t* toGreen = m_out[1].data();
    const std::uint8_t* toBlue = m_out[2].data();
    const Lane zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Lane one = {1.0f, 1.0f, 1.0f, 1.0f};
    for (std::int32_t x = 0; x < width; ++x, src += kStep, dst += kOutStep) {
      Lane sum;
      std::uint8_t fourth = 255;
      if constexpr (kDeep) {
        std::uint16_t v[4] = {0, 0, 0, 0xFFFF};
        std::memcpy(v, src, kStep);
        sum = red[CodeStep(v[2])] + green[CodeStep(v[1])] + blue[CodeStep(v[0])];
        if constexpr (kStep == 8) {
          fourth = static_cast<std::uint8_t>((static_cast<unsigned>(v[3]) * 255u + 32767u) / 65535u);
        }
      } else {
        sum = red[src[2]] + green[src[1]] + blue[src[0]];
        if constexpr (kStep == 4) {
          fourth = src[3];
        }
      }
      if (m_bHlg) {
        sum *= m_gain[static_cast<std::size_t>(std::clamp(sum[3], 0.0f, 1.0f) * kLumaSteps)];
      }
      Lane out = {sum[0], sum[1], sum[2], 0.0f};
      const float least = std::min({out[0], out[1], out[2]});
      if (least < 0.0f) {
        const float luma = m_displayLuma[0] * out[0] + m_displayLuma[1] * out[1] + m_displayLuma[2] * out[2];
        out = luma <= 0.0f ? Lane{} : luma + (out - luma) * (luma / (luma - least));
      }
      const float most = std::max({out[0], out[1], out[2]});
      if (most > m_kneeLight) {
        const float at = std::min((most - m_kneeLight) * m_rollScale, float{kRollSteps - 1});
        const auto i = static_cast<std::size_t>(at);
        const std::size_t next = std::min(i + 1, std::size_t{kRollSteps - 1});
        const float rolled = m_roll[i] + (m_roll[next] - m_roll[i]) * (at - static_cast<float>(i));
        out *= rolled / most;
      }
      out = out < zero ? zero : out;
      out = out > one ? one : out;
      const Steps level = __builtin_convertvector(out * float{kLinearOne} + 0.5f, Steps);
      // Every value read before any is written: the output may overlap the pixel's input.
      if constexpr (kOutStep == 4) {
        dst[3] = fourth;
      }
      dst[2] = toRed[level[0]];
      dst[1] = toGreen[level[1]];
      dst[0] = toBlue[level[2]];
    }
  }

  PixelLayout m_layout = PixelLayout::kBgr;
  bool m_bHlg = false;
  std::shared_ptr<const Conversion> m_then;  // may be null
  std::array<float, 3> m_displayLuma{};      // luminance of the display's R, G, B (gamut)
  std::vector<Lane> m_codes[3];              // by R, G, B: light of 16-bit codes, by CodeStep
  std::array<Lane, 256> m_bytes[3]{};        // by R, G, B: light of 8-bit codes
  std::vector<float> m_gain;                 // HLG: the OOTF's gain by scene luminance
  float m_kneeLight = 1.0f;                  // the knee, in linear light
  float m_rollScale = 1.0f;                  // steps of m_roll per unit of light above the knee
  std::vector<float> m_roll;                 // the tone curve above the knee
  std::array<EncodeTable, 3> m_out{};        // linear light to the display's R, G, B
};

}  // namespace

std::shared_ptr<const Conversion> BuildToneMap(const imaging::Chromaticities& source, PixelLayout layout,
                                               cmsHPROFILE encodeFor, std::shared_ptr<const Conversion> thenToDisplay) {
  if (!imaging::IsHdrCurve(source.curve) || layout == PixelLayout::kCmyk) {
    return nullptr;
  }
  auto tables = std::unique_ptr<ToneMapConversion>(new (std::nothrow) ToneMapConversion);
  try {
    if (!tables || !tables->Build(source, layout, encodeFor, std::move(thenToDisplay))) {
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return tables;
}

}  // namespace colour
