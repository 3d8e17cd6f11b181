// CDibImage::LoadFromFile of large photographs, judged against the codec libraries
// decoding the same files on their own.
//
// At start the benchmark writes photo-like pictures (smooth colour ramps with noise) to
// /tmp: a 6000×4000 JPEG at quality 90 (4:2:0), and 3000×2000 PNGs in RGB and RGBA.
//   BM_LoadJpeg      reference: libjpeg-turbo decoding the file into B, G, R rows of a
//                    buffer allocated once and reused. Goal: vs_ref ≤ 1.10.
//   BM_LoadPngRgb,   reference: libpng's plain decode (png_read_image with png_set_bgr)
//   BM_LoadPngRgba   into a buffer allocated once and reused. Goal: vs_ref ≤ 1.15.
//   BM_LoadJpegTagged6  the same 6000×4000 JPEG with an Exif segment saying "turned a
//                    quarter clockwise" (orientation 6), so that the DIB is 4000×6000
//                    with each decoded row written as a column; reference: ours on the
//                    untagged file. Goal: vs_ref ≤ 1.35.
//   BM_LoadJpegAdobeRgb, the same 6000×4000 JPEG with an embedded Adobe RGB (1998) or
//   BM_LoadJpegDisplayP3 Display P3 profile, converted into the sRGB display's colours while
//                    it decodes; reference: ours on the untagged file. Goal: vs_ref ≤ 1.4.
//   BM_LoadJpegSrgb  tagged with an sRGB profile of other bytes than ours (colord's when
//                    installed): recognised as the display's space, nothing converted;
//                    reference: ours on the untagged file. Goal: vs_ref ≤ 1.02.
//   BM_LoadJpegCmyk  a 6000×4000 CMYK JPEG with a print profile (libgs-common's ps_cmyk.icc,
//                    a table-based profile: Little CMS's general path); reference: ours on
//                    the same file without its profile. Reported.
//   BM_BuildConversion  building the conversion for a profile seen for the first time
//                    (opening it from memory included). Reported.
//   BM_LoadJpegFitted  the 6000×4000 JPEG decoded in fit mode for a 1920×1080 view (DCT
//                    scaling to 1/2, then the area reduction to 1605×1070); reference:
//                    ours at 1:1. Goal: vs_ref ≤ 0.85 (entropy decoding, about 70 % of a
//                    whole decode, is the floor).
//   BM_LoadPngFitted the 3000×2000 RGB PNG fitted for a 1920×1080 view (decoded whole, then
//                    reduced); reference: ours at 1:1.
//   BM_LoadTiff*     6000×4000 RGB TIFFs as writers store them: uncompressed in strips of one
//                    row (libtiff's default strip size) and as one strip, and LZW with the
//                    horizontal predictor in strips of 16 rows; reference: libtiff's fastest
//                    read, TIFFOpen (which maps the file) and TIFFReadEncodedStrip of every
//                    strip into a buffer allocated once and reused (vs_ref; goal ≤ 1.15), and
//                    the same with the file read rather than mapped (TIFFOpen's mode "rm",
//                    vs_read), as this program reads it. BM_LoadTiffTiled: the same
//                    picture uncompressed in tiles of 256×256 (a 32-bit DIB, as libtiff's
//                    RGBA interface gives tiled pictures); reference: TIFFReadEncodedTile of
//                    every tile.
// Each iteration runs ours (the picture freed again at its end, as the viewer frees far
// pictures while it decodes others) and the reference, interleaved so that both see the
// same machine load; the counters give the medians and the ratio.

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchPhotos.h"
#include "bench/BenchTiff.h"
#include "bench/BenchTiming.h"
#include "slots/DibImage.h"
#include "tests/core/colour_fixtures.h"
#include "tools/exif_block.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::PhotoPixels;
using bench::Seconds;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct JpegCompress {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  JpegCompress() {
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
  }
  ~JpegCompress() { jpeg_destroy_compress(&cinfo); }
  JpegCompress(const JpegCompress&) = delete;
  JpegCompress& operator=(const JpegCompress&) = delete;
};

struct JpegDecompress {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  JpegDecompress() {
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
  }
  ~JpegDecompress() { jpeg_destroy_decompress(&cinfo); }
  JpegDecompress(const JpegDecompress&) = delete;
  JpegDecompress& operator=(const JpegDecompress&) = delete;
};

// Write and read structures of libpng. Errors abort the benchmark (libpng's default
// without a jump buffer): these are our own well-formed files.
struct PngWrite {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngWrite() = default;
  ~PngWrite() { png_destroy_write_struct(&png, &info); }
  PngWrite(const PngWrite&) = delete;
  PngWrite& operator=(const PngWrite&) = delete;
};

struct PngRead {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngRead() = default;
  ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;
};

bool WriteJpeg(const std::string& path, int width, int height) {
  const std::vector<std::uint8_t> pixels = PhotoPixels(width, height, 3);
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    return false;
  }
  JpegCompress c;
  jpeg_stdio_dest(&c.cinfo, file.get());
  c.cinfo.image_width = static_cast<JDIMENSION>(width);
  c.cinfo.image_height = static_cast<JDIMENSION>(height);
  c.cinfo.input_components = 3;
  c.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c.cinfo);
  jpeg_set_quality(&c.cinfo, 90, TRUE);
  jpeg_start_compress(&c.cinfo, TRUE);
  while (c.cinfo.next_scanline < c.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + static_cast<std::size_t>(c.cinfo.next_scanline) * 3 *
                                                            static_cast<std::size_t>(width));
    jpeg_write_scanlines(&c.cinfo, &row, 1);
  }
  jpeg_finish_compress(&c.cinfo);
  return true;
}

bool WritePng(const std::string& path, int width, int height, int channels) {
  const std::vector<std::uint8_t> pixels = PhotoPixels(width, height, channels);
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    return false;
  }
  PngWrite w;
  png_init_io(w.png, file.get());
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w.png, w.info);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width * channels));
  }
  png_write_image(w.png, rows.data());
  png_write_end(w.png, nullptr);
  return true;
}

// The reference decoders: into B, G, R (, A) rows of `buffer`, which they size once.
void ReferenceJpeg(const std::string& path, std::vector<std::uint8_t>& buffer, std::vector<JSAMPROW>& rows) {
  File file(std::fopen(path.c_str(), "rb"));
  JpegDecompress d;
  jpeg_stdio_src(&d.cinfo, file.get());
  jpeg_read_header(&d.cinfo, TRUE);
  d.cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d.cinfo);
  const std::size_t stride = static_cast<std::size_t>(d.cinfo.output_width) * 3;
  const std::size_t height = d.cinfo.output_height;
  if (buffer.size() != stride * height) {
    buffer.assign(stride * height, 0);
    rows.resize(height);
    for (std::size_t y = 0; y < height; ++y) {
      rows[y] = buffer.data() + y * stride;
    }
  }
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    jpeg_read_scanlines(&d.cinfo, rows.data() + d.cinfo.output_scanline,
                        d.cinfo.output_height - d.cinfo.output_scanline);
  }
  jpeg_finish_decompress(&d.cinfo);
}

void ReferencePng(const std::string& path, std::vector<std::uint8_t>& buffer, std::vector<png_bytep>& rows) {
  File file(std::fopen(path.c_str(), "rb"));
  PngRead r;
  png_init_io(r.png, file.get());
  png_read_info(r.png, r.info);
  png_set_bgr(r.png);
  png_read_update_info(r.png, r.info);
  const std::size_t stride = png_get_rowbytes(r.png, r.info);
  const std::size_t height = png_get_image_height(r.png, r.info);
  if (buffer.size() != stride * height) {
    buffer.assign(stride * height, 0);
    rows.resize(height);
    for (std::size_t y = 0; y < height; ++y) {
      rows[y] = buffer.data() + y * stride;
    }
  }
  png_read_image(r.png, rows.data());
  png_read_end(r.png, nullptr);
}

const std::string kJpegPath = "/tmp/velmora-bench-photo-6000x4000.jpg";
const std::string kJpegTaggedPath = "/tmp/velmora-bench-photo-6000x4000-tagged6.jpg";
const std::string kPngRgbPath = "/tmp/velmora-bench-photo-3000x2000-rgb.png";
const std::string kPngRgbaPath = "/tmp/velmora-bench-photo-3000x2000-rgba.png";

// Copies the JPEG at `from` to `to` with an Exif segment recording `orientation`.
bool WriteTaggedCopy(const std::string& from, const std::string& to, int orientation) {
  File in(std::fopen(from.c_str(), "rb"));
  if (!in) {
    return false;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  for (std::size_t n = 0; (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  const std::vector<std::uint8_t> tagged = tools::WithApp1(bytes, tools::OrientationSegment(orientation));
  File out(std::fopen(to.c_str(), "wb"));
  return out && std::fwrite(tagged.data(), 1, tagged.size(), out.get()) == tagged.size();
}

// Writes the files once per run of the program.
bool Fixtures() {
  static const bool written = WriteJpeg(kJpegPath, 6000, 4000) && WriteTaggedCopy(kJpegPath, kJpegTaggedPath, 6) &&
                              WritePng(kPngRgbPath, 3000, 2000, 3) && WritePng(kPngRgbaPath, 3000, 2000, 4);
  return written;
}

const std::string kJpegAdobePath = "/tmp/velmora-bench-photo-6000x4000-adobergb.jpg";
const std::string kJpegP3Path = "/tmp/velmora-bench-photo-6000x4000-p3.jpg";
const std::string kJpegSrgbPath = "/tmp/velmora-bench-photo-6000x4000-srgb.jpg";
const std::string kJpegCmykPath = "/tmp/velmora-bench-photo-6000x4000-cmyk.jpg";
const std::string kJpegCmykTaggedPath = "/tmp/velmora-bench-photo-6000x4000-cmyk-tagged.jpg";

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  File in(std::fopen(path.c_str(), "rb"));
  std::uint8_t chunk[1 << 16];
  for (std::size_t n = 0; in && (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  File out(std::fopen(path.c_str(), "wb"));
  return out && std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
}

// Copies the JPEG at `from` to `to` with `profile` in APP2 chunks right after the start marker.
bool WriteProfiledCopy(const std::string& from, const std::string& to, const std::vector<std::uint8_t>& profile) {
  const std::vector<std::uint8_t> bytes = ReadBytes(from);
  if (bytes.size() < 2 || profile.empty()) {
    return false;
  }
  std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + 2);
  const int count = static_cast<int>((profile.size() + 65518) / 65519);
  for (const std::vector<std::uint8_t>& chunk : colour_fixtures::IccChunks(profile, count)) {
    const std::size_t length = chunk.size() + 2;
    out.insert(out.end(), {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  out.insert(out.end(), bytes.begin() + 2, bytes.end());
  return WriteBytes(to, out);
}

// An sRGB profile of other bytes than the display's: colord's when installed.
std::vector<std::uint8_t> ForeignSrgb() {
  std::vector<std::uint8_t> bytes = ReadBytes("/usr/share/color/icc/colord/sRGB.icc");
  return bytes.empty() ? colour_fixtures::RgbProfile({0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06},
                                                     colour_fixtures::SrgbCurve())
                       : bytes;
}

bool WriteCmykJpeg(const std::string& path, int width, int height) {
  const std::vector<std::uint8_t> rgb = PhotoPixels(width, height, 3);
  std::vector<std::uint8_t> ink(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (std::size_t i = 0, o = 0; i < rgb.size(); i += 3, o += 4) {
    const std::uint8_t k = static_cast<std::uint8_t>(255 - std::max({rgb[i], rgb[i + 1], rgb[i + 2]}));
    ink[o] = static_cast<std::uint8_t>(255 - rgb[i] - k / 2);
    ink[o + 1] = static_cast<std::uint8_t>(255 - rgb[i + 1] - k / 2);
    ink[o + 2] = static_cast<std::uint8_t>(255 - rgb[i + 2] - k / 2);
    ink[o + 3] = k;
  }
  return WriteBytes(path, colour_fixtures::Jpeg(width, height, 4, ink, {}));
}

// The colour fixtures, written on first use.
bool ColourFixtures() {
  static const bool written = Fixtures() && WriteProfiledCopy(kJpegPath, kJpegAdobePath, colour_fixtures::AdobeRgb()) &&
                              WriteProfiledCopy(kJpegPath, kJpegP3Path, colour_fixtures::DisplayP3()) &&
                              WriteProfiledCopy(kJpegPath, kJpegSrgbPath, ForeignSrgb()) &&
                              WriteCmykJpeg(kJpegCmykPath, 6000, 4000) &&
                              WriteProfiledCopy(kJpegCmykPath, kJpegCmykTaggedPath, colour_fixtures::PackagedCmyk());
  return written;
}

template <typename Reference>
void RunLoad(benchmark::State& state, const std::string& path, Reference reference, PictureSize fitView = {}) {
  if (!Fixtures()) {
    state.SkipWithError("cannot write the pictures to /tmp");
    return;
  }
  std::vector<double> tOurs;
  std::vector<double> tRef;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    {
      CDibImage picture;
      if (picture.LoadFromFile(path, fitView) != gdi::kOk) {
        state.SkipWithError("LoadFromFile failed");
        break;
      }
      benchmark::DoNotOptimize(picture.m_pTopRow);
    }
    const Clock::time_point t1 = Clock::now();
    reference();
    const Clock::time_point t2 = Clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    tOurs.push_back(Seconds(t0, t1));
    tRef.push_back(Seconds(t1, t2));
  }
  state.counters["ours_ms"] = Median(tOurs) * 1e3;
  state.counters["ref_ms"] = Median(tRef) * 1e3;
  state.counters["vs_ref"] = Median(tOurs) / Median(tRef);
}

void BM_LoadJpeg(benchmark::State& state) {
  std::vector<std::uint8_t> buffer;
  std::vector<JSAMPROW> rows;
  RunLoad(state, kJpegPath, [&] { ReferenceJpeg(kJpegPath, buffer, rows); });
}

void BM_LoadPngRgb(benchmark::State& state) {
  std::vector<std::uint8_t> buffer;
  std::vector<png_bytep> rows;
  RunLoad(state, kPngRgbPath, [&] { ReferencePng(kPngRgbPath, buffer, rows); });
}

void BM_LoadPngRgba(benchmark::State& state) {
  std::vector<std::uint8_t> buffer;
  std::vector<png_bytep> rows;
  RunLoad(state, kPngRgbaPath, [&] { ReferencePng(kPngRgbaPath, buffer, rows); });
}

void BM_LoadJpegTagged6(benchmark::State& state) {
  RunLoad(state, kJpegTaggedPath, [] {
    CDibImage untagged;
    benchmark::DoNotOptimize(untagged.LoadFromFile(kJpegPath));
  });
}

// Ours on `tagged` against ours on `untagged`, both for the sRGB display.
void RunTagged(benchmark::State& state, const std::string& tagged, const std::string& untagged) {
  if (!ColourFixtures()) {
    state.SkipWithError("cannot write the tagged pictures to /tmp (libgs-common's CMYK profile missing?)");
    return;
  }
  RunLoad(state, tagged, [&] {
    CDibImage plain;
    benchmark::DoNotOptimize(plain.LoadFromFile(untagged));
  });
}

void BM_LoadJpegAdobeRgb(benchmark::State& state) {
  RunTagged(state, kJpegAdobePath, kJpegPath);
}

void BM_LoadJpegDisplayP3(benchmark::State& state) {
  RunTagged(state, kJpegP3Path, kJpegPath);
}

void BM_LoadJpegSrgb(benchmark::State& state) {
  RunTagged(state, kJpegSrgbPath, kJpegPath);
}

void BM_LoadJpegCmyk(benchmark::State& state) {
  RunTagged(state, kJpegCmykTaggedPath, kJpegCmykPath);
}

void BM_BuildConversion(benchmark::State& state) {
  std::vector<double> times;
  int n = 0;
  for (auto _ : state) {
    // A profile not seen before: the gamma differs each time.
    imaging::DeclaredColour colour;
    colour.SetProfile(colour_fixtures::RgbProfile({0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06},
                                                  cmsBuildGamma(nullptr, 2.0 + 0.001 * ++n)));
    const Clock::time_point t0 = Clock::now();
    const colour::ColourPlan plan = colour::PlanConversion(colour, colour::PixelLayout::kBgr, *colour::Display::Srgb());
    const Clock::time_point t1 = Clock::now();
    benchmark::DoNotOptimize(plan.conversion.get());
    state.SetIterationTime(Seconds(t0, t1));
    times.push_back(Seconds(t0, t1));
  }
  state.counters["build_ms"] = Median(times) * 1e3;
}

// The view fit mode fits pictures to in these benchmarks.
constexpr PictureSize kFitView{1920, 1080};

void BM_LoadJpegFitted(benchmark::State& state) {
  RunLoad(
      state, kJpegPath,
      [] {
        CDibImage natural;
        benchmark::DoNotOptimize(natural.LoadFromFile(kJpegPath));
      },
      kFitView);
}

void BM_LoadPngFitted(benchmark::State& state) {
  RunLoad(
      state, kPngRgbPath,
      [] {
        CDibImage natural;
        benchmark::DoNotOptimize(natural.LoadFromFile(kPngRgbPath));
      },
      kFitView);
}

// A 6000×4000 RGB TIFF of the photo.
bool WriteTiff(const std::string& path, std::uint16_t compression, std::uint32_t rowsPerStrip, std::uint32_t tile = 0) {
  return bench::WriteRgbTiff(path, PhotoPixels(6000, 4000, 3), 6000, 4000, compression, rowsPerStrip, tile);
}

const std::string kTiffRowsPath = "/tmp/velmora-bench-photo-6000x4000-rows.tif";
const std::string kTiffStripPath = "/tmp/velmora-bench-photo-6000x4000-strip.tif";
const std::string kTiffLzwPath = "/tmp/velmora-bench-photo-6000x4000-lzw.tif";
const std::string kTiffTiledPath = "/tmp/velmora-bench-photo-6000x4000-tiled.tif";

bool TiffFixtures() {
  static const bool written =
      WriteTiff(kTiffRowsPath, COMPRESSION_NONE, 0) && WriteTiff(kTiffStripPath, COMPRESSION_NONE, 4000) &&
      WriteTiff(kTiffLzwPath, COMPRESSION_LZW, 16) && WriteTiff(kTiffTiledPath, COMPRESSION_NONE, 0, 256);
  return written;
}

// libtiff's fastest read of a whole picture: every strip or tile decoded into `buffer`, the file
// opened with `mode` ("r" maps it, "rm" reads it).
bool ReferenceTiff(const std::string& path, const char* mode, std::vector<std::uint8_t>& buffer) {
  TIFF* t = TIFFOpen(path.c_str(), mode);
  if (t == nullptr) {
    return false;
  }
  const bool tiled = TIFFIsTiled(t) != 0;
  const tmsize_t partSize = tiled ? TIFFTileSize(t) : TIFFStripSize(t);
  const std::uint32_t parts = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  const auto bytes = static_cast<std::size_t>(partSize) * parts;
  if (buffer.size() < bytes) {
    buffer.assign(bytes, 0);
  }
  std::uint8_t* out = buffer.data();
  bool ok = true;
  for (std::uint32_t s = 0; ok && s < parts; ++s) {
    const tmsize_t got = tiled ? TIFFReadEncodedTile(t, s, out, partSize) : TIFFReadEncodedStrip(t, s, out, partSize);
    ok = got > 0;
    out += got;
  }
  TIFFClose(t);
  return ok;
}

// Ours against libtiff on the mapped file (ref) and on the file read (read).
void RunTiff(benchmark::State& state, const std::string& path) {
  if (!TiffFixtures()) {
    state.SkipWithError("cannot write the TIFFs to /tmp");
    return;
  }
  std::vector<std::uint8_t> buffer;
  std::vector<double> ours;
  std::vector<double> mapped;
  std::vector<double> read;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    {
      CDibImage picture;
      if (picture.LoadFromFile(path) != gdi::kOk) {
        state.SkipWithError("LoadFromFile failed");
        return;
      }
      benchmark::DoNotOptimize(picture.m_pTopRow);
    }
    const Clock::time_point t1 = Clock::now();
    const bool mappedOk = ReferenceTiff(path, "r", buffer);
    const Clock::time_point t2 = Clock::now();
    const bool readOk = ReferenceTiff(path, "rm", buffer);
    const Clock::time_point t3 = Clock::now();
    if (!mappedOk || !readOk) {
      state.SkipWithError("libtiff failed");
      return;
    }
    state.SetIterationTime(Seconds(t0, t1));
    ours.push_back(Seconds(t0, t1));
    mapped.push_back(Seconds(t1, t2));
    read.push_back(Seconds(t2, t3));
  }
  bench::ReportMedians(state, ours, {{"ref", &mapped}, {"read", &read}});
}

void BM_LoadTiffRows(benchmark::State& state) {
  RunTiff(state, kTiffRowsPath);
}

void BM_LoadTiffStrip(benchmark::State& state) {
  RunTiff(state, kTiffStripPath);
}

void BM_LoadTiffLzw(benchmark::State& state) {
  RunTiff(state, kTiffLzwPath);
}

void BM_LoadTiffTiled(benchmark::State& state) {
  RunTiff(state, kTiffTiledPath);
}

BENCHMARK(BM_LoadJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LoadPngRgb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LoadPngRgba)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LoadJpegTagged6)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LoadJpegAdobeRgb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LoadJpegDisplayP3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LoadJpegSrgb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LoadJpegCmyk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_BuildConversion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LoadJpegFitted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LoadPngFitted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LoadTiffRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LoadTiffStrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LoadTiffLzw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LoadTiffTiled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
