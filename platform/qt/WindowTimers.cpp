/*
 * Uses the window's id directly as the index of a QBasicTimer, so starting a running slot replaces
 * its timer and gives it a new Qt id.
 */
#include "platform/qt/WindowTimers.h"

#include <cstddef>

namespace {

// Guards the array indexing in Set, Kill and IsActive.
bool ValidId(int id) {
  return id >= 0 && id < CWindowTimers::kCount;
}

}  // namespace

bool CWindowTimers::Set(QObject* owner, int id, int ms) {
  if (!ValidId(id)) {
    return false;
  }
  // A precise timer keeps the period close to what was asked, like the system's.
  m_timers[static_cast<std::size_t>(id)].start(ms, Qt::PreciseTimer, owner);
  return true;
}

bool CWindowTimers::Kill(int id) {
  if (!ValidId(id)) {
    return false;
  }
  m_timers[static_cast<std::size_t>(id)].stop();
  return true;
}

bool CWindowTimers::IsActive(int id) const {
  return ValidId(id) && m_timers[static_cast<std::size_t>(id)].isActive();
}

std::optional<int> CWindowTimers::IdOf(int qtTimerId) const {
  for (int id = 0; id < kCount; ++id) {
    const QBasicTimer& timer = m_timers[static_cast<std::size_t>(id)];
    // A stopped QBasicTimer reports id 0, so without isActive a qtTimerId of 0 would match an idle
    // slot.
    if (timer.isActive() && timer.timerId() == qtTimerId) {
      return id;
    }
  }
  return std::nullopt;
}
