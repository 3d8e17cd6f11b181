#include "platform/imaging/Cancel.h"

namespace imaging {
namespace {

struct Watch {
  const std::atomic<std::int32_t>* state = nullptr;
  std::int32_t running = 0;
};

thread_local Watch tWatch;

}  // namespace

CancelScope::CancelScope(const std::atomic<std::int32_t>& state, std::int32_t running) {
  tWatch = {&state, running};
}

CancelScope::~CancelScope() {
  tWatch = {};
}

bool DecodeCancelled() {
  const Watch& watch = tWatch;
  return watch.state != nullptr && watch.state->load(std::memory_order_relaxed) != watch.running;
}

}  // namespace imaging
