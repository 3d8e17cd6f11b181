// Writes small pictures of the formats the public corpus has no suite of (WebP, HEIF, AVIF
// and JPEG XL), made by their libraries' encoders, as seeds of their fuzz targets:
//
//   make_seeds FOLDER    writes FOLDER/webp, FOLDER/heif, FOLDER/avif and FOLDER/jxl
//
// Each seed shows the decoder a different path: lossless and lossy, alpha, grey, deeper
// samples, an animation, an orientation, the chunks around the picture.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/core/hostile_fixtures.h"
#include "tools/codec_writers.h"
#include "tools/exif_block.h"

namespace {

struct Seed {
  const char* folder;
  const char* name;
  tools::Bytes bytes;
};

std::vector<Seed> Seeds() {
  using tools::Pattern;
  const tools::Bytes exif = tools::TiffBlock(false, {{tools::kOrientationTag, 3, 1, 6}});
  return {
      {"webp", "lossless.webp", tools::Webp(Pattern(19, 13, 3), true)},
      {"webp", "lossless-alpha.webp", tools::Webp(Pattern(19, 13, 4), true)},
      {"webp", "lossy.webp", tools::Webp(Pattern(24, 16, 3), false)},
      {"webp", "lossy-alpha.webp", tools::Webp(Pattern(24, 16, 4), false)},
      {"webp", "exif.webp", tools::WebpWithChunk(tools::Webp(Pattern(9, 5, 3), true), "EXIF", exif)},
      {"webp", "animation.webp",
       tools::AnimatedWebp(
           20, 12, {{tools::Webp(Pattern(8, 6, 4), true), 2, 4}, {tools::Webp(Pattern(20, 12, 3), false), 0, 0}})},
      {"webp", "hand-made.webp", hostile::WebpLossless(40, 30)},
      {"heif", "opaque.heic", tools::Heif(Pattern(16, 16, 3), {heif_compression_HEVC, false, 50, 1})},
      {"heif", "alpha.heic", tools::Heif(Pattern(16, 8, 4), {heif_compression_HEVC, false, 50, 6})},
      {"avif", "opaque.avif", tools::Heif(Pattern(16, 16, 3), {heif_compression_AV1, false, 50, 3})},
      {"avif", "alpha.avif", tools::Heif(Pattern(16, 8, 4), {heif_compression_AV1, false, 50, 1})},
      {"avif", "grey.avif", tools::Heif(Pattern(16, 8, 1), {heif_compression_AV1, false, 50, 1})},
      {"avif", "lossless.avif", tools::Heif(Pattern(9, 7, 3), {heif_compression_AV1, true, 100, 1})},
      {"jxl", "lossless.jxl", tools::Jxl(Pattern(19, 13, 3), {})},
      {"jxl", "lossless-alpha.jxl", tools::Jxl(Pattern(19, 13, 4), {true, 1.0F, 5, 1, false})},
      {"jxl", "grey.jxl", tools::Jxl(Pattern(19, 13, 1), {})},
      {"jxl", "16-bit.jxl", tools::Jxl(Pattern(11, 7, 3, 16), {})},
      {"jxl", "lossy.jxl", tools::Jxl(Pattern(40, 30, 3), {false, 2.0F, 1, 1, false})},
      {"jxl", "lossy-alpha.jxl", tools::Jxl(Pattern(40, 30, 4), {false, 2.0F, 8, 1, false})},
      {"jxl", "animation.jxl", tools::Jxl(Pattern(12, 8, 3), {true, 1.0F, 1, 3, false})},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  int status = 0;
  for (const Seed& seed : Seeds()) {
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / seed.folder;
    std::filesystem::create_directories(folder);
    if (seed.bytes.empty()) {
      std::fprintf(stderr, "make_seeds: %s/%s: the encoder failed\n", seed.folder, seed.name);
      status = 1;
      continue;
    }
    std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "make_seeds: cannot write %s\n", (folder / seed.name).c_str());
      status = 1;
    }
  }
  return status;
}
