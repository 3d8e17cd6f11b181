// The codec libraries as the program links them (on Windows the static archives that
// scripts/win-deps.sh cross-builds, on Linux Debian's): each reads a small picture of four
// coloured quadrants. WebP is made here by libwebp's own encoder; JPEG XL, HEIC and AVIF come
// as bytes from codec_library_fixtures.h. Little CMS converts colours between profiles it
// makes itself. These show that each library is there, whole (HEIC needs libde265, AVIF dav1d
// inside libheif, JPEG XL its thread pool) and gives the same pixels on both systems.

#include <gtest/gtest.h>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

#include "tests/core/codec_library_fixtures.h"

namespace {

// Side in pixels of the square picture, so each quadrant is 4 by 4. The embedded JPEG XL, HEIC and
// AVIF pictures are checked against this size too, so changing it means making those bytes again.
constexpr int kSide = 8;

// The fixtures' picture: (R, G, B) of the quadrant holding (x, y).
std::array<std::uint8_t, 3> QuadrantColour(int x, int y) {
  // Order matters: top left, top right, bottom left, bottom right, to match the index computed
  // below.
  static constexpr std::array<std::array<std::uint8_t, 3>, 4> kColours = {
      {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {128, 128, 128}}};
  // The right half adds 1 and the bottom half adds 2: (5, 2) gives 1 + 0, the green entry, and (3,
  // 6) gives 0 + 2, the blue one.
  return kColours[static_cast<std::size_t>((x >= kSide / 2 ? 1 : 0) + (y >= kSide / 2 ? 2 : 0))];
}

// Checks interleaved 8-bit pixels of `channels` channels, top row first, against the
// quadrants (alpha, when there, opaque) within `tolerance`.
void ExpectQuadrants(std::span<const std::uint8_t> pixels, std::size_t stride, int channels, int tolerance) {
  // Keeps the pointer arithmetic below inside the span. A failed ASSERT returns only from this
  // helper; the calling test carries on.
  ASSERT_GE(pixels.size(), stride * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Rows are stepped by stride, not by width times channels, because a decoder may pad them.
      // With a stride of 32 and 3 channels, (5, 2) starts at byte 2 * 32 + 5 * 3 = 79.
      const std::uint8_t* p = pixels.data() + static_cast<std::size_t>(y) * stride +
                              static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
      const auto want = QuadrantColour(x, y);
      for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(p[c], want[c], tolerance) << "pixel (" << x << ", " << y << ") channel " << c;
      }
      // With 3 channels p[3] would be the next pixel's red, or lie beyond the row's pixels.
      if (channels == 4) {
        EXPECT_EQ(p[3], 255) << "pixel (" << x << ", " << y << ") alpha";
      }
    }
  }
}

TEST(CodecLibraries, WebPLosslessRoundTripKeepsEveryPixelAndTheDemuxerReadsTheFile) {
  // The quadrants with a different alpha in each, none zero (lossless WebP may change the
  // colour of fully transparent pixels).
  constexpr std::array<std::uint8_t, 4> kAlpha = {255, 200, 128, 64};
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const auto colour = QuadrantColour(x, y);
      rgba.insert(rgba.end(), colour.begin(), colour.end());
      // The same index as in QuadrantColour, so each quadrant has a single alpha.
      rgba.push_back(kAlpha[static_cast<std::size_t>((x >= kSide / 2 ? 1 : 0) + (y >= kSide / 2 ? 2 : 0))]);
    }
  }
  std::uint8_t* encoded = nullptr;
  // The stride is in bytes: 8 pixels of 4 bytes make 32. A failed encode returns 0, which the
  // assertion after the guard catches.
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), kSide, kSide, kSide * 4, &encoded);
  const std::unique_ptr<std::uint8_t, decltype(&WebPFree)> encodedGuard(encoded, &WebPFree);
  ASSERT_GT(size, 0u);

  int width = 0;
  int height = 0;
  std::uint8_t* decoded = WebPDecodeRGBA(encoded, size, &width, &height);
  const std::unique_ptr<std::uint8_t, decltype(&WebPFree)> decodedGuard(decoded, &WebPFree);
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(width, kSide);
  ASSERT_EQ(height, kSide);
  // The size assertions above make this range valid: the decoder returns width * height * 4 bytes,
  // here 256, as many as rgba holds.
  EXPECT_EQ(std::vector<std::uint8_t>(decoded, decoded + rgba.size()), rgba);

  // WebPData only points at the encoded bytes and the demuxer reads them in place, so encodedGuard
  // has to outlive demux; being declared earlier, it is destroyed later.
  const WebPData data = {encoded, size};
  const std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), &WebPDemuxDelete);
  ASSERT_NE(demux, nullptr);
  EXPECT_EQ(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH), static_cast<std::uint32_t>(kSide));
  // A still picture counts as one frame.
  EXPECT_EQ(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT), 1u);
  EXPECT_NE(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ALPHA_FLAG, 0u);
}

TEST(CodecLibraries, JpegXlLosslessDecodesToTheExactPixelsWithTheThreadPool) {
  const std::unique_ptr<JxlDecoder, decltype(&JxlDecoderDestroy)> decoder(JxlDecoderCreate(nullptr),
                                                                          &JxlDecoderDestroy);
  const std::unique_ptr<void, decltype(&JxlThreadParallelRunnerDestroy)> runner(
      JxlThreadParallelRunnerCreate(nullptr, 2), &JxlThreadParallelRunnerDestroy);
  ASSERT_NE(decoder, nullptr);
  ASSERT_NE(runner, nullptr);
  // The runner has to be set before decoding starts, so this comes ahead of the first
  // JxlDecoderProcessInput.
  ASSERT_EQ(JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get()), JXL_DEC_SUCCESS);
  ASSERT_EQ(JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE), JXL_DEC_SUCCESS);
  ASSERT_EQ(JxlDecoderSetInput(decoder.get(), codec_fixtures::kQuadrantsJxl, sizeof codec_fixtures::kQuadrantsJxl),
            JXL_DEC_SUCCESS);
  // Tells the decoder that the bytes set above are the whole input and no more will follow.
  JxlDecoderCloseInput(decoder.get());

  const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::vector<std::uint8_t> pixels;
  JxlBasicInfo info = {};
  bool complete = false;
  // The expected course is basic info, buffer request, full image. The bound of 16 turns a decoder
  // that never finishes into a failure at the assertion on `complete` instead of an endless loop.
  for (int step = 0; step < 16 && !complete; ++step) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
    switch (status) {
      case JXL_DEC_BASIC_INFO:
        ASSERT_EQ(JxlDecoderGetBasicInfo(decoder.get(), &info), JXL_DEC_SUCCESS);
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        std::size_t size = 0;
        ASSERT_EQ(JxlDecoderImageOutBufferSize(decoder.get(), &format, &size), JXL_DEC_SUCCESS);
        // The decoder writes into this memory during later steps, so the vector must not be
        // resized once the buffer is set.
        pixels.resize(size);
        ASSERT_EQ(JxlDecoderSetImageOutBuffer(decoder.get(), &format, pixels.data(), pixels.size()), JXL_DEC_SUCCESS);
        break;
      }
      // Either status ends the loop. If success came without an image, `pixels` would still be
      // empty and the size check in ExpectQuadrants would fail.
      case JXL_DEC_FULL_IMAGE:
      case JXL_DEC_SUCCESS:
        complete = true;
        break;
      default:
        FAIL() << "JxlDecoderProcessInput gave " << status;
    }
  }
  ASSERT_TRUE(complete);
  EXPECT_EQ(info.xsize, static_cast<std::uint32_t>(kSide));
  EXPECT_EQ(info.ysize, static_cast<std::uint32_t>(kSide));
  // The pixels were stored in their original colour space and not converted to XYB, which is what
  // allows the zero tolerance below.
  EXPECT_EQ(info.uses_original_profile, JXL_TRUE);
  ExpectQuadrants(pixels, kSide * 4, 4, 0);
}

// HEIC through libde265 and AVIF through dav1d, both inside libheif: lossy, so within a
// tolerance of the picture they were made from.
struct HeifCase {
  const char* name;
  // A view only: the array it points at must outlive the test case.
  std::span<const std::uint8_t> bytes;
  heif_compression_format compression;
  // Largest accepted difference per colour channel, in 8-bit steps.
  int tolerance;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in HeifCase's namespace; it
// makes messages show the name in place of the struct's raw bytes.
void PrintTo(const HeifCase& c, std::ostream* os) {
  *os << c.name;
}

class HeifFormats : public testing::TestWithParam<HeifCase> {};

TEST_P(HeifFormats, PrimaryImageDecodesToTheQuadrants) {
  const HeifCase& c = GetParam();
  ASSERT_TRUE(heif_have_decoder_for_format(c.compression)) << "libheif was built without this decoder";
  const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), &heif_context_free);
  ASSERT_NE(context, nullptr);
  // libheif keeps reading from the caller's bytes, so they must stay alive as long as the context.
  heif_error error = heif_context_read_from_memory_without_copy(context.get(), c.bytes.data(), c.bytes.size(), nullptr);
  ASSERT_EQ(error.code, heif_error_Ok) << error.message;

  heif_image_handle* rawHandle = nullptr;
  error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
  // Takes ownership before the error is checked, so a failed assertion leaks nothing.
  const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                        &heif_image_handle_release);
  ASSERT_EQ(error.code, heif_error_Ok) << error.message;
  EXPECT_EQ(heif_image_handle_get_width(handle.get()), kSide);
  EXPECT_EQ(heif_image_handle_get_height(handle.get()), kSide);
  EXPECT_FALSE(heif_image_handle_has_alpha_channel(handle.get()));

  heif_image* rawImage = nullptr;
  error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
  const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
  ASSERT_EQ(error.code, heif_error_Ok) << error.message;
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  ASSERT_NE(plane, nullptr);
  ASSERT_EQ(heif_image_get_width(image.get(), heif_channel_interleaved), kSide);
  // The stride comes from libheif and may exceed the 24 bytes of a row's pixels. The plane belongs
  // to `image`, which lives until the test ends.
  ExpectQuadrants(std::span(plane, static_cast<std::size_t>(stride) * kSide), static_cast<std::size_t>(stride), 3,
                  c.tolerance);
}

// With a tolerance of 12, a channel of 200 may decode to anything from 188 to 212. The lambda's
// result becomes part of the test's name, so names must be plain alphanumerics.
INSTANTIATE_TEST_SUITE_P(CodecLibraries, HeifFormats,
                         testing::Values(HeifCase{"Heic", codec_fixtures::kQuadrantsHeic, heif_compression_HEVC, 12},
                                         HeifCase{"Avif", codec_fixtures::kQuadrantsAvif, heif_compression_AV1, 12}),
                         [](const testing::TestParamInfo<HeifCase>& param) { return std::string(param.param.name); });

TEST(CodecLibraries, LittleCmsTakesSrgbToLabAndBack) {
  const std::unique_ptr<void, decltype(&cmsCloseProfile)> srgb(cmsCreate_sRGBProfile(), &cmsCloseProfile);
  const std::unique_ptr<void, decltype(&cmsCloseProfile)> lab(cmsCreateLab4Profile(nullptr), &cmsCloseProfile);
  ASSERT_NE(srgb, nullptr);
  ASSERT_NE(lab, nullptr);
  // TYPE_Lab_DBL has the layout of cmsCIELab, three doubles, so those structs can be passed
  // straight to cmsDoTransform.
  const std::unique_ptr<void, decltype(&cmsDeleteTransform)> toLab(
      cmsCreateTransform(srgb.get(), TYPE_RGB_8, lab.get(), TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0), &cmsDeleteTransform);
  const std::unique_ptr<void, decltype(&cmsDeleteTransform)> toSrgb(
      cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0), &cmsDeleteTransform);
  ASSERT_NE(toLab, nullptr);
  ASSERT_NE(toSrgb, nullptr);

  // White and black are the ends of the lightness scale, without colour.
  const std::array<std::uint8_t, 6> ends = {255, 255, 255, 0, 0, 0};
  std::array<cmsCIELab, 2> endsLab = {};
  // The last argument counts pixels, not bytes: 6 bytes are 2 pixels.
  cmsDoTransform(toLab.get(), ends.data(), endsLab.data(), 2);
  EXPECT_NEAR(endsLab[0].L, 100.0, 0.5);
  EXPECT_NEAR(endsLab[0].a, 0.0, 0.5);
  EXPECT_NEAR(endsLab[0].b, 0.0, 0.5);
  EXPECT_NEAR(endsLab[1].L, 0.0, 0.5);

  // The quadrants' colours come back within one step.
  for (int q = 0; q < 4; ++q) {
    // Picks the top left pixel of quadrant q: q = 3 gives (1 * 8 / 2, 1 * 8 / 2) = (4, 4), the
    // grey one.
    const auto colour = QuadrantColour((q % 2) * kSide / 2, (q / 2) * kSide / 2);
    cmsCIELab value = {};
    std::array<std::uint8_t, 3> back = {};
    cmsDoTransform(toLab.get(), colour.data(), &value, 1);
    cmsDoTransform(toSrgb.get(), &value, back.data(), 1);
    for (std::size_t c = 0; c < 3; ++c) {
      // One step of slack allows for rounding back to 8 bits.
      EXPECT_NEAR(back[c], colour[c], 1) << "quadrant " << q << " channel " << c;
    }
  }
}

}  // namespace
