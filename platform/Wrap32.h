#pragma once

#include <cstdint>

// Layout arithmetic is signed 32-bit and wraps like the machine's instead of
// overflowing (a drag may carry the offset anywhere): compute in 64 bits, keep the
// low 32.
constexpr std::int32_t Wrap32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}
