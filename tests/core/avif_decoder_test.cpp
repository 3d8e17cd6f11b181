// The AVIF decoder (libavif, dav1d, libyuv) against the HEIF decoder (libheif) that read the
// same files before it: the same native format, upright size and declared colour, and the
// same pixels within one level, over pictures of every layout libheif's encoder and avifenc
// make.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imaging/Decoder.h"
#include "tests/core/codec_fixtures.h"
#include "tests/core/colour_fixtures.h"

namespace {

using codec_fixtures::Bytes;
using codec_fixtures::Pattern;
using codec_fixtures::Source;
using namespace imaging;

struct Rows {
  ImageInfo info;
  std::vector<std::uint8_t> pixels;  // top row first, packed
  std::size_t rowBytes = 0;
};

// Opens and decodes `file` with one table entry; true when every row decoded (complete).
bool DecodeWith(const DecoderEntry& entry, const Bytes& file, Rows& out) {
  Refusal refusal = Refusal::kNone;
  const std::unique_ptr<Decoder> decoder = entry.open(file, refusal);
  if (!decoder) {
    return false;
  }
  out.info = decoder->Info();
  out.rowBytes = static_cast<std::size_t>(NativeRowBytes(out.info));
  out.pixels.assign(out.rowBytes * static_cast<std::size_t>(out.info.height), 0);
  return decoder->Decode(out.pixels.data(), static_cast<std::ptrdiff_t>(out.rowBytes)) ==
         DecodeResult::Complete(out.info.height);
}

const std::uint8_t* PixelOf(const Rows& r, int x, int y) {
  const auto bytes = static_cast<std::size_t>(BitsPerPixel(r.info.format) / 8);
  return r.pixels.data() + static_cast<std::size_t>(y) * r.rowBytes + static_cast<std::size_t>(x) * bytes;
}

// The stored pixel seen at (u, v) of the upright picture.
const std::uint8_t* StoredPixel(const Rows& r, int u, int v) {
  const int w = r.info.width;
  const int h = r.info.height;
  int x = u;
  int y = v;
  switch (r.info.orientation) {
    case 2:
      x = w - 1 - u;
      break;
    case 3:
      x = w - 1 - u, y = h - 1 - v;
      break;
    case 4:
      y = h - 1 - v;
      break;
    case 5:
      x = v, y = u;
      break;
    case 6:
      x = v, y = h - 1 - u;
      break;
    case 7:
      x = w - 1 - v, y = h - 1 - u;
      break;
    case 8:
      x = w - 1 - v, y = u;
      break;
    default:
      break;
  }
  return PixelOf(r, x, y);
}

struct Case {
  const char* name;
  Bytes (*make)();
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

Bytes Libheif(const Source& s, bool lossless = false, const tools::HeifColour& colour = {},
              bool premultiplied = false) {
  tools::HeifOptions o;
  o.compression = heif_compression_AV1;
  o.lossless = lossless;
  o.quality = 80;
  o.premultiplied = premultiplied;
  return tools::Heif(s, o, colour);
}

// A picture of 8-bit samples at `depth` (or as they are), made by avifenc with `options`.
Bytes Avifenc(const Source& s8, int depth, const std::string& options) {
  Source deep = s8;
  if (deep.deep.empty()) {
    deep.deep.assign(s8.samples.begin(), s8.samples.end());
  }
  return codec_fixtures::DeepAvifByTool(deep, depth, options);
}

// The same file declaring nothing of its colour: libheif writes an nclx box even when asked
// for none, so its colr box gets a type no reader knows, and its association is no longer
// marked essential (which would keep libavif from showing the item). Assumes libheif's
// layout: ipco's children one after another, ipma of version 0 with one-byte indices.
Bytes WithoutColr(Bytes file) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  const std::size_t ipco = text.find("ipco");
  const std::size_t ipma = text.find("ipma");
  EXPECT_NE(ipco, std::string_view::npos);
  EXPECT_NE(ipma, std::string_view::npos);
  if (ipco == std::string_view::npos || ipma == std::string_view::npos) {
    return {};
  }
  const auto be32 = [&file](std::size_t at) {
    return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 | std::uint32_t{file[at + 2]} << 8 |
           file[at + 3];
  };
  const std::size_t ipcoEnd = ipco - 4 + be32(ipco - 4);
  std::uint32_t colr = 0;
  std::uint32_t index = 1;
  for (std::size_t at = ipco + 4; at + 8 <= ipcoEnd; at += be32(at), ++index) {
    if (text.substr(at + 4, 4) == "colr") {
      file[at + 4] = 'x';
      colr = index;
    }
  }
  EXPECT_NE(colr, 0u);
  const std::size_t ipmaEnd = ipma - 4 + be32(ipma - 4);
  // version and flags, the entry count, then per entry a 16-bit item, a count and indices.
  for (std::size_t at = ipma + 12; at + 3 <= ipmaEnd;) {
    const std::size_t count = file[at + 2];
    for (std::size_t i = 0; i < count && at + 3 + i < ipmaEnd; ++i) {
      std::uint8_t& association = file[at + 3 + i];
      if ((association & 0x7F) == colr) {
        association = static_cast<std::uint8_t>(colr);
      }
    }
    at += 3 + count;
  }
  return file;
}

const Case kCases[] = {
    {"opaque_420", [] { return Libheif(Pattern(64, 48, 3)); }},
    {"opaque_420_odd_sides_several_bands", [] { return Libheif(Pattern(67, 131, 3)); }},
    {"alpha_420_odd_sides_several_bands", [] { return Libheif(Pattern(67, 131, 4)); }},
    {"grey", [] { return Libheif(Pattern(64, 48, 1)); }},
    {"lossless_444_identity_matrix", [] { return Libheif(Pattern(37, 23, 3), true); }},
    {"premultiplied_alpha", [] { return Libheif(Pattern(32, 16, 4), true, {}, true); }},
    {"nclx_display_p3",
     [] {
       return Libheif(Pattern(32, 16, 3), false, {{}, 12, 13, false});
     }},
    {"nclx_bt2020_pq_untagged",
     [] {
       return Libheif(Pattern(32, 16, 3), false, {{}, 9, 16, false});
     }},
    {"colr_box_of_an_unknown_type", [] { return WithoutColr(Libheif(Pattern(32, 16, 3))); }},
    {"no_colr_box",
     [] {
       return Libheif(Pattern(32, 16, 3), false, {{}, 0, 0, true});
     }},
    {"icc_profile",
     [] {
       return Libheif(Pattern(32, 16, 3), false, {colour_fixtures::AdobeRgb(), 0, 0, false});
     }},
    {"icc_and_nclx",
     [] {
       return Libheif(Pattern(32, 16, 4), false, {colour_fixtures::DisplayP3(), 1, 13, false});
     }},
    {"avifenc_422_limited_bt601", [] { return Avifenc(Pattern(45, 70, 3), 8, "-y 422 -r limited --cicp 1/13/6"); }},
    {"avifenc_444_full_bt709_alpha", [] { return Avifenc(Pattern(45, 70, 4), 8, "-y 444 -r full --cicp 1/13/1"); }},
    {"avifenc_420_bt2020_limited", [] { return Avifenc(Pattern(45, 70, 3), 8, "-y 420 -r limited --cicp 9/13/9"); }},
    {"avifenc_10_bit", [] { return Avifenc(Pattern(64, 48, 3, 10), 10, ""); }},
    {"avifenc_10_bit_odd_sides_several_bands", [] { return Avifenc(Pattern(45, 149, 3, 10), 10, ""); }},
    {"lossless_444_several_bands", [] { return Libheif(Pattern(37, 150, 3), true); }},
    {"avifenc_10_bit_grey", [] { return Avifenc(Pattern(64, 48, 3, 10), 10, "-y 400"); }},
    {"avifenc_12_bit_alpha", [] { return Avifenc(Pattern(64, 48, 4, 12), 12, ""); }},
    // Opaque from here: libheif 1.15 loses the alpha plane of a cropped or turned picture.
    {"avifenc_turned_quarter_clockwise", [] { return Avifenc(Pattern(40, 24, 3), 8, "--irot 3"); }},
    {"avifenc_turned_and_mirrored", [] { return Avifenc(Pattern(40, 24, 3), 8, "--irot 1 --imir 1"); }},
    {"avifenc_clean_aperture_centred", [] { return Avifenc(Pattern(64, 48, 3), 8, "--clap 32,1,24,1,0,1,0,1"); }},
    {"avifenc_crop_420_at_an_offset", [] { return Avifenc(Pattern(64, 48, 3), 8, "-y 420 --crop 6,4,30,20"); }},
    {"avifenc_crop_then_turned", [] { return Avifenc(Pattern(64, 48, 3), 8, "--crop 6,4,30,20 --irot 1"); }},
    {"avifenc_mirrored_top_to_bottom", [] { return Avifenc(Pattern(40, 24, 3), 8, "--imir 0"); }},
};

class AvifAgainstHeif : public testing::TestWithParam<Case> {};

TEST_P(AvifAgainstHeif, SameFormatSizeColourAndPixels) {
  const Bytes file = GetParam().make();
  if (file.empty()) {
    GTEST_SKIP() << "the fixture's encoder (avifenc of libavif-bin) is not installed";
  }
  const DecoderEntry* entry = FindDecoder(file);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, "Avif");
  Rows avif;
  Rows heif;
  ASSERT_TRUE(DecodeWith(kAvifDecoder, file, avif));
  ASSERT_TRUE(DecodeWith(kHeifDecoder, file, heif));
  EXPECT_EQ(heif.info.orientation, 1) << "libheif turns the rows upright itself";
  EXPECT_EQ(avif.info.format, heif.info.format) << std::hex << avif.info.format;
  ASSERT_EQ(UprightWidth(avif.info), heif.info.width);
  ASSERT_EQ(UprightHeight(avif.info), heif.info.height);
  EXPECT_EQ(avif.info.palette, heif.info.palette);

  const DeclaredColour& a = avif.info.colour;
  const DeclaredColour& h = heif.info.colour;
  EXPECT_EQ(a.tag, h.tag);
  EXPECT_EQ(a.samples, h.samples);
  EXPECT_EQ(a.iccProfile, h.iccProfile);
  EXPECT_EQ(a.chromaticities.redX, h.chromaticities.redX);
  EXPECT_EQ(a.chromaticities.greenY, h.chromaticities.greenY);
  EXPECT_EQ(a.chromaticities.blueX, h.chromaticities.blueX);
  EXPECT_EQ(a.chromaticities.whiteX, h.chromaticities.whiteX);
  EXPECT_EQ(a.chromaticities.curve, h.chromaticities.curve);

  const int bytes = BitsPerPixel(heif.info.format) / 8;
  int worst = 0;
  int far = 0;
  for (int v = 0; v < heif.info.height; ++v) {
    for (int u = 0; u < heif.info.width; ++u) {
      const std::uint8_t* expected = PixelOf(heif, u, v);  // libheif's rows are upright
      const std::uint8_t* actual = StoredPixel(avif, u, v);
      for (int c = 0; c < bytes; ++c) {
        const int d = std::abs(int{actual[c]} - int{expected[c]});
        worst = std::max(worst, d);
        far += d > 1 ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(far, 0) << "samples more than one level from libheif's; the worst " << worst << " levels";
}

INSTANTIATE_TEST_SUITE_P(Cases, AvifAgainstHeif, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Collects the bands DecodeInBands hands over, checking that they follow one another.
class CollectedRows final : public RowSink {
 public:
  explicit CollectedRows(std::size_t rowBytes) : rowBytes_(rowBytes) {}
  SinkReply TakeRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t first, std::int32_t count) override {
    EXPECT_EQ(first, next_) << "bands out of order";
    EXPECT_GT(count, 0);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint8_t* row = rows + static_cast<std::ptrdiff_t>(i) * stride;
      pixels.insert(pixels.end(), row, row + rowBytes_);
    }
    next_ = first + count;
    ++bands;
    return SinkReply::More();
  }
  std::vector<std::uint8_t> pixels;
  int bands = 0;

 private:
  std::size_t rowBytes_;
  std::int32_t next_ = 0;
};

// The rows handed over in bands (as a picture turned upright or colour-managed takes them)
// are the rows Decode writes, for each way of converting and across several bands.
TEST(AvifDecoder, BandsGiveTheRowsDecodeGives) {
  const Case cases[] = {
      {"8-bit 4:2:0 with alpha, odd sides (libyuv)", [] { return Libheif(Pattern(67, 131, 4)); }},
      {"4:4:4 identity matrix (libavif)", [] { return Libheif(Pattern(37, 150, 3), true); }},
      {"10-bit 4:2:0, odd height (libavif)", [] { return Avifenc(Pattern(45, 149, 3, 10), 10, ""); }},
      {"10-bit grey", [] { return Avifenc(Pattern(45, 149, 3, 10), 10, "-y 400"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.make();
    if (file.empty()) {
      GTEST_SKIP() << "the fixture's encoder (avifenc of libavif-bin) is not installed";
    }
    Rows whole;
    ASSERT_TRUE(DecodeWith(kAvifDecoder, file, whole));
    Refusal refusal = Refusal::kNone;
    const std::unique_ptr<Decoder> decoder = kAvifDecoder.open(file, refusal);
    ASSERT_NE(decoder, nullptr);
    CollectedRows sink(whole.rowBytes);
    ASSERT_EQ(decoder->DecodeInBands(sink), DecodeResult::Complete(whole.info.height));
    EXPECT_GT(sink.bands, 1);
    EXPECT_EQ(sink.pixels, whole.pixels);
  }
}

// The largest side either decoder takes is 16384, recorded in the file; one more is too
// large for both, before anything of its size is decoded.
TEST(AvifDecoder, SidesUpTo16384AreOpenedAndOneMoreIsTooLarge) {
  const Bytes file = Libheif(Pattern(16, 16, 3));
  const auto withSize = [&file](std::uint32_t width, std::uint32_t height) {
    Bytes b = file;
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    const std::size_t at = text.find("ispe");
    EXPECT_NE(at, std::string_view::npos);
    for (int i = 0; i < 4; ++i) {
      b[at + 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
      b[at + 12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    return b;
  };
  struct Side {
    std::uint32_t width, height;
    Refusal refusal;
  };
  const Side sides[] = {
      {16384, 16, Refusal::kNone},
      {16, 16384, Refusal::kNone},
      {16385, 16, Refusal::kTooLarge},
      {16, 16385, Refusal::kTooLarge},
  };
  for (const Side& s : sides) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    Refusal refusal = Refusal::kDamaged;
    const std::unique_ptr<Decoder> d = kAvifDecoder.open(withSize(s.width, s.height), refusal);
    EXPECT_EQ(refusal, s.refusal);
    if (d) {
      EXPECT_EQ(d->Info().width, static_cast<std::int32_t>(s.width));
    }
  }
}

}  // namespace
