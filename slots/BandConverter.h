#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/colour/ColourConversion.h"
#include "slots/HelperThread.h"

// Converts the colours of a decoded band's rows with the help of a second thread, so that a
// converted picture takes little longer to decode than an unconverted one: Convert shares a
// band's rows between the calling thread and the helper; Post hands a copy of a band to the
// helper and returns at once, so that the helper converts it while the caller decodes the
// next. The helper is started with the first large band and ended (joined) by the destructor,
// which waits for the band it converts; if it cannot be started, the calling thread converts
// every row itself.
class CBandConverter {
 public:
  CBandConverter(const colour::Conversion& conversion, std::int32_t width);
  CBandConverter(const CBandConverter&) = delete;
  CBandConverter& operator=(const CBandConverter&) = delete;

  // Converts `count` rows of the width given: row i from src + i * srcStride into
  // dst + i * dstStride (either stride may be negative; rows may be converted in place).
  // Returns once every row is converted.
  void Convert(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst, std::ptrdiff_t dstStride,
               std::int32_t count);

  // The same rows, of `rowBytes` bytes each, converted by the helper after the call returns:
  // `src` may change once the call returns, `dst` must stay until Finish. Converted at once by
  // the calling thread when the helper is still busy with the band posted before, when there
  // is no helper, the band is small or the copy's memory cannot be had.
  void Post(const std::uint8_t* src, std::ptrdiff_t srcStride, std::size_t rowBytes, std::uint8_t* dst,
            std::ptrdiff_t dstStride, std::int32_t count);

  // Waits until every row posted is converted.
  void Finish();

 private:
  struct Rows {
    const std::uint8_t* src = nullptr;
    std::ptrdiff_t srcStride = 0;
    std::uint8_t* dst = nullptr;
    std::ptrdiff_t dstStride = 0;
    std::int32_t count = 0;
  };

  void ConvertRows(const Rows& rows) const;
  static void ConvertJob(void* self);

  const colour::Conversion& m_conversion;
  std::int32_t m_nWidth;
  Rows m_job;                              // the helper's rows, set before they are handed over
  std::unique_ptr<std::uint8_t[]> m_copy;  // the band posted; read by the helper
  std::size_t m_copyBytes = 0;
  CHelperThread m_helper;  // last: joined before the members its job uses go
};
