#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace imaging {

// Largest file the program reads into memory.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

// The whole content of one regular file, read into memory.
class FileBytes {
 public:
  FileBytes() = default;

  // Opens `path` without blocking and without following it into a device: only a
  // regular file is read (a FIFO, socket or device fails at once), and only up to
  // kMaxFileBytes. False on any failure (memory for the bytes included: nothing is
  // thrown), and when the thread's CancelScope turns between two reads; the object is then
  // empty.
  bool Read(const char* path);

  std::span<const std::uint8_t> Bytes() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

}  // namespace imaging
