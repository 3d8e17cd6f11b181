/*
 * Searches a short list from front to back under one lock; a hit moves to the front, so the back
 * is what Add drops.
 */
#include "platform/colour/ConversionCache.h"

namespace colour {

ConversionCache& ConversionCache::Shared() {
  static ConversionCache cache;
  return cache;
}

bool ConversionCache::Find(const CacheKey& key, std::shared_ptr<const Conversion>& conversion) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->first == key) {
      conversion = it->second;
      // Relinks the node, copying no key bytes.
      m_entries.splice(m_entries.begin(), m_entries, it);
      return true;
    }
  }
  return false;
}

void ConversionCache::Add(CacheKey key, std::shared_ptr<const Conversion> conversion) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const auto& entry : m_entries) {
    if (entry.first == key) {
      return;
    }
  }
  m_entries.emplace_front(std::move(key), std::move(conversion));
  // A call adds at most one entry, so one pop is enough: 17 become 16.
  if (m_entries.size() > kEntries) {
    m_entries.pop_back();
  }
}

}  // namespace colour
