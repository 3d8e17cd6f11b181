// The loader and the display's colours: a new display makes the loader decode the kept
// pictures again for it, and a picture the window thread decoded without its conversion is
// decoded again by the loader.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "strip/ImageStrip.h"
#include "tests/core/colour_fixtures.h"
#include "tests/core/hostile_fixtures.h"
#include "tests/core/strip_fixtures.h"

namespace {

namespace fx = colour_fixtures;
using velmora_test::SlotAt;
using velmora_test::TempDir;
using velmora_test::WaitForLoaderRest;

constexpr int kWidth = 40;
constexpr int kHeight = 24;

// The picture the slot holds, row by row, as bytes.
std::vector<std::uint8_t> PixelsOf(const CDibImage& image) {
  std::vector<std::uint8_t> pixels;
  const auto rowBytes = static_cast<std::size_t>(image.m_cx) * static_cast<std::size_t>(image.m_nBpp / 8);
  for (int y = 0; y < image.m_cy; ++y) {
    const std::uint8_t* row = image.m_pTopRow + static_cast<std::ptrdiff_t>(y) * image.m_nRowStep;
    pixels.insert(pixels.end(), row, row + rowBytes);
  }
  return pixels;
}

std::vector<std::uint8_t> Expected(const std::string& path, std::shared_ptr<const colour::Display> display) {
  CDibImage image;
  image.SetDisplay(std::move(display));
  EXPECT_EQ(image.LoadFromFile(path), gdi::kOk);
  return PixelsOf(image);
}

std::vector<std::uint8_t> Held(CImageStrip& strip, int index) {
  CImageSlot& slot = SlotAt(strip, index);
  std::lock_guard<std::recursive_mutex> lock(slot.m_lock);
  return slot.m_pImage.load() != nullptr ? PixelsOf(*slot.m_pImage.load()) : std::vector<std::uint8_t>{};
}

class LoaderColourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    strip_.StartLoader();
  }

  std::string AddTagged(const std::string& name, const fx::Bytes& profile) {
    const std::string path = dir_.File(name);
    const fx::Bytes file = fx::Jpeg(kWidth, kHeight, 3, fx::RgbSamples(kWidth, kHeight, 3), fx::IccChunks(profile, 1));
    EXPECT_TRUE(hostile::WriteFile(path, file));
    EXPECT_TRUE(strip_.AddFile(path));
    return path;
  }

  TempDir dir_;
  CImageStrip strip_{1920, 1080};
};

TEST_F(LoaderColourTest, ANewDisplayHasTheKeptPicturesDecodedAgainForIt) {
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) paths.push_back(AddTagged("P" + std::to_string(i) + ".jpg", fx::ProPhoto()));
  strip_.m_nLoaderState = LOADER_LOADING;
  ASSERT_TRUE(WaitForLoaderRest(strip_));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Held(strip_, i), Expected(paths[static_cast<std::size_t>(i)], colour::Display::Srgb()));
  const std::int64_t decodes = strip_.m_counters.m_nDecodes.load();

  const fx::Bytes adobe = fx::AdobeRgb();
  const auto wide = colour::Display::FromProfile(adobe);
  strip_.SetDisplay(wide);
  ASSERT_TRUE(WaitForLoaderRest(strip_));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Held(strip_, i), Expected(paths[static_cast<std::size_t>(i)], wide));
    EXPECT_NE(Held(strip_, i), Expected(paths[static_cast<std::size_t>(i)], colour::Display::Srgb()));
  }
  EXPECT_EQ(strip_.m_counters.m_nDecodes.load(), decodes + 3);
  EXPECT_EQ(strip_.m_counters.m_nWindowDecodes.load(), 0);

  // The same display again changes nothing.
  strip_.SetDisplay(colour::Display::FromProfile(adobe));
  ASSERT_TRUE(WaitForLoaderRest(strip_));
  EXPECT_EQ(strip_.m_counters.m_nDecodes.load(), decodes + 3);
}

TEST_F(LoaderColourTest, ADecodeWithoutItsConversionIsDecodedAgainByTheLoader) {
  // A profile of its own, so that no other test has its conversion cached.
  const fx::Bytes profile =
      fx::RgbProfile({0.3127, 0.3290, 0.67, 0.33, 0.20, 0.72, 0.15, 0.05}, cmsBuildGamma(nullptr, 2.3));
  const std::string path = AddTagged("W.jpg", profile);
  CImageSlot& slot = SlotAt(strip_, 0);
  {
    // A decode on a thread that may not build conversions shows the stored values.
    const colour::NoBuildScope noBuild;
    ASSERT_TRUE(slot.Load(slot.m_strPath));
  }
  EXPECT_EQ(slot.m_nColourFor.load(), 0u);
  EXPECT_EQ(Held(strip_, 0), Expected(path, colour::Display::Unmanaged()));

  strip_.m_nLoaderState = LOADER_LOADING;
  ASSERT_TRUE(WaitForLoaderRest(strip_));
  EXPECT_EQ(slot.m_nColourFor.load(), strip_.m_display.Generation());
  EXPECT_EQ(Held(strip_, 0), Expected(path, colour::Display::Srgb()));
}

}  // namespace
