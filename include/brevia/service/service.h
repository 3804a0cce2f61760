#pragma once
// The report service behind `brevia serve`: an HTTP front that queues
// requests for a pool of worker processes, each with the engine loaded once.
// The engine keeps process-wide state, so concurrency is by processes; a
// worker that crashes or hangs costs its own request and is replaced.
//
// The front runs without Qt and starts the workers as separate programs
// (WorkerCommand, the socket to the front on descriptor 3); each worker runs
// RunServiceWorker once Qt is up. docs/service.md describes the endpoints.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct TServiceOptions {
  std::string TemplatesDir;
  std::string Host = "127.0.0.1";
  int Port = 8080;  // 0: any free port (OnListening says which)
  int Workers = 0;  // 0: one per core
  int Queue = 64;   // requests waiting for a worker; past it 503
  std::string Token;  // empty: /v1/ needs none
  double TimeoutSeconds = 60;  // per render
  int MaxPages = 10000;
  size_t MaxBody = 10 * 1000 * 1000;
  bool AllowSet = false;
  std::vector<std::string> WorkerCommand;  // program and arguments
  // Once the socket listens, with its port; before any request is answered.
  std::function<void(int port)> OnListening;
};

// Serves until SIGTERM or SIGINT, then stops accepting, finishes the
// requests in flight and returns 0; 1 when it cannot start (the message on
// standard error). Call it before Qt starts: it runs threads and starts
// processes.
int RunService(const TServiceOptions& options);

// A worker's loop over the socket `fd` to the front; needs the
// QApplication. Returns 0 when the front closes the socket.
int RunServiceWorker(int fd);
