#pragma once
// Frames between the front and a worker: a 4-byte little-endian length and
// that many bytes. Not part of the public API.

#include <chrono>
#include <string>
#include <string_view>

using TDeadline = std::chrono::steady_clock::time_point;

// False when the peer is gone.
bool WriteFrame(int fd, std::string_view bytes);
bool WriteFrames(int fd, std::string_view a, std::string_view b);

enum class TReadResult { Ok, Closed, Timeout };
// One frame, waiting no later than `deadline` (TDeadline::max(): for ever).
TReadResult ReadFrame(int fd, std::string& out, TDeadline deadline = TDeadline::max());
