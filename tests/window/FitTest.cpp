// Fit mode on the real window: a 6000 x 4000 photo opened with fit mode on is shown
// whole, scaled down into the view; F shows it 1:1 and F again fits it once more, the
// photo staying current and centred each time.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "UiScript.h"
#include "ViewerTestKit.h"
#include "app/ViewerDlg.h"
#include "slots/DibFit.h"
#include "tests/core/jpeg_writer.h"

namespace {

using velmora_test::SlotAt;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
// The photo's quadrants: red top-left, green top-right, blue bottom-left, yellow
// bottom-right, so that each corner of the picture has its own colour.
constexpr std::array<QRgb, 4> kQuadrants = {qRgb(224, 16, 16), qRgb(16, 224, 16), qRgb(16, 16, 224),
                                            qRgb(224, 224, 16)};

void WritePhoto(const QTemporaryDir& dir) {
  jpeg_writer::Bytes samples;
  samples.reserve(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const QRgb c = kQuadrants[static_cast<std::size_t>((x >= kWidth / 2 ? 1 : 0) + (y >= kHeight / 2 ? 2 : 0))];
      samples.insert(samples.end(), {static_cast<std::uint8_t>(qRed(c)), static_cast<std::uint8_t>(qGreen(c)),
                                     static_cast<std::uint8_t>(qBlue(c))});
    }
  }
  const jpeg_writer::JpegLayout layout{"", kWidth, kHeight, JCS_RGB, 3, JCS_YCbCr, 2, false, false, false, 90};
  const jpeg_writer::Bytes file = jpeg_writer::EncodeJpeg(layout, samples);
  std::ofstream(dir.filePath(QStringLiteral("photo.jpg")).toStdString(), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// The current picture's colour (blended at 232 of 255 over whatever lies under it) is
// near enough to the quadrant's: every channel within 40.
bool LooksLike(QRgb actual, QRgb quadrant) {
  return std::abs(qRed(actual) - qRed(quadrant)) <= 40 && std::abs(qGreen(actual) - qGreen(quadrant)) <= 40 &&
         std::abs(qBlue(actual) - qBlue(quadrant)) <= 40;
}

SlotRect RectOf(CViewerDlg& dlg) {
  return SlotAt(dlg.Viewer().Strip(), 0).m_rect.Get();
}

// The photo as the window shows it now: its slot has `shown` plus the margin, and it is
// placed as a jump places it.
bool ShownAt(CViewerDlg& dlg, PictureSize shown) {
  const SlotRect r = RectOf(dlg);
  const ViewSize view = dlg.Viewer().Strip().m_sizeView;
  return velmora_test::NoOpenInProgress() && SlotAt(dlg.Viewer().Strip(), 0).m_pImage.load() != nullptr &&
         r.right == shown.cx + kSlotMargin && r.bottom == shown.cy + kSlotMargin &&
         dlg.Viewer().Strip().m_ptOffset.x == view.cx / 2 - r.right / 2;
}

// The four corners of the fitted photo, two pixels in, each in its quadrant's colour
// on the window's frame.
void ExpectWholePhoto(CViewerDlg& dlg) {
  const QImage frame = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const SlotRect r = RectOf(dlg);
  const int left = dlg.Viewer().Strip().m_ptOffset.x + 5;
  const int top = dlg.Viewer().Strip().m_ptOffset.y + 5;
  const int right = left + r.right - kSlotMargin - 1;
  const int bottom = top + r.bottom - kSlotMargin - 1;
  ASSERT_GE(left, 0);
  ASSERT_GE(top, 0);
  ASSERT_LT(right, frame.width());
  ASSERT_LT(bottom, frame.height());
  const struct {
    int x, y;
    QRgb colour;
  } corners[] = {{left + 2, top + 2, kQuadrants[0]},
                 {right - 2, top + 2, kQuadrants[1]},
                 {left + 2, bottom - 2, kQuadrants[2]},
                 {right - 2, bottom - 2, kQuadrants[3]}};
  for (const auto& c : corners) {
    EXPECT_TRUE(LooksLike(frame.pixel(c.x, c.y), c.colour))
        << c.x << "," << c.y << ": " << std::hex << frame.pixel(c.x, c.y) << " for " << c.colour;
  }
}

TEST(FitWindowTest, ALargePhotoIsShownWholeAndFTogglesItsSize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WritePhoto(dir);

  auto dlg = std::make_unique<CViewerDlg>();
  dlg->Viewer().SetStartFolder(dir.path().toStdString(), "");
  dlg->Viewer().SetFitMode(true);
  PictureSize fitted;
  UiScript script;
  script
      .Then(
          "fitted",
          [&] {
            fitted = FittedSize({kWidth, kHeight},
                                {dlg->Viewer().Strip().m_sizeView.cx, dlg->Viewer().Strip().m_sizeView.cy});
            return dlg->Viewer().Strip().m_nCount == 1 && ShownAt(*dlg, fitted);
          },
          [&] {
            EXPECT_LT(fitted.cx, kWidth);
            ExpectWholePhoto(*dlg);
            QTest::keyClick(dlg.get(), Qt::Key_F);
          })
      .Then(
          "1:1",
          [&] {
            return ShownAt(*dlg, {kWidth, kHeight});
          },
          [&] {
            EXPECT_FALSE(dlg->Viewer().IsFitMode());
            EXPECT_EQ(dlg->Viewer().Strip().m_nCurrent, 0);
            QTest::keyClick(dlg.get(), Qt::Key_F);
          })
      .Then(
          "fitted again", [&] { return ShownAt(*dlg, fitted); },
          [&] {
            ExpectWholePhoto(*dlg);
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
          });
  script.Start();
  dlg->DoModal();
  script.ExpectCompleted();
}

}  // namespace
