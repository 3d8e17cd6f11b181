/*
 * Turns display profile bytes into an immutable Display, falling back to the shared sRGB one, and
 * holds the current choice behind a lock. Set swaps the pointer and Get hands out a shared one, so
 * a decode's display outlives a later change.
 */
#include "platform/colour/Display.h"

#include <utility>

#include "platform/colour/Profiles.h"
#include "platform/imaging/DeclaredColour.h"

namespace colour {

// The hash reads m_profile, not the moved-from parameter, so m_profile must stay declared before
// m_nHash.
Display::Display(bool managed, std::vector<std::uint8_t> profile)
    : m_bManaged(managed), m_profile(std::move(profile)), m_nHash(HashBytes(m_profile)) {}

std::shared_ptr<const Display> Display::Srgb() {
  static const std::shared_ptr<const Display> srgb = std::make_shared<const Display>(true, SrgbBytes());
  return srgb;
}

std::shared_ptr<const Display> Display::Unmanaged() {
  static const std::shared_ptr<const Display> unmanaged =
      std::make_shared<const Display>(false, std::vector<std::uint8_t>{});
  return unmanaged;
}

std::shared_ptr<const Display> Display::FromProfile(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > imaging::kMaxProfileBytes) {
    return Srgb();
  }
  const lcms::Profile profile = OpenSound(bytes);
  if (!profile || !UsableDisplay(profile.get())) {
    return Srgb();
  }
  return std::make_shared<const Display>(true, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

DisplayChoice::DisplayChoice() : m_pDisplay(Display::Srgb()) {}

bool DisplayChoice::Set(std::shared_ptr<const Display> display) {
  if (!display) {
    display = Display::Srgb();
  }
  std::lock_guard<std::mutex> lock(m_lock);
  if (display->Managed() == m_pDisplay->Managed() && display->Profile() == m_pDisplay->Profile()) {
    return false;
  }
  m_pDisplay = std::move(display);
  // Raised after the pointer is swapped, under the same lock: whoever reads the new number gets
  // this display or a later one from Get.
  m_nGeneration.fetch_add(1);
  return true;
}

std::shared_ptr<const Display> DisplayChoice::Get() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pDisplay;
}

}  // namespace colour
