#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/imaging/DeclaredColour.h"

// Colour management: pictures are converted once, while they are decoded, from the colour space
// their file declares into the display's, 8 bits per channel, with Little CMS 2 (and a table
// transform of our own for matrix/shaper profiles, which almost every photo has).
//
// Intent: relative colorimetric with black point compensation. Colours inside the display's
// gamut stay as measured (a photo's skin tones and greys do not shift), and for matrix/shaper
// profiles, which have no perceptual tables, every intent gives that result anyway; black point
// compensation keeps the shadows of print (CMYK) profiles from being crushed and changes nothing
// between matrix/shaper profiles, whose black is zero.
namespace colour {

// The display's colour space, an immutable value shared by every decode made for it.
class Display {
 public:
  // The display of a system that says nothing about its colours: sRGB.
  static std::shared_ptr<const Display> Srgb();
  // No colour management: pictures keep the values their files store.
  static std::shared_ptr<const Display> Unmanaged();
  // A display profile as the window system gives it. A profile that cannot serve as an RGB
  // display profile (empty, larger than imaging::kMaxProfileBytes, rejected by Little CMS, not
  // RGB) gives sRGB.
  static std::shared_ptr<const Display> FromProfile(std::span<const std::uint8_t> bytes);

  bool Managed() const { return m_bManaged; }
  // The profile's bytes (sRGB's own for the sRGB display; empty when unmanaged).
  const std::vector<std::uint8_t>& Profile() const { return m_profile; }
  std::uint64_t Hash() const { return m_nHash; }

  Display(bool managed, std::vector<std::uint8_t> profile);

 private:
  bool m_bManaged;
  std::vector<std::uint8_t> m_profile;
  std::uint64_t m_nHash;
};

// The rows a conversion reads and writes, 8 bits per channel in a DIB's byte order.
enum class PixelLayout : std::uint8_t {
  kBgr,   // 3 bytes a pixel
  kBgrx,  // 4 bytes a pixel; the 4th (alpha or unused) is kept as it is
  kCmyk,  // reads 4 bytes of ink (0 none, 255 full), writes B, G, R, 255
};

// A conversion of rows from one picture colour space into one display's. Immutable, used by
// any number of threads at once.
class Conversion {
 public:
  virtual ~Conversion() = default;
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Converts `width` pixels from `src` to `dst` in the conversion's layout; `dst` may be `src`
  // (in place), other overlaps are not allowed.
  virtual void Convert(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width) const = 0;

 protected:
  Conversion() = default;
};

// What the decode of one picture does with its colour.
struct ColourPlan {
  std::shared_ptr<const Conversion> conversion;  // null: the values are shown as stored
  // True when a conversion is wanted but was not built because the calling thread may not
  // build one (NoBuildScope): the picture is shown as stored until it is decoded again.
  bool pending = false;
};

// The conversion of a picture that declares `colour`, with samples in `layout`, for `display`.
// No conversion when the display is unmanaged, when the picture is already in the display's
// colour space (the same profile bytes, or a matrix/shaper profile whose primaries and curves
// match the display's), and when the picture's profile is unusable: rejected by Little CMS, of
// the wrong colour space for the samples (a CMYK profile on RGB samples, grey on colour), not
// usable as an input profile; such a picture is then shown as if untagged (sRGB). Conversions
// are kept in a small cache keyed by the profiles' bytes, so each pair is built once. Never fails.
ColourPlan PlanConversion(const imaging::DeclaredColour& colour, PixelLayout layout, const Display& display);

// While one lives on a thread, PlanConversion on that thread builds no conversion: it uses one
// already cached or returns a pending plan. For the window thread, which must not spend the
// milliseconds a build takes.
class NoBuildScope {
 public:
  NoBuildScope();
  ~NoBuildScope();
  NoBuildScope(const NoBuildScope&) = delete;
  NoBuildScope& operator=(const NoBuildScope&) = delete;

 private:
  bool m_bOuter;
};

// The display the pictures of a strip are decoded for, as the window thread sets it and the
// decoding threads read it. Every change counts a generation, so that a picture decoded for
// an earlier display can be told apart.
class DisplayChoice {
 public:
  DisplayChoice();

  // Uses `display` from now on; a display equal to the current one (same management, same
  // profile bytes) changes nothing. True when it changed.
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
