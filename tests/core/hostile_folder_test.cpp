// Folders a stranger could hand the viewer, run through the scan and the background
// loader: entries that are not regular files, files that change between the scan and
// their decode, a folder removed while open, a very large folder, and the memory the
// slots hold while the user browses back and forth.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hostile_fixtures.h"
#include "strip/FolderScan.h"
#include "strip/ImageStrip.h"
#include "strip_fixtures.h"

using velmora_test::Dib24Bytes;
using velmora_test::SlotAt;
using velmora_test::TempDir;
using velmora_test::WaitFor;
using velmora_test::WaitForLoaderRest;
using velmora_test::WalkLoaderOverStrip;
using velmora_test::WriteBmp;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A UNIX socket bound at `path`, closed when the object goes; the socket file stays.
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof(address.sun_path)) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~BoundSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

// True when the slot holds no picture, no path and no rectangle.
bool IsEmpty(CImageSlot& slot) {
  std::lock_guard<std::recursive_mutex> lock(slot.m_lock);
  return slot.m_pImage.load() == nullptr && slot.m_strPath.empty() && slot.m_rect.Get() == SlotRect{};
}

// The index of the slot whose file was opened as `path`, or -1.
std::int32_t IndexOf(CImageStrip& strip, const std::string& path) {
  for (std::int32_t i = 0; i < strip.m_nCount.load(); ++i) {
    if (SlotAt(strip, i).m_strOpenPath == path) return i;
  }
  return -1;
}

// Ends a loader that is blocked opening the FIFO for reading (the fault the hostile
// folder test looks for) by opening it for writing once, so that the test can end.
void ReleaseFifoReader(const std::string& fifo) {
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

struct HostileEntry {
  const char* name;
  // Makes the entry at `path`; true when it was made.
  bool (*make)(const std::string& path);
};

const HostileEntry kHostileEntries[] = {
    {"fifo.jpg", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
    {"devzero.jpg", [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; }},
    {"loop1.jpg",
     [](const std::string& path) {
       const std::string other = fs::path(path).parent_path() / "loop2.jpg";
       return ::symlink(other.c_str(), path.c_str()) == 0 && ::symlink(path.c_str(), other.c_str()) == 0;
     }},
    {"dangling.png",
     [](const std::string& path) {
       return ::symlink((fs::path(path).parent_path() / "nowhere.png").c_str(), path.c_str()) == 0;
     }},
};

class HostileFolderLoader : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Fills the folder with every hostile entry, a socket named sock.jpg, a good picture
  // and, when asked, a real picture no one may read; scans it with the loader running
  // and checks that the loader, led over every slot, passes each hostile one without blocking.
  void RunHostileFolder(bool withUnreadable) {
    for (const HostileEntry& entry : kHostileEntries) {
      ASSERT_TRUE(entry.make(dir_.File(entry.name))) << entry.name << ": " << std::strerror(errno);
    }
    BoundSocket socket(dir_.File("sock.jpg"));
    ASSERT_TRUE(socket.bound());
    const std::string good = dir_.File("good.bmp");
    ASSERT_TRUE(WriteBmp(good, 12, 7));
    std::vector<std::string> hostile = {dir_.File("sock.jpg"), dir_.File("loop2.jpg")};
    for (const HostileEntry& entry : kHostileEntries) hostile.push_back(dir_.File(entry.name));
    if (withUnreadable) {
      const std::string locked = dir_.File("locked.jpg");
      ASSERT_TRUE(hostile::WriteFile(locked, hostile::Jpeg(16, 16)));
      ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
      hostile.push_back(locked);
    }

    strip_.StartLoader();
    ScanFolderInto(strip_, dir_.path());
    ASSERT_EQ(strip_.m_nCount.load(), static_cast<std::int32_t>(hostile.size() + 1));
    const bool walked = WalkLoaderOverStrip(strip_);
    if (!walked) ReleaseFifoReader(dir_.File("fifo.jpg"));
    ASSERT_TRUE(walked) << "the loader stopped at slot " << strip_.m_nLoadCursor.load();

    const std::int32_t goodIndex = IndexOf(strip_, good);
    ASSERT_GE(goodIndex, 0);
    EXPECT_NE(SlotAt(strip_, goodIndex).m_pImage.load(), nullptr);
    EXPECT_EQ(SlotAt(strip_, goodIndex).m_rect.Get(), (SlotRect{0, 0, 22, 17}));
    for (std::int32_t i = 0; i < strip_.m_nCount.load(); ++i) {
      if (i == goodIndex) continue;
      SCOPED_TRACE(i);
      EXPECT_TRUE(IsEmpty(SlotAt(strip_, i)));
    }
    // Shown on the window thread, a hostile slot beside the good one fails at once as well.
    strip_.GoToIndex(goodIndex == 0 ? 1 : goodIndex - 1);
    EXPECT_EQ(strip_.m_counters.m_nHeldBytes.load(), Dib24Bytes(12, 7));

    // The loader is in its pause or a poll, never in a read, which would block for
    // ever: Stop ends it, as closing the window must (the bound only catches a hang).
    const auto stopStart = std::chrono::steady_clock::now();
    strip_.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 60s);
    EXPECT_EQ(strip_.m_counters.m_nHeldBytes.load(), 0);
  }

  TempDir dir_;
  CImageStrip strip_{640, 480};  // destroyed, and its loader stopped, before dir_
};

TEST_F(HostileFolderLoader, SpecialFilesAndLinksNamedAsPicturesAreWalkedPast) {
  RunHostileFolder(false);
}

// Takes from the calling thread (and the threads it starts afterwards) the powers that
// let the superuser read any file, so that a file of mode 000 is unreadable to it as it
// is to everyone else. Linux keeps capabilities per thread; the rest of the process
// keeps them.
bool DropReadAnyFile() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

TEST_F(HostileFolderLoader, UnreadablePictureIsWalkedPast) {
  if (::geteuid() != 0) {
    RunHostileFolder(true);
    return;
  }
  // As the superuser: on a thread without the power to read any file, which starts
  // the loader and so hands it the same limits.
  std::thread limited([this] {
    ASSERT_TRUE(DropReadAnyFile()) << std::strerror(errno);
    const std::string probe = dir_.File("probe");
    ASSERT_TRUE(hostile::WriteFile(probe, hostile::Bytes(4, 0)));
    ASSERT_EQ(::chmod(probe.c_str(), 0), 0);
    const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    ASSERT_LT(fd, 0) << "a file of mode 000 is still readable";
    ASSERT_EQ(::unlink(probe.c_str()), 0);
    RunHostileFolder(true);
  });
  limited.join();
}

// What happens to a picture file after the scan and before the loader reaches it.
struct LateChange {
  const char* what;
  bool (*apply)(const std::string& path);
  SlotRect decoded;  // the rectangle afterwards; all zero for an Empty slot
};

const LateChange kLateChanges[] = {
    {"untouched", [](const std::string&) { return true; }, {0, 0, 20, 20}},
    {"deleted", [](const std::string& path) { return fs::remove(path); }, {}},
    {"rewritten in place with another picture",
     [](const std::string& path) { return WriteBmp(path, 31, 17); },
     {0, 0, 41, 27}},
    {"replaced by rename with another picture",
     [](const std::string& path) {
       const std::string fresh = path + ".new";
       return WriteBmp(fresh, 13, 29) && ::rename(fresh.c_str(), path.c_str()) == 0;
     },
     {0, 0, 23, 39}},
    {"replaced by a picture of another format",
     [](const std::string& path) { return hostile::WriteFile(path, hostile::GreyPng(9, 5)); },
     {0, 0, 19, 15}},
    {"replaced by garbage",
     [](const std::string& path) { return hostile::WriteFile(path, hostile::Bytes(5000, 0xA5)); },
     {}},
    {"truncated to 0 bytes", [](const std::string& path) { return ::truncate(path.c_str(), 0) == 0; }, {}},
    {"cut inside its header", [](const std::string& path) { return ::truncate(path.c_str(), 30) == 0; }, {}},
    // The BMP reader keeps the rows present and leaves the others black.
    {"cut inside its pixel rows",
     [](const std::string& path) { return ::truncate(path.c_str(), 60) == 0; },
     {0, 0, 20, 20}},
    {"replaced by a FIFO",
     [](const std::string& path) { return fs::remove(path) && ::mkfifo(path.c_str(), 0600) == 0; },
     {}},
};

TEST_F(HostileFolderLoader, FilesChangedBetweenTheScanAndTheirDecode) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < std::size(kLateChanges); ++i) {
    paths.push_back(dir_.File("c" + std::to_string(i) + ".bmp"));
    ASSERT_TRUE(WriteBmp(paths.back(), 10, 10));
  }
  // The loader thread is not yet running, so every change lands before its decode.
  ScanFolderInto(strip_, dir_.path());
  ASSERT_EQ(strip_.m_nCount.load(), static_cast<std::int32_t>(paths.size()));
  std::vector<std::int32_t> indexes;
  for (const std::string& path : paths) {
    indexes.push_back(IndexOf(strip_, path));
    ASSERT_GE(indexes.back(), 0) << path;
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(kLateChanges[i].apply(paths[i])) << kLateChanges[i].what;
  }
  strip_.StartLoader();
  const bool walked = WalkLoaderOverStrip(strip_);
  if (!walked) ReleaseFifoReader(paths.back());
  ASSERT_TRUE(walked) << "the loader stopped at slot " << strip_.m_nLoadCursor.load();

  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(kLateChanges[i].what);
    CImageSlot& slot = SlotAt(strip_, indexes[i]);
    if (kLateChanges[i].decoded == SlotRect{}) {
      EXPECT_TRUE(IsEmpty(slot));
      continue;
    }
    EXPECT_NE(slot.m_pImage.load(), nullptr);
    EXPECT_EQ(slot.m_rect.Get(), kLateChanges[i].decoded);
  }
}

TEST_F(HostileFolderLoader, FolderRemovedWhileOpen) {
  const std::string folder = dir_.File("album");
  ASSERT_TRUE(fs::create_directory(folder));
  constexpr std::int32_t kPictures = 12;
  for (std::int32_t i = 0; i < kPictures; ++i) {
    ASSERT_TRUE(WriteBmp(folder + "/p" + std::to_string(i) + ".bmp", 64 + i, 48));
  }
  strip_.StartLoader();
  ScanFolderInto(strip_, folder);
  ASSERT_EQ(strip_.m_nCount.load(), kPictures);
  ASSERT_TRUE(WaitFor([&] { return strip_.m_nLoadCursor.load() >= 2; }));
  fs::remove_all(folder);

  // The window thread keeps browsing while the loader works on over files that are gone.
  const auto requestAround = [&] {
    for (std::int32_t i = strip_.m_nCurrent - 2; i <= strip_.m_nCurrent + 2; ++i) {
      if (i >= 0 && i < strip_.m_nCount.load()) SlotAt(strip_, i).LoadIfMissing();
    }
  };
  for (std::int32_t turn = 0; strip_.m_nLoadCursor.load() < kPictures && turn < 2000; ++turn) {
    strip_.GoToIndex(turn % kPictures);
    requestAround();
    strip_.Pan(turn % 2 == 0 ? 5000 : -5000, 0, 0);
    requestAround();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(strip_.m_nLoadCursor.load(), kPictures);
  strip_.GoToIndex(kPictures - 1);
  requestAround();

  // Pictures decoded before the removal may stay; every other slot is Empty, and a
  // slot without a picture can no longer get one.
  for (std::int32_t i = 0; i < kPictures; ++i) {
    CImageSlot& slot = SlotAt(strip_, i);
    SCOPED_TRACE(i);
    if (slot.m_pImage.load() == nullptr) {
      EXPECT_FALSE(slot.LoadIfMissing());
      EXPECT_TRUE(IsEmpty(slot));
    }
  }
  // Rescanning the removed folder leaves the strip empty.
  ScanFolderInto(strip_, folder);
  EXPECT_EQ(strip_.m_nCount.load(), 0);
  EXPECT_EQ(strip_.m_counters.m_nHeldBytes.load(), 0);
}

TEST(HostileFolder, HundredThousandEntriesScanSortedAndTheLoaderDecodesAroundTheFirst) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string first = dir.File("0.bmp");
  ASSERT_TRUE(WriteBmp(first, 3, 2));
  // The first entries are the picture again, the rest empty files (a file system
  // limits the links to one file to fewer than 100,000).
  constexpr std::int32_t kEntries = 100000;
  constexpr std::int32_t kPictures = 100;
  for (std::int32_t i = 1; i < kEntries; ++i) {
    const std::string path = dir.File(std::to_string(i) + ".bmp");
    if (i < kPictures) {
      std::error_code error;
      fs::create_hard_link(first, path, error);
      ASSERT_FALSE(error) << i << ": " << error.message();
    } else {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0) << i << ": " << std::strerror(errno);
      ::close(fd);
    }
  }

  CImageStrip strip{1920, 1080};
  ScanFolderInto(strip, dir.path());
  ASSERT_EQ(strip.m_nCount.load(), kEntries);
  // Shorter names first, equal lengths in byte order: the numbers in counting order.
  for (std::int32_t i = 0; i < kEntries; ++i) {
    if (SlotAt(strip, i).m_strOpenPath != dir.File(std::to_string(i) + ".bmp")) {
      ADD_FAILURE() << "slot " << i << " holds " << SlotAt(strip, i).m_strOpenPath;
      break;
    }
  }
  strip.StartLoader();
  ASSERT_TRUE(WaitForLoaderRest(strip));
  // The loader decodes the first slot and the two after it, and nothing further.
  for (std::int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(SlotAt(strip, i).m_rect.Get(), i < 3 ? (SlotRect{0, 0, 13, 12}) : (SlotRect{0, 0, 0, 1080})) << i;
  }
  // An empty file at the end fails once the loader reads it, and leaves its slot Empty
  // but named.
  strip.GoToIndex(kEntries - 1);
  ASSERT_TRUE(WaitFor([&] { return SlotAt(strip, kEntries - 1).m_bLoadFailed.load(); }));
  EXPECT_EQ(SlotAt(strip, kEntries - 1).m_pImage.load(), nullptr);
  EXPECT_EQ(SlotAt(strip, kEntries - 1).m_strPath, "");
  {
    std::lock_guard<std::recursive_mutex> lock(SlotAt(strip, kEntries - 1).m_lock);
    EXPECT_TRUE(SlotAt(strip, kEntries - 1).Caption().ends_with("99999.bmp"));
  }
  strip.Pan(-5000, 0, 0);
  EXPECT_EQ(strip.m_nCurrent, kEntries - 2);
  strip.Stop();
  EXPECT_EQ(strip.m_counters.m_nHeldBytes.load(), 0);
}

// Watches a counter from a thread of its own and keeps the highest value seen, until
// Finish or its destruction.
class PeakSampler {
 public:
  explicit PeakSampler(const std::atomic<std::int64_t>& counter)
      : thread_([this, &counter] {
          while (running_.load()) {
            peak_.store(std::max(peak_.load(), counter.load()));
            std::this_thread::sleep_for(200us);
          }
        }) {}
  ~PeakSampler() { Finish(); }
  PeakSampler(const PeakSampler&) = delete;
  PeakSampler& operator=(const PeakSampler&) = delete;

  std::int64_t Finish() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return peak_.load();
  }

 private:
  std::atomic<bool> running_{true};
  std::atomic<std::int64_t> peak_{0};
  std::thread thread_;
};

// Browsing back and forth, with jumps, while the loader works: the strip holds the
// five pictures around the current one, plus at most the one a decode of the loader
// finishes just as the user moves away from it (the next switch frees it).
TEST(HostileFolder, BrowsingBackAndForthHoldsTheKeptPicturesOnly) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  constexpr std::int32_t kWidth = 1500;
  constexpr std::int32_t kHeight = 1000;
  constexpr std::int32_t kPictures = 30;
  const std::string first = dir.File("p00.bmp");
  ASSERT_TRUE(WriteBmp(first, kWidth, kHeight));
  for (std::int32_t i = 1; i < kPictures; ++i) {
    const std::string name = (i < 10 ? "p0" : "p") + std::to_string(i) + ".bmp";
    fs::create_hard_link(first, dir.File(name));
  }
  const std::int64_t picture = Dib24Bytes(kWidth, kHeight);
  const std::int64_t bound = 6 * picture;

  CImageStrip strip{1920, 1080};
  PeakSampler sampler(strip.m_counters.m_nHeldBytes);
  strip.StartLoader();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    ScanFolderInto(strip, dir.path());
    ASSERT_EQ(strip.m_nCount.load(), kPictures);
    strip.GoToIndex(0);
    // The user looks at the first picture while the loader decodes it and the two after it.
    ASSERT_TRUE(WaitForLoaderRest(strip));
    EXPECT_EQ(strip.m_counters.m_nHeldBytes.load(), 3 * picture);
    // As the window does: a drag far enough to switch, now and then a jump, while the
    // loader decodes around each new current slot.
    std::int32_t direction = 1;
    const auto end = std::chrono::steady_clock::now() + (cycle == 0 ? 2s : 300ms);
    for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
      if (strip.m_nCurrent == kPictures - 1) direction = -1;
      if (strip.m_nCurrent == 0) direction = 1;
      if (step % 40 == 39) {
        strip.GoToIndex((strip.m_nCurrent + kPictures / 2) % kPictures);
      } else {
        strip.Pan(direction * 4000, 0, 0);
      }
      ASSERT_LE(strip.m_counters.m_nHeldBytes.load(), bound) << "at slot " << strip.m_nCurrent;
      std::this_thread::sleep_for(10ms);
    }
    // At rest, exactly the kept pictures are held.
    ASSERT_TRUE(WaitForLoaderRest(strip));
    const std::int32_t current = strip.m_nCurrent;
    for (std::int32_t i = 0; i < kPictures; ++i) {
      if (std::abs(i - current) > 2) {
        EXPECT_EQ(SlotAt(strip, i).m_pImage.load(), nullptr) << i;
      }
    }
    strip.Clear();
    EXPECT_EQ(strip.m_counters.m_nHeldBytes.load(), 0);
  }
  const std::int64_t peak = sampler.Finish();
  EXPECT_LE(peak, bound);
  EXPECT_GE(peak, 3 * picture);
  RecordProperty("peak_held_bytes", std::to_string(peak));
  RecordProperty("bound_bytes", std::to_string(bound));
}

}  // namespace
