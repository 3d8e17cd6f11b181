// A phone photo taken in portrait: stored lying on its side with an Exif segment that
// says so (turned a quarter clockwise). Opened as a folder from the command line, it is
// shown upright, with its caption over its top edge, in a slot of its upright size.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "UiScript.h"
#include "ViewerTestKit.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "app/ViewerDlg.h"
#include "platform/qt/BackgroundCache.h"
#include "tests/core/jpeg_writer.h"
#include "tools/exif_block.h"

namespace {

using velmora_test::SlotAt;

// The stored picture's quadrants: red top-left, green top-right, blue bottom-left,
// yellow bottom-right. Turned a quarter clockwise, blue is at the top-left, red at the
// top-right, yellow at the bottom-left and green at the bottom-right.
constexpr int kStoredWidth = 160;
constexpr int kStoredHeight = 96;
constexpr std::array<QRgb, 4> kStored = {qRgb(224, 16, 16), qRgb(16, 224, 16), qRgb(16, 16, 224), qRgb(224, 224, 16)};

std::string WritePortraitPhoto(const QTemporaryDir& dir) {
  jpeg_writer::Bytes samples;
  for (int y = 0; y < kStoredHeight; ++y) {
    for (int x = 0; x < kStoredWidth; ++x) {
      const QRgb c =
          kStored[static_cast<std::size_t>((x >= kStoredWidth / 2 ? 1 : 0) + (y >= kStoredHeight / 2 ? 2 : 0))];
      samples.insert(samples.end(), {static_cast<std::uint8_t>(qRed(c)), static_cast<std::uint8_t>(qGreen(c)),
                                     static_cast<std::uint8_t>(qBlue(c))});
    }
  }
  const jpeg_writer::JpegLayout layout{"", kStoredWidth, kStoredHeight, JCS_RGB, 3,  JCS_YCbCr,
                                       1,  false,        false,         false,   100};
  const jpeg_writer::Bytes file =
      tools::WithApp1(jpeg_writer::EncodeJpeg(layout, samples), tools::OrientationSegment(6));
  const std::string path = dir.filePath(QStringLiteral("portrait.jpg")).toStdString();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
}

int BlendChannel(int s, int d, int a) {
  return (s * a + d * (255 - a) + 127) / 255;
}

bool IsWhite(QRgb c) {
  return (c & 0xFFFFFFu) == 0xFFFFFFu;
}

TEST(OrientationWindowTest, PortraitPhotoOpensUprightWithItsCaptionOverItsTop) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WritePortraitPhoto(dir);

  auto dlg = std::make_unique<CViewerDlg>();
  dlg->Viewer().SetStartFolder(dir.path().toStdString(), "");
  UiScript script;
  script.Then(
      "shown",
      [&] {
        return velmora_test::NoOpenInProgress() && dlg->Viewer().Strip().m_nCount == 1 &&
               SlotAt(dlg->Viewer().Strip(), 0).m_pImage.load() != nullptr;
      },
      [&] {
        CImageSlot& slot = SlotAt(dlg->Viewer().Strip(), 0);
        // The slot has the upright size: 96 x 160 and a border of 5 all round.
        const SlotRect rect = slot.m_rect.Get();
        EXPECT_EQ(rect.right - rect.left, kStoredHeight + 10);
        EXPECT_EQ(rect.bottom - rect.top, kStoredWidth + 10);

        const QImage frame = dlg->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const ViewPoint offset = dlg->Viewer().Strip().m_ptOffset;
        const int left = offset.x + rect.left + 5;
        const int top = offset.y + rect.top + 5;

        // Each upright quadrant's middle, blended at the current picture's opacity
        // over the background.
        QImage background(frame.size(), QImage::Format_RGB32);
        CBackgroundCache cache;
        ASSERT_TRUE(cache.Load(BitmapPath(IDB_BACKGROUND)));
        cache.StretchTo(background);
        const struct {
          int x, y;
          QRgb colour;
        } quadrants[] = {{24, 40, kStored[2]}, {72, 40, kStored[0]}, {24, 120, kStored[3]}, {72, 120, kStored[1]}};
        for (const auto& q : quadrants) {
          const QPoint at(left + q.x, top + q.y);
          const QRgb actual = frame.pixel(at);
          const QRgb under = background.pixel(at);
          EXPECT_NEAR(qRed(actual), BlendChannel(qRed(q.colour), qRed(under), 232), 12) << q.x << "," << q.y;
          EXPECT_NEAR(qGreen(actual), BlendChannel(qGreen(q.colour), qGreen(under), 232), 12) << q.x << "," << q.y;
          EXPECT_NEAR(qBlue(actual), BlendChannel(qBlue(q.colour), qBlue(under), 232), 12) << q.x << "," << q.y;
        }

        // The caption: white text whose top is on the picture's top edge, centred on
        // the slot, within the caption's 12 pixels.
        QRect white;
        for (int y = top - 20; y < top + 40; ++y) {
          for (int x = 0; x < frame.width(); ++x) {
            if (IsWhite(frame.pixel(x, y)) && !IsWhite(background.pixel(x, y))) white |= QRect(x, y, 1, 1);
          }
        }
        ASSERT_FALSE(white.isNull()) << "no caption";
        EXPECT_GE(white.top(), top);
        EXPECT_LE(white.bottom(), top + 12);
        EXPECT_NEAR(white.center().x(), left + kStoredHeight / 2, 3);
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
      });
  script.Start();
  dlg->DoModal();
  script.ExpectCompleted();
}

}  // namespace
