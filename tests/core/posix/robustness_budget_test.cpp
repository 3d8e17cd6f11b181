// Decompression bombs with a memory budget: a header that claims an enormous picture is
// refused before anything of its size is allocated. The work runs in a child process
// whose address space is limited (POSIX fork and setrlimit), or, in sanitizer builds,
// under the allocator's own hooks; both read the resident size from Linux's /proc.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/imaging/Decoder.h"
#include "platform/imaging/FileBytes.h"
#include "slots/DibImage.h"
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

// A JPEG of 20000 x 14000 pixels, whose 32-bit DIB at 1:1 would be beyond the limit, is
// fitted into a small DIB from rows decoded and reduced a band at a time, within the
// budget; at 1:1 it is refused before anything of its size is allocated.
TEST(Robustness, AJpegBeyondTheLimitAtOneToOneIsFittedWithinAFewMegabytes) {
  const Bytes file = hostile::Jpeg(20000, 14000);
  const Bounded fitted = RunWithin(kBombBudget, [&file] {
    CDibImage picture;
    // A small view: the sanitizers' shadow of the DIB's pages counts as resident too.
    return picture.LoadFromBytes(file, {640, 480}) == gdi::kOk && picture.m_cx == 630 && picture.m_cy == 441;
  });
  EXPECT_TRUE(fitted.finished) << fitted.detail;
  EXPECT_TRUE(fitted.result) << "not fitted; " << fitted.detail;
  EXPECT_TRUE(fitted.withinBudget) << fitted.detail;
  const Bounded whole = RunWithin(kBombBudget, [&file] {
    CDibImage picture;
    return picture.LoadFromBytes(file) == gdi::kFail && picture.m_hDib == nullptr;
  });
  EXPECT_TRUE(whole.finished) << whole.detail;
  EXPECT_TRUE(whole.result) << "not refused at 1:1; " << whole.detail;
  EXPECT_TRUE(whole.withinBudget) << whole.detail;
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

// A HEIC of 8 x 16 pixels whose alpha plane is a grid of a far larger picture: refused for
// what it declares, within the budget.
TEST(Robustness, HeifAlphaGridBeyondThePictureIsRefusedWithinTheBudget) {
  const Bytes file = hostile::HeifHugeAlphaGrid();
  const Bounded run = RunWithin(kBombBudget, [&file] {
    CDibImage picture;
    return picture.LoadFromBytes(file) == gdi::kFail;
  });
  EXPECT_TRUE(run.finished) << run.detail;
  EXPECT_TRUE(run.result) << run.detail;
  EXPECT_TRUE(run.withinBudget) << run.detail;
}

#ifndef VELMORA_COUNT_WITH_HOOKS
// A file larger than the memory the process can still have: reading it into memory fails,
// as every failure of the model does, instead of throwing. (Only with a limited address
// space: the sanitizers' allocators would hand the memory out.)
TEST(Robustness, FileLargerThanTheMemoryLeftFailsToReadWithoutThrowing) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("velmora-large-" + std::to_string(::getpid()) + ".jpg");
  { std::ofstream(path).put('x'); }
  std::filesystem::resize_file(path, std::uintmax_t{256} << 20);  // sparse: nothing is written
  const Bounded run = RunWithin(kBombBudget, [&path] {
    imaging::FileBytes bytes;
    return !bytes.Read(path.c_str()) && bytes.Bytes().empty();
  });
  std::filesystem::remove(path);
  EXPECT_TRUE(run.finished) << run.detail;
  EXPECT_TRUE(run.result) << run.detail;
}
#endif

}  // namespace
