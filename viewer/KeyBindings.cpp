#include "viewer/KeyBindings.h"

#include <array>
#include <cstddef>

namespace {

constexpr ViewerModifiers kNone = ViewerModifiers::kNone;
constexpr ViewerModifiers kShift = ViewerModifiers::kShift;
constexpr ViewerModifiers kCtrl = ViewerModifiers::kCtrl;
constexpr ViewerModifiers kAlt = ViewerModifiers::kAlt;
constexpr ViewerModifiers kMeta = ViewerModifiers::kMeta;
constexpr ViewerModifiers kAll = ViewerModifiers::kAll;

// The bindings. The rule they follow: a key acts without modifiers and with Shift,
// which a desktop user holds by habit or for a capital; the keys that move from
// picture to picture by pages (Page Up, Page Down, Home, End) also with Ctrl, as
// documents move with them. Alt and Meta belong to the window manager and the
// desktop's own shortcuts, and Ctrl with a letter, Space or Backspace to the usual
// commands and input methods: those combinations are left to the window system. The
// arrow keys pan with any modifiers, so that a key pressed or released while a
// modifier changes is never left held. The system's own combinations are bound
// exactly: Alt+F4 closes, Alt+Space opens the window's menu, Shift+F10 the context
// menu as the Menu key does.
constexpr std::array<KeyBinding, 19> kBindings{{
    {ViewerKey::kLeft, kNone, kAll, ViewerAction::kPanHeld},
    {ViewerKey::kRight, kNone, kAll, ViewerAction::kPanHeld},
    {ViewerKey::kUp, kNone, kAll, ViewerAction::kPanHeld},
    {ViewerKey::kDown, kNone, kAll, ViewerAction::kPanHeld},
    {ViewerKey::kEscape, kNone, kShift, ViewerAction::kCancel},
    {ViewerKey::kF4, kAlt, kNone, ViewerAction::kCancel},
    {ViewerKey::kEnter, kNone, kShift, ViewerAction::kIgnore},
    {ViewerKey::kMenu, kNone, kShift, ViewerAction::kContextMenu},
    {ViewerKey::kF10, kShift, kNone, ViewerAction::kContextMenu},
    {ViewerKey::kSpace, kAlt, kNone, ViewerAction::kSystemMenu},
    {ViewerKey::kPageDown, kNone, kShift | kCtrl, ViewerAction::kNextPicture},
    {ViewerKey::kSpace, kNone, kShift, ViewerAction::kNextPicture},
    {ViewerKey::kPageUp, kNone, kShift | kCtrl, ViewerAction::kPreviousPicture},
    {ViewerKey::kBackspace, kNone, kShift, ViewerAction::kPreviousPicture},
    {ViewerKey::kHome, kNone, kShift | kCtrl, ViewerAction::kFirstPicture},
    {ViewerKey::kEnd, kNone, kShift | kCtrl, ViewerAction::kLastPicture},
    {ViewerKey::kF, kNone, kShift, ViewerAction::kToggleFit},
    // The wheel pans with any modifier held; Shift turns its vertical movement
    // horizontal.
    {ViewerKey::kWheel, kNone, kCtrl | kAlt | kMeta, ViewerAction::kWheelPan},
    {ViewerKey::kWheel, kShift, kCtrl | kAlt | kMeta, ViewerAction::kWheelPanAcross},
}};

constexpr int CountOf(ViewerModifiers modifiers) {
  int count = 0;
  for (unsigned bits = static_cast<unsigned>(modifiers); bits != 0; bits &= bits - 1) ++count;
  return count;
}

constexpr bool Matches(const KeyBinding& binding, ViewerKey key, ViewerModifiers held) {
  return binding.key == key && Without(held, binding.tolerated) == binding.modifiers;
}

// The binding that decides for `key` with `held`, or null.
constexpr const KeyBinding* Decisive(ViewerKey key, ViewerModifiers held) {
  const KeyBinding* best = nullptr;
  for (const KeyBinding& binding : kBindings) {
    if (Matches(binding, key, held) && (best == nullptr || CountOf(binding.modifiers) > CountOf(best->modifiers))) {
      best = &binding;
    }
  }
  return best;
}

// Every binding is well formed: no modifier both asked for and tolerated, and no two
// bindings of a key that match the same modifiers asking for as many, which would
// leave the winner to the table's order.
constexpr bool TableIsUnambiguous() {
  for (const KeyBinding& binding : kBindings) {
    if ((binding.modifiers & binding.tolerated) != kNone) return false;
  }
  for (std::size_t i = 0; i < kBindings.size(); ++i) {
    for (std::size_t j = i + 1; j < kBindings.size(); ++j) {
      for (unsigned bits = 0; bits <= static_cast<unsigned>(kAll); ++bits) {
        const auto held = static_cast<ViewerModifiers>(bits);
        const KeyBinding& a = kBindings[i];
        const KeyBinding& b = kBindings[j];
        if (Matches(a, a.key, held) && Matches(b, a.key, held) && CountOf(a.modifiers) == CountOf(b.modifiers)) {
          return false;
        }
      }
    }
  }
  return true;
}
static_assert(TableIsUnambiguous(), "two key bindings decide for one key and modifier set");

}  // namespace

ViewerAction BoundAction(ViewerKey key, ViewerModifiers held) {
  const KeyBinding* binding = Decisive(key, held);
  return binding != nullptr ? binding->action : ViewerAction::kNone;
}
