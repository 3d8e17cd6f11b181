#include "slots/BandHelper.h"

#include <cstring>
#include <new>

namespace {

// Bands of fewer bytes are worked on by the calling thread: copying them and waking the
// helper would cost more than it saves.
constexpr std::size_t kShareFromBytes = std::size_t{1} << 18;

}  // namespace

void CBandHelper::WorkOnCopy(void* self) {
  auto* helper = static_cast<CBandHelper*>(self);
  helper->m_bFailed = !helper->m_work(helper->m_pContext, helper->m_copy.get(),
                                      static_cast<std::ptrdiff_t>(helper->m_nCopyStride), helper->m_nCopyRows);
}

bool CBandHelper::Post(const std::uint8_t* rows, std::ptrdiff_t stride, std::size_t rowBytes, std::int32_t count) {
  if (!Finish()) {
    return false;
  }
  const std::size_t bytes = rowBytes * static_cast<std::size_t>(count);
  if (count < 1 || bytes < kShareFromBytes || !m_helper.Start()) {
    return m_work(m_pContext, rows, stride, count);
  }
  // The helper is idle (Finish above): the copy is this thread's until the job is handed over.
  if (bytes > m_copyBytes) {
    m_copy.reset(new (std::nothrow) std::uint8_t[bytes]);
    m_copyBytes = m_copy ? bytes : 0;
  }
  if (!m_copy) {
    return m_work(m_pContext, rows, stride, count);
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::memcpy(m_copy.get() + static_cast<std::size_t>(i) * rowBytes, rows + i * stride, rowBytes);
  }
  m_nCopyStride = rowBytes;
  m_nCopyRows = count;
  m_helper.Run(WorkOnCopy, this);
  return true;
}

bool CBandHelper::Finish() {
  m_helper.Wait();
  return !m_bFailed;
}
