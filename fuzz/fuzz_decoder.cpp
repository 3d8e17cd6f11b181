// Feeds arbitrary bytes to one decoder. A successful decode is run twice, into
// memory filled with two different patterns; any byte that differs between the two
// runs was never written by the decoder, which would show uninitialised memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "platform/imaging/Decoder.h"

#define VELMORA_ENTRY_NAME(x) VELMORA_ENTRY_NAME2(x)
#define VELMORA_ENTRY_NAME2(x) VELMORA_ENTRY_##x
#define VELMORA_ENTRY_jpeg imaging::kJpegDecoder
#define VELMORA_ENTRY_png imaging::kPngDecoder
#define VELMORA_ENTRY_gif imaging::kGifDecoder
#define VELMORA_ENTRY_bmp imaging::kBmpDecoder
#define VELMORA_ENTRY_tiff imaging::kTiffDecoder

namespace {

// Keeps fuzzing fast: pictures larger than this are opened (header checks run) but
// not decoded. Decoding a picture of 64 MB twice under the sanitizers already takes
// seconds, which on a busy machine passes the fuzzer's timeout without any fault.
constexpr std::uint64_t kMaxFuzzDecodeBytes = std::uint64_t{16} << 20;

bool DecodeWithFill(std::span<const std::uint8_t> data, std::uint8_t fill, std::unique_ptr<std::uint8_t[]>& out,
                    std::size_t& size) {
  const imaging::DecoderEntry& entry = VELMORA_ENTRY_NAME(VELMORA_FUZZ_DECODER);
  std::unique_ptr<imaging::Decoder> decoder = entry.open(data);
  if (!decoder || !imaging::WithinLimits(decoder->Info())) {
    return false;
  }
  const std::uint64_t row = imaging::NativeRowBytes(decoder->Info());
  const std::uint64_t bytes = row * static_cast<std::uint64_t>(decoder->Info().height);
  if (bytes > kMaxFuzzDecodeBytes) {
    return false;
  }
  size = static_cast<std::size_t>(bytes);
  out = std::make_unique<std::uint8_t[]>(size);
  std::memset(out.get(), fill, size);
  return decoder->Decode(out.get(), static_cast<std::ptrdiff_t>(row));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const imaging::DecoderEntry& entry = VELMORA_ENTRY_NAME(VELMORA_FUZZ_DECODER);
  if (!entry.sniff(bytes)) {
    return 0;
  }
  std::unique_ptr<std::uint8_t[]> first;
  std::unique_ptr<std::uint8_t[]> second;
  std::size_t firstSize = 0;
  std::size_t secondSize = 0;
  const bool ok1 = DecodeWithFill(bytes, 0x00, first, firstSize);
  const bool ok2 = DecodeWithFill(bytes, 0xFF, second, secondSize);
  if (ok1 != ok2) {
    std::abort();  // the same bytes must decode the same way
  }
  if (ok1 && (firstSize != secondSize || std::memcmp(first.get(), second.get(), firstSize) != 0)) {
    std::abort();  // a byte the decoder did not write
  }
  return 0;
}
