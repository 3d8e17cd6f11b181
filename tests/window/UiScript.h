#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Drives modal UI from inside its event loops: a repeating timer looks, step by
// step, for the state a step waits for and then acts. A step counts as taken before
// its action runs, so an action that opens a nested loop (a menu, a dialog) lets the
// following steps run inside that loop.
//
// The viewer opens the folder picker by itself shortly after it starts; the script
// cancels any folder picker it finds, so that tests of other behaviour go on.
//
// Qt does not run a timer's handler again while it is still running, so each step
// that acts arms a fresh timer first; that one ticks inside the loops the action opens.
//
// A safety net closes every popup and modal window once `limitMs` have passed and
// marks the script as timed out, so that a test that waits for the wrong thing
// fails instead of hanging.
class UiScript : public QObject {
 public:
  using Ready = std::function<bool()>;
  using Action = std::function<void()>;

  explicit UiScript(int limitMs = 15000) : m_limitMs(limitMs) {}

  // Leaves folder pickers to the steps instead of cancelling them.
  UiScript& KeepPickers() {
    m_bCancelPickers = false;
    return *this;
  }

  // Adds a step: once `ready` holds, `act` runs.
  UiScript& Then(std::string name, Ready ready, Action act) {
    m_steps.push_back({std::move(name), std::move(ready), std::move(act)});
    return *this;
  }

  // Adds a step that waits `ms` milliseconds after the previous action.
  UiScript& After(std::string name, int ms, Action act) {
    return Then(
        std::move(name), [this, ms] { return m_sinceLast.elapsed() >= ms; }, std::move(act));
  }

  void Start() {
    m_clock.start();
    m_sinceLast.start();
    Arm();
  }

  // Every step was taken and the safety net did not fire.
  void ExpectCompleted() const {
    EXPECT_FALSE(m_timedOut) << "timed out waiting for step " << NextName();
    EXPECT_EQ(m_next, m_steps.size()) << "not taken: " << NextName();
  }

  // The popup menu shown now, if any.
  static QMenu* ActiveMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

  template <typename T>
  static T* ActiveModal() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
  }

 private:
  struct Step {
    std::string name;
    Ready ready;
    Action act;
  };

  std::string NextName() const { return m_next < m_steps.size() ? m_steps[m_next].name : "(none)"; }

  void Tick() {
    if (m_clock.elapsed() > m_limitMs) {
      CloseEverything();
      return;
    }
    if (auto* picker = ActiveModal<QFileDialog>(); picker != nullptr && m_bCancelPickers) {
      picker->reject();
      return;
    }
    if (m_next < m_steps.size() && m_steps[m_next].ready()) {
      const std::size_t index = m_next++;
      m_sinceLast.start();
      m_timer->stop();
      Arm();
      m_steps[index].act();
    }
  }

  void CloseEverything() {
    m_timedOut = true;
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
    } else {
      m_timer->stop();
    }
  }

  void Arm() {
    m_timer = new QTimer(this);
    m_timer->setInterval(10);
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    m_timer->start();
  }

  int m_limitMs;
  QTimer* m_timer = nullptr;  // the timer ticking now; owned by this object
  QElapsedTimer m_clock;
  QElapsedTimer m_sinceLast;
  std::vector<Step> m_steps;
  std::size_t m_next = 0;
  bool m_timedOut = false;
  bool m_bCancelPickers = true;
};
