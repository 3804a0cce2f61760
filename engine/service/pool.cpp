/*
 * Runs a fixed set of worker processes, each joined to the front by a Unix socket pair that the
 * child sees as descriptor 3. A slot goes Down, then Starting once spawned, then Idle once its
 * first frame contains "ready", then Busy while Acquire has handed it to a request, and back to
 * Idle on Release or to Down through Kill. A supervisor thread polls the sockets of Starting and
 * Idle slots, respawns Down slots once their retry time has passed and kills workers that start
 * too slowly or stir while idle. One mutex guards all slot state, and requests waiting for a
 * worker sleep on fIdle. Start must run before Acquire; Stop ends the supervisor before it closes
 * the sockets and reaps the children.
 */
#include "engine/service/pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "engine/service/wire.h"

// Read by Spawn to build each child's environment.
extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

// How long a worker may take to load Qt and the fonts before it counts as broken.
constexpr auto kStartLimit = std::chrono::seconds(60);
// A worker that failed to start is tried again after this, not in a tight loop.
constexpr auto kRetryAfter = std::chrono::seconds(1);

// Turns a waitpid status into words for log lines and replies. A worker reaped after SIGKILL gives
// "killed by signal 9".
std::string Ending(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

}  // namespace

// Every slot starts Down with no process; nothing is spawned until Start.
TWorkerPool::TWorkerPool(std::vector<std::string> command, int workers, int queue)
    : fCommand(std::move(command)), fQueue(queue), fSlots(static_cast<size_t>(workers)) {}

// Stop returns at once if a stop has already finished, so an explicit Stop followed by destruction
// does the work only once.
TWorkerPool::~TWorkerPool() { Stop(); }

void TWorkerPool::Start() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the XXXXXX in place. If it fails, fTempDir stays empty, the workers keep the
  // inherited TMPDIR and RemoveLeftovers does nothing.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/brevia-serve-XXXXXX";
  if (::mkdtemp(pattern.data()))
    fTempDir = pattern;
  else
    std::cerr << "brevia serve: cannot make a folder in " << pattern << " (" << std::strerror(errno)
              << "); the workers use TMPDIR as it is\n";
  {
    std::lock_guard<std::mutex> g(fLock);
    // A spawn that fails leaves its slot Down with a NextTry, and the supervisor retries it from
    // then on.
    for (TSlot& s : fSlots) Spawn(s);
  }
  fSupervisor = std::thread([this] { Supervise(); });
}

bool TWorkerPool::Spawn(TSlot& s) {
  int pair[2];
  // Both ends are close-on-exec, so no other child inherits them. The front keeps pair[0], and
  // pair[1] becomes the worker's descriptor 3.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  int child = pair[1];
  // dup2 onto the same number would keep close-on-exec.
  if (child == 3) {
    // F_DUPFD_CLOEXEC takes the lowest free number from 4 up. The later dup2 onto 3 therefore
    // comes from a different number and leaves a 3 without close-on-exec.
    child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 4);
    ::close(pair[1]);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, child, 3);
  // Nothing else of the front's goes along: a client's connection held open
  // by a worker would never end.
  posix_spawn_file_actions_addclosefrom_np(&fa, 4);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The front blocks SIGTERM and SIGINT in every thread and ignores SIGPIPE. The child instead
  // gets an empty mask and default handling of every signal, so it inherits neither.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  // argv points into fCommand, and its first entry is used as the program's path as given, because
  // posix_spawn does no PATH search.
  for (std::string& a : fCommand) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string tmpdir = "TMPDIR=" + fTempDir;
  std::vector<char*> env;
  // Any inherited TMPDIR is dropped and the pool's folder is put in its place. With no folder, the
  // environment passes through unchanged.
  for (char** e = environ; *e; ++e)
    if (fTempDir.empty() || std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
  if (!fTempDir.empty()) env.push_back(tmpdir.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(child);
  // Since is set on failure too, because NextTry is counted from it.
  s.Since = TClock::now();
  if (rc != 0) {
    ::close(pair[0]);
    std::cerr << "brevia serve: cannot start a worker (" << fCommand[0] << "): " << std::strerror(rc) << "\n";
    s.State = TState::Down;
    s.NextTry = s.Since + kRetryAfter;
    return false;
  }
  s.Pid = pid;
  s.Fd = pair[0];
  s.State = TState::Starting;
  return true;
}

// Blocks until the worker is reaped, retrying waitpid when a signal interrupts it, then clears the
// files it left. Every call adds to the restart count, start failures included.
std::string TWorkerPool::Kill(TSlot& s) {
  std::string how = "ended";
  if (s.Pid > 0) {
    ::kill(s.Pid, SIGKILL);
    int status = 0;
    while (::waitpid(s.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    how = Ending(status);
    RemoveLeftovers(s.Pid);
  }
  if (s.Fd >= 0) ::close(s.Fd);
  s.Pid = -1;
  s.Fd = -1;
  s.State = TState::Down;
  ++fRestarts;
  return how;
}

void TWorkerPool::Supervise() {
  std::unique_lock<std::mutex> g(fLock);
  // Each round spawns due slots and gathers sockets under the lock. It drops the lock for the 100
  // ms poll so that Acquire and Release can run, then takes it back to handle what the poll found.
  while (!fStopping) {
    // Starting workers say they are ready; an idle one that speaks or hangs up is gone.
    std::vector<pollfd> fds;
    std::vector<std::pair<size_t, uint64_t>> who;
    const auto now = TClock::now();
    for (size_t i = 0; i < fSlots.size(); ++i) {
      TSlot& s = fSlots[i];
      if (s.State == TState::Down && now >= s.NextTry) Spawn(s);
      // A worker still Starting after kStartLimit is killed and tried again a second later. The
      // continue is needed because its socket is already closed and must not be polled.
      if (s.State == TState::Starting && now - s.Since > kStartLimit) {
        std::cerr << "brevia serve: a worker did not start within " << kStartLimit.count() << " s; "
                  << Kill(s) << "\n";
        s.NextTry = now + kRetryAfter;
        continue;
      }
      if (s.State == TState::Starting || s.State == TState::Idle) {
        fds.push_back({s.Fd, POLLIN, 0});
        // Records the slot index together with its Uses count at gathering time.
        who.emplace_back(i, s.Uses);
      }
    }
    g.unlock();
    ::poll(fds.data(), fds.size(), 100);
    g.lock();
    for (size_t k = 0; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      TSlot& s = fSlots[who[k].first];
      // Handed to a request meanwhile: what it reads is its answer.
      if (s.Uses != who[k].second || s.Fd != fds[k].fd) continue;
      if (s.State == TState::Starting) {
        std::string hello;
        // The whole hello frame gets up to 5 s once the socket turns readable. A closed socket, a
        // timeout or a frame without "ready" counts as a failed start.
        if (ReadFrame(s.Fd, hello, TClock::now() + std::chrono::seconds(5)) == TReadResult::Ok &&
            hello.find("ready") != std::string::npos) {
          s.State = TState::Idle;
          fIdle.notify_all();
        } else {
          std::cerr << "brevia serve: a worker failed to start; " << Kill(s) << "\n";
          s.NextTry = TClock::now() + kRetryAfter;
        }
      } else if (s.State == TState::Idle) {
        // An idle worker has no request, so any readable event on its socket, data or hangup,
        // means it is broken. Its slot is left Down and respawned on a later round once NextTry
        // has passed.
        std::cerr << "brevia serve: an idle worker " << Kill(s) << "; starting another\n";
      }
    }
  }
}

TWorkerPool::TAcquire TWorkerPool::Acquire(int& slot, double wait) {
  std::unique_lock<std::mutex> g(fLock);
  bool foundDead = false;
  // Returns the first Idle slot whose socket is quiet. Any Idle slot whose socket is readable or
  // in error is killed on the way and flagged through foundDead.
  auto idle = [&] {
    for (size_t i = 0; i < fSlots.size(); ++i) {
      TSlot& s = fSlots[i];
      if (s.State != TState::Idle) continue;
      // Gone since the supervisor last looked: never hand a dead worker a request.
      pollfd p{s.Fd, POLLIN, 0};
      if (::poll(&p, 1, 0) != 0) {
        Kill(s);
        foundDead = true;
        continue;
      }
      return static_cast<int>(i);
    }
    return -1;
  };
  int i = idle();
  if (i < 0) {
    if (fStopping) return TAcquire::Unavailable;
    // A worker found dead is the server's loss, not the load's: the request waits for its successor.
    if (fWaiting >= fQueue && !foundDead) return TAcquire::QueueFull;
    ++fWaiting;
    const auto until = TClock::now() + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(wait));
    // The loop checks for an idle slot after every wake-up, spurious ones included. After a
    // timeout it checks once more before giving up.
    while (!fStopping && (i = idle()) < 0)
      if (fIdle.wait_until(g, until) == std::cv_status::timeout && (i = idle()) < 0) break;
    --fWaiting;
    if (i < 0) return TAcquire::Unavailable;
  }
  TSlot& s = fSlots[static_cast<size_t>(i)];
  // The supervisor does not poll Busy slots. Raising Uses makes it drop any event it gathered for
  // this slot before the handover.
  s.State = TState::Busy;
  ++s.Uses;
  slot = i;
  return TAcquire::Ok;
}

int TWorkerPool::Fd(int slot) const {
  std::lock_guard<std::mutex> g(fLock);
  return fSlots[static_cast<size_t>(slot)].Fd;
}

void TWorkerPool::Release(int slot) {
  std::lock_guard<std::mutex> g(fLock);
  fSlots[static_cast<size_t>(slot)].State = TState::Idle;
  // One slot has been freed, so one waiter is woken.
  fIdle.notify_one();
}

std::string TWorkerPool::Replace(int slot) {
  std::lock_guard<std::mutex> g(fLock);
  TSlot& s = fSlots[static_cast<size_t>(slot)];
  const std::string how = Kill(s);
  // The new process starts in Starting and is counted as up only after its ready frame.
  Spawn(s);  // the supervisor tries again later should this fail
  return how;
}

int TWorkerPool::Up() const {
  std::lock_guard<std::mutex> g(fLock);
  int n = 0;
  // Idle and Busy slots count as up; Starting and Down slots do not.
  for (const TSlot& s : fSlots) n += s.State == TState::Idle || s.State == TState::Busy;
  return n;
}

int TWorkerPool::Busy() const {
  std::lock_guard<std::mutex> g(fLock);
  int n = 0;
  for (const TSlot& s : fSlots) n += s.State == TState::Busy;
  return n;
}

int TWorkerPool::Waiting() const {
  std::lock_guard<std::mutex> g(fLock);
  return fWaiting;
}

uint64_t TWorkerPool::Restarts() const {
  std::lock_guard<std::mutex> g(fLock);
  return fRestarts;
}

std::vector<pid_t> TWorkerPool::Pids() const {
  std::lock_guard<std::mutex> g(fLock);
  std::vector<pid_t> pids;
  for (const TSlot& s : fSlots)
    if (s.Pid > 0) pids.push_back(s.Pid);
  return pids;
}

// The supervisor is joined outside the lock because it needs the lock to finish its round.
// fStopping also wakes every waiter in Acquire, which then returns Unavailable.
void TWorkerPool::Stop() {
  {
    std::lock_guard<std::mutex> g(fLock);
    if (fStopping && !fSupervisor.joinable()) return;
    fStopping = true;
    fIdle.notify_all();
  }
  if (fSupervisor.joinable()) fSupervisor.join();
  std::lock_guard<std::mutex> g(fLock);
  // A closed socket ends a worker's loop; one that does not end soon is killed.
  for (TSlot& s : fSlots)
    if (s.Fd >= 0) {
      ::close(s.Fd);
      s.Fd = -1;
    }
  // A single 5 s deadline covers all workers together, not 5 s for each.
  const auto until = TClock::now() + std::chrono::seconds(5);
  for (TSlot& s : fSlots) {
    if (s.Pid <= 0) continue;
    int status = 0;
    while (::waitpid(s.Pid, &status, WNOHANG) == 0 && TClock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // If the worker has still not ended, it is killed and reaped with a blocking wait.
    if (::waitpid(s.Pid, &status, WNOHANG) == 0) {
      ::kill(s.Pid, SIGKILL);
      ::waitpid(s.Pid, &status, 0);
    }
    s.Pid = -1;
    s.State = TState::Down;
  }
  if (!fTempDir.empty()) {
    std::error_code ec;
    // Removes the pool's folder with everything in it, including whatever the workers left behind.
    std::filesystem::remove_all(fTempDir, ec);
    fTempDir.clear();
  }
}

void TWorkerPool::RemoveLeftovers(pid_t pid) {
  if (fTempDir.empty()) return;
  // The worker names its folder after its process id (worker.cpp).
  const std::string prefix = "brevia-worker-" + std::to_string(pid) + "-";
  std::error_code ec;
  // Errors are written to ec, which ends the loop without throwing.
  for (const auto& e : std::filesystem::directory_iterator(fTempDir, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove_all(e.path(), ec);
}
