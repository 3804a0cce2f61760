#pragma once
// The worker processes of the front: started once, handed to one request at
// a time, replaced when one dies or hangs. Not part of the public API.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TWorkerPool {
 public:
  TWorkerPool(std::vector<std::string> command, int workers, int queue);
  ~TWorkerPool();

  void Start();
  // Lets the workers finish and end; the requests are done by then.
  void Stop();

  enum class TAcquire { Ok, QueueFull, Unavailable };
  // A worker for one request: waits in the queue up to `wait` seconds.
  TAcquire Acquire(int& slot, double wait);
  int Fd(int slot) const;
  // The request is done and the worker well.
  void Release(int slot);
  // The worker died or hangs: killed, reaped and started anew. Says how it
  // ended ("killed by signal 9").
  std::string Replace(int slot);

  int Up() const;
  int Busy() const;
  int Waiting() const;
  uint64_t Restarts() const;
  std::vector<pid_t> Pids() const;

 private:
  enum class TState { Down, Starting, Idle, Busy };
  struct TSlot {
    pid_t Pid = -1;
    int Fd = -1;
    TState State = TState::Down;
    uint64_t Uses = 0;
    std::chrono::steady_clock::time_point Since, NextTry;
  };
  void Supervise();
  bool Spawn(TSlot& s);        // with the lock held
  std::string Kill(TSlot& s);  // with the lock held
  void RemoveLeftovers(pid_t pid);

  // Private to this pool and handed to the workers as TMPDIR, so that what a
  // killed worker leaves is found and removed.
  std::string fTempDir;

  std::vector<std::string> fCommand;
  int fQueue;
  mutable std::mutex fLock;
  std::condition_variable fIdle;
  std::vector<TSlot> fSlots;
  int fWaiting = 0;
  uint64_t fRestarts = 0;
  bool fStopping = false;
  std::thread fSupervisor;
};
