#include "platform/imaging/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/imaging/Cancel.h"

namespace imaging {

namespace {

// Owns one file descriptor.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Bytes asked for per read, so that a large file on a slow disk can be given up
// between reads like a decode between rows.
constexpr std::size_t kReadChunk = std::size_t{8} << 20;

}  // namespace

bool FileBytes::Read(const char* path) {
  data_.reset();
  size_ = 0;
  if (path == nullptr || path[0] == '\0') {
    return false;
  }
  // O_NONBLOCK keeps open() from waiting for a FIFO's writer; O_NOCTTY keeps a
  // terminal device from becoming ours. Anything but a regular file is refused
  // right after, before a single byte is read.
  FdGuard fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    return false;
  }
  const auto expected = static_cast<std::size_t>(st.st_size);
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(expected);
  std::size_t got = 0;
  // The file may shrink while it is read (replaced or truncated by someone else):
  // what was read is what the decoders see.
  while (got < expected) {
    if (DecodeCancelled()) {
      return false;
    }
    const ssize_t n = ::read(fd.get(), buffer.get() + got, std::min(expected - got, kReadChunk));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) {
    return false;
  }
  data_ = std::move(buffer);
  size_ = got;
  return true;
}

}  // namespace imaging
