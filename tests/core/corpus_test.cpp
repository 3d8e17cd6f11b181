// LoadFromFile over the public test-image corpus: nothing crashes, every picture that
// loads is a well-formed DIB, the files the suites call valid load, the files they
// call invalid fail, and a few well-known files get the depth the policy gives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/imaging/PixelFormat.h"
#include "slots/DibImage.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = VELMORA_CORPUS_DIR;

bool HaveCorpus() {
  return fs::is_directory(kCorpus);
}

std::vector<fs::path> FilesUnder(const fs::path& dir, bool recursive) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (recursive) {
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
      if (entry.is_regular_file()) {
        files.push_back(entry.path());
      }
    }
  } else {
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      if (entry.is_regular_file()) {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Loads the file and checks that the result is either a clean failure or a DIB laid
// out as it must be: sizes, depth, row step, and zero padding at the end of every row.
std::int32_t LoadAndCheck(const fs::path& path) {
  CDibImage picture;
  const std::int32_t status = picture.LoadFromFile(path.string());
  if (status < 0) {
    EXPECT_TRUE(status == gdi::kFail || status == gdi::kOutOfMemory) << path;
    EXPECT_EQ(picture.m_hDib, nullptr) << path;
    return status;
  }
  EXPECT_EQ(status, gdi::kOk) << path;
  EXPECT_GT(picture.m_cx, 0) << path;
  EXPECT_GT(picture.m_cy, 0) << path;
  EXPECT_NE(picture.SourceFormat(), 0u) << path;
  const int bpp = picture.m_nBpp;
  EXPECT_TRUE(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32) << path << " " << bpp;
  const std::int64_t rowBytes = (static_cast<std::int64_t>(picture.m_cx) * bpp + 31) / 32 * 4;
  EXPECT_EQ(picture.m_nRowStep, -rowBytes) << path;
  if (picture.m_nRowStep != -rowBytes) {
    return status;
  }
  const auto used = static_cast<std::size_t>((static_cast<std::int64_t>(picture.m_cx) * bpp + 7) / 8);
  for (std::int32_t y = 0; y < picture.m_cy; ++y) {
    const std::uint8_t* row = picture.m_pTopRow + static_cast<std::ptrdiff_t>(y) * picture.m_nRowStep;
    for (std::size_t i = used; i < static_cast<std::size_t>(rowBytes); ++i) {
      if (row[i] != 0) {
        ADD_FAILURE() << path << ": padding byte " << i << " of row " << y << " is " << int{row[i]};
        return status;
      }
    }
  }
  return status;
}

TEST(Corpus, EveryFileLoadsOrFailsCleanly) {
  if (!HaveCorpus()) {
    GTEST_SKIP() << "no test-image corpus at " << kCorpus;
  }
  std::size_t loaded = 0;
  std::size_t failed = 0;
  for (const fs::path& file : FilesUnder(kCorpus, true)) {
    (LoadAndCheck(file) == gdi::kOk ? loaded : failed) += 1;
  }
  EXPECT_GT(loaded, 500u);
  RecordProperty("loaded", static_cast<int>(loaded));
  RecordProperty("failed", static_cast<int>(failed));
}

struct SuiteRule {
  const char* folder;
  bool recursive;
  bool (*applies)(const std::string& name);
  bool mustLoad;  // else: must fail
};

bool IsPng(const std::string& name) {
  return name.ends_with(".png");
}
bool IsValidPngSuite(const std::string& name) {
  return IsPng(name) && !name.starts_with("x");
}
bool IsInvalidPngSuite(const std::string& name) {
  return IsPng(name) && name.starts_with("x");
}
bool IsInvalidBugfix(const std::string& name) {
  return IsPng(name) && name.starts_with("x_");
}
bool IsBmp(const std::string& name) {
  return name.ends_with(".bmp");
}

const SuiteRule kRules[] = {
    {"pngsuite", false, IsValidPngSuite, true},
    {"pngsuite", false, IsInvalidPngSuite, false},
    {"image-png-tests/bugfixes", false, IsInvalidBugfix, false},
    {"libpng-testpngs/testpngs", false, IsPng, true},
    {"bmpsuite/g", false, IsBmp, true},
};

TEST(Corpus, SuitesValidFilesLoadAndInvalidOnesFail) {
  if (!HaveCorpus()) {
    GTEST_SKIP() << "no test-image corpus at " << kCorpus;
  }
  for (const SuiteRule& rule : kRules) {
    std::size_t checked = 0;
    for (const fs::path& file : FilesUnder(kCorpus / rule.folder, rule.recursive)) {
      if (!rule.applies(file.filename().string())) {
        continue;
      }
      ++checked;
      const std::int32_t status = LoadAndCheck(file);
      if (rule.mustLoad) {
        EXPECT_EQ(status, gdi::kOk) << file << " is valid and must load";
      } else {
        EXPECT_LT(status, 0) << file << " is invalid and must fail";
      }
    }
    EXPECT_GT(checked, 0u) << rule.folder;
  }
}

// Well-known files and what the policy makes of them.
struct KnownFile {
  const char* path;
  std::int32_t cx, cy;
  std::int32_t bpp;
  bool alpha;
  std::uint32_t compression;
  std::uint32_t tableEntries;
};

const KnownFile kKnown[] = {
    {"pngsuite/basn0g01.png", 32, 32, 1, false, gdi::kBiRgb, 2},    // grey 1-bit
    {"pngsuite/basn3p08.png", 32, 32, 8, false, gdi::kBiRgb, 256},  // palette 8-bit
    {"pngsuite/basn2c08.png", 32, 32, 24, false, gdi::kBiRgb, 0},   // RGB 8-bit
    {"pngsuite/basn2c16.png", 32, 32, 32, false, gdi::kBiRgb, 0},   // RGB 16-bit, converted
    {"pngsuite/basn6a08.png", 32, 32, 32, true, gdi::kBiRgb, 0},    // RGBA 8-bit
    {"pngsuite/basn6a16.png", 32, 32, 32, true, gdi::kBiRgb, 0},    // RGBA 16-bit, converted
    {"bmpsuite/g/rgb16-565.bmp", 127, 64, 16, false, gdi::kBiBitfields, 0},
    {"bmpsuite/g/rgb16.bmp", 127, 64, 16, false, gdi::kBiRgb, 0},
    {"bmpsuite/g/rgb24.bmp", 127, 64, 24, false, gdi::kBiRgb, 0},
    {"bmpsuite/g/pal4rle.bmp", 127, 64, 4, false, gdi::kBiRgb, 16},
    {"bmpsuite/g/pal8topdown.bmp", 127, 64, 8, false, gdi::kBiRgb, 256},
};

TEST(Corpus, KnownFilesGetTheirPolicy) {
  if (!HaveCorpus()) {
    GTEST_SKIP() << "no test-image corpus at " << kCorpus;
  }
  for (const KnownFile& k : kKnown) {
    SCOPED_TRACE(k.path);
    CDibImage picture;
    ASSERT_EQ(picture.LoadFromFile((kCorpus / k.path).string()), gdi::kOk);
    EXPECT_EQ(picture.m_cx, k.cx);
    EXPECT_EQ(picture.m_cy, k.cy);
    EXPECT_EQ(picture.m_nBpp, k.bpp);
    EXPECT_EQ(picture.m_bAlpha, k.alpha);
    EXPECT_EQ(picture.Compression(), k.compression);
    EXPECT_EQ(picture.ColorTableEntries(), k.tableEntries);
  }
}

// The 5-6-5 picture of the BMP suite shows its true colours: read through its masks it
// looks like the suite's 24-bit version of the same picture. (Read as 5-5-5 it would
// not: green would lose its top bit into red.)
TEST(Corpus, Rgb565ShowsTrueColours) {
  if (!HaveCorpus()) {
    GTEST_SKIP() << "no test-image corpus at " << kCorpus;
  }
  CDibImage rgb565;
  CDibImage rgb24;
  ASSERT_EQ(rgb565.LoadFromFile((kCorpus / "bmpsuite/g/rgb16-565.bmp").string()), gdi::kOk);
  ASSERT_EQ(rgb24.LoadFromFile((kCorpus / "bmpsuite/g/rgb24.bmp").string()), gdi::kOk);
  ASSERT_EQ(rgb565.m_cx, rgb24.m_cx);
  ASSERT_EQ(rgb565.m_cy, rgb24.m_cy);
  // Both drawn at full opacity over black must agree within the 5- and 6-bit precision.
  const std::int32_t w = rgb24.m_cx;
  const std::int32_t h = rgb24.m_cy;
  std::vector<std::uint8_t> a(static_cast<std::size_t>(4 * w * h), 0);
  std::vector<std::uint8_t> b(a.size(), 0);
  ASSERT_TRUE(rgb565.Blend({a.data(), w, h, 4 * w}, 0, 0, w, h, 0, 0, w, h, 255, gdi::kAcSrcOver));
  ASSERT_TRUE(rgb24.Blend({b.data(), w, h, 4 * w}, 0, 0, w, h, 0, 0, w, h, 255, gdi::kAcSrcOver));
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i % 4 != 3) {
      worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
    }
  }
  EXPECT_LE(worst, 8);
}

}  // namespace
