/*
 * Settles the session bus address from the environment and one stat call, without connecting to
 * anything. The address that fails is the starting value, and only a socket found in the runtime
 * folder replaces it.
 */
#include "platform/qt/SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

// A D-Bus address value: bytes other than [-0-9A-Za-z_/.\*] escaped as %XX.
std::string EscapeAddressValue(const std::string& value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (const char c : value) {
    // Made unsigned first, since a negative char would give a negative index into kHex; byte 0xC3
    // comes out as "%c3".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       byte == '-' || byte == '_' || byte == '/' || byte == '.' || byte == '\\' || byte == '*';
    if (plain) {
      escaped += c;
    } else {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    }
  }
  return escaped;
}

// An address with no transport: libdbus refuses it without trying anything else.
constexpr char kNoBus[] = "disabled:";

}  // namespace

void KeepSessionBusFromStarting() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return;

  std::string bus = kNoBus;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) bus = "unix:path=" + EscapeAddressValue(socket);
  }
  // The 1 lets setenv replace a variable that is present but empty, which the check at the top
  // lets through.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
}
