// Hostile pictures against the decoders and the whole load: headers that claim
// enormous pictures (decompression bombs) are refused before anything of their size is
// allocated, every decoder survives corpus files cut short at many lengths without
// showing a byte it did not write, and the inputs the fuzzers found stay fixed.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Sanitizer builds cannot limit the address space (the sanitizers reserve terabytes of
// it for their shadow memory); there the allocator's own hooks count every heap byte.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_COUNT_WITH_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_COUNT_WITH_HOOKS 1
#endif
#endif

#ifdef VELMORA_COUNT_WITH_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace {

using hostile::Bytes;

// ---------------------------------------------------------------------------------
// Running a piece of work with a memory budget.

// How a bounded piece of work ended.
struct Bounded {
  bool finished = false;     // returned normally: not killed, not aborted
  bool result = false;       // what the work returned
  bool withinBudget = true;  // no more than the budget was allocated on the way
  std::string detail;
};

std::uint64_t StatusField(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line)) {
    if (line.starts_with(prefix)) {
      return std::stoull(line.substr(prefix.size())) * 1024;  // the kernel gives kB
    }
  }
  return 0;
}

// Resets the peak resident size the kernel keeps for this process.
void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

#ifdef VELMORA_COUNT_WITH_HOOKS

std::atomic<bool> gCounting{false};
std::atomic<std::int64_t> gCurrent{0};
std::atomic<std::int64_t> gPeak{0};

void OnMalloc(const volatile void*, std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) {
    const std::int64_t now = gCurrent.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
  }
}

void OnFree(const volatile void* p) {
  if (gCounting.load(std::memory_order_relaxed)) {
    gCurrent.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
  }
}

// Runs `work` in this process, counting the peak of heap bytes it holds (the hooks see
// every allocation, also libpng's and libtiff's) and the growth of resident memory
// (which covers memory mapped directly).
Bounded RunWithin(std::uint64_t budget, const std::function<bool()>& work) {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  Bounded out;
  if (!installed) {
    out.detail = "the allocator hooks could not be installed";
    out.withinBudget = false;
    return out;
  }
  ResetPeakResident();
  const std::uint64_t residentBefore = StatusField("VmRSS");
  gCurrent = 0;
  gPeak = 0;
  gCounting = true;
  out.result = work();
  gCounting = false;
  out.finished = true;
  const auto heapPeak = static_cast<std::uint64_t>(std::max<std::int64_t>(gPeak.load(), 0));
  const std::uint64_t residentPeak = StatusField("VmHWM");
  const std::uint64_t residentGrowth = residentPeak > residentBefore ? residentPeak - residentBefore : 0;
  out.withinBudget = heapPeak <= budget && residentGrowth <= budget;
  out.detail =
      "heap peak " + std::to_string(heapPeak) + " bytes, resident growth " + std::to_string(residentGrowth) + " bytes";
  return out;
}

#else

// Runs `work` in a child process whose address space may grow by at most `budget`
// bytes: any attempt to allocate the picture fails there, and the work must then fail
// cleanly instead of being killed or aborting on an exception.
Bounded RunWithin(std::uint64_t budget, const std::function<bool()>& work) {
  Bounded out;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    out.detail = "fork failed";
    return out;
  }
  if (pid == 0) {
    const std::uint64_t limit = StatusField("VmSize") + budget;
    const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) {
      ::_exit(3);
    }
    ResetPeakResident();
    const std::uint64_t residentBefore = StatusField("VmRSS");
    bool result = false;
    try {
      result = work();
    } catch (...) {
      ::_exit(4);  // nothing may throw out of a load; and the child must not go on with the tests
    }
    const bool resident = StatusField("VmHWM") <= residentBefore + budget;
    ::_exit(resident ? (result ? 0 : 1) : 2);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) {
    out.detail = "killed by signal " + std::to_string(WTERMSIG(status));
    return out;
  }
  const int code = WEXITSTATUS(status);
  out.finished = code == 0 || code == 1 || code == 2;
  out.result = code == 0;
  out.withinBudget = code != 2;
  out.detail = "child exit status " + std::to_string(code);
  return out;
}

#endif

// "A few megabytes": room for libtiff's and libpng's small structures and the
// allocator's own bookkeeping, far below any of the pictures claimed below.
constexpr std::uint64_t kBombBudget = std::uint64_t{24} << 20;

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

// A decode on a thread whose cancel scope has turned gives up and fails, for every
// decoder (both TIFF paths, and JPEG through libjpeg's progress monitor); the same bytes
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
      return std::string(decoder->Decode(rows.data(), stride) ? "decoded" : "failed");
    };

    state = 1;
    {
      imaging::CancelScope scope(state, 1);
      EXPECT_EQ(decode(), "decoded") << "cancelled while still wanted";
      state = 0;
      EXPECT_TRUE(imaging::DecodeCancelled());
      EXPECT_EQ(decode(), "failed");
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
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-read-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string path = pattern;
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
  ::unlink(path.c_str());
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

TEST(Robustness, DecompressionBombsFailWithinAFewMegabytes) {
  for (const hostile::Bomb& bomb : hostile::kBombs) {
    SCOPED_TRACE(bomb.name);
    const Bytes file = bomb.make(bomb.width, bomb.height);
    ASSERT_LT(file.size(), std::size_t{2} << 20);
    const Bounded run = RunWithin(kBombBudget, [&file] {
      if (imaging::OpenDecoder(file) != nullptr) {
        return false;
      }
      CDibImage picture;
      return picture.LoadFromBytes(file) == gdi::kFail && picture.m_hDib == nullptr;
    });
    EXPECT_TRUE(run.finished) << run.detail;
    EXPECT_TRUE(run.result) << "the header was not refused; " << run.detail;
    EXPECT_TRUE(run.withinBudget) << run.detail;
  }
}

// A GIF frame of 32768 x 32767 pixels (a frame may hold up to the picture limit) on a
// logical screen of one pixel: only the frame's first row is decoded, and the frame's
// size costs nothing.
TEST(Robustness, HugeGifFrameOnATinyScreenCostsOneRow) {
  Bytes file = hostile::Gif(32768, 32767);
  file[6] = 1;  // logical screen 1 x 1
  file[7] = 0;
  file[8] = 1;
  file[9] = 0;
  const Bounded run = RunWithin(kBombBudget, [&file] {
    CDibImage picture;
    return picture.LoadFromBytes(file) == gdi::kOk && picture.m_cx == 1 && picture.m_cy == 1;
  });
  EXPECT_TRUE(run.finished) << run.detail;
  EXPECT_TRUE(run.result) << run.detail;
  EXPECT_TRUE(run.withinBudget) << run.detail;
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
    ASSERT_NE(found, byDecoder.end()) << "no corpus file for this decoder";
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
