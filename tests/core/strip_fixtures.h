#pragma once

// Helpers shared by the slot, strip and loader tests: a scratch folder and small
// picture files of known sizes written on the spot.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Path.h"
#include "strip/ImageStrip.h"

// Readable values in test failures.
inline void PrintTo(const SlotRect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline void PrintTo(const ViewPoint& p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ")";
}
inline void PrintTo(const ViewSize& s, std::ostream* os) {
  *os << s.cx << " x " << s.cy;
}
inline void PrintTo(const PictureSize& s, std::ostream* os) {
  *os << s.cx << " x " << s.cy;
}

namespace velmora_test {

// A path as the program holds it (UTF-8 on Windows; the bytes as they are on POSIX
// systems), and back. std::filesystem's narrow strings are in the ANSI code page on
// Windows, so tests convert through these.
inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
inline std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A fresh folder under the system's temporary directory, removed with everything
// in it when the object goes. Its path and File() are in the program's own form:
// separated as the program separates (platform::JoinPath), UTF-8.
class TempDir {
 public:
  TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("velmora-" + std::to_string(random() % 1000000000));
      std::error_code error;
      // create_directory is false for a folder that was there already: try another name.
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = Utf8(candidate.lexically_normal().make_preferred());
      }
    }
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(FsPath(path_), ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return platform::JoinPath(path_, name); }

 private:
  std::string path_;
};

inline void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Writes an uncompressed 24-bit BMP of width × height pixels, stored bottom row
// first, filled with a gradient. True when the file was written.
inline bool WriteBmp(const std::string& path, std::int32_t width, std::int32_t height) {
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
  std::vector<std::uint8_t> file;
  file.reserve(54 + pixelBytes);
  file.push_back('B');
  file.push_back('M');
  PutLe(file, 54 + pixelBytes, 4);  // file size
  PutLe(file, 0, 4);                // reserved
  PutLe(file, 54, 4);               // offset of the pixels
  PutLe(file, 40, 4);               // info header size
  PutLe(file, static_cast<std::uint32_t>(width), 4);
  PutLe(file, static_cast<std::uint32_t>(height), 4);  // positive: bottom row first
  PutLe(file, 1, 2);                                   // planes
  PutLe(file, 24, 2);                                  // bits per pixel
  PutLe(file, 0, 4);                                   // gdi::kBiRgb
  PutLe(file, pixelBytes, 4);
  PutLe(file, 2835, 4);
  PutLe(file, 2835, 4);
  PutLe(file, 0, 4);
  PutLe(file, 0, 4);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      file.push_back(static_cast<std::uint8_t>(x));
      file.push_back(static_cast<std::uint8_t>(y));
      file.push_back(static_cast<std::uint8_t>(x + y));
    }
    for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < rowBytes; ++pad) file.push_back(0);
  }
  std::ofstream out(FsPath(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

// Bytes of pixel memory a decoded 24-bit picture of this width and height holds.
inline std::int64_t Dib24Bytes(std::int32_t width, std::int32_t height) {
  return std::int64_t{(width * 3 + 3) & ~3} * height;
}

// Polls `done` every millisecond until it holds or `timeout` has passed.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline CImageSlot& SlotAt(CImageStrip& strip, std::int32_t index) {
  return *strip.m_ppSlots.load()[index];
}

// True while another thread decodes into `slot`.
inline bool DecodeInProgress(CImageSlot& slot) {
  return slot.DecodeInProgress();
}

// Has `slot` decoded on this thread, or waits for the loader's decode of it when one
// runs, until the slot holds its picture. False when it never does (a file that fails).
inline bool WaitForPicture(CImageSlot& slot) {
  return WaitFor([&] { return slot.LoadIfMissing() || slot.m_bLoadFailed.load(); }) && slot.m_pImage.load() != nullptr;
}

// Waits until the loader has nothing left to do around the current slot: every slot
// within two places holds a picture decoded for the current display or has failed, and
// no step is in progress.
inline bool WaitForLoaderRest(CImageStrip& strip) {
  const auto resting = [&] {
    return LoaderPick(strip.m_ppSlots.load(), strip.m_nCount.load(), strip.m_nCurrent.load(),
                      strip.m_display.Generation()) < 0;
  };
  return WaitFor([&] {
    if (!resting()) return false;
    // A thread choosing or publishing work holds the step lock: wait for it too.
    std::lock_guard<std::mutex> step(strip.m_stepLock);
    return resting();
  });
}

// Makes each slot current in turn, as panning through the whole strip does (without
// freeing anything or decoding on this thread), and lets the loader decode around
// each. False when the loader gets stuck somewhere.
inline bool WalkLoaderOverStrip(CImageStrip& strip) {
  for (std::int32_t i = 0; i < strip.m_nCount.load(); ++i) {
    strip.m_nCurrent = i;
    if (!WaitForLoaderRest(strip)) return false;
  }
  return true;
}

}  // namespace velmora_test
