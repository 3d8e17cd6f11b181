// Writes small pictures tagged with wide-gamut colour spaces into a folder, in every format
// that carries one: embedded ICC profiles made by Little CMS (Adobe RGB, Display P3, ProPhoto,
// a grey one), and HEIF's nclx code points. The cross-system pixel check decodes them on
// Linux and under Wine, which shows that both give the same managed pixels.
//
//   tagged_pictures OUT_FOLDER
//
// Built on Linux only: the encoders of WebP, HEIF and JPEG XL are not built for Windows.

#include <cstdio>
#include <string>
#include <vector>

#include "tests/core/colour_fixtures.h"
#include "tools/codec_writers.h"

namespace {

namespace fx = colour_fixtures;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 160;
constexpr int kHeight = 96;

bool Write(const std::string& path, const Bytes& bytes) {
  if (bytes.empty()) {
    std::fprintf(stderr, "tagged_pictures: %s could not be made\n", path.c_str());
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "tagged_pictures: cannot write %s\n", path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

tools::Source Source(int channels) {
  return {kWidth, kHeight, channels, 8, fx::RgbSamples(kWidth, kHeight, channels), {}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tagged_pictures OUT_FOLDER\n");
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  const Bytes rgb = fx::RgbSamples(kWidth, kHeight, 3);
  const Bytes rgba = fx::RgbSamples(kWidth, kHeight, 4);
  const Bytes grey = fx::RgbSamples(kWidth, kHeight, 1);
  tools::JxlOptions lossless;
  tools::JxlOptions lossy;
  lossy.lossless = false;
  tools::HeifOptions heic;
  tools::HeifOptions avif;
  avif.compression = heif_compression_AV1;
  const std::pair<const char*, Bytes> pictures[] = {
      {"adobe.jpg", fx::Jpeg(kWidth, kHeight, 3, rgb, fx::IccChunks(fx::AdobeRgb(), 1))},
      {"p3-chunks.jpg", fx::Jpeg(kWidth, kHeight, 3, rgb, fx::IccChunks(fx::DisplayP3(), 3))},
      {"grey22.jpg", fx::Jpeg(kWidth, kHeight, 1, grey, fx::IccChunks(fx::Grey22(), 1))},
      {"p3.png", fx::Png(kWidth, kHeight, 3, rgb, fx::DisplayP3())},
      {"prophoto-rgba.png", fx::Png(kWidth, kHeight, 4, rgba, fx::ProPhoto())},
      {"adobe.tif", fx::Tiff(kWidth, kHeight, 3, rgb, fx::AdobeRgb())},
      {"p3-v5.bmp", fx::BmpV5(kWidth, kHeight, rgb, 0x4D424544, fx::DisplayP3())},
      {"prophoto.gif", fx::Gif(kWidth, kHeight, rgb, fx::ProPhoto())},
      {"adobe-lossless.webp", tools::WebpWithChunk(tools::Webp(Source(3), true), "ICCP", fx::AdobeRgb())},
      {"p3-rgba.webp", tools::WebpWithChunk(tools::Webp(Source(4), false), "ICCP", fx::DisplayP3())},
      {"p3.heic", tools::Heif(Source(3), heic, {fx::DisplayP3(), 0, 0, false})},
      {"bt2020-nclx.heic", tools::Heif(Source(3), heic, {{}, 9, 14, false})},
      {"adobe.avif", tools::Heif(Source(3), avif, {fx::AdobeRgb(), 0, 0, false})},
      {"p3-nclx.avif", tools::Heif(Source(3), avif, {{}, 12, 13, false})},
      {"p3-lossless.jxl", tools::Jxl(Source(3), lossless, fx::DisplayP3())},
      {"adobe-rgba-lossless.jxl", tools::Jxl(Source(4), lossless, fx::AdobeRgb())},
      {"p3-lossy.jxl", tools::Jxl(Source(3), lossy, fx::DisplayP3())},
  };
  bool ok = true;
  for (const auto& [name, bytes] : pictures) {
    ok = Write(out + name, bytes) && ok;
  }
  return ok ? 0 : 1;
}
