#pragma once

#include <cstdint>

// The keys the viewer acts on, in its own terms: each front end turns its window
// system's key codes into these and reports presses and releases to CStripViewer,
// with the modifiers held. What a key does with which modifiers is the binding
// table's (viewer/KeyBindings.h), the same on every system. The first four are the
// arrow keys in the order a tick of the arrow-key timer pans by them.
enum class ViewerKey : int {
  kLeft,
  kRight,
  kUp,
  kDown,
  kEscape,
  kEnter,  // Return and the keypad's Enter
  kMenu,   // the context-menu key
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kSpace,
  kBackspace,
  kF,
  kF4,
  kF10,
  // Not a key: the wheel's turns, bound by the same table so that a modifier held
  // while turning it is bound where the keys' modifiers are (OnWheel looks it up).
  kWheel,
  kOther,  // any other key: the viewer leaves it to the window system
};

// The modifiers held with a key, a wheel's turn or a pointer's event, as far as the
// window system tells them; a set of bits. Meta is the key the systems call Windows,
// Super or Meta. Caps Lock, Num Lock and the keypad are no modifiers here.
enum class ViewerModifiers : std::uint8_t {
  kNone = 0,
  kShift = 1,
  kCtrl = 2,
  kAlt = 4,
  kMeta = 8,
  kAll = 15,
};

constexpr ViewerModifiers operator|(ViewerModifiers a, ViewerModifiers b) {
  return static_cast<ViewerModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

constexpr ViewerModifiers operator&(ViewerModifiers a, ViewerModifiers b) {
  return static_cast<ViewerModifiers>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}

// The modifiers of `a` that `b` does not hold.
constexpr ViewerModifiers Without(ViewerModifiers a, ViewerModifiers b) {
  return static_cast<ViewerModifiers>(static_cast<std::uint8_t>(a) & ~static_cast<std::uint8_t>(b) & 15u);
}
