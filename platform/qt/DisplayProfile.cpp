/*
 * Fetches the display's colour profile over Qt's own X connection in two round trips: first the
 * atom for the property's name, then the property's value on the root window. Each failed step
 * returns the still empty vector, so a caller gets a whole profile or nothing.
 */
#include "platform/qt/DisplayProfile.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/imaging/DeclaredColour.h"

namespace {

// xcb allocates its replies with malloc, so they must go back through free, not delete.
struct FreeReply {
  void operator()(void* reply) const noexcept { std::free(reply); }
};

// Null without an application object or on a platform other than X11. The connection stays Qt's
// and must not be closed here.
xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

}  // namespace

std::vector<std::uint8_t> ReadDisplayProfile() {
  std::vector<std::uint8_t> profile;
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) {
    return profile;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (screen == nullptr) {
    return profile;
  }
  static constexpr char kAtom[] = "_ICC_PROFILE";
  const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(kAtom)), kAtom), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) {
    return profile;  // no client ever named the property: there is none
  }
  // Lengths are in 32-bit units; one more than the limit tells an oversized profile.
  const std::uint32_t units = static_cast<std::uint32_t>(imaging::kMaxProfileBytes / 4 + 1);
  const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, units),
      nullptr));
  // An absent property comes back as a reply of format 0, not as a null one.
  if (!reply || reply->format != 8 || reply->bytes_after != 0) {
    return profile;
  }
  const int length = xcb_get_property_value_length(reply.get());
  // The request is rounded up to whole units, so a value slightly over the limit can still arrive
  // complete.
  if (length <= 0 || static_cast<std::size_t>(length) > imaging::kMaxProfileBytes) {
    return profile;
  }
  const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  profile.assign(value, value + length);
  return profile;
}
