// Writes the folder that bench/escape_latency.sh opens: one small picture, then
// twenty 24-megapixel (6000 × 4000) photo-like JPEGs (six distinct files and hard
// links to them), b1.jpg to b20.jpg.
//
//   make_photos FOLDER
//   make_photos --red FILE    one photo-like 6000 × 4000 JPEG, red all over

#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/photo_folder.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--red") {
    return tools::WritePhotoJpeg(argv[2], 6000, 4000, 0, 0, true) ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_photos FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  bool ok = tools::WritePhotoJpeg((folder / "a.jpg").string(), 640, 480, 0);
  for (int i = 1; i <= 6 && ok; ++i) {
    ok = tools::WritePhotoJpeg((folder / ("b" + std::to_string(i) + ".jpg")).string(), 6000, 4000, i);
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
