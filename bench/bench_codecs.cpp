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
//   BM_LoadAvif   reference: the same through libheif (its AV1 decoder being the program's
//                 dav1d one, as libheif in this process has it), and Debian's libavif
//                 (dav1d, maxThreads the same, libyuv's conversion to B, G, R): vs_libavif.
//   BM_LoadJxl    reference: libjxl into an RGB buffer with a runner of the same threads.
// Each file is read from the disk by both. Ours and the references run interleaved so that
// they see the same machine load; the counters give the medians and the ratios.

#include <avif/avif.h>
#include <benchmark/benchmark.h>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>
#include <webp/decode.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchPhotos.h"
#include "bench/BenchTiming.h"
#include "platform/imaging/CodecRows.h"
#include "slots/DibImage.h"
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

void BM_LoadJxl(benchmark::State& state) {
  const std::string& path = JxlFile();
  Bytes buffer(std::size_t{kWidth} * kHeight * 3);
  Compare(state, path,
          {{"ref", [&] {
              const Bytes file = ReadAll(path);
              const std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> dec(JxlDecoderCreate(nullptr),
                                                                           JxlDecoderDestroy);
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
            }}});
}

BENCHMARK(BM_LoadWebp)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_LoadHeic)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_LoadHeicGrid)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_LoadAvif)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_LoadJxl)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
