// Hostile pictures against the decoders and the whole load: the decompression bombs
// are real pictures (posix/robustness_budget_test.cpp shows them refused within a
// memory budget), every decoder survives corpus files cut short at many lengths without
// showing a byte it did not write, and the inputs the fuzzers found stay fixed.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/Decoder.h"
#include "platform/imaging/FileBytes.h"
#include "slots/DibImage.h"
#include "tests/core/decode_harness.h"
#include "tests/core/hostile_fixtures.h"
#include "tests/core/strip_fixtures.h"
#include "tools/exif_block.h"

namespace {

using hostile::Bytes;

// ---------------------------------------------------------------------------------
// Decompression bombs.

// The writers make real pictures: at a small size each decodes, to its expected format.
// (The RGBA PNG holds one row of data; its other rows decode as missing, zero.)
TEST(Robustness, BombWritersMakeRealPictures) {
  for (const hostile::Writer& w : hostile::kWriters) {
    SCOPED_TRACE(w.name);
    const decode_harness::Decoded d = decode_harness::DecodeChecked(w.make(13, 9));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.format, w.format);
    EXPECT_EQ(d.info.width, 13);
    EXPECT_EQ(d.info.height, 9);
  }
}

// A decode on a thread whose cancel scope has turned gives up and says it was cancelled,
// for every decoder (both TIFF paths, and JPEG through libjpeg's progress monitor); the same bytes
// decode on a thread without a scope, and a scope on one thread cancels nothing on
// another.
TEST(Robustness, CancelledDecodesGiveUp) {
  std::atomic<std::int32_t> state{1};
  for (const hostile::Writer& w : hostile::kWriters) {
    SCOPED_TRACE(w.name);
    const Bytes bytes = w.make(64, 48);
    const auto decode = [&bytes] {
      std::unique_ptr<imaging::Decoder> decoder = imaging::OpenDecoder(bytes);
      if (decoder == nullptr) return std::string("not opened");
      const auto stride = static_cast<std::ptrdiff_t>(imaging::NativeRowBytes(decoder->Info()));
      std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) * 48);
      // Some writers' pictures hold fewer rows than they claim: shown all the same.
      const imaging::DecodeResult result = decoder->Decode(rows.data(), stride);
      return result.Shown() ? std::string("decoded") : std::string(imaging::DecodeKindName(result.kind));
    };

    state = 1;
    {
      imaging::CancelScope scope(state, 1);
      EXPECT_EQ(decode(), "decoded") << "cancelled while still wanted";
      state = 0;
      EXPECT_TRUE(imaging::DecodeCancelled());
      EXPECT_EQ(decode(), "cancelled");
      std::string elsewhere;
      std::thread([&] { elsewhere = decode(); }).join();
      EXPECT_EQ(elsewhere, "decoded") << "a scope reached another thread";
    }
    EXPECT_FALSE(imaging::DecodeCancelled());
    EXPECT_EQ(decode(), "decoded") << "the scope outlived itself";
  }
}

// Reading the file is given up as well: a file of several read chunks is read whole
// without a scope and not at all once the scope has turned.
TEST(Robustness, CancelledLoadGivesUpReadingTheFile) {
  const velmora_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.File("large.bin");
  ASSERT_TRUE(hostile::WriteFile(path, Bytes(std::size_t{20} << 20, 0x5A)));
  std::atomic<std::int32_t> state{1};
  {
    imaging::FileBytes file;
    imaging::CancelScope scope(state, 1);
    EXPECT_TRUE(file.Read(path.c_str()));
    EXPECT_EQ(file.Bytes().size(), std::size_t{20} << 20);
    state = 0;
    EXPECT_FALSE(file.Read(path.c_str()));
    EXPECT_TRUE(file.Bytes().empty());
  }
}

// The grey PNG bomb is genuine: its megabyte of compressed data inflates to the whole
// picture. Shown on a smaller sibling made the same way (the full bomb would take
// seconds to inflate): 3 MB of zero rows in a few kilobytes.
TEST(Robustness, ZeroRowsStreamInflatesToEveryRow) {
  constexpr std::uint64_t kRowBytes = 6001;
  constexpr std::uint64_t kRows = 520;  // several blocks and a short one at the end
  const Bytes stream = hostile::ZeroRowsStream(kRowBytes, kRows);
  EXPECT_LT(stream.size(), kRowBytes * kRows / 500);
  Bytes inflated(kRowBytes * kRows + 1, 0xAA);
  uLongf size = static_cast<uLongf>(inflated.size());
  ASSERT_EQ(uncompress(inflated.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  ASSERT_EQ(size, kRowBytes * kRows);
  EXPECT_EQ(std::count(inflated.begin(), inflated.begin() + static_cast<std::ptrdiff_t>(size), 0),
            static_cast<std::ptrdiff_t>(size));
}

// ---------------------------------------------------------------------------------
// Markers by the hundred thousand.

// An ICC chunk of a JPEG's APP2 segment: chunk `sequence` of `count`, holding `data`.
Bytes IccChunk(std::uint8_t sequence, std::uint8_t count, const Bytes& data) {
  Bytes chunk = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, sequence, count};
  chunk.insert(chunk.end(), data.begin(), data.end());
  return chunk;
}

std::vector<hostile::Segment> Joined(std::initializer_list<std::vector<hostile::Segment>> parts) {
  std::vector<hostile::Segment> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The JPEG decoder reads the segments it uses (the first Exif APP1, the ICC chunks of APP2)
// and skips every other one, whatever their number: each file opens and decodes, and what it
// reads is found among the crowd, in the file's order.
TEST(Robustness, JpegMarkersByTheHundredThousandAreSkippedAndTheOnesReadFound) {
  constexpr std::uint8_t kApp1 = 0xE1;
  constexpr std::uint8_t kApp2 = 0xE2;
  const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'x', 'm', 'p', '/', 0, 'x'};
  const Bytes half1(300, 0x41);
  const Bytes half2(200, 0x42);
  Bytes whole = half1;
  whole.insert(whole.end(), half2.begin(), half2.end());
  struct Case {
    const char* name;
    std::vector<hostile::Segment> segments;
    int orientation;
    Bytes profile;  // empty: untagged
  };
  const Case cases[] = {
      {"160,000 empty APP1", hostile::Repeated(kApp1, {}, 160000), 1, {}},
      {"100,000 XMP-like APP1, then Exif",
       Joined({hostile::Repeated(kApp1, xmp, 100000), {{kApp1, tools::OrientationSegment(6)}}}),
       6,
       {}},
      {"Exif 6, then 50,000 Exif 3",
       Joined({{{kApp1, tools::OrientationSegment(6)}}, hostile::Repeated(kApp1, tools::OrientationSegment(3), 50000)}),
       6,
       {}},
      {"a two-chunk profile among 100,000 empty APP2",
       Joined({hostile::Repeated(kApp2, {}, 50000),
               {{kApp2, IccChunk(2, 2, half2)}},
               hostile::Repeated(kApp2, {}, 50000),
               {{kApp2, IccChunk(1, 2, half1)}}}),
       1, whole},
      {"300 chunks claiming to be the only one", hostile::Repeated(kApp2, IccChunk(1, 1, half1), 300), 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const decode_harness::Decoded d =
        decode_harness::DecodeChecked(hostile::WithSegments(hostile::Jpeg(64, 48), c.segments));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.width, 64);
    EXPECT_EQ(d.info.height, 48);
    EXPECT_EQ(d.info.orientation, c.orientation);
    EXPECT_EQ(d.info.colour.iccProfile, c.profile);
    EXPECT_EQ(d.info.colour.tag, c.profile.empty() ? imaging::ColourTag::kUntagged : imaging::ColourTag::kIccProfile);
  }
}

// ---------------------------------------------------------------------------------
// Truncation sweep over the corpus.

// Every regular file of the corpus that is not a suite's text, by the decoder whose
// sniffer claims it.
std::map<std::string, std::vector<std::filesystem::path>> CorpusByDecoder() {
  std::map<std::string, std::vector<std::filesystem::path>> out;
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::recursive_directory_iterator it(decode_harness::CorpusDir(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string ext = it->path().extension().string();
    if (it->is_regular_file() && ext != ".txt" && ext != ".md" && ext != ".html" && ext != ".sha256") {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    const Bytes head = [&path] {
      Bytes bytes(16, 0);
      std::ifstream in(path, std::ios::binary);
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      return bytes;
    }();
    if (const imaging::DecoderEntry* entry = imaging::FindDecoder(head)) {
      out[std::string(entry->name)].push_back(path);
    }
  }
  return out;
}

struct CorpusFile {
  std::filesystem::path path;
  Bytes bytes;
};

// Up to `count` files spread evenly over the sorted list, each at most `maxBytes` long
// and opening to a picture of at most `maxPixelBytes` (so the sweep stays quick).
std::vector<CorpusFile> Selection(const std::vector<std::filesystem::path>& files, std::size_t count,
                                  std::uint64_t maxBytes, std::uint64_t maxPixelBytes) {
  std::vector<CorpusFile> candidates;
  for (const auto& path : files) {
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (error || size > maxBytes) {
      continue;
    }
    Bytes bytes = decode_harness::ReadFileBytes(path);
    const std::unique_ptr<imaging::Decoder> decoder = imaging::OpenDecoder(bytes);
    if (decoder && imaging::NativeRowBytes(decoder->Info()) * static_cast<std::uint64_t>(decoder->Info().height) <=
                       maxPixelBytes) {
      candidates.push_back({path, std::move(bytes)});
    }
  }
  std::vector<CorpusFile> out;
  for (std::size_t i = 0; i < count && i < candidates.size(); ++i) {
    out.push_back(std::move(candidates[i * candidates.size() / std::min(count, candidates.size())]));
  }
  return out;
}

// Each file cut at every length below 64 (headers) and at 16 lengths spread over the
// rest; each prefix is decoded twice, into memory of opposite fill and row order, from
// a buffer of exactly its length, so that a read past the end, a crash, or a byte the
// decoder never wrote shows.
TEST(Robustness, EveryDecoderSurvivesCorpusFilesCutShort) {
  SKIP_WITHOUT_CORPUS("");
  const auto byDecoder = CorpusByDecoder();
  for (const imaging::DecoderEntry* entry : imaging::Decoders()) {
    const std::string name(entry->name);
    SCOPED_TRACE(name);
    const auto found = byDecoder.find(name);
    if (found == byDecoder.end()) {
      // The corpus has no suite of today's formats (WebP, HEIF, JPEG XL): their files are
      // made in code and cut short in codec_decoder_test.cpp.
      continue;
    }
    const std::vector<CorpusFile> files = Selection(found->second, 40, 256 << 10, 2 << 20);
    EXPECT_GE(files.size(), 10u);
    for (const auto& [path, file] : files) {
      std::vector<std::size_t> cuts;
      for (std::size_t n = 0; n < std::min<std::size_t>(64, file.size()); ++n) {
        cuts.push_back(n);
      }
      for (std::size_t i = 1; i <= 16 && file.size() > 64; ++i) {
        cuts.push_back(64 + (file.size() - 64) * i / 17);
      }
      for (const std::size_t n : cuts) {
        SCOPED_TRACE(path.string() + " (" + std::to_string(file.size()) + " bytes) cut to " + std::to_string(n));
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        decode_harness::DecodeChecked(prefix);
        if (HasFailure()) {
          return;
        }
      }
    }
  }
}

}  // namespace
