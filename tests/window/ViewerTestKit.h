#pragma once

// Helpers shared by the window tests of navigation and opening: folders of small
// pictures, synthetic input sent straight to the viewer, and a count of its paints.

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/ViewerDlg.h"
#include "tests/core/strip_fixtures.h"

namespace velmora_test {

// No Open is in progress: the wait cursor an Open shows from its scan to the end of
// its pause is gone. The window handles events during that pause, so a script's
// steps run there too and must not take it for the end of the Open.
inline bool NoOpenInProgress() {
  return QGuiApplication::overrideCursor() == nullptr;
}

// A folder of 24-bit BMP files; each becomes a slot 10 pixels wider and higher.
struct PictureFolder {
  struct Picture {
    std::string name;
    std::int32_t width;
    std::int32_t height;
  };

  explicit PictureFolder(const std::vector<Picture>& pictures) {
    for (const Picture& p : pictures) ok = WriteBmp(dir.File(p.name), p.width, p.height) && ok;
  }

  const std::string& path() const { return dir.path(); }

  TempDir dir;
  bool ok = true;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }

  // Lets pending updates turn into paints, then gives the paints since the last call.
  int Take() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return std::exchange(m_count, 0);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++m_count;
    return QObject::eventFilter(watched, event);
  }

 private:
  int m_count = 0;
};

// Sends one mouse event to `widget` at `pos` (logical pixels), as the window system does.
inline void SendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &event);
}

// Sends one key event to `widget`. Each carries a time a second after the one before,
// as a user's separate presses do: the viewer takes a press right after a release of
// the same key for the key's auto-repeat.
inline void SendKey(QWidget* widget, QEvent::Type type, int key, bool autoRepeat = false) {
  static unsigned long time = 1000;
  QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
  event.setTimestamp(time += 1000);
  QCoreApplication::sendEvent(widget, &event);
}

}  // namespace velmora_test
