// Looks at what an X server shows: prints how many pixels of a rectangle of the
// screen are pure black, and how many the rectangle has.
//
//   screen_probe X Y WIDTH HEIGHT      (root window coordinates, pixels)
//
// The viewer fills every pixel of its window from its back buffer, over a
// background that is nowhere black, so black pixels inside its window are pixels
// it left undrawn. Runs on Qt's X11 platform with the DISPLAY given.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  qputenv("QT_QPA_PLATFORM", "xcb");
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 1;
  // The root window, whatever screen holds the rectangle; the coordinates are the
  // root window's, which grabWindow takes relative to the screen asked.
  const QPoint origin = screen->geometry().topLeft();
  const QImage shot = screen->grabWindow(0, x - origin.x(), y - origin.y(), width, height)
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  if (shot.size() != QSize(width, height)) {
    std::fprintf(stderr, "screen_probe: got %dx%d\n", shot.width(), shot.height());
    return 1;
  }
  long black = 0;
  for (int row = 0; row < shot.height(); ++row) {
    const auto* pixels = reinterpret_cast<const QRgb*>(shot.constScanLine(row));
    for (int col = 0; col < shot.width(); ++col) black += (pixels[col] & 0xFFFFFFu) == 0 ? 1 : 0;
  }
  std::printf("%ld %ld\n", black, static_cast<long>(width) * height);
  return 0;
}
