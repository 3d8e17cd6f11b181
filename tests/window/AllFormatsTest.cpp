// A folder mixing all nine formats the viewer reads opens from the command line with every
// picture in its place in the strip (shorter names first, then by bytes) and each decoded
// to its own size when the viewer comes to it.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UiScript.h"
#include "ViewerTestKit.h"
#include "app/ViewerDlg.h"
#include "tests/core/hostile_fixtures.h"
#include "tools/codec_writers.h"

namespace {

using velmora_test::SlotAt;

struct Picture {
  const char* name;
  int width;
  int height;
  int bpp;  // of the picture the viewer makes of it
  hostile::Bytes bytes;
};

// Names of five bytes come before names of six; each picture has a size of its own.
std::vector<Picture> Pictures() {
  using tools::Pattern;
  return {
      {"a.jpg", 40, 24, 8, hostile::Jpeg(40, 24)},
      {"b.png", 42, 26, 8, hostile::GreyPng(42, 26)},
      {"c.gif", 44, 28, 8, hostile::Gif(44, 28)},
      {"d.bmp", 46, 30, 24, hostile::BottomUpBmp(46, 30)},
      {"e.tif", 48, 32, 8, hostile::GreyTiff(48, 32)},
      {"f.jxl", 50, 34, 24, tools::Jxl(Pattern(50, 34, 3), {})},
      {"g.webp", 52, 36, 32, tools::Webp(Pattern(52, 36, 4), true)},
      {"h.avif", 54, 38, 24, tools::Heif(Pattern(54, 38, 3), {heif_compression_AV1, false, 80, 1})},
      {"i.heic", 56, 40, 32, tools::Heif(Pattern(56, 40, 4), {heif_compression_HEVC, false, 80, 1})},
  };
}

TEST(AllFormatsWindowTest, NineFormatsOpenInOrderAndEachIsShown) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<Picture> pictures = Pictures();
  for (const Picture& p : pictures) {
    ASSERT_FALSE(p.bytes.empty()) << p.name;
    ASSERT_TRUE(hostile::WriteFile(dir.filePath(QString::fromUtf8(p.name)).toStdString(), p.bytes)) << p.name;
  }

  auto dlg = std::make_unique<CViewerDlg>();
  dlg->Viewer().SetStartFolder(dir.path().toStdString(), "");
  UiScript script(60000);
  script.Then(
      "scanned", [&] { return velmora_test::NoOpenInProgress() && dlg->Viewer().Strip().m_nCount == 9; },
      [&] {
        for (std::int32_t i = 0; i < 9; ++i) {
          CImageSlot& slot = SlotAt(dlg->Viewer().Strip(), i);
          const std::lock_guard<std::recursive_mutex> lock(slot.m_lock);
          const std::string name = slot.m_strPath.substr(slot.m_strPath.rfind('/') + 1);
          EXPECT_EQ(name, pictures[static_cast<std::size_t>(i)].name) << "slot " << i;
        }
      });
  for (std::int32_t i = 0; i < 9; ++i) {
    const Picture& p = pictures[static_cast<std::size_t>(i)];
    script.Then(
        std::string("shown ") + p.name,
        [&, i] {
          return dlg->Viewer().Strip().m_nCurrent == i && SlotAt(dlg->Viewer().Strip(), i).m_pImage.load() != nullptr;
        },
        [&, i] {
          CImageSlot& slot = SlotAt(dlg->Viewer().Strip(), i);
          const std::lock_guard<std::recursive_mutex> lock(slot.m_lock);
          const CDibImage* image = slot.m_pImage.load();
          ASSERT_NE(image, nullptr);
          EXPECT_EQ(image->m_cx, p.width) << p.name;
          EXPECT_EQ(image->m_cy, p.height) << p.name;
          EXPECT_EQ(image->m_nBpp, p.bpp) << p.name;
          const SlotRect rect = slot.m_rect.Get();
          EXPECT_EQ(rect.right - rect.left, p.width + 10) << p.name;
          if (i + 1 < 9) {
            dlg->Viewer().Strip().GoToIndex(i + 1);
          } else {
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
          }
        });
  }
  script.Start();
  dlg->DoModal();
  script.ExpectCompleted();
}

}  // namespace
