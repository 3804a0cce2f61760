/*
 * Decides whether the preview can be shown, returning an empty string to go ahead or a message
 * saying why not. Non-xcb Qt platforms and Wayland sessions pass unchecked; a local X display is
 * tested by connecting to its socket.
 */
#include <brevia/app/display.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

std::string NoDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && std::string(platform).rfind("xcb", 0) != 0) return {};
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Wayland counts only when QT_QPA_PLATFORM is unset.
  if (!platform && wayland && *wayland) return {};
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no display to show the preview on (DISPLAY is not set)";
  // A local display ":N" or ":N.S" is a socket; a remote one is left to Qt.
  std::string d = display;
  if (d[0] != ':') return {};
  // ":1.0" yields "1"; ":1" yields everything after the colon.
  std::string number = d.substr(1, d.find('.') == std::string::npos ? std::string::npos : d.find('.') - 1);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + number;
  if (number.empty() || path.size() >= sizeof addr.sun_path) return {};
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return {};
  const bool reached = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  if (reached) return {};
  return "no display to show the preview on (cannot reach DISPLAY " + d + ")";
}

