#include "platform/imaging/FileBytes.h"

#include <algorithm>
#include <new>

#include "platform/ReadOnlyFile.h"
#include "platform/imaging/Cancel.h"

namespace imaging {

namespace {

// Bytes asked for per read, so that a large file on a slow disk can be given up
// between reads like a decode between rows.
constexpr std::size_t kReadChunk = std::size_t{8} << 20;

}  // namespace

bool FileBytes::Read(const char* path) {
  data_.reset();
  size_ = 0;
  platform::ReadOnlyFile file;
  if (!file.Open(path) || file.Size() == 0 || file.Size() > kMaxFileBytes) {
    return false;
  }
  const auto expected = static_cast<std::size_t>(file.Size());
  // Not value-initialised: every byte kept is read from the file. Memory that cannot be had
  // is a failure like any other, not an exception.
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[expected]);
  if (!buffer) {
    return false;
  }
  std::size_t got = 0;
  // The file may shrink while it is read (replaced or truncated by someone else):
  // what was read is what the decoders see.
  while (got < expected) {
    if (DecodeCancelled()) {
      return false;
    }
    const std::int64_t n = file.Read(buffer.get() + got, std::min(expected - got, kReadChunk));
    if (n < 0) {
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
