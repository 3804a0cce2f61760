#pragma once
// Window messages between objects of the GUI thread: a target has a handle,
// PostMessage queues a message for it on Qt's event queue, SendMessage calls
// it at once.

#include <cstdint>

using HWND = std::uintptr_t;  // 0 is no target
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;  // wide enough to carry a pointer
using LRESULT = std::intptr_t;

// First message number free for an application's own messages.
constexpr UINT WM_USER = 1024;

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;

  std::uint16_t WParamLo() const { return static_cast<std::uint16_t>(WParam & 0xFFFF); }
  std::uint16_t WParamHi() const { return static_cast<std::uint16_t>((WParam >> 16) & 0xFFFF); }
};

// Anything that receives messages. The handle is unique for the life of the
// process and is never given to another target, so a message that outlives
// its target finds nobody and is dropped.
class TMessageTarget {
 public:
  TMessageTarget();
  virtual ~TMessageTarget();
  TMessageTarget(const TMessageTarget&) = delete;
  TMessageTarget& operator=(const TMessageTarget&) = delete;

  HWND Handle() const { return fHandle; }

  // Every message enters here; override to see messages before Dispatch does.
  virtual void WndProc(TMessage& Message) { Dispatch(Message); }
  // Handlers by message number; unhandled messages leave Result at 0.
  virtual void Dispatch(TMessage& Message) {}

 private:
  HWND fHandle;
};

// Queues the message behind everything posted before it and returns at once.
// False when no live target has the handle or no Qt application exists.
bool PostMessage(HWND Handle, UINT Msg, WPARAM WParam, LPARAM LParam);

// Calls the target's WndProc now and returns the Result it left; 0 when no
// live target has the handle.
LRESULT SendMessage(HWND Handle, UINT Msg, WPARAM WParam, LPARAM LParam);
