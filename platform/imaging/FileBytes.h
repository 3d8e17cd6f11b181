#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace imaging {

// Largest file the program reads into memory.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

// Frees the buffer of a FileBytes: `capacity` 0 for one from new[], else a block of that
// many bytes of pages.
struct FileBufferRelease {
  std::size_t capacity = 0;
  void operator()(std::uint8_t* data) const noexcept;
};

// The whole content of one regular file, read into memory. Files of a mebibyte and more
// are read into a block of pages from platform/PageCache.h, given back when the object
// goes, so that reading a large file does not fault in fresh pages each time.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // Opens `path` without blocking and without following it into a device: only a
  // regular file is read (a FIFO, socket or device fails at once), and only up to
  // kMaxFileBytes. False on any failure (memory for the bytes included: nothing is
  // thrown), and when the thread's CancelScope turns between two reads; the object is then
  // empty.
  bool Read(const char* path);

  std::span<const std::uint8_t> Bytes() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[], FileBufferRelease> data_;
  std::size_t size_ = 0;
};

}  // namespace imaging
