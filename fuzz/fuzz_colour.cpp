// Feeds arbitrary bytes to the colour path as an ICC profile: embedded in a small BMP (V5
// header, profile after the pixels) decoded for the sRGB display and for a wide-gamut one,
// taken as the display's own profile for an untagged picture, and planned for grey and CMYK
// samples with a few pixels converted. Nothing may crash, hang or read outside the bytes, and
// a profile must never make the decode fail.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/colour/ColourConversion.h"
#include "slots/DibImage.h"

namespace {

void Le(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 4 x 2 24-bit BMP whose V5 header embeds `profile`.
std::vector<std::uint8_t> TaggedBmp(std::span<const std::uint8_t> profile) {
  constexpr std::uint32_t kRowBytes = 12;
  constexpr std::uint32_t kPixels = 2 * kRowBytes;
  std::vector<std::uint8_t> file = {'B', 'M'};
  Le(file, 14 + 124 + kPixels + static_cast<std::uint32_t>(profile.size()), 4);
  Le(file, 0, 4);
  Le(file, 14 + 124, 4);
  Le(file, 124, 4);
  Le(file, 4, 4);
  Le(file, 2, 4);
  Le(file, 1, 2);
  Le(file, 24, 2);
  for (int i = 0; i < 10; ++i) Le(file, 0, 4);  // compression .. the masks
  Le(file, 0x4D424544, 4);                      // 'MBED'
  for (int i = 0; i < 13; ++i) Le(file, 0, 4);  // endpoints, gammas, intent
  Le(file, 124 + kPixels, 4);
  Le(file, static_cast<std::uint32_t>(profile.size()), 4);
  Le(file, 0, 4);
  for (std::uint32_t i = 0; i < kPixels; ++i) file.push_back(static_cast<std::uint8_t>(i * 41));
  file.insert(file.end(), profile.begin(), profile.end());
  return file;
}

void Decode(const std::vector<std::uint8_t>& file, std::shared_ptr<const colour::Display> display) {
  CDibImage image;
  image.SetDisplay(std::move(display));
  if (image.LoadFromBytes(file) != gdi::kOk) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's length, so that a read past the end is caught.
  const std::vector<std::uint8_t> profile(data, data + size);
  const std::vector<std::uint8_t> tagged = TaggedBmp(profile);
  Decode(tagged, colour::Display::Srgb());
  const std::shared_ptr<const colour::Display> display = colour::Display::FromProfile(profile);
  Decode(tagged, display);
  Decode(TaggedBmp({}), display);

  imaging::DeclaredColour declared;
  declared.SetProfile(profile);
  std::uint8_t pixels[16 * 4];
  for (std::size_t i = 0; i < sizeof pixels; ++i) pixels[i] = static_cast<std::uint8_t>(i * 29);
  for (const imaging::ColourSamples samples : {imaging::ColourSamples::kGrey, imaging::ColourSamples::kRgb}) {
    declared.samples = samples;
    for (const colour::PixelLayout layout :
         {colour::PixelLayout::kBgr, colour::PixelLayout::kBgrx, colour::PixelLayout::kCmyk}) {
      const colour::ColourPlan plan = colour::PlanConversion(declared, layout, *colour::Display::Srgb());
      if (plan.conversion != nullptr) plan.conversion->Convert(pixels, pixels, 16);
    }
  }
  return 0;
}
