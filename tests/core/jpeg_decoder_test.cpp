// The JPEG decoder: native formats and pixels of generated files, refusals, damaged data, corpus.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/imaging/Decoder.h"
#include "tests/core/decode_harness.h"
#include "tests/core/jpeg_writer.h"

namespace {

using namespace decode_harness;
using namespace imaging;
using namespace jpeg_writer;

// Flat 8×8 blocks (aligned with the JPEG blocks, so quality 100 keeps them nearly exact), each
// block and component with its own level.
Bytes BlockSamples(int width, int height, int components, int block) {
  static constexpr std::uint8_t kLevels[] = {20, 235, 70, 180, 120, 45, 210, 150, 95};
  Bytes samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        samples.push_back(
            kLevels[static_cast<std::size_t>((x / block) * 2 + (y / block) * 4 + c * 3) % std::size(kLevels)]);
      }
    }
  }
  return samples;
}

// A busy picture: gradients and a pattern, so that every block costs real entropy-coded data.
Bytes TexturedSamples(int width, int height) {
  Bytes samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      samples.push_back(static_cast<std::uint8_t>(x * 4 + ((x ^ y) & 7) * 9));
      samples.push_back(static_cast<std::uint8_t>(y * 5 + ((x * y) & 15) * 5));
      samples.push_back(static_cast<std::uint8_t>((x + y) * 3));
    }
  }
  return samples;
}

struct FormatCase {
  JpegLayout layout;
  PixelFormat expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.layout.name;
}

constexpr int kBlock = 8;

const FormatCase kFormatCases[] = {
    {{"YCbCr444", 16, 16, JCS_RGB, 3, JCS_YCbCr, 1, false, false, false, 100}, PixelFormat24bppRGB},
    // Chroma at half resolution: one flat colour, 5 pixels wide (rows of 15 bytes).
    {{"YCbCr420Flat5x3", 5, 3, JCS_RGB, 3, JCS_YCbCr, 2, false, false, false, 100}, PixelFormat24bppRGB},
    {{"StoredAsRgb", 13, 11, JCS_RGB, 3, JCS_RGB, 1, false, false, true, 100}, PixelFormat24bppRGB},
    {{"Progressive", 13, 11, JCS_RGB, 3, JCS_YCbCr, 1, true, false, false, 100}, PixelFormat24bppRGB},
    {{"Arithmetic", 16, 16, JCS_RGB, 3, JCS_YCbCr, 1, false, true, false, 100}, PixelFormat24bppRGB},
    {{"Grey", 13, 11, JCS_GRAYSCALE, 1, JCS_GRAYSCALE, 1, false, false, false, 100}, PixelFormat8bppIndexed},
    {{"GreyProgressive", 9, 17, JCS_GRAYSCALE, 1, JCS_GRAYSCALE, 1, true, false, false, 100}, PixelFormat8bppIndexed},
    // Adobe files store ink inverted (255 = no ink); others store it as is.
    {{"CmykAdobe", 16, 8, JCS_CMYK, 4, JCS_CMYK, 1, false, false, true, 100}, PixelFormat32bppCMYK},
    {{"CmykPlain", 16, 8, JCS_CMYK, 4, JCS_CMYK, 1, false, false, false, 100}, PixelFormat32bppCMYK},
    {{"YcckAdobe", 16, 8, JCS_CMYK, 4, JCS_YCCK, 1, false, false, true, 100}, PixelFormat32bppCMYK},
};

class JpegFormat : public testing::TestWithParam<FormatCase> {};

// Each layout gives its native format, size and palette, and its pixels in the documented byte
// order, whatever the row order of the destination.
TEST_P(JpegFormat, NativeFormatAndPixels) {
  const JpegLayout& layout = GetParam().layout;
  const int block = layout.sampling == 1 ? kBlock : 1 << 16;
  const Bytes source = BlockSamples(layout.width, layout.height, layout.components, block);
  Bytes stored = source;
  if (layout.input == JCS_CMYK && layout.adobeMarker) {
    for (std::uint8_t& s : stored) {
      s = static_cast<std::uint8_t>(255 - s);
    }
  }
  const Bytes file = EncodeJpeg(layout, stored);
  const Decoded d = DecodeChecked(file);
  ASSERT_TRUE(d.opened);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.info.format, GetParam().expected);
  EXPECT_EQ(d.info.width, layout.width);
  EXPECT_EQ(d.info.height, layout.height);
  if (GetParam().expected == PixelFormat8bppIndexed) {
    ASSERT_EQ(d.info.palette.size(), 256u);
    for (std::uint32_t g = 0; g < 256; ++g) {
      EXPECT_EQ(d.info.palette[g], 0xFF000000u | (g * 0x010101u));
    }
  } else {
    EXPECT_TRUE(d.info.palette.empty());
  }
  // Source channel c of a pixel sits at this byte of the native pixel: B, G, R for colour.
  const auto nativeIndex = [&](int c) { return layout.components == 3 ? 2 - c : c; };
  int worst = 0;
  for (int y = 0; y < layout.height; ++y) {
    for (int x = 0; x < layout.width; ++x) {
      for (int c = 0; c < layout.components; ++c) {
        const auto want = source[static_cast<std::size_t>((y * layout.width + x) * layout.components + c)];
        const auto got = d.Row(y)[x * layout.components + nativeIndex(c)];
        worst = std::max(worst, std::abs(int{want} - int{got}));
      }
    }
  }
  EXPECT_LE(worst, 3) << "largest difference from the encoded samples";
}

INSTANTIATE_TEST_SUITE_P(Generated, JpegFormat, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase>& param) {
                           return std::string(param.param.layout.name);
                         });

// Offset of the first byte after the SOF0 marker's length field.
std::size_t FrameHeader(const Bytes& file) {
  for (std::size_t i = 2; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      return i + 4;
    }
  }
  ADD_FAILURE() << "no SOF0 marker";
  return 0;
}

Bytes WithFrameSize(Bytes file, int width, int height) {
  const std::size_t sof = FrameHeader(file);
  file[sof + 1] = static_cast<std::uint8_t>(height >> 8);
  file[sof + 2] = static_cast<std::uint8_t>(height);
  file[sof + 3] = static_cast<std::uint8_t>(width >> 8);
  file[sof + 4] = static_cast<std::uint8_t>(width);
  return file;
}

TEST(JpegDecoder, RefusesWhatItCannotShow) {
  const JpegLayout rgb{"", 16, 16, JCS_RGB, 3, JCS_YCbCr, 1, false, false, false, 90};
  const Bytes good = EncodeJpeg(rgb, BlockSamples(16, 16, 3, kBlock));
  ASSERT_NE(OpenDecoder(good), nullptr);

  const JpegLayout twoComponents{"", 8, 8, JCS_UNKNOWN, 2, JCS_UNKNOWN, 1, false, false, false, 90};
  const Bytes odd = EncodeJpeg(twoComponents, BlockSamples(8, 8, 2, kBlock));
  ASSERT_TRUE(FindDecoder(odd) == &kJpegDecoder);

  struct Case {
    const char* why;
    Bytes file;
    Refusal refusal;
  };
  const Case refusals[] = {
      {"two components", odd, Refusal::kUnsupported},
      // 65000 × 65000 × 3 bytes is far beyond the picture limit: refused from the header alone.
      {"beyond the size limit", WithFrameSize(good, 65000, 65000), Refusal::kTooLarge},
      {"zero height", WithFrameSize(good, 16, 0), Refusal::kDamaged},
      {"header only", Bytes(good.begin(), good.begin() + 20), Refusal::kDamaged},
      {"marker soup", Bytes{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0x00, 0x12}, Refusal::kDamaged},
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(decode_harness::RefusalOf(c.file), c.refusal) << c.why;
  }
}

TEST(JpegDecoder, SniffsTheMarker) {
  EXPECT_TRUE(kJpegDecoder.sniff(Bytes{0xFF, 0xD8, 0xFF}));
  EXPECT_FALSE(kJpegDecoder.sniff(Bytes{0xFF, 0xD8}));
  EXPECT_FALSE(kJpegDecoder.sniff(Bytes{0xFF, 0xD9, 0xFF, 0xE0}));
  EXPECT_FALSE(kJpegDecoder.sniff(Bytes{0x89, 'P', 'N', 'G'}));
}

// A progressive file whose last scan is repeated hundreds of times (each repeat costs a pass over
// the whole picture) fails instead of keeping the decoder busy; with a few repeats it decodes.
TEST(JpegDecoder, TooManyScansFail) {
  const JpegLayout layout{"", 64, 48, JCS_RGB, 3, JCS_YCbCr, 1, true, false, false, 85};
  const Bytes file = EncodeJpeg(layout, TexturedSamples(64, 48));
  std::size_t lastScan = 0;
  for (std::size_t i = 2; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) {
      lastScan = i;
    }
  }
  ASSERT_GT(lastScan, 0u);
  const std::size_t end = file.size() - 2;  // the EOI marker
  const auto repeated = [&](int times) {
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
    for (int i = 0; i < times; ++i) {
      out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(lastScan),
                 file.begin() + static_cast<std::ptrdiff_t>(end));
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
  };
  const Decoded few = DecodeChecked(repeated(5));
  ASSERT_TRUE(few.opened);
  EXPECT_TRUE(few.ok);
  const Decoded many = DecodeChecked(repeated(600));
  ASSERT_TRUE(many.opened);
  EXPECT_FALSE(many.ok);
}

// A file cut anywhere never crashes, and a decode that reports success has written every byte. A
// file cut inside its entropy-coded data shows the part that decoded.
TEST(JpegDecoder, TruncatedFiles) {
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const JpegLayout layout{"", 64, 48, JCS_RGB, 3, JCS_YCbCr, 2, progressive, false, false, 85};
    const Bytes file = EncodeJpeg(layout, TexturedSamples(64, 48));
    const Decoded full = DecodeChecked(file);
    ASSERT_EQ(full.result, DecodeResult::Complete(48));

    std::set<std::size_t> cuts;
    for (std::size_t n = 0; n < 700 && n < file.size(); n += 7) {
      cuts.insert(n);
    }
    for (std::size_t n = 0; n < file.size(); n += file.size() / 40) {
      cuts.insert(n);
    }
    for (const std::size_t n : cuts) {
      SCOPED_TRACE(n);
      DecodeChecked(std::span(file).first(n));
    }

    const std::size_t cut = file.size() * 3 / 4;
    const Decoded part = DecodeChecked(std::span(file).first(cut));
    ASSERT_TRUE(part.opened);
    ASSERT_TRUE(part.ok);
    ASSERT_EQ(part.result.kind, DecodeKind::kIncomplete);
    if (!progressive) {
      // The first row of blocks lies wholly in the part kept: it decodes as in the whole file.
      EXPECT_TRUE(std::equal(full.Row(0), full.Row(8), part.Row(0)));
      // Rows from the MCU row the data ended in are zero bytes.
      const std::int32_t rows = part.result.rows;
      EXPECT_GE(rows, 8);
      EXPECT_LT(rows, 48);
      for (std::int32_t y = rows; y < 48; ++y) {
        EXPECT_TRUE(std::all_of(part.Row(y), part.Row(y) + part.rowBytes, [](std::uint8_t b) { return b == 0; }))
            << "row " << y;
      }
    } else {
      EXPECT_EQ(part.result.rows, 48) << "a later scan broke: every row in the first scans' form";
    }
  }
}

// Files whose entropy-coded data is damaged still decode to whole pictures (libjpeg reports the
// damage as warnings and carries on).
TEST(JpegDecoder, CorruptEntropyData) {
  const JpegLayout layout{"", 64, 48, JCS_RGB, 3, JCS_YCbCr, 2, false, false, false, 85};
  const Bytes file = EncodeJpeg(layout, TexturedSamples(64, 48));
  std::size_t scan = 0;
  for (std::size_t i = 2; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) {
      scan = i;
    }
  }
  ASSERT_GT(scan, 0u);
  for (std::size_t i = scan + 20; i + 2 < file.size(); i += 97) {
    Bytes damaged = file;
    damaged[i] ^= 0x5A;
    damaged[i + 1] = 0xFF;
    SCOPED_TRACE(i);
    const Decoded d = DecodeChecked(damaged);
    ASSERT_TRUE(d.opened);
    EXPECT_TRUE(d.ok);
  }
}

// -- Public corpora ---------------------------------------------------------------------------

// The reference test images decode and match the reference decodes beside them.
TEST(JpegCorpus, ReferenceImagesMatch) {
  SKIP_WITHOUT_CORPUS("jpeg-decoder-tests/reftest");
  const std::filesystem::path dir = decode_harness::CorpusDir() / "jpeg-decoder-tests/reftest";
  int compared = 0;
  for (const std::filesystem::path& path : decode_harness::FilesUnder(dir)) {
    if (path.extension() != ".jpg" || path.parent_path().parent_path().filename() == "lossless") {
      continue;
    }
    SCOPED_TRACE(path.string());
    const Decoded jpeg = DecodeFile(path);
    if (path.filename() == "jpg-size-6x6.jpg") {
      // A PNG under a JPEG name: the content decides.
      EXPECT_TRUE(FindDecoder(decode_harness::ReadFileBytes(path)) == &kPngDecoder);
    }
    ASSERT_TRUE(jpeg.opened);
    ASSERT_TRUE(jpeg.ok);
    std::filesystem::path reference = path;
    reference.replace_extension(".png");
    if (!std::filesystem::exists(reference)) {
      continue;
    }
    const Decoded png = DecodeFile(reference);
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.info.width, jpeg.info.width);
    ASSERT_EQ(png.info.height, jpeg.info.height);
    EXPECT_LE(decode_harness::MeanColourDifference(decode_harness::Render(jpeg), decode_harness::Render(png)), 1.5);
    ++compared;
  }
  EXPECT_GT(compared, 30);
}

// libjpeg-turbo's own test images: baseline and arithmetic-coded decode; 12-bit is refused.
TEST(JpegCorpus, LibjpegTurboImages) {
  SKIP_WITHOUT_CORPUS("libjpeg-turbo-testimages");
  const std::filesystem::path dir = decode_harness::CorpusDir() / "libjpeg-turbo-testimages";
  for (const char* name : {"testorig.jpg", "testimgint.jpg", "testimgari.jpg"}) {
    SCOPED_TRACE(name);
    const Decoded d = DecodeFile(dir / name);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.format, PixelFormat24bppRGB);
    EXPECT_EQ(d.info.width, 227);
    EXPECT_EQ(d.info.height, 149);
  }
  const Decoded twelveBit = DecodeFile(dir / "monkey12.jpg");
  EXPECT_FALSE(twelveBit.ok);
}

// Truncated baseline and progressive files are incomplete, and look as libjpeg's own
// command-line decoder shows them in the rows that arrived; the rows of a baseline file after
// its end are black, where libjpeg shows its picture of empty data. A progressive file cut in
// a later scan has every row in its first scans' coarser form.
TEST(JpegCorpus, TruncatedLikeDjpeg) {
  SKIP_WITHOUT_CORPUS("wuffs-test-data");
  const std::filesystem::path dir = decode_harness::CorpusDir() / "wuffs-test-data";
  struct Case {
    const char* stem;
    bool everyRow;  // every row arrived, in the coarser form of the first scans
  };
  for (const Case c : {Case{"peacock.default.truncated", false}, Case{"peacock.progressive.truncated", true}}) {
    SCOPED_TRACE(c.stem);
    const Decoded jpeg = DecodeFile(dir / (std::string(c.stem) + ".jpeg"));
    const Decoded png = DecodeFile(dir / (std::string(c.stem) + ".decoded-by-djpeg.png"));
    ASSERT_TRUE(jpeg.ok);
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(jpeg.result.kind, DecodeKind::kIncomplete);
    const std::int32_t rows = jpeg.result.rows;
    EXPECT_EQ(rows == jpeg.info.height, c.everyRow) << rows << " of " << jpeg.info.height << " rows";
    EXPECT_GT(rows, 0);
    const auto split = static_cast<std::ptrdiff_t>(rows) * jpeg.info.width;
    const std::vector<decode_harness::Rgba> ours = decode_harness::Render(jpeg);
    const std::vector<decode_harness::Rgba> theirs = decode_harness::Render(png);
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_LE(decode_harness::MeanColourDifference({ours.begin(), ours.begin() + split},
                                                   {theirs.begin(), theirs.begin() + split}),
              0.5);
    EXPECT_TRUE(std::all_of(ours.begin() + split, ours.end(), [](const decode_harness::Rgba& p) {
      return p.r == 0 && p.g == 0 && p.b == 0;
    })) << "rows after the end that are not black";
  }
}

// Malformed and fuzzed files: no crash, no hang, and a reported success means every byte written.
TEST(JpegCorpus, MalformedFilesAreSafe) {
  SKIP_WITHOUT_CORPUS("jpeg-decoder-tests");
  const std::filesystem::path dir = decode_harness::CorpusDir() / "jpeg-decoder-tests";
  int files = 0;
  for (const char* sub : {"crashtest", "fuzz-afl-in", "icc", "reftest/lossless"}) {
    for (const std::filesystem::path& path : decode_harness::FilesUnder(dir / sub)) {
      SCOPED_TRACE(path.string());
      DecodeFile(path);
      ++files;
    }
  }
  EXPECT_GT(files, 100);
}

}  // namespace
