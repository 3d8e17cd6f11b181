#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Typing a number into a list of the numbers 1 to N (the go-to list): digits typed
// less than kIntervalMs apart make one number, so "2" then "5" picks 25; a digit
// after a longer gap starts a new number. Typed text that no entry starts with
// starts again from its last digit, as list type-ahead does.
class CNumberTypeAhead {
 public:
  static constexpr std::uint32_t kIntervalMs = 1000;

  // A digit typed at `timeMs` (the window system's millisecond clock, which may
  // wrap) into a list of `count` numbers: the index of the entry it picks, or none
  // when no entry starts with what was typed (the selection then stays).
  std::optional<std::int32_t> Type(char digit, std::uint32_t timeMs, std::int32_t count);

 private:
  std::string m_typed;
  std::optional<std::uint32_t> m_lastAt;
};
