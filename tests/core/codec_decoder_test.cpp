// The decoders of WebP, HEIF (HEIC and AVIF) and JPEG XL on pictures their own libraries'
// encoders make: one table of cases (opaque, alpha, grey, deeper samples, lossless,
// animated), lossless pictures compared pixel for pixel with their source, lossy ones with
// the library's own plain decode; then what each makes of a file cut short, damaged or
// hostile.

#include <avif/avif.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/Decoder.h"
#include "platform/imaging/JxlWork.h"
#include "slots/DibImage.h"
#include "tests/core/codec_fixtures.h"
#include "tests/core/decode_harness.h"
#include "tests/core/hostile_fixtures.h"
#include "tests/core/orientation_fixtures.h"
#include "tests/core/strip_fixtures.h"
#include "tools/exif_block.h"

namespace {

using codec_fixtures::Bytes;
using codec_fixtures::Pattern;
using codec_fixtures::Source;
using decode_harness::Rgba;
using namespace imaging;
using orientation_fixtures::UprightPicture;

// A fixture and what it must decode to: `expected` pixel for pixel within the case's
// tolerance; `source`, when given, within a mean difference (lossy pictures against the
// picture they were made from: a swapped channel or a shifted row shows there).
struct Made {
  Bytes file;
  std::vector<Rgba> expected;
  std::vector<Rgba> source;
  const char* missingTool = nullptr;  // set when the command-line encoder is not installed
};

struct Case {
  const char* name;
  const char* decoder;
  PixelFormat format;
  int width;
  int height;
  int tolerance;
  Made (*make)();
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// A grey source as RGB, for formats that carry no grey layout.
Source AsRgb(const Source& grey) {
  Source rgb{grey.width, grey.height, 3, 8, {}, {}};
  for (const std::uint8_t v : grey.samples) {
    rgb.samples.insert(rgb.samples.end(), {v, v, v});
  }
  return rgb;
}

Made Lossless(Bytes file, const Source& s) {
  return {std::move(file), codec_fixtures::Rgba(s), {}};
}

Made WebpLossy(const Source& s) {
  Bytes file = codec_fixtures::Webp(s, false);
  auto reference = codec_fixtures::ReferenceWebp(file);
  return {std::move(file), std::move(reference), codec_fixtures::Rgba(s)};
}

Made HeifLossy(const Source& s, heif_compression_format compression) {
  Bytes file = codec_fixtures::Heif(s, {compression, false, 90, 1});
  auto reference = codec_fixtures::ReferenceHeif(file);
  return {std::move(file), std::move(reference), codec_fixtures::Rgba(s)};
}

// A deep AVIF made by avifenc; no file when the tool is missing.
Made DeepAvif(const Source& s, int depth) {
  Bytes file = codec_fixtures::DeepAvifByTool(s, depth);
  if (file.empty()) {
    return {{}, {}, {}, "avifenc (of libavif-bin)"};
  }
  auto reference = codec_fixtures::ReferenceHeif(file);
  return {std::move(file), std::move(reference), codec_fixtures::Rgba(s)};
}

// Noise, which lossless coding cannot shrink: the file is about as large as the picture.
Source Noise(int width, int height) {
  Source s{width, height, 3, 8, {}, {}};
  std::uint32_t state = 12345;
  for (int i = 0; i < width * height * 3; ++i) {
    state = state * 1664525u + 1013904223u;
    s.samples.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  return s;
}

// A lossless JPEG XL larger than a mebibyte, so that libjxl cannot have it in one part of
// that size.
Made LargeJxl() {
  const Source s = Noise(640, 600);
  Bytes file = codec_fixtures::Jxl(s, {});
  EXPECT_GT(file.size(), std::size_t{1} << 20) << "the fixture is not larger than a mebibyte";
  return Lossless(std::move(file), s);
}

Made JxlLossy(const Source& s) {
  Bytes file = codec_fixtures::Jxl(s, {false, 1.0F, 1, 1, false});
  auto reference = codec_fixtures::ReferenceJxl(file);
  return {std::move(file), std::move(reference), codec_fixtures::Rgba(s)};
}

// The first frame of an animation: a 20 x 10 picture with alpha at (6, 8) on a 40 x 30
// canvas, the rest transparent; the later frames cover the whole canvas.
Made WebpAnimation() {
  const Source first = Pattern(20, 10, 4);
  const Source later = Pattern(40, 30, 4);
  Bytes file = codec_fixtures::AnimatedWebp(40, 30,
                                            {{codec_fixtures::Webp(first, true), 6, 8},
                                             {codec_fixtures::Webp(later, true), 0, 0},
                                             {codec_fixtures::Webp(later, true), 0, 0}});
  std::vector<Rgba> expected(40 * 30, Rgba{0, 0, 0, 0});
  const auto frame = codec_fixtures::Rgba(first);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      expected[static_cast<std::size_t>((y + 8) * 40 + x + 6)] = frame[static_cast<std::size_t>(y * 20 + x)];
    }
  }
  return {std::move(file), std::move(expected), {}};
}

constexpr PixelFormat k24 = PixelFormat24bppRGB;
constexpr PixelFormat k32 = PixelFormat32bppARGB;
constexpr PixelFormat k8 = PixelFormat8bppIndexed;

const Case kCases[] = {
    // WebP: lossless pictures are the source exactly; a grey picture is a colour one.
    {"webp_lossless_opaque", "Webp", k24, 37, 23, 0,
     [] { return Lossless(codec_fixtures::Webp(Pattern(37, 23, 3), true), Pattern(37, 23, 3)); }},
    {"webp_lossless_alpha", "Webp", k32, 37, 23, 0,
     [] { return Lossless(codec_fixtures::Webp(Pattern(37, 23, 4), true), Pattern(37, 23, 4)); }},
    {"webp_lossless_grey", "Webp", k24, 30, 20, 0,
     [] { return Lossless(codec_fixtures::Webp(AsRgb(Pattern(30, 20, 1)), true), Pattern(30, 20, 1)); }},
    {"webp_lossy_opaque", "Webp", k24, 64, 48, 1, [] { return WebpLossy(Pattern(64, 48, 3)); }},
    {"webp_lossy_alpha", "Webp", k32, 64, 48, 1, [] { return WebpLossy(Pattern(64, 48, 4)); }},
    {"webp_animated_first_frame", "Webp", k32, 40, 30, 0, WebpAnimation},
    // HEIC through x265 and libde265.
    {"heic_opaque", "Heif", k24, 64, 48, 1, [] { return HeifLossy(Pattern(64, 48, 3), heif_compression_HEVC); }},
    {"heic_alpha", "Heif", k32, 64, 48, 1, [] { return HeifLossy(Pattern(64, 48, 4), heif_compression_HEVC); }},
    // x265 (through libheif 1.15) codes a grey picture as 4:2:0 with flat chroma: colour.
    {"heic_grey_coded_as_colour", "Heif", k24, 64, 48, 1,
     [] { return HeifLossy(Pattern(64, 48, 1), heif_compression_HEVC); }},
    {"heic_10_bit", "Heif", k24, 64, 48, 1, [] { return HeifLossy(Pattern(64, 48, 3, 10), heif_compression_HEVC); }},
    // AVIF through aom and dav1d.
    {"avif_opaque", "Avif", k24, 64, 48, 1, [] { return HeifLossy(Pattern(64, 48, 3), heif_compression_AV1); }},
    {"avif_alpha", "Avif", k32, 64, 48, 1, [] { return HeifLossy(Pattern(64, 48, 4), heif_compression_AV1); }},
    {"avif_grey", "Avif", k8, 64, 48, 1, [] { return HeifLossy(Pattern(64, 48, 1), heif_compression_AV1); }},
    {"avif_10_bit", "Avif", k24, 64, 48, 1, [] { return DeepAvif(Pattern(64, 48, 3, 10), 10); }},
    {"avif_12_bit_alpha", "Avif", k32, 64, 48, 1, [] { return DeepAvif(Pattern(64, 48, 4, 12), 12); }},
    {"avif_lossless_444", "Avif", k24, 37, 23, 0,
     [] {
       const Source s = Pattern(37, 23, 3);
       return Lossless(codec_fixtures::Heif(s, {heif_compression_AV1, true, 100, 1}), s);
     }},
    // JPEG XL: lossless in every layout, 16-bit and floating-point samples, lossy in XYB.
    {"jxl_lossless_opaque", "Jxl", k24, 37, 23, 0,
     [] { return Lossless(codec_fixtures::Jxl(Pattern(37, 23, 3), {}), Pattern(37, 23, 3)); }},
    {"jxl_lossless_alpha", "Jxl", k32, 37, 23, 0,
     [] { return Lossless(codec_fixtures::Jxl(Pattern(37, 23, 4), {}), Pattern(37, 23, 4)); }},
    {"jxl_lossless_grey", "Jxl", k8, 37, 23, 0,
     [] { return Lossless(codec_fixtures::Jxl(Pattern(37, 23, 1), {}), Pattern(37, 23, 1)); }},
    {"jxl_lossless_grey_alpha", "Jxl", k32, 37, 23, 0,
     [] { return Lossless(codec_fixtures::Jxl(Pattern(37, 23, 2), {}), Pattern(37, 23, 2)); }},
    {"jxl_lossless_16_bit", "Jxl", k24, 37, 23, 1,
     [] { return Lossless(codec_fixtures::Jxl(Pattern(37, 23, 3, 16), {}), Pattern(37, 23, 3, 16)); }},
    {"jxl_lossless_float_alpha", "Jxl", k32, 37, 23, 1,
     [] {
       const Source s = Pattern(37, 23, 4);
       return Lossless(codec_fixtures::Jxl(s, {true, 1.0F, 1, 1, true}), s);
     }},
    {"jxl_lossless_over_a_mebibyte", "Jxl", k24, 640, 600, 0, LargeJxl},
    {"jxl_lossy_opaque", "Jxl", k24, 64, 48, 1, [] { return JxlLossy(Pattern(64, 48, 3)); }},
    {"jxl_lossy_alpha", "Jxl", k32, 64, 48, 1, [] { return JxlLossy(Pattern(64, 48, 4)); }},
    {"jxl_animated_first_frame", "Jxl", k24, 37, 23, 0,
     [] {
       const Source s = Pattern(37, 23, 3);
       return Lossless(codec_fixtures::Jxl(s, {true, 1.0F, 1, 3, false}), s);
     }},
};

class TodaysFormats : public testing::TestWithParam<Case> {};

TEST_P(TodaysFormats, DecodeToTheirPicture) {
  const Case& c = GetParam();
  const Made made = c.make();
  if (made.missingTool != nullptr) {
    GTEST_SKIP() << "the fixture's encoder " << made.missingTool << " is not installed";
  }
  ASSERT_FALSE(made.file.empty()) << "the fixture's encoder failed";
  const decode_harness::Decoded d = decode_harness::DecodeChecked(made.file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.decoder, c.decoder);
  EXPECT_EQ(d.info.format, c.format) << std::hex << d.info.format;
  EXPECT_EQ(d.info.width, c.width);
  EXPECT_EQ(d.info.height, c.height);
  EXPECT_EQ(d.info.orientation, 1);
  const std::vector<Rgba> pixels = decode_harness::Render(d);
  EXPECT_EQ(decode_harness::CountMismatches(pixels, made.expected, c.tolerance, static_cast<std::size_t>(c.width)), 0u);
  if (!made.source.empty()) {
    EXPECT_LT(decode_harness::MeanColourDifference(pixels, made.source), 4.0) << "far from the picture encoded";
  }
  // The picture the program makes of it: the policy's depth, alpha where the file has it.
  CDibImage dib;
  ASSERT_EQ(dib.LoadFromBytes(made.file), gdi::kOk);
  EXPECT_EQ(dib.m_nBpp, c.format == k8 ? 8 : c.format == k24 ? 24 : 32);
  EXPECT_EQ(dib.m_bAlpha, c.format == k32);
}

INSTANTIATE_TEST_SUITE_P(Cases, TodaysFormats, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Every prefix in steps (each decoded twice into opposite fills and row orders, from a
// buffer of exactly its length): each fails cleanly or shows what decoded, never a byte
// it did not write. A decode given up stops.
TEST_P(TodaysFormats, CutShortFailCleanlyOrShowWhatDecoded) {
  const Made made = GetParam().make();
  if (made.missingTool != nullptr) {
    GTEST_SKIP() << "the fixture's encoder " << made.missingTool << " is not installed";
  }
  ASSERT_FALSE(made.file.empty()) << "the fixture's encoder failed";
  decode_harness::CheckTruncations(made.file, std::max<std::size_t>(1, made.file.size() / 97));
}

// Each byte of the first 64 (the headers, boxes and chunk sizes) turned round in its turn:
// every damaged file fails cleanly or shows a picture, the same in both row orders.
TEST_P(TodaysFormats, DamagedHeadersFailCleanly) {
  const Made made = GetParam().make();
  if (made.missingTool != nullptr) {
    GTEST_SKIP() << "the fixture's encoder " << made.missingTool << " is not installed";
  }
  ASSERT_FALSE(made.file.empty()) << "the fixture's encoder failed";
  for (std::size_t at = 0; at < std::min<std::size_t>(64, made.file.size()); ++at) {
    SCOPED_TRACE("byte " + std::to_string(at));
    Bytes damaged = made.file;
    damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ 0xFF);
    decode_harness::DecodeChecked(damaged);
  }
}

TEST_P(TodaysFormats, GiveUpOnceNoLongerWanted) {
  const Made made = GetParam().make();
  if (made.missingTool != nullptr) {
    GTEST_SKIP() << "the fixture's encoder " << made.missingTool << " is not installed";
  }
  ASSERT_FALSE(made.file.empty()) << "the fixture's encoder failed";
  std::atomic<std::int32_t> state{0};
  imaging::CancelScope scope(state, 1);
  CDibImage dib;
  EXPECT_EQ(dib.LoadFromBytes(made.file), gdi::kFail);
  state = 1;
  EXPECT_EQ(dib.LoadFromBytes(made.file), gdi::kOk);
}

// The size every ispe box of a HEIF file records (the primary image's, and its alpha
// plane's), rewritten: each box's eight bytes after its version and flags.
Bytes WithImageSize(Bytes file, std::uint32_t width, std::uint32_t height) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  int found = 0;
  for (std::size_t at = text.find("ispe"); at != std::string_view::npos && at + 16 <= file.size();
       at = text.find("ispe", at + 4), ++found) {
    for (int i = 0; i < 4; ++i) {
      file[at + 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
      file[at + 12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
  }
  EXPECT_GT(found, 0) << "no ispe box";
  return file;
}

// Headers claiming pictures beyond the limits are refused as too large, from the header
// alone (the budget of posix/robustness_budget_test.cpp shows the WebP and JPEG XL ones
// within a few megabytes).
TEST(TodaysFormatsHostile, HugeDeclaredSizesAreRefusedAsTooLarge) {
  const Bytes heic = codec_fixtures::Heif(Pattern(64, 48, 3), {heif_compression_HEVC, false, 50, 1});
  const Bytes avif = codec_fixtures::Heif(Pattern(64, 48, 4), {heif_compression_AV1, false, 50, 1});
  struct Hostile {
    const char* name;
    Bytes file;
  };
  const Hostile cases[] = {
      {"HEIC ispe 65535 x 65535", WithImageSize(heic, 65535, 65535)},
      {"AVIF ispe 30000 x 30000", WithImageSize(avif, 30000, 30000)},
      {"AVIF ispe 4294967295 x 1", WithImageSize(avif, 0xFFFFFFFFu, 1)},
      {"WebP canvas 65535 x 65535", hostile::WebpCanvas(65535, 65535)},
      {"JPEG XL 65535 x 65535", hostile::JxlHeader(65535, 65535)},
      {"JPEG XL 20000 x 20000", hostile::JxlHeader(20000, 20000)},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_harness::RefusalOf(c.file), Refusal::kTooLarge);
    CDibImage dib;
    EXPECT_EQ(dib.LoadFromBytes(c.file), gdi::kFail);
  }
}

// Animations of thousands of frames show their first frame; the frames after it cost
// nothing of note.
TEST(TodaysFormatsHostile, ThousandsOfFramesShowTheFirst) {
  {
    SCOPED_TRACE("WebP, 20000 frames");
    const decode_harness::Decoded d = decode_harness::DecodeChecked(hostile::WebpAnimation(16, 16, 20000));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.width, 16);
  }
  {
    SCOPED_TRACE("JPEG XL, 2000 frames");
    const Source s = Pattern(8, 8, 3);
    const decode_harness::Decoded d =
        decode_harness::DecodeChecked(codec_fixtures::Jxl(s, {true, 1.0F, 1, 2000, false}));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(decode_harness::CountMismatches(decode_harness::Render(d), codec_fixtures::Rgba(s), 0, 8), 0u);
  }
}

// Every layer composed into the first frame shown costs libjxl work on the whole canvas: the
// headers' count of that work decides before any frame is decoded. Within the limit the
// picture is libjxl's own composition; beyond it the file is refused as too large, its count
// having stopped within one frame of the limit. Frames after the first displayed one of an
// animation count nothing.
TEST(TodaysFormatsHostile, LayeredJxlCountsItsWorkAndIsRefusedBeyondTheLimit) {
  using tools::JxlLayer;
  constexpr int kCanvas = 2048;
  constexpr std::uint64_t kCanvasPixels = std::uint64_t{kCanvas} * kCanvas;
  const auto pixels = [](int count, std::uint32_t duration) {
    std::vector<JxlLayer> layers;
    for (int i = 0; i < count; ++i) layers.push_back({i, i, 1, 1, duration, 200, 10, 10});
    return layers;
  };
  const auto then = [](std::vector<JxlLayer> first, const std::vector<JxlLayer>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  };
  const JxlLayer full{0, 0, kCanvas, kCanvas, 1, 30, 60, 90};
  struct LayerCase {
    const char* name;
    Bytes file;
    std::uint64_t work;  // 0: beyond the limit
  };
  const LayerCase cases[] = {
      {"three layers on 64 x 48",
       tools::JxlLayers(
           64, 48, {{0, 0, 64, 48, 0, 250, 0, 0}, {5, 6, 20, 10, 0, 0, 250, 0}, {40, 30, 7, 9, 0, 0, 0, 250}}, false),
       3 * (64 * 48 + kJxlFrameWork) + 64 * 48 + 200 + 63},
      {"an animation's first frame, then 300 frames of no duration",
       tools::JxlLayers(kCanvas, kCanvas, then({full}, pixels(300, 0)), true), 2 * kCanvasPixels + kJxlFrameWork},
      {"300 one-pixel layers", tools::JxlLayers(kCanvas, kCanvas, pixels(300, 0), false), 0},
      {"300 frames of no duration before an animation's first shown",
       tools::JxlLayers(kCanvas, kCanvas, then(pixels(300, 0), {full}), true), 0},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty()) << "the fixture's encoder failed";
    const std::uint64_t work = JxlFirstFrameWork(c.file);
    Refusal refusal = Refusal::kNone;
    const std::unique_ptr<Decoder> decoder = OpenDecoder(c.file, &refusal);
    if (c.work == 0) {
      EXPECT_GT(work, kMaxPixelWork);
      EXPECT_LE(work, kMaxPixelWork + kCanvasPixels + 1 + kJxlFrameWork) << "the count went on past the limit";
      EXPECT_EQ(decoder, nullptr);
      EXPECT_EQ(refusal, Refusal::kTooLarge);
      CDibImage dib;
      EXPECT_EQ(dib.LoadFromBytes(c.file), gdi::kFail);
      continue;
    }
    EXPECT_EQ(work, c.work);
    const decode_harness::Decoded d = decode_harness::DecodeChecked(c.file);
    ASSERT_TRUE(d.ok);
    const std::vector<Rgba> reference = codec_fixtures::ReferenceJxl(c.file);
    EXPECT_EQ(decode_harness::CountMismatches(decode_harness::Render(d), reference, 0,
                                              static_cast<std::size_t>(d.info.width)),
              0u);
  }
}

// AVIF goes through the program's own AV1 decoder for libheif (dav1d with its threads
// capped; the table above compares it with libheif's own dav1d decoder): its pictures also
// agree with Debian's libavif, over the same dav1d, which converts to RGB its own way (it
// interpolates 4:2:0 chroma where libheif repeats it: a few levels apart there).
TEST(TodaysFormatsHostile, AvifAgreesWithLibavif) {
  struct AvifCase {
    const char* name;
    Bytes file;
    int tolerance;
  };
  const AvifCase cases[] = {
      {"opaque 4:2:0", codec_fixtures::Heif(Pattern(64, 48, 3), {heif_compression_AV1, false, 90, 1}), 8},
      {"alpha 4:2:0", codec_fixtures::Heif(Pattern(64, 48, 4), {heif_compression_AV1, false, 90, 1}), 8},
      {"lossless 4:4:4", codec_fixtures::Heif(Pattern(37, 23, 3), {heif_compression_AV1, true, 100, 1}), 0},
  };
  for (const AvifCase& c : cases) {
    SCOPED_TRACE(c.name);
    avifDecoder* decoder = avifDecoderCreate();
    ASSERT_EQ(avifDecoderSetIOMemory(decoder, c.file.data(), c.file.size()), AVIF_RESULT_OK);
    ASSERT_EQ(avifDecoderParse(decoder), AVIF_RESULT_OK);
    ASSERT_EQ(avifDecoderNextImage(decoder), AVIF_RESULT_OK);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, decoder->image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    avifRGBImageAllocatePixels(&rgb);
    ASSERT_EQ(avifImageYUVToRGB(decoder->image, &rgb), AVIF_RESULT_OK);
    std::vector<Rgba> reference;
    for (std::uint32_t y = 0; y < rgb.height; ++y) {
      const auto row = codec_fixtures::FromRgbaBytes(rgb.pixels + y * rgb.rowBytes, rgb.width);
      reference.insert(reference.end(), row.begin(), row.end());
    }
    const int width = static_cast<int>(rgb.width);
    avifRGBImageFreePixels(&rgb);
    avifDecoderDestroy(decoder);
    const decode_harness::Decoded d = decode_harness::DecodeChecked(c.file);
    ASSERT_TRUE(d.ok);
    const std::vector<Rgba> pixels = decode_harness::Render(d);
    EXPECT_EQ(decode_harness::CountMismatches(pixels, reference, c.tolerance, static_cast<std::size_t>(width)), 0u);
    EXPECT_LT(decode_harness::MeanColourDifference(pixels, reference), 1.0);
  }
}

// A HEIF whose alpha is marked premultiplied gives the same stored samples, reported as
// colour multiplied by alpha; the picture made of it is 32-bit with alpha either way.
TEST(TodaysFormatsHostile, PremultipliedHeifIsReportedSo) {
  const Source s = Pattern(32, 16, 4);
  const Bytes plain = codec_fixtures::Heif(s, {heif_compression_AV1, true, 100, 1});
  const Bytes flagged = codec_fixtures::Heif(s, {heif_compression_AV1, true, 100, 1, false, true});
  const decode_harness::Decoded a = decode_harness::DecodeChecked(plain);
  const decode_harness::Decoded b = decode_harness::DecodeChecked(flagged);
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(a.info.format, PixelFormat32bppARGB);
  EXPECT_EQ(b.info.format, PixelFormat32bppPARGB);
  EXPECT_EQ(a.pixels, b.pixels);
  CDibImage dib;
  ASSERT_EQ(dib.LoadFromBytes(flagged), gdi::kOk);
  EXPECT_EQ(dib.m_nBpp, 32);
  EXPECT_TRUE(dib.m_bAlpha);
}

// Files are read by their content, whatever their names say: a ".jpg" holding WebP, a
// ".png" holding AVIF and a ".heic" holding JPEG XL each show.
TEST(TodaysFormatsHostile, NamesDoNotDecideTheFormat) {
  const velmora_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  struct Named {
    const char* name;
    Bytes bytes;
    int bpp;
  };
  const Named files[] = {
      {"webp.jpg", codec_fixtures::Webp(Pattern(20, 10, 3), true), 24},
      {"avif.png", codec_fixtures::Heif(Pattern(20, 10, 4), {heif_compression_AV1, false, 80, 1}), 32},
      {"jxl.heic", codec_fixtures::Jxl(Pattern(20, 10, 1), {}), 8},
  };
  for (const Named& f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(hostile::WriteFile(dir.File(f.name), f.bytes));
    CDibImage dib;
    ASSERT_EQ(dib.LoadFromFile(dir.File(f.name)), gdi::kOk);
    EXPECT_EQ(dib.m_cx, 20);
    EXPECT_EQ(dib.m_nBpp, f.bpp);
  }
}

// The lossless WebP the hostile writers make by hand (a dozen bytes for any size) is black,
// and libwebp agrees.
TEST(TodaysFormatsHostile, HandWrittenLosslessWebpIsBlack) {
  const Bytes file = hostile::WebpLossless(300, 200);
  const decode_harness::Decoded d = decode_harness::DecodeChecked(file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(decode_harness::CountMismatches(decode_harness::Render(d), std::vector<Rgba>(300 * 200, Rgba{0, 0, 0, 255}),
                                            0, 300),
            0u);
  EXPECT_EQ(codec_fixtures::ReferenceWebp(file).size(), 300u * 200u);
}

// ---------------------------------------------------------------------------------
// The eight orientations (the test is orientation_test.cpp's): a WebP's EXIF chunk, HEIF's
// irot and imir boxes, JPEG XL's orientation field.

// The quadrants as an 8-bit R G B source, or R G B A with the quadrants' alpha.
Source QuadrantSource(int width, int height, int channels) {
  Source s{width, height, channels, 8, {}, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = orientation_fixtures::QuadrantAt(x, y, width, height);
      const auto q = static_cast<std::uint8_t>((x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0));
      s.samples.insert(s.samples.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                         static_cast<std::uint8_t>(c)});
      if (channels == 4) {
        s.samples.push_back(static_cast<std::uint8_t>(255 - 50 * q));
      }
    }
  }
  return s;
}

// A lossless WebP with an EXIF chunk: a bare TIFF structure, as the format's documentation
// has it, or one after "Exif" and two zero bytes, as some writers put it.
Bytes ExifWebp(int width, int height, int orientation, bool prefixed) {
  const Bytes tiff = tools::TiffBlock(false, {{tools::kOrientationTag, 3, 1, static_cast<std::uint32_t>(orientation)}});
  return codec_fixtures::WebpWithChunk(codec_fixtures::Webp(QuadrantSource(width, height, 3), true), "EXIF",
                                       prefixed ? tools::ExifSegment(tiff) : tiff);
}

// An AVIF whose irot and imir boxes turn its stored rows upright as `orientation` says, made
// by avifenc: asked for a quarter turn, libheif 1.15's encoder writes files that libheif and
// libavif show at different sizes, where avifenc's show alike in both. No file when the
// tool is missing.
Bytes AvifencOriented(int width, int height, int orientation) {
  // Indexed by orientation: the quarter turns anticlockwise, and the mirror after them
  // (-1 none, 0 top to bottom, 1 left to right).
  constexpr int kQuarters[9] = {0, 0, 0, 2, 0, 1, 3, 1, 1};
  constexpr int kMirror[9] = {-1, -1, 1, -1, 0, 0, -1, 1, -1};
  const Source stored = QuadrantSource(width, height, 3);
  Source deep{width, height, 3, 8, {}, {}};
  deep.deep.assign(stored.samples.begin(), stored.samples.end());
  std::string options = "--irot " + std::to_string(kQuarters[orientation]);
  if (kMirror[orientation] >= 0) {
    options += " --imir " + std::to_string(kMirror[orientation]);
  }
  return codec_fixtures::DeepAvifByTool(deep, 8, options);
}

// HEIF with the irot and imir boxes libheif writes for an orientation.
Bytes OrientedHeif(int width, int height, int orientation, heif_compression_format compression) {
  return codec_fixtures::Heif(QuadrantSource(width, height, 3), {compression, false, 95, orientation});
}

const orientation_fixtures::Fixture kOrientedFixtures[] = {
    {"ExifWebp", 6, 4, 24, 0, [](int w, int h, int o) { return ExifWebp(w, h, o, false); }},
    {"ExifSegmentWebp", 6, 4, 24, 0, [](int w, int h, int o) { return ExifWebp(w, h, o, true); }},
    {"Heic", 32, 16, 24, 12, [](int w, int h, int o) { return OrientedHeif(w, h, o, heif_compression_HEVC); }},
    {"Avif", 32, 16, 24, 12, AvifencOriented},
    {"Jxl", 6, 4, 24, 0,
     [](int w, int h, int o) {
       return codec_fixtures::Jxl(QuadrantSource(w, h, 3), {true, 1.0F, o, 1, false});
     }},
    {"JxlAlpha", 6, 4, 32, 0,
     [](int w, int h, int o) {
       return codec_fixtures::Jxl(QuadrantSource(w, h, 4), {true, 1.0F, o, 1, false});
     }},
};

INSTANTIATE_TEST_SUITE_P(TodaysFormats, UprightPicture, testing::ValuesIn(kOrientedFixtures),
                         [](const testing::TestParamInfo<orientation_fixtures::Fixture>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
