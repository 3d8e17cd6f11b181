#include "slots/BandConverter.h"

#include <cstring>
#include <new>
#include <system_error>

namespace {

// Bands of fewer pixels are converted by the calling thread alone: handing half of them over
// would cost more than it saves.
constexpr std::int64_t kShareFromPixels = 1 << 16;

}  // namespace

CBandConverter::CBandConverter(const colour::Conversion& conversion, std::int32_t width)
    : m_conversion(conversion), m_nWidth(width) {}

CBandConverter::~CBandConverter() {
  if (m_helper.joinable()) {
    Finish();
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_bStop = true;
    }
    m_wake.notify_all();
    m_helper.join();
  }
}

void CBandConverter::ConvertRows(const Rows& rows) const {
  for (std::int32_t i = 0; i < rows.count; ++i) {
    m_conversion.Convert(rows.src + i * rows.srcStride, rows.dst + i * rows.dstStride, m_nWidth);
  }
}

bool CBandConverter::StartHelper() {
  if (!m_bTried) {
    m_bTried = true;
    try {
      m_helper = std::thread(&CBandConverter::HelperLoop, this);
    } catch (const std::system_error&) {
      // No thread to be had: the rows are converted here alone.
    }
  }
  return m_helper.joinable();
}

void CBandConverter::HelperLoop() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_wake.wait(lock, [this] { return m_bJob || m_bStop; });
    if (m_bStop) {
      return;
    }
    const Rows job = m_job;
    lock.unlock();
    ConvertRows(job);
    lock.lock();
    m_bJob = false;
    m_wake.notify_all();
  }
}

void CBandConverter::Convert(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                             std::ptrdiff_t dstStride, std::int32_t count) {
  const Rows all{src, srcStride, dst, dstStride, count};
  if (count < 2 || std::int64_t{count} * m_nWidth < kShareFromPixels || !StartHelper()) {
    ConvertRows(all);
    return;
  }
  const std::int32_t half = count / 2;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_job = {src + half * srcStride, srcStride, dst + half * dstStride, dstStride, count - half};
    m_bJob = true;
  }
  m_wake.notify_all();
  ConvertRows({src, srcStride, dst, dstStride, half});
  std::unique_lock<std::mutex> lock(m_lock);
  m_wake.wait(lock, [this] { return !m_bJob; });
}

void CBandConverter::Post(const std::uint8_t* src, std::ptrdiff_t srcStride, std::size_t rowBytes, std::uint8_t* dst,
                          std::ptrdiff_t dstStride, std::int32_t count) {
  if (count < 1 || std::int64_t{count} * m_nWidth < kShareFromPixels || !StartHelper()) {
    Finish();
    ConvertRows({src, srcStride, dst, dstStride, count});
    return;
  }
  {
    // A helper still busy with the band before: this one is converted here meanwhile, so
    // that a conversion slower than the decode keeps both threads at work.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bJob) {
      m_bInline = true;
    }
  }
  if (m_bInline) {
    m_bInline = false;
    ConvertRows({src, srcStride, dst, dstStride, count});
    return;
  }
  const std::size_t bytes = rowBytes * static_cast<std::size_t>(count);
  if (bytes > m_copyBytes) {
    m_copy.reset(new (std::nothrow) std::uint8_t[bytes]);
    m_copyBytes = m_copy ? bytes : 0;
  }
  if (!m_copy) {
    ConvertRows({src, srcStride, dst, dstStride, count});
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::memcpy(m_copy.get() + static_cast<std::size_t>(i) * rowBytes, src + i * srcStride, rowBytes);
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_job = {m_copy.get(), static_cast<std::ptrdiff_t>(rowBytes), dst, dstStride, count};
    m_bJob = true;
  }
  m_wake.notify_all();
}

void CBandConverter::Finish() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_wake.wait(lock, [this] { return !m_bJob; });
}
