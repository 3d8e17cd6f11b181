/*
 * Keeps one cancellation check per thread, which a scope installs and DecodeCancelled consults;
 * with none installed the answer is false.
 */
#include "platform/imaging/Cancel.h"

namespace imaging {
namespace {

struct Watch {
  CancelScope::Wanted wanted = nullptr;
  const void* context = nullptr;
};

thread_local Watch tWatch;

}  // namespace

CancelScope::CancelScope(Wanted wanted, const void* context) {
  tWatch = {wanted, context};
}

CancelScope::CancelScope(const std::atomic<std::int32_t>& state, std::int32_t running)
    : m_pState(&state), m_nRunning(running) {
  tWatch = {[](const void* context) {
              const auto* scope = static_cast<const CancelScope*>(context);
              return scope->m_pState->load(std::memory_order_relaxed) == scope->m_nRunning;
            },
            this};
}

CancelScope::~CancelScope() {
  // Clears the check instead of restoring an earlier one, so an inner scope's end would leave an
  // outer scope's decode uncancellable.
  tWatch = {};
}

bool DecodeCancelled() {
  const Watch& watch = tWatch;
  return watch.wanted != nullptr && !watch.wanted(watch.context);
}

}  // namespace imaging
