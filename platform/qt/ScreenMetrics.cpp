/*
 * Asks Qt for the primary screen on every call and keeps nothing, so a changed screen or scale
 * shows up at the next call.
 */
#include "platform/qt/ScreenMetrics.h"

#include <QGuiApplication>
#include <QScreen>

QRect PrimaryScreenGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect();
}

QSize PrimaryScreenDeviceSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? DeviceSize(screen->geometry().size(), screen) : QSize(0, 0);
}

qreal PrimaryScreenRatio() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

QSize DeviceSize(const QSize& logical, const QScreen* screen) {
  const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
  // QSize times a qreal rounds both sides to the nearest integer: 1001 x 601 at 1.25 gives 1251 x
  // 751.
  return logical * ratio;
}
