// CDibImage::LoadFromFile of 6000×4000 photos in today's formats, judged against each
// format's library decoding the same file on its own into a buffer allocated once, with the
// same worker threads (imaging::CodecWorkerThreads()).
//
// At start the benchmark writes the photo-like picture of bench_decode.cpp to /tmp in each
// format, with each encoder's fast settings: WebP lossy at quality 80, HEIC (x265) and AVIF
// (aom) at quality 80, 4:2:0, JPEG XL lossy at distance 1.
//   BM_LoadWebp   reference: WebPDecodeBGRInto.                                 Goal ≤ 1.15.
//   BM_LoadHeic   reference: libheif's heif_decode_image to interleaved RGB.    Goal ≤ 1.15.
//                 libheif_libde265: the same through libheif's own libde265 decoder, which
//                 runs one worker thread (the program's own runs CodecWorkerThreads()).
//                 FFmpeg's HEVC decoder on the same stream: bench/heic_compare.sh.
//   BM_LoadHeicGrid the same photo as a grid of 512 x 512 tiles, as phones write theirs.
//   BM_LoadAvif   reference: Debian's libavif (dav1d, maxThreads the same, libyuv's
//                 conversion to B, G, R): vs_libavif, goal ≤ 1.15; and the same file through
//                 libheif (with the program's dav1d decoder, as libheif in this process has
//                 it), the way the program read AVIF before its own AVIF decoder: vs_ref.
// bench/codec_tools_compare.sh times the same AVIF and WebP files against avifdec and dwebp
// as whole processes, on one and on two processors.
//   BM_LoadJxl    reference: libjxl into an RGB buffer with a runner of the same threads.
//   BM_LoadJxlLossless  the same for the photo stored lossless (effort 3). Goal ≤ 1.15.
// bench/jxl_compare.sh compares whole processes with djxl on one and two threads.
//   BM_RecycledLoop/{webp,avif,tiff}  a decode loop as browsing runs it: each picture
//                 loaded while the one before is still held, then that one freed (the far
//                 picture the strip lets go). Reference: the page cache's cap at 0, so that
//                 every file buffer and DIB is fresh pages; ours, right after in the same
//                 run: the cache at its default cap. Counters: the medians, the ratio, and the page faults per
//                 decode of each (getrusage's minor faults). The TIFF is the 6000×4000
//                 photo uncompressed in one strip.
//   BM_LoadHdrAvif  the photo as a 10-bit PQ AVIF (BT.2020, its white at 203 nits; libavif
//                 with aom, 4:2:0, fastest), tone-mapped for the sRGB display. Reference: the
//                 same 10-bit samples in a file that says BT.709/sRGB, decoded as SDR (no
//                 conversion) by the same CDibImage::LoadFromFile. Goal ≤ 1.3.
// Each file is read from the disk by both. Ours and the references run interleaved so that
// they see the same machine load; the counters give the medians and the ratios.

#include <avif/avif.h>
#include <benchmark/benchmark.h>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>
#include <sys/resource.h>
#include <webp/decode.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchPhotos.h"
#include "bench/BenchTiff.h"
#include "bench/BenchTiming.h"
#include "platform/PageCache.h"
#include "platform/imaging/CodecRows.h"
#include "slots/DibImage.h"
#include "tools/avif_writer.h"
#include "tools/codec_writers.h"

namespace {

using bench::Clock;
using bench::Seconds;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return !bytes.empty() && static_cast<bool>(out.flush());
}

const tools::Source& Photo() {
  static const tools::Source photo{kWidth, kHeight, 3, 8, bench::PhotoPixels(kWidth, kHeight, 3), {}};
  return photo;
}

// The file of one format, written once per run of the program.
const std::string& Fixture(const char* name, Bytes (*make)()) {
  static std::vector<std::unique_ptr<std::string>> written;
  const std::string path = std::string("/tmp/velmora-bench-photo-6000x4000.") + name;
  for (const auto& p : written) {
    if (*p == path) {
      return *p;
    }
  }
  written.push_back(std::make_unique<std::string>(WriteAll(path, make()) ? path : std::string()));
  return *written.back();
}

const std::string& WebpFile() {
  return Fixture("webp", [] { return tools::Webp(Photo(), false, 80); });
}
const std::string& HeicFile() {
  return Fixture("heic", [] { return tools::Heif(Photo(), {heif_compression_HEVC, false, 80, 1, true}); });
}
// The photo as phones write theirs: a grid of 512 x 512 tiles (12 x 8, the last row and
// column cut to 6000 x 4000).
const std::string& HeicGridFile() {
  return Fixture("grid.heic", [] {
    const tools::Source whole{6144, 4096, 3, 8, bench::PhotoPixels(6144, 4096, 3), {}};
    return tools::HeifGrid(whole, 512, kWidth, kHeight, {heif_compression_HEVC, false, 80, 1, true});
  });
}
const std::string& AvifFile() {
  return Fixture("avif", [] { return tools::Heif(Photo(), {heif_compression_AV1, false, 80, 1, true}); });
}
const std::string& JxlFile() {
  return Fixture("jxl", [] { return tools::Jxl(Photo(), {false, 1.0F, 1, 1, false}); });
}
const std::string& JxlLosslessFile() {
  return Fixture("lossless.jxl", [] { return tools::Jxl(Photo(), {}); });
}

// The photo at 10 bits: as PQ codes of its sRGB light with white at 203 nits (each channel on
// its own; the speed does not depend on the primaries), or as the sRGB values widened.
tools::Source DeepPhoto(bool pq) {
  std::uint16_t codes[256];
  for (int v = 0; v < 256; ++v) {
    const double e = v / 255.0;
    const double linear = e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
    const double y = std::pow(203.0 * linear / 10000.0, 0.1593017578125);
    const double signal = pq ? std::pow((0.8359375 + 18.8515625 * y) / (1 + 18.6875 * y), 78.84375) : e;
    codes[v] = static_cast<std::uint16_t>(std::lround(signal * 1023));
  }
  tools::Source s{kWidth, kHeight, 3, 10, {}, {}};
  s.deep.reserve(Photo().samples.size());
  for (const std::uint8_t v : Photo().samples) {
    s.deep.push_back(codes[v]);
  }
  return s;
}

const std::string& HdrAvifFile() {
  return Fixture("pq.avif", [] { return tools::Avif(DeepPhoto(true), {9, 16, 24, true, false}); });
}
const std::string& SdrDeepAvifFile() {
  return Fixture("sdr10.avif", [] { return tools::Avif(DeepPhoto(false), {1, 13, 24, true, false}); });
}

// Ours and `references` in turn, each iteration; the ratios are ours to each reference.
void Compare(benchmark::State& state, const std::string& path,
             const std::vector<std::pair<const char*, std::function<bool()>>>& references) {
  if (path.empty()) {
    state.SkipWithError("cannot make the picture");
    return;
  }
  std::vector<double> ours;
  std::vector<std::vector<double>> theirs(references.size());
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
    ours.push_back(Seconds(t0, Clock::now()));
    for (std::size_t i = 0; i < references.size(); ++i) {
      const Clock::time_point t1 = Clock::now();
      if (!references[i].second()) {
        state.SkipWithError("the reference failed");
        return;
      }
      theirs[i].push_back(Seconds(t1, Clock::now()));
    }
  }
  state.counters["ours_ms"] = bench::Median(ours) * 1e3;
  for (std::size_t i = 0; i < references.size(); ++i) {
    state.counters[std::string(references[i].first) + "_ms"] = bench::Median(theirs[i]) * 1e3;
    state.counters[std::string("vs_") + references[i].first] = bench::Median(ours) / bench::Median(theirs[i]);
  }
}

void BM_LoadWebp(benchmark::State& state) {
  const std::string& path = WebpFile();
  Bytes buffer(std::size_t{kWidth} * kHeight * 3);
  Compare(state, path, {{"ref", [&] {
                           const Bytes file = ReadAll(path);
                           return WebPDecodeBGRInto(file.data(), file.size(), buffer.data(), buffer.size(),
                                                    kWidth * 3) != nullptr;
                         }}});
}

// libheif's decode of the file to interleaved RGB by the decoder `decoderId` (null: the one
// libheif picks, the program's own where it has registered one).
bool HeifReference(const std::string& path, const char* decoderId = nullptr) {
  const Bytes file = ReadAll(path);
  const std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
  heif_context_set_max_decoding_threads(ctx.get(), imaging::CodecWorkerThreads());
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->convert_hdr_to_8bit = 1;
  options->decoder_id = decoderId;
  const bool ok =
      heif_context_read_from_memory_without_copy(ctx.get(), file.data(), file.size(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(ctx.get(), &handle).code == heif_error_Ok &&
      heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options).code ==
          heif_error_Ok;
  heif_decoding_options_free(options);
  heif_image_release(image);
  heif_image_handle_release(handle);
  return ok;
}

void BM_LoadHeic(benchmark::State& state) {
  const std::string& path = HeicFile();
  Compare(state, path, {{"ref", [&] { return HeifReference(path); }}, {"libheif_libde265", [&] {
                                                                         return HeifReference(path, "libde265");
                                                                       }}});
}

void BM_LoadHeicGrid(benchmark::State& state) {
  const std::string& path = HeicGridFile();
  Compare(state, path, {{"ref", [&] { return HeifReference(path); }}, {"libheif_libde265", [&] {
                                                                         return HeifReference(path, "libde265");
                                                                       }}});
}

void BM_LoadAvif(benchmark::State& state) {
  const std::string& path = AvifFile();
  avifRGBImage rgb{};
  Bytes buffer(std::size_t{kWidth} * kHeight * 3);
  Compare(state, path,
          {{"ref", [&] { return HeifReference(path); }},
           {"libavif", [&] {
              const Bytes file = ReadAll(path);
              avifDecoder* decoder = avifDecoderCreate();
              decoder->maxThreads = imaging::CodecWorkerThreads();
              bool ok = avifDecoderSetIOMemory(decoder, file.data(), file.size()) == AVIF_RESULT_OK &&
                        avifDecoderParse(decoder) == AVIF_RESULT_OK && avifDecoderNextImage(decoder) == AVIF_RESULT_OK;
              if (ok) {
                avifRGBImageSetDefaults(&rgb, decoder->image);
                rgb.format = AVIF_RGB_FORMAT_BGR;
                rgb.depth = 8;
                rgb.pixels = buffer.data();
                rgb.rowBytes = kWidth * 3;
                ok = avifImageYUVToRGB(decoder->image, &rgb) == AVIF_RESULT_OK;
              }
              avifDecoderDestroy(decoder);
              return ok;
            }}});
}

void BM_LoadHdrAvif(benchmark::State& state) {
  const std::string& path = HdrAvifFile();
  const std::string& sdr = SdrDeepAvifFile();
  Compare(state, sdr.empty() ? sdr : path, {{"sdr", [&] {
                                               CDibImage picture;
                                               return picture.LoadFromFile(sdr) == gdi::kOk;
                                             }}});
}

// libjxl's own decode of the file at `path` into `buffer` (R G B), with the same threads.
bool JxlReference(const std::string& path, Bytes& buffer) {
  const Bytes file = ReadAll(path);
  const std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> dec(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
  const std::unique_ptr<void, void (*)(void*)> runner(
      JxlThreadParallelRunnerCreate(nullptr, static_cast<std::size_t>(imaging::CodecWorkerThreads())),
      JxlThreadParallelRunnerDestroy);
  JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get());
  JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(dec.get(), file.data(), file.size());
  JxlDecoderCloseInput(dec.get());
  const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
    if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      JxlDecoderSetImageOutBuffer(dec.get(), &format, buffer.data(), buffer.size());
    } else {
      return status == JXL_DEC_FULL_IMAGE;
    }
  }
}

void BM_LoadJxl(benchmark::State& state) {
  const std::string& path = JxlFile();
  Bytes buffer(std::size_t{kWidth} * kHeight * 3);
  Compare(state, path, {{"ref", [&] { return JxlReference(path, buffer); }}});
}

void BM_LoadJxlLossless(benchmark::State& state) {
  const std::string& path = JxlLosslessFile();
  Bytes buffer(std::size_t{kWidth} * kHeight * 3);
  Compare(state, path, {{"ref", [&] { return JxlReference(path, buffer); }}});
}

const std::string& TiffFile() {
  static const std::string path = [] {
    const std::string file = "/tmp/velmora-bench-photo-6000x4000-recycled.tif";
    return bench::WriteRgbTiff(file, Photo().samples, kWidth, kHeight, COMPRESSION_NONE, kHeight) ? file
                                                                                                  : std::string();
  }();
  return path;
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// One step of the loop: `next` loaded while `held` is still there, then `held` freed.
// Its time and page faults are added to `seconds` and `faults`.
bool LoopStep(const std::string& path, std::unique_ptr<CDibImage>& held, std::vector<double>& seconds,
              std::vector<double>& faults) {
  const long f0 = MinorFaults();
  const Clock::time_point t0 = Clock::now();
  auto next = std::make_unique<CDibImage>();
  if (next->LoadFromFile(path) != gdi::kOk) {
    return false;
  }
  held = std::move(next);
  seconds.push_back(Seconds(t0, Clock::now()));
  faults.push_back(static_cast<double>(MinorFaults() - f0));
  return true;
}

void RecycledLoop(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("cannot make the picture");
    return;
  }
  const std::size_t cap = platform::SetPageCacheBytes(platform::kPageCacheBytesDefault);
  std::vector<double> ours;
  std::vector<double> oursFaults;
  std::vector<double> fresh;
  std::vector<double> freshFaults;
  std::unique_ptr<CDibImage> held;
  // The two loops one after the other, since what the cache holds is what is measured: first
  // with nothing kept, then, after one step that fills the cache, as browsing runs.
  platform::SetPageCacheBytes(0);
  for (auto _ : state) {
    if (!LoopStep(path, held, fresh, freshFaults)) {
      state.SkipWithError("LoadFromFile failed");
      break;
    }
  }
  platform::SetPageCacheBytes(platform::kPageCacheBytesDefault);
  std::vector<double> warmUp;
  std::vector<double> warmUpFaults;
  for (std::size_t i = 0; i <= fresh.size(); ++i) {
    if (!LoopStep(path, held, i == 0 ? warmUp : ours, i == 0 ? warmUpFaults : oursFaults)) {
      state.SkipWithError("LoadFromFile failed");
      break;
    }
  }
  held.reset();
  platform::SetPageCacheBytes(cap);
  state.counters["ours_ms"] = bench::Median(ours) * 1e3;
  state.counters["fresh_ms"] = bench::Median(fresh) * 1e3;
  state.counters["vs_fresh"] = bench::Median(ours) / bench::Median(fresh);
  state.counters["ours_faults"] = bench::Median(oursFaults);
  state.counters["fresh_faults"] = bench::Median(freshFaults);
}

void BM_RecycledLoop(benchmark::State& state) {
  const std::string& path = state.range(0) == 0 ? WebpFile() : state.range(0) == 1 ? AvifFile() : TiffFile();
  state.SetLabel(state.range(0) == 0 ? "webp" : state.range(0) == 1 ? "avif" : "tiff");
  RecycledLoop(state, path);
}

BENCHMARK(BM_LoadWebp)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_LoadHeic)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_LoadHeicGrid)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_LoadAvif)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_LoadHdrAvif)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_LoadJxl)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_LoadJxlLossless)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_RecycledLoop)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
