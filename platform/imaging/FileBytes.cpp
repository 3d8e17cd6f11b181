#include "platform/imaging/FileBytes.h"

#include <algorithm>
#include <new>

#include "platform/PageCache.h"
#include "platform/PageMemory.h"
#include "platform/ReadOnlyFile.h"
#include "platform/imaging/Cancel.h"

namespace imaging {

namespace {

// Bytes asked for per read, so that a large file on a slow disk can be given up
// between reads like a decode between rows.
constexpr std::size_t kReadChunk = std::size_t{8} << 20;

// Files from this size up are read into blocks of pages.
constexpr std::size_t kPagedFileMin = std::size_t{1} << 20;

}  // namespace

void FileBufferRelease::operator()(std::uint8_t* data) const noexcept {
  if (capacity != 0) {
    platform::GivePages(data, capacity);
  } else {
    delete[] data;
  }
}

bool FileBytes::Read(const char* path) {
  data_.reset();
  size_ = 0;
  platform::ReadOnlyFile file;
  if (!file.Open(path) || file.Size() == 0 || file.Size() > kMaxFileBytes) {
    return false;
  }
  const auto expected = static_cast<std::size_t>(file.Size());
  std::unique_ptr<std::uint8_t[], FileBufferRelease> buffer;
  if (expected >= kPagedFileMin) {
    const std::size_t grain = platform::kPageBlockGrain;
    const std::size_t capacity = (expected + grain - 1) / grain * grain;
    bool fresh = false;
    buffer = std::unique_ptr<std::uint8_t[], FileBufferRelease>(platform::TakePages(capacity, fresh),
                                                                FileBufferRelease{capacity});
  } else {
    buffer = std::unique_ptr<std::uint8_t[], FileBufferRelease>(new (std::nothrow) std::uint8_t[expected],
                                                                FileBufferRelease{});
  }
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
