#pragma once

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Little CMS as the colour code uses it: one context of its own, separate from the library's
// global one, whose allocations go through our memory limits and whose errors are not logged.
namespace colour::lcms {

// A single allocation Little CMS may make in our context, and all of them together.
inline constexpr std::size_t kMaxAllocationBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxContextBytes = std::size_t{256} << 20;

// The context, made on first use and kept for the life of the process. Thread-safe.
cmsContext Context();

// Bytes the context has allocated now (for tests).
std::size_t AllocatedBytes();

struct ProfileCloser {
  void operator()(void* profile) const noexcept { cmsCloseProfile(profile); }
};
struct TransformDeleter {
  void operator()(void* transform) const noexcept { cmsDeleteTransform(transform); }
};
struct CurveDeleter {
  void operator()(cmsToneCurve* curve) const noexcept { cmsFreeToneCurve(curve); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;
using Curve = std::unique_ptr<cmsToneCurve, CurveDeleter>;

// Opens a profile from bytes in our context; null when Little CMS rejects them.
Profile OpenProfile(std::span<const std::uint8_t> bytes);

}  // namespace colour::lcms
