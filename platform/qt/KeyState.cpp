/*
 * Keeps the held keys as a short list without duplicates, searched linearly.
 */
#include "platform/qt/KeyState.h"

#include <QKeyEvent>
#include <algorithm>

void CKeyState::Record(const QKeyEvent& event, bool bDown) {
  if (event.isAutoRepeat()) return;
  if (bDown)
    Press(event.key());
  else
    Release(event.key());
}

void CKeyState::Press(int key) {
  if (!IsKeyDown(key)) m_down.push_back(key);
}

void CKeyState::Release(int key) {
  // A key that is not held is ignored, such as one pressed while another window had the keyboard.
  std::erase(m_down, key);
}

bool CKeyState::IsKeyDown(int key) const {
  return std::find(m_down.begin(), m_down.end(), key) != m_down.end();
}
