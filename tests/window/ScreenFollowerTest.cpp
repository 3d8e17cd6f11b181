// The screen follower against a window manager that has its own idea of where the window
// goes: after one change of the screens the follower asks for the primary screen a bounded
// number of times and then lets the window manager's answer stand, instead of asking again
// at every answer for as long as the program runs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMetaObject>
#include <QObject>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <functional>

#include "ScreenConfig.h"
#include "platform/qt/ScreenFollower.h"

namespace {

using velmora_test::Screen;
using velmora_test::SetScreens;

// Runs the event loop until `done` or a deadline that only a hang reaches.
bool Eventually(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, 30000);
}

// Lets everything posted so far run, `rounds` times over: a follower that keeps asking
// posts new work at every round and is caught asking more than once.
void RunPostedWork(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    bool reached = false;
    QObject mark;
    QMetaObject::invokeMethod(
        &mark, [&reached] { reached = true; }, Qt::QueuedConnection);
    Eventually([&reached] { return reached; });
  }
}

// A window manager that keeps the window on `screen`: every time the window is made full
// screen again after it placed it (the follower's request), it answers, after the
// request's events, by putting the window back where it wants it. Counts the requests it
// answered.
class InsistingWindowManager : public QObject {
 public:
  InsistingWindowManager(QWidget& window, QScreen& screen) : m_window(window), m_screen(screen) {
    window.installEventFilter(this);
  }

  // Puts the window on its screen, out of the full-screen state.
  void Place() {
    m_window.setWindowState(Qt::WindowNoState);
    m_window.setScreen(&m_screen);
    m_window.setGeometry(m_screen.geometry());
    m_bPlaced = true;
  }

  int Requests() const { return m_nRequests; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt reports one request by two events (the widget's and its window's): the
    // request is the first time the window is full screen again after a placement.
    if (watched == &m_window && event->type() == QEvent::WindowStateChange && m_window.isFullScreen() && m_bPlaced) {
      m_bPlaced = false;
      ++m_nRequests;
      QMetaObject::invokeMethod(
          this, [this] { Place(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget& m_window;
  QScreen& m_screen;
  int m_nRequests = 0;
  bool m_bPlaced = false;  // placed by this manager, no request seen since
};

TEST(ScreenFollowerTest, WindowManagerThatKeepsTheWindowElsewhereIsAskedOnce) {
  if (!velmora_test::RestoreScreens()) GTEST_SKIP() << "the offscreen platform's screens cannot be changed here";
  ASSERT_TRUE(SetScreens({Screen("S", 0, 0, 1920, 1080, 1.0), Screen("T", 1920, 0, 1280, 1024, 1.0)}));
  ASSERT_TRUE(Eventually([] { return QGuiApplication::screens().size() == 2; }));
  QScreen* other = QGuiApplication::screens().value(1);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, QGuiApplication::primaryScreen());
  {
    QWidget window(nullptr, Qt::FramelessWindowHint);
    int fits = 0;
    int remakes = 0;
    CScreenFollower follower(
        window, [&fits] { ++fits; }, [&remakes] { ++remakes; });
    follower.Start();
    window.show();
    ASSERT_TRUE(Eventually([&] { return window.isVisible() && window.isFullScreen(); }));
    ASSERT_EQ(window.geometry(), QRect(0, 0, 1920, 1080));
    RunPostedWork(5);
    const int fitsBefore = fits;

    // The screen change: the window manager moves the window to the other screen, and
    // from then on answers every request for the primary screen by moving it back.
    InsistingWindowManager manager(window, *other);
    manager.Place();
    RunPostedWork(40);

    // The follower asked for the primary screen once for the place it was moved to, and
    // let the answer stand: the window stays where the window manager keeps it.
    EXPECT_EQ(manager.Requests(), 1);
    EXPECT_EQ(window.screen(), other);
    EXPECT_EQ(window.geometry(), other->geometry());
    EXPECT_GE(fits, fitsBefore + 1) << "the window did not make its frame for the change";
    EXPECT_EQ(remakes, 0);
  }
  velmora_test::RestoreScreens();
  QCoreApplication::processEvents();
}

}  // namespace
