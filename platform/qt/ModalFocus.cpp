#include "platform/qt/ModalFocus.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// How long ExecModal waits for the window system to apply a state it asked for.
constexpr int kStateWaitMs = 1000;

// Activates the dialog once it is shown: after the show event, so that the window
// exists on the window system when the request is made.
class ActivateOnShow : public QObject {
 public:
  explicit ActivateOnShow(QDialog& dialog) : m_dialog(&dialog) { dialog.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_dialog && event->type() == QEvent::Show) {
      QTimer::singleShot(0, this, [this] {
        QDialog* dialog = m_dialog.data();
        if (dialog != nullptr && dialog->isVisible()) {
          dialog->raise();
          dialog->activateWindow();
        }
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QDialog> m_dialog;
};

// Follows the window states the window system reports for the owner's window
// (spontaneous state changes of its QWindow), as opposed to the states asked for,
// which Qt shows at once.
class FullScreenTracker : public QObject {
 public:
  explicit FullScreenTracker(QWidget& owner) : QObject(&owner), m_owner(&owner) { owner.installEventFilter(this); }

  // The window system has put the window in the full-screen state.
  bool Applied() const { return m_bApplied; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    QWidget* owner = m_owner.data();
    if (owner != nullptr && watched == owner && event->type() == QEvent::Show && m_window == nullptr) {
      m_window = owner->windowHandle();
      if (m_window != nullptr) m_window->installEventFilter(this);
    } else if (watched == m_window && event->type() == QEvent::WindowStateChange && event->spontaneous()) {
      m_bApplied = (m_window->windowStates() & Qt::WindowFullScreen) != 0;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> m_owner;
  QPointer<QWindow> m_window;
  bool m_bApplied = false;
};

// Handles window-system events, user input left queued, until `done` holds or
// `ms` milliseconds have passed; whether `done` holds.
template <typename Done>
bool WaitFor(Done done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() >= ms) return false;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace

bool OwnerLeavesFullScreenForDialogs() {
  return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

void TrackFullScreen(QWidget& owner) {
  if (owner.findChild<FullScreenTracker*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
    new FullScreenTracker(owner);
  }
}

int ExecModal(QDialog& dialog) {
  QPointer<QWidget> watched = dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : nullptr;
  QWidget* owner = watched.data();
  const FullScreenTracker* tracker =
      owner != nullptr ? owner->findChild<FullScreenTracker*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  bool bWindowed = false;
  if (tracker != nullptr && OwnerLeavesFullScreenForDialogs() && owner->isVisible()) {
    // Qt asks the compositor to leave only a state the compositor has applied; the
    // first dialog may come up before the full-screen state has been.
    if (WaitFor([tracker] { return tracker->Applied(); }, kStateWaitMs)) {
      // The request reaches the compositor before the dialog's first commit, which
      // goes over the same connection, so the dialog maps over a window that is no
      // longer full screen.
      owner->setWindowState(owner->windowState() & ~Qt::WindowFullScreen);
      bWindowed = true;
    }
  }

  int result = 0;
  {
    ActivateOnShow activate(dialog);
    result = dialog.exec();
  }

  // The owner goes only with the program's end, never inside a dialog's loop; a
  // pointer that has become null is left alone all the same.
  owner = watched.data();
  tracker = owner != nullptr ? owner->findChild<FullScreenTracker*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (owner != nullptr && tracker != nullptr && bWindowed) {
    WaitFor([tracker] { return !tracker->Applied(); }, kStateWaitMs);
    owner->setWindowState(owner->windowState() | Qt::WindowFullScreen);
  }
  if (owner != nullptr && owner->isVisible()) owner->activateWindow();
  return result;
}
