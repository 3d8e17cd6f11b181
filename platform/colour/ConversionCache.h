#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/colour/ColourConversion.h"
#include "platform/imaging/DeclaredColour.h"

// The conversions built lately, shared by every thread of the process, so that each pair of
// colour spaces is built once. Used by the colour code only.
namespace colour {

// What a conversion is built from: the picture's colour space (SourceKey) and its samples,
// the layout of the rows, and the display's profile. Two keys are equal when every part is:
// the same profile read as grey or as RGB samples makes different conversions.
struct CacheKey {
  std::vector<std::uint8_t> source;
  std::uint64_t sourceHash = 0;
  imaging::ColourSamples samples = imaging::ColourSamples::kRgb;
  PixelLayout layout = PixelLayout::kBgr;
  std::vector<std::uint8_t> display;
  std::uint64_t displayHash = 0;

  bool operator==(const CacheKey& other) const {
    return sourceHash == other.sourceHash && displayHash == other.displayHash && samples == other.samples &&
           layout == other.layout && source == other.source && display == other.display;
  }
};

// The last kEntries conversions looked up or added, most recent first. A null conversion
// (identity, unusable) is kept as well, so that a hostile profile is looked at only once.
// Thread-safe.
class ConversionCache {
 public:
  static constexpr std::size_t kEntries = 16;

  // The process's one cache.
  static ConversionCache& Shared();

  // True, with the conversion (which may be null), when `key` is cached; it becomes the most
  // recent.
  bool Find(const CacheKey& key, std::shared_ptr<const Conversion>& conversion);

  // Keeps `conversion` for `key` as the most recent, dropping the least recent beyond
  // kEntries. A key already cached (another thread built the same meanwhile) keeps its own.
  void Add(CacheKey key, std::shared_ptr<const Conversion> conversion);

 private:
  std::mutex m_lock;
  std::list<std::pair<CacheKey, std::shared_ptr<const Conversion>>> m_entries;
};

}  // namespace colour
