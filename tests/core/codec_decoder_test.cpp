// The decoders of WebP, HEIF (HEIC and AVIF) and JPEG XL on pictures their own libraries'
// encoders make: one table of cases (opaque, alpha, grey, deeper samples, lossless,
// animated), lossless pictures compared pixel for pixel with their source, lossy ones with
// the library's own plain decode; then what each makes of a file cut short, damaged or
// hostile.

#include <avif/avif.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/Decoder.h"
#include "platform/imaging/HeifHevc.h"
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

Made HeifMade(const Source& s, const codec_fixtures::HeifOptions& o, const tools::HeifColour& colour = {}) {
  Bytes file = codec_fixtures::Heif(s, o, colour);
  auto reference = codec_fixtures::ReferenceHeif(file);
  return {std::move(file), std::move(reference), codec_fixtures::Rgba(s)};
}

Made HeifLossy(const Source& s, heif_compression_format compression) {
  return HeifMade(s, {compression, false, 90, 1});
}

// A HEIC of x265's chroma layout `chroma`, with the nclx matrix `matrix` (0: libheif's
// default, BT.601) in the full or the limited range.
Made HeicLayout(const Source& s, const char* chroma, int matrix = 0, bool limitedRange = false) {
  return HeifMade(s, {heif_compression_HEVC, false, 90, 1, false, false, chroma, matrix, limitedRange});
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
    // HEIC through x265 and libde265: the same pixels as libheif's own libde265 decoder and
    // conversion give, for every chroma layout, matrix and range.
    {"heic_opaque", "Heif", k24, 64, 48, 0, [] { return HeifLossy(Pattern(64, 48, 3), heif_compression_HEVC); }},
    {"heic_alpha", "Heif", k32, 64, 48, 0, [] { return HeifLossy(Pattern(64, 48, 4), heif_compression_HEVC); }},
    // x265 (through libheif 1.15) codes a grey picture as 4:2:0 with flat chroma: colour.
    {"heic_grey_coded_as_colour", "Heif", k24, 64, 48, 0,
     [] { return HeifLossy(Pattern(64, 48, 1), heif_compression_HEVC); }},
    {"heic_10_bit", "Heif", k24, 64, 48, 0, [] { return HeifLossy(Pattern(64, 48, 3, 10), heif_compression_HEVC); }},
    {"heic_10_bit_alpha", "Heif", k32, 64, 48, 0,
     [] { return HeifLossy(Pattern(64, 48, 4, 10), heif_compression_HEVC); }},
    // Pictures of 64 rows and more are coded as one picture (smaller ones as a grid of one
    // tile), which goes from libde265 straight into the rows, converted by the program.
    {"heic_direct_opaque", "Heif", k24, 72, 64, 0, [] { return HeifLossy(Pattern(72, 64, 3), heif_compression_HEVC); }},
    // x265 codes a grey picture of this size without chroma: grey.
    {"heic_direct_grey", "Heif", k8, 72, 64, 0, [] { return HeifLossy(Pattern(72, 64, 1), heif_compression_HEVC); }},
    {"heic_direct_10_bit", "Heif", k24, 72, 64, 0,
     [] { return HeifLossy(Pattern(72, 64, 3, 10), heif_compression_HEVC); }},
    {"heic_direct_12_bit_limited_range", "Heif", k24, 72, 64, 0,
     [] {
       return HeifMade(Pattern(72, 64, 3, 12), {heif_compression_HEVC, false, 90, 1, false, false, "420", 1, true});
     }},
    {"heic_422", "Heif", k24, 70, 66, 0, [] { return HeicLayout(Pattern(70, 66, 3), "422"); }},
    {"heic_422_alpha", "Heif", k32, 70, 66, 0, [] { return HeicLayout(Pattern(70, 66, 4), "422"); }},
    {"heic_444", "Heif", k24, 72, 64, 0, [] { return HeicLayout(Pattern(72, 64, 3), "444"); }},
    {"heic_bt709_limited_range", "Heif", k24, 72, 64, 0, [] { return HeicLayout(Pattern(72, 64, 3), "420", 1, true); }},
    {"heic_bt2020_422", "Heif", k24, 70, 66, 0, [] { return HeicLayout(Pattern(70, 66, 3), "422", 9); }},
    {"heic_bt601_444_limited_range", "Heif", k24, 72, 64, 0,
     [] { return HeicLayout(Pattern(72, 64, 3), "444", 6, true); }},
    {"heic_gbr_444", "Heif", k24, 72, 64, 0, [] { return HeicLayout(Pattern(72, 64, 3), "444", 0); }},
    {"heic_gbr_limited_range", "Heif", k24, 72, 64, 0, [] { return HeicLayout(Pattern(72, 64, 3), "444", 0, true); }},
    // libheif's YCgCo does not give back the picture it encoded (its forward and
    // inverse conversions differ): only its own decode is the measure.
    {"heic_ycgco", "Heif", k24, 72, 64, 0,
     [] {
       Made made = HeicLayout(Pattern(72, 64, 3), "420", 8);
       made.source.clear();
       return made;
     }},
    // Chromaticity-derived matrices are converted by libheif itself.
    {"heic_chromaticity_matrix", "Heif", k24, 72, 64, 0, [] { return HeicLayout(Pattern(72, 64, 3), "420", 12); }},
    // Without a colr box the bitstream's own colour description applies.
    {"heic_no_colr_box", "Heif", k24, 72, 64, 0,
     [] {
       return HeifMade(Pattern(72, 64, 3), {heif_compression_HEVC, false, 90, 1}, {{}, 0, 0, true});
     }},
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
// buffer of exactly its length): each is complete, incomplete or failed, never a crash or
// a byte it did not write; the whole file is complete.
TEST_P(TodaysFormats, CutShortFailCleanlyOrShowWhatDecoded) {
  const Made made = GetParam().make();
  if (made.missingTool != nullptr) {
    GTEST_SKIP() << "the fixture's encoder " << made.missingTool << " is not installed";
  }
  ASSERT_FALSE(made.file.empty()) << "the fixture's encoder failed";
  EXPECT_EQ(decode_harness::DecodeChecked(made.file).result.kind, imaging::DecodeKind::kComplete);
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
  EXPECT_EQ(dib.LastDecodeResult(), imaging::DecodeResult::Cancelled()) << "cancelled, not failed";
  state = 1;
  EXPECT_EQ(dib.LoadFromBytes(made.file), gdi::kOk);
  EXPECT_EQ(dib.LastDecodeResult().kind, imaging::DecodeKind::kComplete);
}

// A cancel that comes once libheif's own decode has returned (libheif does not ask whether
// the decode is still wanted) is reported as cancelled, not as a picture.
TEST(TodaysFormatsCancel, HeifCancelledAfterLibheifsDecodeSaysSo) {
  const Bytes heic = codec_fixtures::Heif(Pattern(64, 48, 3), {heif_compression_HEVC, false, 50, 1});
  ASSERT_FALSE(heic.empty());
  std::unique_ptr<Decoder> decoder = OpenDecoder(heic);
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->Info().format, PixelFormat24bppRGB);
  // Wanted when the decode starts, not at any later ask: those come after libheif's decode.
  int asks = 0;
  imaging::CancelScope scope([](const void* context) { return ++*static_cast<int*>(const_cast<void*>(context)) == 1; },
                             &asks);
  std::vector<std::uint8_t> rows(64 * 3 * 48);
  EXPECT_EQ(decoder->Decode(rows.data(), 64 * 3), DecodeResult::Cancelled());
  EXPECT_GE(asks, 2) << "not asked again after libheif's decode";
}

// A sink that stops the decode at its first band ends it as it says, cancelled or failed
// for its reason, and is handed no band after that: for the decoders that hand out bands
// themselves (JPEG, AVIF) and for those that decode whole first.
TEST(TodaysFormatsBands, ASinkThatStopsEndsTheDecodeAsItSays) {
  class StoppingSink final : public RowSink {
   public:
    explicit StoppingSink(SinkReply reply) : m_reply(reply) {}
    SinkReply TakeRows(const std::uint8_t*, std::ptrdiff_t, std::int32_t, std::int32_t) override {
      ++m_nBands;
      return m_reply;
    }
    int m_nBands = 0;

   private:
    SinkReply m_reply;
  };
  struct File {
    const char* name;
    Bytes bytes;
  };
  const File files[] = {
      {"JPEG", hostile::Jpeg(64, 200)},
      {"BMP", hostile::BottomUpBmp(16, 80)},
      {"AVIF", codec_fixtures::Heif(Pattern(64, 200, 3), {heif_compression_AV1, false, 50, 1})},
      {"HEIC", codec_fixtures::Heif(Pattern(64, 200, 3), {heif_compression_HEVC, false, 50, 1})},
  };
  for (const File& file : files) {
    for (const SinkReply reply : {SinkReply::Cancel(), SinkReply::Fail(Refusal::kOutOfMemory)}) {
      SCOPED_TRACE(std::string(file.name) + ", " + std::string(DecodeKindName(reply.stop)));
      std::unique_ptr<Decoder> decoder = OpenDecoder(file.bytes);
      ASSERT_NE(decoder, nullptr);
      StoppingSink sink(reply);
      EXPECT_EQ(decoder->DecodeInBands(sink), reply.Result());
      EXPECT_EQ(sink.m_nBands, 1);
    }
  }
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

// ---------------------------------------------------------------------------------
// HEIC through the program's own libde265 decoder for libheif (libde265's worker threads).

struct NamedFile {
  const char* name;
  Bytes file;
};

// libheif's decode of the primary image to 8-bit RGBA bytes by the decoder `decoderId`;
// empty when it fails.
Bytes LibheifRgba(const Bytes& file, const char* decoderId) {
  const std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
  const std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(heif_decoding_options_alloc(),
                                                                                         heif_decoding_options_free);
  options->convert_hdr_to_8bit = 1;
  options->decoder_id = decoderId;
  heif_image_handle* rawHandle = nullptr;
  if (heif_context_read_from_memory_without_copy(ctx.get(), file.data(), file.size(), nullptr).code != heif_error_Ok ||
      heif_context_get_primary_image_handle(ctx.get(), &rawHandle).code != heif_error_Ok) {
    return {};
  }
  const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle,
                                                                                      heif_image_handle_release);
  heif_image* rawImage = nullptr;
  if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get())
          .code != heif_error_Ok) {
    return {};
  }
  const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
  Bytes out;
  for (int y = 0; y < h; ++y) {
    out.insert(out.end(), plane + static_cast<std::ptrdiff_t>(y) * stride,
               plane + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(w) * 4);
  }
  return out;
}

// Once a HEIC has been opened, libheif picks the program's decoder for HEVC, and its
// pixels are those of libheif's own libde265 decoder byte for byte: on pictures of many
// coding-tree rows (which the worker threads decode side by side) in every chroma layout
// and depth, with alpha, and turned by the file's transformations.
TEST(HeicDecoder, ThreadedLibde265GivesLibheifsOwnDecodersPixels) {
  const NamedFile fixtures[] = {
      {"4:2:0, 640 x 400", codec_fixtures::Heif(Pattern(640, 400, 3), {heif_compression_HEVC, false, 80, 1})},
      {"4:2:2 with alpha, 330 x 260",
       codec_fixtures::Heif(Pattern(330, 260, 4), {heif_compression_HEVC, false, 80, 1, false, false, "422"})},
      {"4:4:4, 256 x 200, turned",
       codec_fixtures::Heif(Pattern(256, 200, 3), {heif_compression_HEVC, false, 80, 6, false, false, "444"})},
      {"10 bits 4:2:0, 300 x 300",
       codec_fixtures::Heif(Pattern(300, 300, 3, 10), {heif_compression_HEVC, false, 80, 1})},
  };
  for (const NamedFile& f : fixtures) {
    SCOPED_TRACE(f.name);
    ASSERT_FALSE(f.file.empty()) << "the fixture's encoder failed";
    ASSERT_NE(decode_harness::DecodeChecked(f.file).ok, false);
    const heif_decoder_descriptor* first = nullptr;
    ASSERT_EQ(heif_get_decoder_descriptors(heif_compression_HEVC, &first, 1), 1);
    EXPECT_STREQ(heif_decoder_descriptor_get_id_name(first), imaging::kThreadedHevcDecoderId);
    const Bytes own = LibheifRgba(f.file, "libde265");
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(LibheifRgba(f.file, imaging::kThreadedHevcDecoderId) == own);
  }
}

// HEIF's side limit is inclusive: 16384 opens, 16385 is too large.
TEST(HeicDecoder, SideLimitIsExactly16384) {
  const Bytes heic = codec_fixtures::Heif(Pattern(64, 48, 3), {heif_compression_HEVC, false, 50, 1});
  struct Side {
    std::uint32_t width;
    std::uint32_t height;
    Refusal refusal;
  };
  const Side sides[] = {{16384, 1, Refusal::kNone},
                        {1, 16384, Refusal::kNone},
                        {16385, 1, Refusal::kTooLarge},
                        {1, 16385, Refusal::kTooLarge}};
  for (const Side& side : sides) {
    SCOPED_TRACE(std::to_string(side.width) + " x " + std::to_string(side.height));
    EXPECT_EQ(decode_harness::RefusalOf(WithImageSize(heic, side.width, side.height)), side.refusal);
  }
}

// A decode that stops being wanted while libde265 or libheif decodes (the first question is
// before their call, every later one after it) gives up without writing a row, and the
// scope still says it was given up.
TEST(HeicDecoder, CancelledDuringTheCodecsDecodeGivesUp) {
  const NamedFile fixtures[] = {
      {"straight from libde265", codec_fixtures::Heif(Pattern(72, 64, 3), {heif_compression_HEVC, false, 90, 1})},
      {"through libheif (alpha)", codec_fixtures::Heif(Pattern(64, 48, 4), {heif_compression_HEVC, false, 90, 1})},
      {"through libheif (turned)", codec_fixtures::Heif(Pattern(64, 48, 3), {heif_compression_HEVC, false, 90, 6})},
      // Tiles decoded side by side: the other thread may finish the tile it has begun.
      {"a grid of tiles",
       codec_fixtures::HeifGrid(Pattern(256, 128, 3), 64, 256, 128, {heif_compression_HEVC, false, 90, 1})},
  };
  for (const NamedFile& f : fixtures) {
    SCOPED_TRACE(f.name);
    std::unique_ptr<Decoder> decoder = OpenDecoder(f.file);
    ASSERT_TRUE(decoder);
    int asked = 0;
    imaging::CancelScope scope(
        [](const void* context) { return ++*static_cast<int*>(const_cast<void*>(context)) == 1; }, &asked);
    const ImageInfo& info = decoder->Info();
    const auto rowBytes = static_cast<std::ptrdiff_t>(NativeRowBytes(info));
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(rowBytes * info.height), 0xA5);
    EXPECT_EQ(decoder->Decode(rows.data(), rowBytes).kind, DecodeKind::kCancelled);
    EXPECT_GE(asked, 2);
    EXPECT_TRUE(imaging::DecodeCancelled());
    const auto untouched = std::count(rows.begin(), rows.end(), 0xA5);
    if (std::string_view(f.name) == "a grid of tiles") {
      EXPECT_GT(untouched, static_cast<std::ptrdiff_t>(rows.size() / 2)) << "most tiles decoded after it was given up";
    } else {
      EXPECT_EQ(untouched, static_cast<std::ptrdiff_t>(rows.size())) << "rows written after the decode was given up";
    }
  }
}

// The rows a file decodes to (empty when it fails to open or decode).
Bytes DecodedRows(const Bytes& file) {
  std::unique_ptr<Decoder> decoder = OpenDecoder(file);
  if (!decoder) {
    return {};
  }
  const auto rowBytes = static_cast<std::ptrdiff_t>(NativeRowBytes(decoder->Info()));
  Bytes rows(static_cast<std::size_t>(rowBytes * decoder->Info().height), 0x00);
  return decoder->Decode(rows.data(), rowBytes).kind == DecodeKind::kComplete ? rows : Bytes{};
}

// A HEIC whose slice data is damaged decodes the same way every time: libde265 leaves the
// blocks it could not decode as whatever memory the picture was given (here: the picture
// decoded before it, of other pixels), so such a picture must fail rather than show that
// memory (found by fuzzing: a byte inserted into the slice data). Damage at many places of
// a picture of several coding-tree rows, through libde265 straight and through libheif.
TEST(HeicDecoder, DamagedSliceDataDecodesTheSameEveryTime) {
  const NamedFile fixtures[] = {
      {"straight from libde265", codec_fixtures::Heif(Pattern(330, 260, 3), {heif_compression_HEVC, false, 90, 1})},
      {"through libheif (alpha)", codec_fixtures::Heif(Pattern(330, 260, 4), {heif_compression_HEVC, false, 90, 1})},
  };
  const Bytes other = codec_fixtures::Heif(Pattern(260, 330, 3), {heif_compression_HEVC, false, 90, 1});
  for (const NamedFile& f : fixtures) {
    ASSERT_FALSE(f.file.empty());
    for (int part = 16; part < 40; ++part) {
      SCOPED_TRACE(std::string(f.name) + ", a byte inserted at " + std::to_string(part) + "/40");
      // The units' lengths stay: the slices after it are shifted by a byte.
      Bytes damaged = f.file;
      const std::size_t at = damaged.size() * static_cast<std::size_t>(part) / 40;
      damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), std::uint8_t{0x3F});
      const Bytes first = DecodedRows(damaged);
      ASSERT_FALSE(DecodedRows(other).empty());
      EXPECT_TRUE(DecodedRows(damaged) == first);
    }
  }
}

// A grid of tiles, as phones write their photos, each tile decoded straight into the rows
// where libheif pastes it: the same pixels as libheif's own decode of the grid, for a grid
// the tiles fill, one whose last row and column are cut, and one whose last column lies
// wholly beyond the picture.
TEST(HeicDecoder, GridTilesGoWhereLibheifPastesThem) {
  struct Grid {
    int rows;
    int columns;
    int tile;
    int width;
    int height;
  };  // the tiles cut from a picture of columns x rows tiles
  const Grid grids[] = {{2, 2, 64, 128, 128}, {2, 3, 64, 170, 100}, {3, 2, 72, 64, 200}};
  for (const Grid& g : grids) {
    SCOPED_TRACE(std::to_string(g.columns) + " x " + std::to_string(g.rows) + " tiles of " + std::to_string(g.tile) +
                 ", " + std::to_string(g.width) + " x " + std::to_string(g.height));
    const Bytes file = codec_fixtures::HeifGrid(Pattern(g.columns * g.tile, g.rows * g.tile, 3), g.tile, g.width,
                                                g.height, {heif_compression_HEVC, false, 90, 1});
    const std::vector<Rgba> reference = codec_fixtures::ReferenceHeif(file);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
    const decode_harness::Decoded d = decode_harness::DecodeChecked(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.format, k24);
    EXPECT_EQ(
        decode_harness::CountMismatches(decode_harness::Render(d), reference, 0, static_cast<std::size_t>(g.width)),
        0u);
  }
}

}  // namespace
