#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// One regular file opened for reading, closed when the object goes.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile() { Close(); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens `path` without blocking and without following it into a device: only a
  // regular file opens (a FIFO, socket, pipe or device fails at once, before a byte
  // is read). False on any failure; a file held before is closed either way.
  bool Open(const char* path);

  // The file's size in bytes when it was opened.
  std::uint64_t Size() const { return m_nSize; }

  // Reads up to `bytes` bytes into `out`: the number read, 0 at the end of the file,
  // or -1 on a read error. An interrupted read is retried here.
  std::int64_t Read(std::uint8_t* out, std::size_t bytes);

  void Close();

 private:
  // The platform's handle: a file descriptor on POSIX systems, a HANDLE on Windows;
  // -1 (also INVALID_HANDLE_VALUE) when no file is open.
  std::intptr_t m_handle = -1;
  std::uint64_t m_nSize = 0;
};

}  // namespace platform
