// Frames of the viewer window, read from its back buffer after a paint: where the
// pictures land, how they are blended over the background, the caption, and what
// is left out.

#include <gtest/gtest.h>

#include <QImageReader>
#include <QTemporaryDir>
#include <QTextLayout>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/Resource.h"
#include "app/Resources.h"
#include "app/ViewerDlg.h"
#include "platform/qt/BackgroundCache.h"
#include "platform/qt/ImageDC.h"

namespace {

// The picture of the current slot: every pixel different, blue kept below 200 so
// that no blend of it is pure white or pure blue (the caption's colours).
QImage PatternPicture() {
  QImage image(640, 480, QImage::Format_RGB888);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x + y) % 200));
    }
  }
  return image;
}

QImage SolidPicture(QRgb colour) {
  QImage image(640, 480, QImage::Format_RGB888);
  image.fill(colour);
  return image;
}

// The blend of one channel: source s over destination d at opacity a.
int BlendChannel(int s, int d, int a) {
  return (s * a + d * (255 - a) + 127) / 255;
}

bool Near(int actual, int expected) {
  return std::abs(actual - expected) <= 1;
}

bool IsWhite(QRgb c) {
  return (c & 0xFFFFFFu) == 0xFFFFFFu;
}
bool IsBlue(QRgb c) {
  return (c & 0xFFFFFFu) == 0x0000FFu;
}

class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    dlg = std::make_unique<CViewerDlg>();
    dlg->OnInitDialog();
    // Frames only: the start-up timer would bring up the folder picker.
    dlg->KillTimer(1);
    background = Frame();
  }

  std::string WritePicture(const QImage& image, const QString& name) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path.toStdString();
  }

  std::string WriteGarbage(const QString& name) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path) << "this is not a picture";
    return path;
  }

  void Fill(const std::vector<std::string>& paths, std::int32_t current, ViewPoint offset) {
    dlg->Viewer().Strip().Clear();
    for (const std::string& path : paths) {
      ASSERT_TRUE(dlg->Viewer().Strip().AddFile(path));
    }
    // The loader is idle: each picture is decoded here, as the loader would deliver it.
    for (std::int32_t i = 0; i < dlg->Viewer().Strip().m_nCount.load(); ++i)
      dlg->Viewer().Strip().m_ppSlots.load()[i]->LoadIfMissing();
    dlg->Viewer().Strip().m_nCurrent = current;
    dlg->Viewer().Strip().m_ptOffset = offset;
  }

  // Paints the window as the window system would and returns the frame it showed,
  // which must be the back buffer, pixel for pixel.
  QImage Frame() {
    const QImage shown = dlg->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, dlg->m_bmpBack.convertToFormat(QImage::Format_RGB32));
    return shown;
  }

  QTemporaryDir dir;
  std::unique_ptr<CViewerDlg> dlg;
  QImage background;  // the frame of the empty strip
};

TEST_F(FrameTest, EmptyStripShowsTheBackgroundStretchedOverTheScreen) {
  ASSERT_EQ(background.size(), QSize(1920, 1080));
  QImageReader reader(BitmapPath(IDB_BACKGROUND));
  const QImage picture = reader.read();
  ASSERT_EQ(picture.size(), QSize(800, 600));
  EXPECT_EQ(picture.depth(), 32);  // Qt reads the 24-bit file into 32-bit pixels
  const QImage expected =
      picture.convertToFormat(QImage::Format_RGB32).scaled(1920, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_EQ(background, expected);

  // The picture itself: white at the top-left, grey 132 at the bottom-right, the red
  // cup in the middle.
  EXPECT_EQ(background.pixel(0, 0) & 0xFFFFFFu, 0xFFFFFFu);
  const QRgb corner = background.pixel(1919, 1079);
  EXPECT_TRUE(Near(qRed(corner), 132) && Near(qGreen(corner), 132) && Near(qBlue(corner), 132));
  const QRgb cup = background.pixel(960, 660);
  EXPECT_GT(qRed(cup), 150);
  EXPECT_LT(qGreen(cup), 80);

  // An empty strip after a folder was shown: the background again.
  Fill({WritePicture(PatternPicture(), "c.png")}, 0, {100, 50});
  EXPECT_NE(Frame(), background);
  dlg->Viewer().Strip().Clear();
  EXPECT_EQ(Frame(), background);
}

// What one pixel of a frame must be: the background, or a pixel of a picture
// blended over it.
struct PixelCheck {
  QPoint at;
  int picture;  // index into the case's pictures; -1 for the background
  QPoint source;
  int alpha;
};

struct FrameCase {
  const char* name;
  std::vector<int> files;  // picture per slot, -1 for a file that fails to decode
  std::int32_t current;
  bool caption;
  std::vector<PixelCheck> checks;
  // The caption's top and centre: on the current picture's top and centre, or, for a
  // slot that failed (no size), at the offset.
  int captionTop = 55;
  int captionCentre = 425;
};

constexpr int kBg = -1;
constexpr int kCurrent = 0;  // the pattern
constexpr int kRed = 1;
constexpr int kGreen = 2;
constexpr int kBad = -1;

// Slots at offset (100, 50); pictures of 640 x 480 in slots of 650 x 490.
const FrameCase kFrameCases[] = {
    {"CurrentAndBothNeighbours",
     {kRed, kCurrent, kGreen},
     1,
     true,
     {// The current picture at (105, 55), opacity 232, and the background around it.
      {{105, 300}, kCurrent, {0, 245}, 232},
      {{305, 355}, kCurrent, {200, 300}, 232},
      {{150, 55}, kCurrent, {45, 0}, 232},
      {{744, 534}, kCurrent, {639, 479}, 232},
      {{104, 300}, kBg, {}, 0},
      {{745, 300}, kBg, {}, 0},
      {{150, 54}, kBg, {}, 0},
      {{150, 535}, kBg, {}, 0},
      // The previous slot starts at x = 750, the right edge of the current one.
      {{755, 300}, kRed, {0, 245}, 80},
      {{1394, 534}, kRed, {639, 479}, 80},
      {{754, 300}, kBg, {}, 0},
      {{1395, 300}, kBg, {}, 0},
      // The next slot ends at x = 100, the left edge of the current one.
      {{94, 300}, kGreen, {639, 245}, 80},
      {{0, 55}, kGreen, {545, 0}, 80},
      {{95, 300}, kBg, {}, 0},
      {{0, 54}, kBg, {}, 0}}},
    {"FirstSlotCurrentDrawsNothingToItsRight",
     {kCurrent, kGreen},
     0,
     true,
     {{{105, 300}, kCurrent, {0, 245}, 232},
      {{755, 300}, kBg, {}, 0},
      {{1000, 300}, kBg, {}, 0},
      {{1919, 300}, kBg, {}, 0},
      {{94, 300}, kGreen, {639, 245}, 80}}},
    {"LastSlotCurrentDrawsNothingToItsLeft",
     {kRed, kCurrent},
     1,
     true,
     {{{105, 300}, kCurrent, {0, 245}, 232},
      {{755, 300}, kRed, {0, 245}, 80},
      {{94, 300}, kBg, {}, 0},
      {{0, 300}, kBg, {}, 0}}},
    {"CurrentThatFailsIsNamedAndTakesNoWidth",
     {kRed, kBad, kGreen},
     1,
     true,
     {{{105, 300}, kRed, {0, 245}, 80},
      {{744, 300}, kRed, {639, 245}, 80},
      {{104, 300}, kBg, {}, 0},
      {{745, 300}, kBg, {}, 0},
      {{94, 300}, kGreen, {639, 245}, 80}},
     50,
     100},
    {"NextThatFailsDrawsNothing",
     {kCurrent, kBad},
     0,
     true,
     {{{105, 300}, kCurrent, {0, 245}, 232}, {{94, 300}, kBg, {}, 0}, {{0, 300}, kBg, {}, 0}}},
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

class FrameLayoutTest : public FrameTest, public testing::WithParamInterface<FrameCase> {};

TEST_P(FrameLayoutTest, PicturesLandWhereTheStripPutsThem) {
  const FrameCase& c = GetParam();
  const QImage pictures[] = {PatternPicture(), SolidPicture(qRgb(200, 40, 40)), SolidPicture(qRgb(40, 160, 40))};
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    const QString name = QStringLiteral("slot%1.png").arg(i);
    paths.push_back(c.files[i] == kBad ? WriteGarbage(name) : WritePicture(pictures[c.files[i]], name));
  }
  Fill(paths, c.current, {100, 50});
  const QImage frame = Frame();

  for (const PixelCheck& check : c.checks) {
    const QRgb under = background.pixel(check.at);
    const QRgb actual = frame.pixel(check.at);
    if (check.picture == kBg) {
      EXPECT_EQ(actual, under) << "(" << check.at.x() << ", " << check.at.y() << ") is not background";
      continue;
    }
    const QRgb source = pictures[check.picture].pixel(check.source);
    EXPECT_TRUE(Near(qRed(actual), BlendChannel(qRed(source), qRed(under), check.alpha)) &&
                Near(qGreen(actual), BlendChannel(qGreen(source), qGreen(under), check.alpha)) &&
                Near(qBlue(actual), BlendChannel(qBlue(source), qBlue(under), check.alpha)))
        << "(" << check.at.x() << ", " << check.at.y() << "): " << std::hex << actual << " for source " << source
        << " over " << under << " at " << std::dec << check.alpha;
  }

  // The caption: white text with a one-pixel blue outline, centred on the current
  // slot's centre (x = 425), its top on the picture's top (y = 55).
  QRect white;
  int blue = 0;
  for (int y = 40; y < 90; ++y) {
    for (int x = 1; x < 1900; ++x) {
      const QRgb pixel = frame.pixel(x, y);
      // Only what the frame drew over the background counts (the background has white
      // and blue of its own).
      if (pixel == background.pixel(x, y)) continue;
      if (IsWhite(pixel)) {
        white |= QRect(x, y, 1, 1);
        // Every pixel next to the text is text or outline.
        for (const QPoint d : {QPoint(-1, 0), QPoint(0, -1), QPoint(1, 0), QPoint(0, 1)}) {
          const QRgb next = frame.pixel(x + d.x(), y + d.y());
          EXPECT_TRUE(IsWhite(next) || IsBlue(next)) << "no outline beside (" << x << ", " << y << ")";
        }
      } else if (IsBlue(pixel)) {
        ++blue;
        EXPECT_GE(y, c.captionTop - 1);
      }
    }
  }
  if (!c.caption) {
    EXPECT_TRUE(white.isNull());
    EXPECT_EQ(blue, 0);
    return;
  }
  ASSERT_FALSE(white.isNull()) << "no caption";
  EXPECT_GT(blue, 0);
  EXPECT_GE(white.top(), c.captionTop);
  EXPECT_LE(white.bottom(), c.captionTop + 12);
  if (white.left() > 1) {
    EXPECT_NEAR(white.center().x(), c.captionCentre, 3);
  } else {
    // Cut by the view's left edge: it still spans its centre.
    EXPECT_LT(white.left(), c.captionCentre);
    EXPECT_GT(white.right(), c.captionCentre);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameLayoutTest, testing::ValuesIn(kFrameCases),
                         [](const testing::TestParamInfo<FrameCase>& p) { return std::string(p.param.name); });

// The frame is composed band by band; it must be the frame drawn in one pass: the
// background copied whole, then the three pictures and the caption over it. The
// pictures and the caption (rows 58 to about 72) start inside bands and cross their
// borders (every 32 rows).
TEST_F(FrameTest, BandByBandIsTheFrameDrawnInOnePass) {
  const std::string current = WritePicture(PatternPicture(), "b.png");
  Fill({WritePicture(SolidPicture(qRgb(200, 30, 60)), "a.png"), current,
        WritePicture(SolidPicture(qRgb(20, 160, 90)), "c.png")},
       1, {517, 53});
  const QImage banded = Frame();

  QImage whole(banded.size(), QImage::Format_RGB32);
  CBackgroundCache cache;
  ASSERT_TRUE(cache.Load(BitmapPath(IDB_BACKGROUND)));
  cache.StretchTo(whole);
  {
    CImageDC dc(whole);
    dc.SelectFont(dlg->m_font);
    dlg->Viewer().Strip().DrawSlots(dc);
  }
  EXPECT_TRUE(banded == whole) << "the banded frame differs from the one drawn in one pass";
  // Both show the caption's white over the current picture.
  int white = 0;
  for (int x = 517; x < 517 + 650; ++x) white += IsWhite(banded.pixel(x, 58 + 6)) ? 1 : 0;
  EXPECT_GT(white, 0);
}

// A file that does not decode is named: its caption, centred on the empty slot at the
// offset, over nothing but the background; every later frame the same.
TEST_F(FrameTest, FailedPictureShowsItsCaptionOverNothing) {
  Fill({WriteGarbage("broken.png")}, 0, {700, 50});
  CImageSlot* slot = dlg->Viewer().Strip().m_ppSlots.load()[0];
  EXPECT_EQ(slot->m_pImage.load(), nullptr);
  EXPECT_TRUE(slot->m_bLoadFailed.load());
  EXPECT_EQ(slot->m_rect.Get(), (SlotRect{0, 0, 0, 0}));
  const QImage first = Frame();
  int white = 0;
  for (int y = 0; y < first.height(); ++y) {
    for (int x = 0; x < first.width(); ++x) {
      const bool inCaption = y >= 45 && y < 75 && x > 400 && x < 1000;
      if (!inCaption) {
        ASSERT_EQ(first.pixel(x, y), background.pixel(x, y)) << x << ", " << y;
      } else if (IsWhite(first.pixel(x, y)) && !IsWhite(background.pixel(x, y))) {
        ++white;
      }
    }
  }
  EXPECT_GT(white, 0) << "no caption";
  EXPECT_EQ(Frame(), first);
}

TEST_F(FrameTest, CaptionShowsHanCharactersAsGlyphs) {
  // The caption font has real glyphs for the characters of Chinese file names.
  QTextLayout layout(QStringLiteral("风景照片/图片浏览"), CreateCaptionFont());
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  ASSERT_FALSE(runs.isEmpty());
  int glyphs = 0;
  for (const QGlyphRun& run : runs) {
    for (const quint32 index : run.glyphIndexes()) {
      EXPECT_NE(index, 0u) << "a Han character shows as a box in " << run.rawFont().familyName().toStdString();
      ++glyphs;
    }
  }
  EXPECT_EQ(glyphs, 9);

  // Drawn as the caption of a picture with such a name.
  Fill({WritePicture(PatternPicture(), QStringLiteral("风景.png"))}, 0, {100, 50});
  const QImage frame = Frame();
  int white = 0;
  for (int y = 55; y < 68; ++y) {
    for (int x = 200; x < 650; ++x) {
      white += IsWhite(frame.pixel(x, y)) ? 1 : 0;
    }
  }
  EXPECT_GT(white, 20);
}

TEST(ImageDCTest, TextBytesThatAreNotUtf8ShowAsReplacementCharacters) {
  const auto draw = [](const std::string& text) {
    QImage image(200, 30, QImage::Format_RGB32);
    image.fill(Qt::black);
    CImageDC dc(image);
    dc.SelectFont(CreateCaptionFont());
    dc.SetBkMode(gdi::kTransparent);
    dc.SetTextAlign(gdi::kAlignCenter);
    dc.SetTextColor(gdi::Rgb(255, 255, 255));
    dc.TextOutUtf8(100, 5, text);
    return image;
  };
  const QImage invalid = draw(
      "a\xff"
      "b");
  EXPECT_EQ(invalid, draw("a\xef\xbf\xbd"
                          "b"));
  EXPECT_NE(invalid, draw("ab"));
}

}  // namespace
