#include "platform/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool ReadOnlyFile::Open(const char* path) {
  Close();
  if (path == nullptr || path[0] == '\0') return false;
  // O_NONBLOCK keeps open() from waiting for a FIFO's writer; O_NOCTTY keeps a
  // terminal device from becoming ours. Anything but a regular file is refused
  // right after.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  m_handle = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    Close();
    return false;
  }
  m_nSize = static_cast<std::uint64_t>(st.st_size);
  return true;
}

std::int64_t ReadOnlyFile::Read(std::uint8_t* out, std::size_t bytes) {
  if (m_handle < 0) return -1;
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(m_handle), out, bytes);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

void ReadOnlyFile::Close() {
  if (m_handle >= 0) ::close(static_cast<int>(m_handle));
  m_handle = -1;
  m_nSize = 0;
}

}  // namespace platform
