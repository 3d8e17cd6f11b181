#pragma once

// The registry of decoders: one line per format, in the order the sniffers are tried
// (their magic numbers do not overlap, but for AVIF's brands, which HEIF's sniffer also
// knows: AVIF comes first). Each line gives
//   Name        the format. Its decoder file <Name>Decoder.cpp defines Sniff<Name> and
//               Open<Name>, Decoder.cpp makes the table entry k<Name>Decoder of them, and
//               its fuzz target is fuzz_<name in lower case> (fuzz/CMakeLists.txt reads
//               the names from this file).
//   extensions  the file-name endings a picture of the format may have: lower case,
//               separated by single spaces. A path is taken for a picture when it ends in
//               one of them, in any letter case.
//   seeds       folders of the public test images (../shared/corpus) that seed the fuzz
//               target; scripts/fuzz.sh reads them from this file, and seeds its whole-load
//               target with the first folder of every line.
// Adding a format: write its decoder file, add its line here, and test it. Keep each line
// on one physical line starting with "  X(" so that the build and the script find it.
// clang-format off
#define VELMORA_DECODERS(X) \
  X(Jpeg, ".jpg .jpe .jpeg .jfif", "jpeg-decoder-tests libjpeg-turbo-testimages wuffs-test-data pillow-tests/jpeg image-rs-image-tests/jpg") \
  X(Png, ".png", "pngsuite libpng-testpngs image-png-tests wuffs-test-data") \
  X(Gif, ".gif", "giflib-pic image-gif-tests wuffs-test-data pillow-tests/gif image-rs-image-tests/gif") \
  X(Bmp, ".bmp", "bmpsuite image-rs-image-tests/bmp image-rs-image-tests/bad pillow-tests/bmp wuffs-test-data") \
  X(Tiff, ".tif .tiff", "libtiff-test-images libtiffpic image-tiff-tests pillow-tests/tiff image-rs-image-tests/tiff") \
  X(Webp, ".webp", "") \
  X(Avif, ".avif", "") \
  X(Heif, ".heic .heif .hif", "") \
  X(Jxl, ".jxl", "")
// clang-format on
