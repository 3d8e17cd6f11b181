#include "viewer/NumberTypeAhead.h"

namespace {

// The index of the entry whose number starts with `typed` (digits only), or none.
// The smallest number with a given decimal prefix is the prefix itself, so the
// first such entry is that number when the list reaches it.
std::optional<std::int32_t> EntryStartingWith(const std::string& typed, std::int32_t count) {
  if (typed.empty() || typed.front() == '0' || typed.size() > 10) return std::nullopt;
  std::int64_t number = 0;
  for (const char c : typed) number = number * 10 + (c - '0');
  if (number > count) return std::nullopt;
  return static_cast<std::int32_t>(number - 1);
}

}  // namespace

std::optional<std::int32_t> CNumberTypeAhead::Type(char digit, std::uint32_t timeMs, std::int32_t count) {
  if (digit < '0' || digit > '9') return std::nullopt;
  // The unsigned difference stays right across the clock's wrap.
  if (!m_lastAt || static_cast<std::uint32_t>(timeMs - *m_lastAt) >= kIntervalMs) m_typed.clear();
  m_lastAt = timeMs;
  m_typed += digit;
  if (const std::optional<std::int32_t> entry = EntryStartingWith(m_typed, count)) return entry;
  m_typed.assign(1, digit);
  const std::optional<std::int32_t> entry = EntryStartingWith(m_typed, count);
  if (!entry) m_typed.clear();
  return entry;
}
