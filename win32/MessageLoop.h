#pragma once

#include <chrono>
#include <functional>

namespace win {

// Why RunMessagesUntil returned.
enum class LoopEnd { kDeadline, kEnded, kQuit };

// Handles the thread's messages until `deadline` (time_point::max(): no deadline),
// until `ended` holds after a message, or until a quit message comes (which is
// posted again for the loop outside). Messages already queued are handled before
// the loop waits for more: input that came before the call acts at once.
LoopEnd RunMessagesUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& ended);

}  // namespace win
