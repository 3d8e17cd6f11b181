#include "slots/BandConverter.h"

#include <cstring>
#include <new>

namespace {

// Bands of fewer pixels are converted by the calling thread alone: handing half of them over
// would cost more than it saves.
constexpr std::int64_t kShareFromPixels = 1 << 16;

}  // namespace

CBandConverter::CBandConverter(const colour::Conversion& conversion, std::int32_t width)
    : m_conversion(conversion), m_nWidth(width) {}

void CBandConverter::ConvertRows(const Rows& rows) const {
  for (std::int32_t i = 0; i < rows.count; ++i) {
    m_conversion.Convert(rows.src + i * rows.srcStride, rows.dst + i * rows.dstStride, m_nWidth);
  }
}

void CBandConverter::ConvertJob(void* self) {
  const auto* converter = static_cast<const CBandConverter*>(self);
  converter->ConvertRows(converter->m_job);
}

void CBandConverter::Convert(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                             std::ptrdiff_t dstStride, std::int32_t count) {
  const Rows all{src, srcStride, dst, dstStride, count};
  if (count < 2 || std::int64_t{count} * m_nWidth < kShareFromPixels || !m_helper.Start()) {
    ConvertRows(all);
    return;
  }
  const std::int32_t half = count / 2;
  m_helper.Wait();
  m_job = {src + half * srcStride, srcStride, dst + half * dstStride, dstStride, count - half};
  m_helper.Run(ConvertJob, this);
  ConvertRows({src, srcStride, dst, dstStride, half});
  m_helper.Wait();
}

void CBandConverter::Post(const std::uint8_t* src, std::ptrdiff_t srcStride, std::size_t rowBytes, std::uint8_t* dst,
                          std::ptrdiff_t dstStride, std::int32_t count) {
  if (count < 1 || std::int64_t{count} * m_nWidth < kShareFromPixels || !m_helper.Start()) {
    Finish();
    ConvertRows({src, srcStride, dst, dstStride, count});
    return;
  }
  if (m_helper.Busy()) {
    // A helper still busy with the band before: this one is converted here meanwhile, so
    // that a conversion slower than the decode keeps both threads at work.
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
  m_job = {m_copy.get(), static_cast<std::ptrdiff_t>(rowBytes), dst, dstStride, count};
  m_helper.Run(ConvertJob, this);
}

void CBandConverter::Finish() {
  m_helper.Wait();
}
