#include <brevia/app/messages.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <unordered_map>

#include <brevia/app/application.h>

namespace {

// Never destroyed: targets with static lifetime may unregister after any
// function-local static would be gone.
std::unordered_map<HWND, TMessageTarget*>& Targets() {
  static auto* targets = new std::unordered_map<HWND, TMessageTarget*>;
  return *targets;
}

HWND gLastHandle = 0;

TMessageTarget* FindTarget(HWND handle) {
  auto& targets = Targets();
  auto it = targets.find(handle);
  return it == targets.end() ? nullptr : it->second;
}

// Passes of the event dispatcher, counted so a delivery can tell whether its
// handler ran an event loop of its own.
std::uint64_t gDispatcherPasses = 0;

LRESULT Deliver(TMessageTarget* target, TMessage& message) {
  const std::uint64_t passes = gDispatcherPasses;
  try {
    target->WndProc(message);
  } catch (...) {
    // An exception must not unwind through Qt's event loop.
    Application->HandleException(dynamic_cast<TObject*>(target));
  }
  // A loop inside the handler may have used up the wake-up that keeps the
  // enclosing HandleMessage from sleeping after this event; a dispatcher
  // without glib would then wait for the next outside event before the
  // caller looks at its loop condition again. Waking costs a system call,
  // so only then.
  if (gDispatcherPasses != passes)
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
  return message.Result;
}

QEvent::Type PostedMessageType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class TPostedMessage : public QEvent {
 public:
  TPostedMessage(HWND handle, const TMessage& message)
      : QEvent(PostedMessageType()), fHandle(handle), fMessage(message) {}
  HWND fHandle;
  TMessage fMessage;
};

// One receiver for every posted message: Qt keeps the order of events posted
// to one object, which is the order messages must arrive in.
class TMessagePump : public QObject {
 public:
  using QObject::QObject;
  bool event(QEvent* e) override {
    if (e->type() != PostedMessageType()) return QObject::event(e);
    auto* posted = static_cast<TPostedMessage*>(e);
    if (TMessageTarget* target = FindTarget(posted->fHandle)) Deliver(target, posted->fMessage);
    return true;
  }
};

// Null while there is no Qt application.
TMessagePump* Pump() {
  // A child of the Qt application, so it goes with it and a later one gets a new pump.
  static QPointer<TMessagePump> pump;
  if (!pump && QCoreApplication::instance()) {
    pump = new TMessagePump(QCoreApplication::instance());
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
      QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, pump, [] { ++gDispatcherPasses; });
  }
  return pump;
}

}  // namespace

TMessageTarget::TMessageTarget() : fHandle(++gLastHandle) { Targets().emplace(fHandle, this); }

TMessageTarget::~TMessageTarget() { Targets().erase(fHandle); }

bool PostMessage(HWND Handle, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessagePump* pump = Pump();
  if (!pump || !FindTarget(Handle)) return false;
  TMessage message;
  message.Msg = Msg;
  message.WParam = WParam;
  message.LParam = LParam;
  QCoreApplication::postEvent(pump, new TPostedMessage(Handle, message));
  return true;
}

LRESULT SendMessage(HWND Handle, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessageTarget* target = FindTarget(Handle);
  if (!target) return 0;
  Pump();  // so the dispatcher's passes are counted from now on
  TMessage message;
  message.Msg = Msg;
  message.WParam = WParam;
  message.LParam = LParam;
  return Deliver(target, message);
}
