#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// The display pictures are converted for, and the choice of it that a strip's decodes read.
namespace colour {

// The display's colour space, an immutable value shared by every decode made for it.
class Display {
 public:
  // The display of a system that says nothing about its colours: sRGB.
  static std::shared_ptr<const Display> Srgb();
  // No colour management: pictures keep the values their files store.
  static std::shared_ptr<const Display> Unmanaged();
  // A display profile as the window system gives it. A profile that cannot serve as an RGB
  // display profile (empty, larger than imaging::kMaxProfileBytes, damaged or rejected by
  // Little CMS, not RGB, neither matrix/shaper nor with a table to the device) gives sRGB.
  static std::shared_ptr<const Display> FromProfile(std::span<const std::uint8_t> bytes);

  bool Managed() const { return m_bManaged; }
  // The profile's bytes (sRGB's own for the sRGB display; empty when unmanaged).
  const std::vector<std::uint8_t>& Profile() const { return m_profile; }
  // A fingerprint of the profile's bytes.
  std::uint64_t Hash() const { return m_nHash; }

  Display(bool managed, std::vector<std::uint8_t> profile);

 private:
  bool m_bManaged;
  std::vector<std::uint8_t> m_profile;
  std::uint64_t m_nHash;
};

// The display the pictures of a strip are decoded for, as the window thread sets it and the
// decoding threads read it. Every change counts a generation, so that a picture decoded for
// an earlier display can be told apart. Thread-safe.
class DisplayChoice {
 public:
  // sRGB at first.
  DisplayChoice();

  // Uses `display` (sRGB when null) from now on; a display equal to the current one (same
  // management, same profile bytes) changes nothing. True when it changed.
  bool Set(std::shared_ptr<const Display> display);

  std::shared_ptr<const Display> Get() const;
  // 1 at first, raised by every change.
  std::uint64_t Generation() const { return m_nGeneration.load(); }

 private:
  mutable std::mutex m_lock;
  std::shared_ptr<const Display> m_pDisplay;
  std::atomic<std::uint64_t> m_nGeneration{1};
};

}  // namespace colour
