#pragma once

#include <atomic>
#include <cstdint>

namespace imaging {

// Lets a thread give up a decode it no longer needs. While a CancelScope lives, every
// decode on its thread asks, between rows (and between the scans of a multi-scan
// JPEG, and between the reads of a file), whether the decode is still wanted; once it
// is not, the decode stops and fails. Decodes on threads without a scope are never
// cancelled. Scopes do not nest.
class CancelScope {
 public:
  // The decode is wanted while `wanted(context)` returns true. It is asked from the
  // decoding thread only, often: it must be cheap and must not block.
  using Wanted = bool (*)(const void* context);
  CancelScope(Wanted wanted, const void* context);

  // The decode is wanted while `state` holds `running`.
  CancelScope(const std::atomic<std::int32_t>& state, std::int32_t running);

  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const std::atomic<std::int32_t>* m_pState = nullptr;
  std::int32_t m_nRunning = 0;
};

// True when the calling thread's scope says its decode is no longer wanted.
bool DecodeCancelled();

}  // namespace imaging
