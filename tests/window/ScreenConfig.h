#pragma once

// Changes the screens of Qt's offscreen platform while the program runs, as a
// resolution change, a new monitor or a new pixel ratio does on a real desktop.
// The offscreen platform reports geometry changes and added or removed screens
// like any platform; it reports no change of the pixel ratio alone (Qt then uses
// the new ratio from the next paint on).

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#if defined(VELMORA_HAS_QPA)
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface.h>

#include <QScreen>
#endif

namespace velmora_test {

// One screen of the offscreen platform; x, y, width and height are logical pixels.
inline QJsonObject Screen(const QString& name, int x, int y, int width, int height, double ratio) {
  return QJsonObject{{"name", name},         {"x", x},           {"y", y},
                     {"width", width},       {"height", height}, {"logicalDpi", 96},
                     {"logicalBaseDpi", 96}, {"dpr", ratio}};
}

// Replaces the offscreen platform's screens (matched by name; the first one is the
// primary screen). False where that cannot be done: another platform, or a build
// without Qt's platform headers.
inline bool SetScreens(const QJsonArray& screens) {
#if defined(VELMORA_HAS_QPA)
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) return false;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  if (native == nullptr) return false;
  using GetConfiguration = QJsonObject (*)(QPlatformNativeInterface*);
  using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);
  const auto get = reinterpret_cast<GetConfiguration>(native->nativeResourceForIntegration("configuration"));
  const auto set = reinterpret_cast<SetConfiguration>(native->nativeResourceForIntegration("setConfiguration"));
  if (get == nullptr || set == nullptr) return false;
  QJsonObject configuration = get(native);
  configuration["screens"] = screens;
  set(configuration, native);
  return true;
#else
  static_cast<void>(screens);
  return false;
#endif
}

// Makes the offscreen screen named `name` the primary one, as a desktop's display
// settings do (the platform keeps its first screen primary otherwise). False where
// that cannot be done or no screen has that name.
inline bool MakePrimary(const QString& name) {
#if defined(VELMORA_HAS_QPA)
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) return false;
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->name() != name) continue;
    QWindowSystemInterface::handlePrimaryScreenChanged(screen->handle());
    return true;
  }
  return false;
#else
  static_cast<void>(name);
  return false;
#endif
}

// The window tests' screen: 1920 x 1080 at ratio 1 (tests/window/main.cpp).
inline bool RestoreScreens() {
  return SetScreens(QJsonArray{Screen("S", 0, 0, 1920, 1080, 1.0)});
}

}  // namespace velmora_test
