#pragma once
// Write failures on demand: a stream put around every file the program
// writes (SetOutputStreamWrapper) that fails at the N-th write, as SQLite's
// test VFS fails the N-th call of the real file layer.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <brevia/classes/stream.h>

// What a fault shares with the streams it put around files. Streams outlive
// the fault (the page store keeps its file); once it has ended they pass
// every write on, as a disk that has room again would.
struct TWriteFaultState {
  std::atomic<int> Count{0};  // writes and flushes made, across all files
  int FailAt = 0;             // the first that fails; 0: none
  bool Once = false;          // only that one fails (a passing fault), not every later one
  std::atomic<bool> Ended{false};
};

class TFailingStream : public TStream {
 public:
  // Write number FailAt fails after writing half its bytes, like a disk that
  // just ran full, and every later one fails too; with Once only that one,
  // like a fault that passes.
  TFailingStream(std::unique_ptr<TStream> inner, std::shared_ptr<TWriteFaultState> state)
      : fInner(std::move(inner)), fState(std::move(state)) {}

  int64_t Read(void* buffer, int64_t count) override { return fInner->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override {
    if (Fails()) {
      fInner->Write(buffer, count / 2);
      throw EWriteError("Cannot write: injected failure", Reason());
    }
    return fInner->Write(buffer, count);
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return fInner->Seek(offset, origin); }
  int64_t Size() override { return fInner->Size(); }
  void SetSize(int64_t size) override { fInner->SetSize(size); }
  void Flush() override {
    if (Fails()) throw EWriteError("Cannot write: injected failure", Reason());
    fInner->Flush();
  }

 private:
  bool Fails() {
    if (fState->Ended) return false;
    const int n = ++fState->Count;
    return fState->FailAt > 0 && (fState->Once ? n == fState->FailAt : n >= fState->FailAt);
  }
  std::string Reason() const { return "injected failure at write " + std::to_string(fState->FailAt); }

  std::unique_ptr<TStream> fInner;
  std::shared_ptr<TWriteFaultState> fState;
};

// Puts TFailingStream around every file opened for writing while it lives.
class TWriteFault {
 public:
  explicit TWriteFault(int failAt, bool once = false) : fState(std::make_shared<TWriteFaultState>()) {
    fState->FailAt = failAt;
    fState->Once = once;
    fOld = SetOutputStreamWrapper([state = fState](std::unique_ptr<TStream> file, const std::string&) {
      return std::unique_ptr<TStream>(std::make_unique<TFailingStream>(std::move(file), state));
    });
  }
  ~TWriteFault() {
    fState->Ended = true;
    SetOutputStreamWrapper(std::move(fOld));
  }
  TWriteFault(const TWriteFault&) = delete;
  TWriteFault& operator=(const TWriteFault&) = delete;
  int Writes() const { return fState->Count; }

 private:
  std::shared_ptr<TWriteFaultState> fState;
  TOutputStreamWrapper fOld;
};

// How many writes `write` makes through the files it writes.
inline int CountWrites(const std::function<void()>& write) {
  TWriteFault count(0);
  write();
  return count.Writes();
}

// Runs `write` with write number `n` failing (0: none is made to fail; with
// `once`, only that write) and returns the message it raised, "" when it
// raised nothing.
inline std::string ErrorWithFailingWrite(int n, const std::function<void()>& write, bool once = false) {
  TWriteFault fault(n, once);
  try {
    write();
  } catch (const std::exception& e) {
    return *e.what() ? e.what() : "(an error without a message)";
  }
  return "";
}
