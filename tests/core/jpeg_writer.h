// JPEG files encoded in memory with libjpeg, for the decoder and orientation tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

// jpeglib.h needs FILE declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace jpeg_writer {

using Bytes = std::vector<std::uint8_t>;

// How a test picture is encoded.
struct JpegLayout {
  const char* name;
  int width;
  int height;
  J_COLOR_SPACE input;  // JCS_RGB, JCS_GRAYSCALE, JCS_CMYK or JCS_UNKNOWN
  int components;
  J_COLOR_SPACE stored;  // the colour space written to the file
  int sampling;          // 1: every component at full resolution; 2: chroma halved both ways (4:2:0)
  bool progressive;
  bool arithmetic;
  bool adobeMarker;
  int quality;
};

// Encodes `samples` (interleaved, `components` per pixel, top row first) with libjpeg.
inline Bytes EncodeJpeg(const JpegLayout& layout, const Bytes& samples) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(layout.width);
  cinfo.image_height = static_cast<JDIMENSION>(layout.height);
  cinfo.input_components = layout.components;
  cinfo.in_color_space = layout.input;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, layout.stored);
  jpeg_set_quality(&cinfo, layout.quality, TRUE);
  cinfo.write_Adobe_marker = layout.adobeMarker ? TRUE : FALSE;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const int factor = (c == 0 || layout.stored == JCS_CMYK) ? layout.sampling : 1;
    cinfo.comp_info[c].h_samp_factor = factor;
    cinfo.comp_info[c].v_samp_factor = factor;
  }
  if (layout.progressive) {
    jpeg_simple_progression(&cinfo);
  }
  cinfo.arith_code = layout.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  const auto rowBytes = static_cast<std::size_t>(layout.width * layout.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * rowBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes file(out, out + size);
  std::free(out);
  return file;
}

}  // namespace jpeg_writer
