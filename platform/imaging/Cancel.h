#pragma once

#include <atomic>
#include <cstdint>

namespace imaging {

// Lets a thread give up a decode it no longer needs. While a CancelScope lives, every
// decode on its thread checks, between rows (and between the scans of a multi-scan
// JPEG, and between the reads of a file), whether `state` still holds `running`; once
// it does not, the decode stops and fails. Decodes on threads without a scope are never cancelled. Scopes do not nest.
class CancelScope {
 public:
  CancelScope(const std::atomic<std::int32_t>& state, std::int32_t running);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;
};

// True when the calling thread's scope says its decode is no longer wanted.
bool DecodeCancelled();

}  // namespace imaging
