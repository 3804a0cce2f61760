/*
 * Sends and receives length-prefixed frames over a socket: four bytes of length, least significant
 * first, then that many bytes. WriteFrame sends the prefix, then the payload, through WriteAll.
 * ReadFrame reads the prefix and then exactly that many bytes through ReadAll. ReadAll calls Wait
 * before every read, so one deadline covers the whole frame.
 */
#include "engine/service/wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

// Frames are requests and rendered files; past this a peer is confused.
constexpr uint32_t kMaxFrame = 0xF0000000u;

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE; a short send advances
    // the pointer and sends the rest.
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Waits for bytes; false on the deadline.
bool Wait(int fd, TDeadline deadline) {
  if (deadline == TDeadline::max()) return true;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // The count is truncated to whole milliseconds, so one more is added to avoid waking just
    // before the deadline; capping at 1<<30 keeps it within int.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;  // the read says what is wrong
  }
}

TReadResult ReadAll(int fd, char* p, size_t n, TDeadline deadline) {
  while (n > 0) {
    if (!Wait(fd, deadline)) return TReadResult::Timeout;
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return TReadResult::Closed;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return TReadResult::Ok;
}

std::string Header(size_t n) {
  std::string h(4, '\0');
  // Least significant byte first: 300 gives 2C 01 00 00.
  for (int i = 0; i < 4; ++i) h[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return h;
}

}  // namespace

bool WriteFrame(int fd, std::string_view bytes) {
  if (bytes.size() >= kMaxFrame) return false;
  const std::string h = Header(bytes.size());
  return WriteAll(fd, h.data(), h.size()) && WriteAll(fd, bytes.data(), bytes.size());
}

bool WriteFrames(int fd, std::string_view a, std::string_view b) { return WriteFrame(fd, a) && WriteFrame(fd, b); }

TReadResult ReadFrame(int fd, std::string& out, TDeadline deadline) {
  unsigned char h[4];
  if (TReadResult r = ReadAll(fd, reinterpret_cast<char*>(h), 4, deadline); r != TReadResult::Ok) return r;
  // The top byte is widened before the 24-bit shift so it is not shifted into an int's sign bit.
  const uint32_t n = h[0] | (h[1] << 8) | (h[2] << 16) | (static_cast<uint32_t>(h[3]) << 24);
  if (n >= kMaxFrame) return TReadResult::Closed;
  out.resize(n);
  return ReadAll(fd, out.data(), n, deadline);
}
