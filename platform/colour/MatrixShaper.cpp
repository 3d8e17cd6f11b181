#include "platform/colour/MatrixShaper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "platform/colour/Profiles.h"

namespace colour {
namespace {

// How close the combined matrix must come to the identity, entry by entry, before the colours
// are tried: the sRGB profiles of different makers differ only by the rounding of their
// colorants, well inside this.
constexpr double kSameMatrix = 2e-3;

}  // namespace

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

bool ReadMatrixShaper(cmsHPROFILE profile, MatrixShaperParts& parts) {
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

bool BuildEncodeTables(const MatrixShaperParts& display, std::array<EncodeTable, 3>& tables) {
  for (std::size_t o = 0; o < 3; ++o) {
    const lcms::Curve inverse(cmsReverseToneCurve(display.curves[o]));
    if (!inverse) {
      return false;
    }
    for (std::size_t i = 0; i <= static_cast<std::size_t>(kLinearOne); ++i) {
      const double encoded =
          cmsEvalToneCurveFloat(inverse.get(), static_cast<cmsFloat32Number>(static_cast<double>(i) / kLinearOne));
      tables[o][i] = static_cast<std::uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
    }
  }
  return true;
}

namespace {

// The tables, of linear values in kLinearOne steps.
class MatrixShaperConversion final : public Conversion {
 public:
  static constexpr std::int32_t kOne = kLinearOne;
  // The three output sums of one input value (and a fourth lane, zero), added four at a time.
  using Lane = std::int32_t __attribute__((vector_size(16)));

  // Builds the tables; false when a curve cannot be inverted or the matrix is singular.
  bool Build(const MatrixShaperParts& source, const MatrixShaperParts& display, PixelLayout layout) {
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
    return BuildEncodeTables(display, m_out);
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
  std::array<Lane, 256> m_in[3]{};     // by red, green, blue
  std::array<EncodeTable, 3> m_out{};  // to red, green, blue
};

}  // namespace

TableOutcome BuildMatrixShaper(cmsHPROFILE source, cmsHPROFILE display, PixelLayout layout,
                               std::shared_ptr<const Conversion>& conversion) {
  MatrixShaperParts from;
  MatrixShaperParts to;
  if (!ReadMatrixShaper(source, from) || !ReadMatrixShaper(display, to)) {
    return TableOutcome::kNotBuilt;
  }
  auto tables = std::unique_ptr<MatrixShaperConversion>(new (std::nothrow) MatrixShaperConversion);
  if (!tables || !tables->Build(from, to, layout)) {
    return TableOutcome::kNotBuilt;
  }
  if (tables->IsIdentity()) {
    return TableOutcome::kIdentity;
  }
  conversion = std::move(tables);
  return TableOutcome::kBuilt;
}

}  // namespace colour
