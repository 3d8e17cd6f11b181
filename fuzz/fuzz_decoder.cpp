// Feeds arbitrary bytes to one decoder (VELMORA_FUZZ_DECODER names its entry of the
// decoder table in lower case, as fuzz/decoders.txt lists it). A successful decode is run twice, into memory filled
// with two different patterns, once top row first and once bottom row first (the two row orders the program decodes
// into); any byte that differs between the two runs was never written by the decoder, which would show uninitialised
// memory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "platform/imaging/Decoder.h"

namespace {

// Keeps fuzzing fast: pictures larger than this are opened (header checks run) but
// not decoded. Decoding a picture of 64 MB twice under the sanitizers already takes
// seconds, which on a busy machine passes the fuzzer's timeout without any fault.
constexpr std::uint64_t kMaxFuzzDecodeBytes = std::uint64_t{16} << 20;

// The table entry whose name, in lower case, is VELMORA_FUZZ_DECODER. A target built for a
// name the table does not have stops at its first input.
const imaging::DecoderEntry& Entry() {
  static const imaging::DecoderEntry* const found = [] {
    const std::string_view wanted = VELMORA_FUZZ_DECODER;
    for (const imaging::DecoderEntry* entry : imaging::Decoders()) {
      if (std::ranges::equal(entry->name, wanted, [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
          })) {
        return entry;
      }
    }
    std::abort();
  }();
  return *found;
}

// Decodes into memory filled with `fill`; with `bottomUp` the decoder writes the last
// row of the memory first. `out` holds the rows top row first either way. What the decode
// did; a picture too large to fuzz fails for kTooLarge.
imaging::DecodeResult DecodeWithFill(std::span<const std::uint8_t> data, std::uint8_t fill, bool bottomUp,
                                     std::unique_ptr<std::uint8_t[]>& out, std::size_t& size) {
  imaging::Refusal refusal = imaging::Refusal::kNone;
  std::unique_ptr<imaging::Decoder> decoder = Entry().open(data, refusal);
  if (!decoder) {
    return imaging::DecodeResult::Failed(refusal);
  }
  if (!imaging::WithinLimits(decoder->Info())) {
    return imaging::DecodeResult::Failed(imaging::Refusal::kTooLarge);
  }
  const std::uint64_t row = imaging::NativeRowBytes(decoder->Info());
  const std::uint64_t bytes = row * static_cast<std::uint64_t>(decoder->Info().height);
  if (bytes > kMaxFuzzDecodeBytes) {
    return imaging::DecodeResult::Failed(imaging::Refusal::kTooLarge);
  }
  size = static_cast<std::size_t>(bytes);
  out = std::make_unique<std::uint8_t[]>(size);
  std::memset(out.get(), fill, size);
  const auto stride = static_cast<std::ptrdiff_t>(row);
  if (!bottomUp) {
    return decoder->Decode(out.get(), stride);
  }
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(size) - stride;
  const imaging::DecodeResult result = decoder->Decode(out.get() + last, -stride);
  if (!result.Shown()) {
    return result;
  }
  // Back to top row first, for the comparison with the other run.
  const auto height = static_cast<std::size_t>(decoder->Info().height);
  for (std::size_t y = 0; y < height / 2; ++y) {
    std::swap_ranges(out.get() + y * row, out.get() + (y + 1) * row, out.get() + (height - 1 - y) * row);
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (!Entry().sniff(bytes)) {
    return 0;
  }
  std::unique_ptr<std::uint8_t[]> first;
  std::unique_ptr<std::uint8_t[]> second;
  std::size_t firstSize = 0;
  std::size_t secondSize = 0;
  const imaging::DecodeResult result1 = DecodeWithFill(bytes, 0x00, false, first, firstSize);
  const imaging::DecodeResult result2 = DecodeWithFill(bytes, 0xFF, true, second, secondSize);
  if (result1 != result2) {
    std::abort();  // the same bytes must decode the same way, with the same result
  }
  if (result1.kind == imaging::DecodeKind::kFailed && result1.reason == imaging::Refusal::kNone) {
    std::abort();  // a failure says why
  }
  if (result1.Shown() && result1.rows < 0) {
    std::abort();  // rows that arrived are counted from none up
  }
  if (result1.Shown() && (firstSize != secondSize || std::memcmp(first.get(), second.get(), firstSize) != 0)) {
    std::abort();  // a byte the decoder did not write
  }
  return 0;
}
