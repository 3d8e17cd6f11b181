#pragma once

#include "viewer/ViewerKey.h"

// What the viewer does for a key pressed with a set of modifiers, or for a turn of
// the wheel: one table for every front end (KeyBindings.cpp), so that a key acts
// alike on every system.
enum class ViewerAction {
  kNone,  // not bound: the key is left to the window system
  // The arrow keys: the strip pans by the key's direction at the press and on every
  // tick of the arrow-key timer while the key is held.
  kPanHeld,
  kCancel,       // the viewer ends, as a close of the window ends it
  kIgnore,       // taken, and nothing happens (Enter)
  kContextMenu,  // at the pointer when it is over the window, else at the view's centre
  kSystemMenu,
  kNextPicture,
  kPreviousPicture,
  kFirstPicture,
  kLastPicture,
  kToggleFit,
  kWheelPan,        // the wheel pans the strip as it turns
  kWheelPanAcross,  // the vertical wheel pans horizontally
};

// One binding: `key` with every modifier of `modifiers` held and, besides them, any of
// `tolerated` (none of them in `modifiers`). Where several bindings of a key match,
// the one that asks for more modifiers wins, so that a binding for Ctrl+key can be
// added beside a binding of the key that tolerates Ctrl.
struct KeyBinding {
  ViewerKey key;
  ViewerModifiers modifiers;
  ViewerModifiers tolerated;
  ViewerAction action;
};

// The action bound to `key` pressed with exactly `held`; kNone when nothing is bound.
ViewerAction BoundAction(ViewerKey key, ViewerModifiers held);
