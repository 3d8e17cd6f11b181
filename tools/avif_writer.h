#pragma once

// AVIF files of deep samples through libavif's own encoder (aom), for the tests and benchmarks
// of HDR pictures: libheif's AV1 encoder cannot write 10-bit pictures.

#include <avif/avif.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/codec_writers.h"

namespace tools {

struct AvifOptions {
  int primaries = 9;  // nclx colour primaries (ITU-T H.273)
  int transfer = 16;  // nclx transfer characteristics
  int quantizer = 0;  // 0 (best) to 63
  bool fastest = false;
  bool fullChroma = true;  // 4:4:4, else 4:2:0
  int quarterTurns = 0;    // an irot box turning the picture anticlockwise, when not 0
};

// An AVIF of the R, G, B (and A) samples of `s` (3 or 4 channels, in `s.deep` at `s.bits` of 10
// or 12 bits; alpha not multiplied into the colour),
// with an nclx box of the options' primaries and transfer and BT.2020's matrix (the identity
// for lossless, quantizer 0, which needs full chroma). Empty when libavif fails.
inline Bytes Avif(const Source& s, const AvifOptions& o) {
  const std::unique_ptr<avifImage, void (*)(avifImage*)> image(
      avifImageCreate(static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height),
                      static_cast<std::uint32_t>(s.bits),
                      o.fullChroma ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420),
      avifImageDestroy);
  if (!image || (s.channels != 3 && s.channels != 4)) {
    return {};
  }
  image->colorPrimaries = static_cast<avifColorPrimaries>(o.primaries);
  image->transferCharacteristics = static_cast<avifTransferCharacteristics>(o.transfer);
  // Quantizer 0 is lossless, which AV1 has for R, G, B kept as they are (the identity matrix).
  image->matrixCoefficients =
      o.quantizer == 0 ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT2020_NCL;
  image->yuvRange = AVIF_RANGE_FULL;
  if (o.quarterTurns != 0) {
    image->transformFlags |= AVIF_TRANSFORM_IROT;
    image->irot.angle = static_cast<std::uint8_t>(o.quarterTurns);
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = s.channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = static_cast<std::uint32_t>(s.bits);
  std::vector<std::uint16_t> samples = s.deep;
  rgb.pixels = reinterpret_cast<std::uint8_t*>(samples.data());
  rgb.rowBytes = static_cast<std::uint32_t>(s.width * s.channels) * 2;
  if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK) {
    return {};
  }
  const std::unique_ptr<avifEncoder, void (*)(avifEncoder*)> encoder(avifEncoderCreate(), avifEncoderDestroy);
  if (!encoder) {
    return {};
  }
  encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  encoder->minQuantizer = o.quantizer;
  encoder->maxQuantizer = o.quantizer;
  encoder->speed = o.fastest ? AVIF_SPEED_FASTEST : 6;
  encoder->maxThreads = 4;
  avifRWData out = AVIF_DATA_EMPTY;
  const avifResult result = avifEncoderWrite(encoder.get(), image.get(), &out);
  Bytes bytes;
  if (result == AVIF_RESULT_OK) {
    bytes.assign(out.data, out.data + out.size);
  }
  avifRWDataFree(&out);
  return bytes;
}

}  // namespace tools
