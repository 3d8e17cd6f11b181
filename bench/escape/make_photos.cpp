// Writes the folder that bench/escape_latency.sh opens: one small picture, then
// twenty 24-megapixel (6000 × 4000) photo-like JPEGs (six distinct files and hard
// links to them), b1.jpg to b20.jpg.
//
//   make_photos FOLDER

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

// Smooth gradients with grain, varied by `seed`, so that the JPEG decodes like a photo.
bool WritePhoto(const std::string& path, int width, int height, int seed) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
  std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(seed + 7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int grain = static_cast<int>(state & 15u) - 8;
      JSAMPLE* px = &row[static_cast<std::size_t>(x) * 3];
      px[0] = static_cast<JSAMPLE>(std::clamp((x * 255) / width + grain, 0, 255));
      px[1] = static_cast<JSAMPLE>(std::clamp((y * 255) / height + grain, 0, 255));
      px[2] = static_cast<JSAMPLE>(std::clamp((seed * 40 + (x + 2 * y) / 24) % 256 + grain, 0, 255));
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_photos FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  bool ok = WritePhoto((folder / "a.jpg").string(), 640, 480, 0);
  for (int i = 1; i <= 6 && ok; ++i) {
    ok = WritePhoto((folder / ("b" + std::to_string(i) + ".jpg")).string(), 6000, 4000, i);
  }
  for (int i = 7; i <= 20 && ok; ++i) {
    const std::filesystem::path original = folder / ("b" + std::to_string((i - 1) % 6 + 1) + ".jpg");
    std::filesystem::create_hard_link(original, folder / ("b" + std::to_string(i) + ".jpg"), error);
    ok = !error;
  }
  if (!ok) {
    std::fprintf(stderr, "make_photos: cannot write %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
