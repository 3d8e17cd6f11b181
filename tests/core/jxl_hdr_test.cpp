// Grey JPEG XL pictures of a high dynamic range (a PQ or HLG curve, an intensity target above
// an SDR display's white) are tone-mapped by libjxl itself (colour ones are tone-mapped by the
// program's colour management: hdr_test.cpp). Decoded by the program and by libjxl asked for
// the same output, 8-bit grey samples of sRGB's curve tone-mapped to a white of 255 nits, the
// two must agree pixel for pixel: a decode that asks libjxl for another white, for none, or
// too late for libjxl to use it, shows the picture too dark or too bright.

#include <gtest/gtest.h>
#include <jxl/decode.h>
#include <jxl/encode.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/core/codec_fixtures.h"
#include "tests/core/decode_harness.h"

namespace {

using codec_fixtures::Bytes;

constexpr int kWidth = 48;
constexpr int kHeight = 32;

struct HdrCase {
  const char* name;
  JxlTransferFunction curve;
  float intensityTarget;  // nits of the file's peak white
};

void PrintTo(const HdrCase& c, std::ostream* os) {
  *os << c.name;
}

const HdrCase kHdrCases[] = {
    {"pq_10000_nits", JXL_TRANSFER_FUNCTION_PQ, 10000.0F},
    {"pq_1000_nits", JXL_TRANSFER_FUNCTION_PQ, 1000.0F},
    {"hlg_1000_nits", JXL_TRANSFER_FUNCTION_HLG, 1000.0F},
};

JxlColorEncoding GreyWith(JxlTransferFunction curve) {
  JxlColorEncoding c{};
  c.color_space = JXL_COLOR_SPACE_GRAY;
  c.white_point = JXL_WHITE_POINT_D65;
  c.primaries = JXL_PRIMARIES_2100;
  c.transfer_function = curve;
  c.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
  return c;
}

// A lossy (XYB) grey picture of `c`'s curve: a ramp of every level along both axes, so that
// shadows, mid-tones and highlights are all tone-mapped.
Bytes HdrJxl(const HdrCase& c) {
  const std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> enc(JxlEncoderCreate(nullptr), JxlEncoderDestroy);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = kWidth;
  info.ysize = kHeight;
  info.uses_original_profile = JXL_FALSE;
  info.num_color_channels = 1;
  info.intensity_target = c.intensityTarget;
  const JxlColorEncoding colour = GreyWith(c.curve);
  Bytes samples;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      samples.push_back(static_cast<std::uint8_t>((x * 255 / (kWidth - 1) + y * 255 / (kHeight - 1)) / 2));
    }
  }
  const JxlPixelFormat format = {1, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
  const bool ok = JxlEncoderSetBasicInfo(enc.get(), &info) == JXL_ENC_SUCCESS &&
                  JxlEncoderSetColorEncoding(enc.get(), &colour) == JXL_ENC_SUCCESS &&
                  JxlEncoderSetFrameDistance(settings, 1.0F) == JXL_ENC_SUCCESS &&
                  JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) == JXL_ENC_SUCCESS;
  return tools::FinishJxl(enc.get(), ok);
}

class JxlHdr : public testing::TestWithParam<HdrCase> {};

TEST_P(JxlHdr, ToneMappedToAnSdrWhiteAsLibjxlDoes) {
  const Bytes file = HdrJxl(GetParam());
  ASSERT_FALSE(file.empty()) << "libjxl does not encode the fixture";
  const JxlColorEncoding wide = GreyWith(JXL_TRANSFER_FUNCTION_SRGB);
  const std::vector<decode_harness::Rgba> toneMapped = codec_fixtures::ReferenceJxl(file, &wide, 255.0F);
  // The fixture shows the fault only where tone-mapping changes its pixels.
  ASSERT_GT(decode_harness::MeanColourDifference(toneMapped, codec_fixtures::ReferenceJxl(file, &wide)), 4.0)
      << "the fixture looks the same with and without tone-mapping";

  const decode_harness::Decoded ours = decode_harness::DecodeChecked(file);
  ASSERT_TRUE(ours.ok);
  EXPECT_EQ(ours.decoder, "Jxl");
  EXPECT_EQ(decode_harness::CountMismatches(decode_harness::Render(ours), toneMapped, 1, kWidth), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, JxlHdr, testing::ValuesIn(kHdrCases),
                         [](const testing::TestParamInfo<HdrCase>& p) { return std::string(p.param.name); });

}  // namespace
