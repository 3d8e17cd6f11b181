#pragma once

#include <vector>

class QKeyEvent;

// The window thread's record of which keys are held down, kept from the key press
// and release events the window receives; the arrow-key timer polls it. Auto-repeat
// events are ignored, so a held key is one press until its real release. The window
// releases every key when it loses the keyboard, since the real release may then go
// to another window.
class CKeyState {
 public:
  // Records the press (bDown) or release of the event's key; auto-repeats change nothing.
  void Record(const QKeyEvent& event, bool bDown);

  void Press(int key);
  void Release(int key);
  void ReleaseAll() { m_down.clear(); }

  // True while the key (a Qt::Key value) is held.
  bool IsKeyDown(int key) const;

 private:
  std::vector<int> m_down;  // the keys held, each once
};
