#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "slots/HelperThread.h"

// Runs the work on a decoded band's rows on a second thread while the caller decodes the
// next band: Post hands a copy of the band to the helper and returns at once; one band is
// in the helper's hands at a time. The helper is started with the first band large enough
// to be worth it and ended (joined) by the destructor, which waits for the band in hand; if
// it cannot be started, or the copy's memory cannot be had, the calling thread does the work
// itself. The work runs on one thread at a time, in the order the bands were posted.
class CBandHelper {
 public:
  // The work on `count` rows from `rows`, row i at rows + i * stride. False when it failed;
  // no later band is then worked on.
  using Work = bool (*)(void* context, const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count);

  CBandHelper(Work work, void* context) : m_work(work), m_pContext(context) {}

  // Has the work done on `count` rows of `rowBytes` bytes each: `rows` may change once the
  // call returns. False when the work on this band or on one before failed.
  bool Post(const std::uint8_t* rows, std::ptrdiff_t stride, std::size_t rowBytes, std::int32_t count);

  // Waits until the work on every band posted is done; false when any of it failed.
  bool Finish();

 private:
  static void WorkOnCopy(void* self);

  Work m_work;
  void* m_pContext;
  // The band posted, read by the helper until Finish or the next Post: m_nCopyRows rows
  // m_nCopyStride bytes apart.
  std::unique_ptr<std::uint8_t[]> m_copy;
  std::size_t m_copyBytes = 0;
  std::size_t m_nCopyStride = 0;
  std::int32_t m_nCopyRows = 0;
  bool m_bFailed = false;  // written by the work's thread, read after Finish's wait
  CHelperThread m_helper;  // last: joined before the members its job uses go
};
