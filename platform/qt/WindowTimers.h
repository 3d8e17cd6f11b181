#pragma once

#include <QBasicTimer>
#include <array>
#include <optional>

class QObject;

// The window's numbered timers over Qt timers. Like the window system's timers,
// each id names at most one timer of its window: setting an id that runs restarts
// it with the new period. Ticks arrive as QTimerEvents on the owner; IdOf turns
// such an event's Qt timer id back into the window's id.
class CWindowTimers {
 public:
  // The ids a window may use: 0 .. kCount - 1.
  static constexpr int kCount = 3;

  // Starts (or restarts) timer `id` of `owner` with a period of `ms` milliseconds.
  // False for an id outside 0 .. kCount - 1.
  bool Set(QObject* owner, int id, int ms);

  // Stops timer `id`; an id that does not run is left alone. False for an id
  // outside 0 .. kCount - 1.
  bool Kill(int id);

  bool IsActive(int id) const;

  // The window's id of the Qt timer `qtTimerId`, if it is one of these timers.
  std::optional<int> IdOf(int qtTimerId) const;

 private:
  std::array<QBasicTimer, kCount> m_timers;
};
