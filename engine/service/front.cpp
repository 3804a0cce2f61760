// The front: HTTP in, a queue, worker processes out.
#include <brevia/service/service.h>

#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/service/pool.h"
#include "engine/service/wire.h"

namespace fs = std::filesystem;
using nlohmann::json;
using TClock = std::chrono::steady_clock;

namespace {

// Lists the accepted output formats, each with the Content-Type sent back. The key also serves as
// the file extension in Content-Disposition, and the order of the entries sets how FormatList
// reads.
const std::vector<std::pair<std::string, std::string>> kFormats = {
    {"pdf", "application/pdf"}, {"png", "image/png"}, {"bvp", "application/vnd.brevia.report"}};

// With the three entries, i=0 adds "pdf", i=1 adds ", png", and i=2, the last, adds " or bvp",
// which gives "pdf, png or bvp".
std::string FormatList() {
  std::string list;
  for (size_t i = 0; i < kFormats.size(); ++i)
    list += (i == 0 ? "" : i + 1 == kFormats.size() ? " or " : ", ") + kFormats[i].first;
  return list;
}

// Every error answer is a JSON object with the extra fields plus "error"; an "error" key in extra
// is overwritten.
void JsonError(httplib::Response& res, int status, const std::string& message, json extra = json::object()) {
  res.status = status;
  extra["error"] = message;
  res.set_content(extra.dump(), "application/json");
}

// Equal texts in a time that does not depend on where they first differ.
bool SameSecret(const std::string& a, const std::string& b) {
  // A length mismatch sets diff at once, but the loop still runs to the longer length, with the
  // shorter text padded with zero bytes. The time therefore follows the longer length and not the
  // first differing byte.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

// The template file a name from the URL stands for, or empty: a name that
// leaves the folder, by its text or by a link, is never opened.
std::string ResolveTemplate(const fs::path& root, const std::string& name) {
  // Empty names, names over 1024 characters and absolute paths are refused before the disk is
  // touched.
  if (name.empty() || name.size() > 1024 || name.front() == '/') return {};
  // Control characters, DEL and backslashes are refused.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == 0x7f) return {};
  std::string_view rest = name;
  // Splits the name on '/' and refuses any empty, "." or ".." part. So "a//b", "a/" and "../x" all
  // fail, while "reports/monthly" passes as two parts.
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return {};
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  std::error_code ec;
  // The ".dfm" is added here, so the URL name never carries it. canonical resolves links and fails
  // on a missing file.
  const fs::path real = fs::canonical(root / (name + ".dfm"), ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  const std::string r = real.string(), base = root.string() + "/";
  // root is canonical (see RunService), so comparing it with a trailing slash refuses links that
  // resolve outside it. With root "/srv/t", a path of "/srv/tx/a.dfm" fails the "/srv/t/" prefix.
  if (r.compare(0, base.size(), base) != 0) return {};
  return r;
}

// Counters for /metrics, in the Prometheus text format.
class TMetrics {
 public:
  // The logger calls this once for every answered request, probes and errors included, and the
  // count is kept per HTTP status.
  void Request(int status) {
    std::lock_guard<std::mutex> g(fLock);
    ++fByStatus[status];
  }
  // Buckets are cumulative: a 0.3 s render adds to every bucket from 0.5 to 30. A 40 s render adds
  // to none, and only count, which the +Inf line shows, includes it.
  void Render(double seconds, int pages) {
    std::lock_guard<std::mutex> g(fLock);
    for (size_t i = 0; i < kBuckets.size(); ++i)
      if (seconds <= kBuckets[i]) ++fBucket[i];
    ++fCount;
    fSum += seconds;
    fPages += static_cast<uint64_t>(pages);
  }
  // Each pool figure is read under the pool's own lock, one after another, so the gauges may come
  // from slightly different moments.
  std::string Text(const TWorkerPool& pool, int workers) const {
    std::lock_guard<std::mutex> g(fLock);
    std::ostringstream o;
    // The classic locale keeps the decimal point as '.', whatever the process locale is.
    o.imbue(std::locale::classic());
    o << "# HELP brevia_requests_total Requests answered, by HTTP status.\n"
         "# TYPE brevia_requests_total counter\n";
    for (const auto& [status, n] : fByStatus) o << "brevia_requests_total{status=\"" << status << "\"} " << n << "\n";
    o << "# HELP brevia_render_seconds Time a render took, from the worker taking it to its answer.\n"
         "# TYPE brevia_render_seconds histogram\n";
    for (size_t i = 0; i < kBuckets.size(); ++i)
      o << "brevia_render_seconds_bucket{le=\"" << kBuckets[i] << "\"} " << fBucket[i] << "\n";
    o << "brevia_render_seconds_bucket{le=\"+Inf\"} " << fCount << "\n"
      << "brevia_render_seconds_sum " << fSum << "\n"
      << "brevia_render_seconds_count " << fCount << "\n"
      << "# HELP brevia_pages_total Pages rendered.\n# TYPE brevia_pages_total counter\n"
      << "brevia_pages_total " << fPages << "\n"
      << "# HELP brevia_workers Worker processes configured.\n# TYPE brevia_workers gauge\n"
      << "brevia_workers " << workers << "\n"
      << "# HELP brevia_workers_up Worker processes started and ready.\n# TYPE brevia_workers_up gauge\n"
      << "brevia_workers_up " << pool.Up() << "\n"
      << "# HELP brevia_workers_busy Worker processes rendering.\n# TYPE brevia_workers_busy gauge\n"
      << "brevia_workers_busy " << pool.Busy() << "\n"
      << "# HELP brevia_queue_length Requests waiting for a worker.\n# TYPE brevia_queue_length gauge\n"
      << "brevia_queue_length " << pool.Waiting() << "\n"
      << "# HELP brevia_worker_restarts_total Workers replaced after a crash or a timeout.\n"
         "# TYPE brevia_worker_restarts_total counter\n"
      << "brevia_worker_restarts_total " << pool.Restarts() << "\n";
    return o.str();
  }

 private:
  // Upper bounds in seconds, ascending; fBucket[i] counts the renders that took at most
  // kBuckets[i].
  static constexpr std::array<double, 12> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                      0.5,   1,    2.5,   5,    10,  30};
  mutable std::mutex fLock;
  std::map<int, uint64_t> fByStatus;
  std::array<uint64_t, kBuckets.size()> fBucket{};
  uint64_t fCount = 0;
  double fSum = 0;
  uint64_t fPages = 0;
};

// gmtime_r is the reentrant form, needed because handler threads write log lines at the same time.
std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

// Set by the pre-routing handler and read by Log on the same handler thread, which serves one
// request from routing to logging.
thread_local TClock::time_point tRequestStart;

class TService {
 public:
  TService(const TServiceOptions& o, fs::path root, int workers)
      : fOptions(o), fRoot(std::move(root)), fWorkers(workers),
        fPool(o.WorkerCommand, workers, o.Queue) {}

  int Run() {
    fPool.Start();
    // The thread pool gets one thread per worker and per queue place, plus 8. With 4 workers and a
    // queue of 16 that makes 28 threads, so 8 remain for probes and scrapes when every worker and
    // queue place is taken.
    fServer.new_task_queue = [n = static_cast<size_t>(fWorkers + fOptions.Queue + 8)] {
      return new httplib::ThreadPool(n);
    };
    // A larger body makes the content reader fail with status 413, which the error handler puts
    // into words.
    fServer.set_payload_max_length(fOptions.MaxBody);
    fServer.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      tRequestStart = TClock::now();
      // Only /v1/ paths need a token, and none at all when no token is configured; Unhandled lets
      // routing go on.
      if (req.path.rfind("/v1/", 0) != 0 || fOptions.Token.empty()) return httplib::Server::HandlerResponse::Unhandled;
      const std::string auth = req.get_header_value("Authorization");
      const std::string prefix = "Bearer ";
      // The header must start exactly with "Bearer ", with a capital B and one space.
      if (auth.rfind(prefix, 0) == 0 && SameSecret(auth.substr(prefix.size()), fOptions.Token))
        return httplib::Server::HandlerResponse::Unhandled;
      res.set_header("WWW-Authenticate", "Bearer");
      JsonError(res, 401, auth.empty() ? "an Authorization: Bearer token is needed" : "the token is wrong");
      return httplib::Server::HandlerResponse::Handled;
    });
    fServer.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      // Answers that already carry a body, such as every JsonError, are left as they are. Only
      // bare error statuses get a JSON message here.
      if (!res.body.empty()) return;
      if (res.status == 413)
        JsonError(res, 413, "the body is larger than " + std::to_string(fOptions.MaxBody) + " bytes (--max-body)");
      else if (res.status == 404)
        JsonError(res, 404, "no such endpoint: " + req.method + " " + req.path);
      else
        JsonError(res, res.status, "the request failed with status " + std::to_string(res.status));
    });
    // Any exception a handler throws becomes a 500 with its what() text; anything that is not a
    // std::exception reads "unknown error".
    fServer.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
      std::string what = "unknown error";
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      JsonError(res, 500, "the server failed: " + what);
    });
    fServer.set_logger([this](const httplib::Request& req, const httplib::Response& res) { Log(req, res); });

    // Liveness never touches the pool, so it stays 200 while workers are down or restarting.
    fServer.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"status":"alive"})", "application/json");
    });
    // Reports 503 while draining or while no worker is Idle or Busy, as right after start while
    // the workers are still loading.
    fServer.Get("/readyz", [this](const httplib::Request&, httplib::Response& res) {
      const int up = fPool.Up();
      if (fDraining) return JsonError(res, 503, "the server is stopping");
      if (up == 0) return JsonError(res, 503, "no worker is ready yet", {{"workers", fWorkers}, {"workers_up", 0}});
      res.set_content(json{{"status", "ready"}, {"workers", fWorkers}, {"workers_up", up}}.dump(), "application/json");
    });
    // The content type names version 0.0.4 of the Prometheus text exposition format.
    fServer.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(fMetrics.Text(fPool, fWorkers), "text/plain; version=0.0.4");
    });
    fServer.Get("/v1/templates", [this](const httplib::Request&, httplib::Response& res) { Templates(res); });
    // The content-reader form lets the body be read only when one is announced. The (.+) capture
    // is the template name, slashes included.
    fServer.Post(R"(/v1/render/(.+))",
                 [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                   // Without Content-Length or chunked coding a request has no body; waiting for
                   // one until the client closes held `curl -X POST` for the read timeout.
                   std::string content;
                   if (req.has_header("Content-Length") ||
                       req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos) {
                     // False when over --max-body (status 413) or cut short.
                     if (!read([&](const char* data, size_t n) {
                           content.append(data, n);
                           return true;
                         })) {
                       // A status the reader already set, such as 413, is kept; anything else
                       // becomes 400.
                       if (res.status < 400) res.status = 400;
                       return;
                     }
                   }
                   // content stays empty when no body was announced.
                   Render(req, content, res);
                 });

    // Port 0 takes any free port, and the one chosen is reported through OnListening. A failed
    // bind to a given port becomes -1, so both failures take the same path.
    int port = fOptions.Port;
    if (port == 0)
      port = fServer.bind_to_any_port(fOptions.Host);
    else if (!fServer.bind_to_port(fOptions.Host, port))
      port = -1;
    if (port <= 0) {
      std::cerr << "brevia serve: cannot listen on " << fOptions.Host << ":" << fOptions.Port << "\n";
      fPool.Stop();
      return 1;
    }
    if (fOptions.OnListening) fOptions.OnListening(port);

    std::atomic<bool> done{false};
    // RunService blocked SIGTERM and SIGINT in every thread, so this thread collects them with
    // sigtimedwait. The 200 ms tick lets it see done and end when the server stops without a
    // signal.
    std::thread signals([&] {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGTERM);
      sigaddset(&set, SIGINT);
      const timespec tick{0, 200 * 1000 * 1000};
      while (!done) {
        const int sig = ::sigtimedwait(&set, nullptr, &tick);
        if (sig == SIGTERM || sig == SIGINT) {
          std::cerr << UtcNow() << " " << (sig == SIGTERM ? "SIGTERM" : "SIGINT")
                    << ": no new requests; finishing those in flight\n";
          // fDraining is set before stop so that readiness and the Unavailable answer report a
          // stopping server.
          fDraining = true;
          fServer.stop();
          return;
        }
      }
    });
    // Returns once stopped and every request taken is answered.
    fServer.listen_after_bind();
    // done must be set before the join, or the signal thread would wait for a signal forever. The
    // pool stops only after every answer is sent, because Stop closes the worker sockets.
    done = true;
    signals.join();
    fPool.Stop();
    std::cerr << UtcNow() << " stopped\n";
    return 0;
  }

 private:
  void Log(const httplib::Request& req, const httplib::Response& res) {
    fMetrics.Request(res.status);
    if (req.path.rfind("/v1/", 0) != 0) return;  // probes and scrapes would drown the requests
    // A zero start time means the pre-routing handler did not run for this request; the line then
    // shows 0 ms.
    const long ms = tRequestStart == TClock::time_point()
                        ? 0
                        : static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - tRequestStart).count());
    // Cleared so that a later request on this thread cannot log a stale duration.
    tRequestStart = {};
    // For a render, the log shows the template name; other /v1 paths show the path itself.
    std::string name = req.matches.size() > 1 ? req.matches[1].str() : req.path;
    for (char& c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';  // one request, one line
    std::string line = UtcNow() + " " + req.method + " " + name + " " + std::to_string(res.status);
    // Only successful renders set X-Brevia-Pages.
    if (res.has_header("X-Brevia-Pages")) line += " pages=" + res.get_header_value("X-Brevia-Pages");
    line += " " + std::to_string(ms) + "ms\n";
    std::cerr << line << std::flush;
  }

  // One exchange with a worker; the reply's head and body, or an error answered already.
  bool Exchange(const json& head, const std::string& body, const std::string& what, json& replyHead,
                std::string& replyBody, httplib::Response& res) {
    // Only a failed write is retried, up to three attempts. A worker that fails after taking the
    // request is never retried, because the render may have partly run.
    for (int attempt = 0;; ++attempt) {
      int slot = -1;
      // The wait here uses the same TimeoutSeconds as the render deadline below, so a request can
      // take up to about twice that before it is answered.
      switch (fPool.Acquire(slot, fOptions.TimeoutSeconds)) {
        case TWorkerPool::TAcquire::Ok: break;
        case TWorkerPool::TAcquire::QueueFull:
          res.set_header("Retry-After", "1");
          JsonError(res, 503, "the queue is full: " + std::to_string(fOptions.Queue) + " requests wait for a worker",
                    {{"queue", fOptions.Queue}});
          return false;
        case TWorkerPool::TAcquire::Unavailable:
          res.set_header("Retry-After", "1");
          JsonError(res, 503, fDraining ? "the server is stopping" : "no worker became free in time");
          return false;
      }
      const int fd = fPool.Fd(slot);
      if (!WriteFrames(fd, head.dump(), body)) {
        // It died before taking the request; nothing of it ran, so another may take it.
        fPool.Replace(slot);
        if (attempt < 2) continue;
        JsonError(res, 500, "no worker could take the request");
        return false;
      }
      // A single deadline covers both the head and the body frame.
      const auto deadline =
          TClock::now() + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(fOptions.TimeoutSeconds));
      std::string headText;
      TReadResult r = ReadFrame(fd, headText, deadline);
      if (r == TReadResult::Ok) r = ReadFrame(fd, replyBody, deadline);
      // The timed-out worker is replaced rather than released because its late reply could
      // otherwise be read as the next request's answer.
      if (r == TReadResult::Timeout) {
        const std::string how = fPool.Replace(slot);
        std::cerr << UtcNow() << " " << what << ": past --timeout " << fOptions.TimeoutSeconds
                  << " s; its worker was " << how << " and is replaced\n";
        JsonError(res, 504, what + ": the render took longer than " + Seconds() + " (--timeout); it was stopped",
                  {{"timeout", fOptions.TimeoutSeconds}});
        return false;
      }
      if (r == TReadResult::Closed) {
        const std::string how = fPool.Replace(slot);
        std::cerr << UtcNow() << " " << what << ": its worker " << how << " and is replaced\n";
        JsonError(res, 500, what + ": the worker rendering it stopped (" + how + "); it is replaced");
        return false;
      }
      // The worker is released before the head is parsed. Both frames were read whole, so the
      // worker is ready even when this reply is unreadable.
      fPool.Release(slot);
      try {
        replyHead = json::parse(headText);
      } catch (const json::exception&) {
        JsonError(res, 500, what + ": the worker's answer is unreadable");
        return false;
      }
      return true;
    }
  }

  // The default stream format gives "2.5 s" for 2.5 and "30 s" for 30.
  std::string Seconds() const {
    std::ostringstream s;
    s << fOptions.TimeoutSeconds << " s";
    return s.str();
  }

  // A worker builds the template list from the root folder, and its reply body is passed on
  // unchanged.
  void Templates(httplib::Response& res) {
    json head = {{"op", "templates"}, {"dir", fRoot.string()}}, reply;
    std::string body;
    if (!Exchange(head, "", "the template list", reply, body, res)) return;
    res.set_content(body, "application/json");
  }

  void Render(const httplib::Request& req, const std::string& content, httplib::Response& res) {
    const std::string name = req.matches[1].str();
    // The format defaults to pdf and must match a kFormats key exactly, in case as well.
    std::string format = req.has_param("format") ? req.get_param_value("format") : "pdf";
    std::string type;
    for (const auto& [f, t] : kFormats)
      if (f == format) type = t;
    if (type.empty())
      return JsonError(res, 400, "unknown format '" + format + "': " + FormatList(), {{"template", name}});
    int page = 0;
    if (req.has_param("page")) {
      const std::string text = req.get_param_value("page");
      char* end = nullptr;
      const long v = std::strtol(text.c_str(), &end, 10);
      // Rejects empty text, trailing characters and values outside 1 to 1e9: "3" gives 3, while
      // "3x" and "0" give 400. page stays 0 when no page was asked for.
      if (text.empty() || *end || v < 1 || v > 1000000000)
        return JsonError(res, 400, "page takes a page number from 1, not '" + text + "'", {{"template", name}});
      page = static_cast<int>(v);
    }
    // The checks run in the order format, page, template, so a bad format gives 400 even for a
    // template that does not exist.
    const std::string path = ResolveTemplate(fRoot, name);
    if (path.empty()) return JsonError(res, 404, "no such template: '" + name + "'", {{"template", name}});
    json head = {{"op", "render"},    {"path", path},           {"name", name},
                 {"format", format},  {"page", page},           {"maxPages", fOptions.MaxPages},
                 {"allowSet", fOptions.AllowSet}};
    json reply;
    std::string body;
    const auto started = TClock::now();
    if (!Exchange(head, content, "template '" + name + "'", reply, body, res)) return;
    // A reply head without a status counts as 500. A non-200 head goes to the client as JSON
    // without its status field, and the body is dropped.
    const int status = reply.value("status", 500);
    if (status != 200) {
      reply.erase("status");
      res.status = status;
      res.set_content(reply.dump(), "application/json");
      return;
    }
    const int pages = reply.value("pages", 0);
    // Only successful renders reach the histogram and the page counter.
    fMetrics.Render(std::chrono::duration<double>(TClock::now() - started).count(), pages);
    // For "reports/sales" as a 3-page PNG with no page asked for, the name is "sales-1.png"; a PDF
    // of it is "sales.pdf".
    std::string file = fs::path(name).filename().string() + (format == "png" && pages > 1 ? "-" + std::to_string(page ? page : 1) : "");
    for (char& c : file)
      if (c == '"' || c == '\\') c = '_';  // it goes between quotes
    res.set_header("X-Brevia-Pages", std::to_string(pages));
    res.set_header("Content-Disposition", "inline; filename=\"" + file + "." + format + "\"");
    res.set_content(std::move(body), type);
  }

  TServiceOptions fOptions;
  fs::path fRoot;
  int fWorkers;
  TWorkerPool fPool;
  TMetrics fMetrics;
  httplib::Server fServer;
  // Atomic because the signal thread sets it while handler threads read it.
  std::atomic<bool> fDraining{false};
};

}  // namespace

// The canonical root matters because ResolveTemplate compares string prefixes against it.
int RunService(const TServiceOptions& options) {
  std::error_code ec;
  const fs::path root = fs::canonical(options.TemplatesDir, ec);
  if (ec || !fs::is_directory(root, ec)) {
    std::cerr << "brevia serve: --templates '" << options.TemplatesDir << "': "
              << (ec ? ec.message() : std::string("not a folder")) << "\n";
    return 1;
  }
  if (options.WorkerCommand.empty()) {
    std::cerr << "brevia serve: no worker command\n";
    return 1;
  }
  // hardware_concurrency may report 0, hence the minimum of 1.
  const int workers = options.Workers > 0 ? options.Workers : std::max(1u, std::thread::hardware_concurrency());
  // Every thread made from here on leaves SIGTERM and SIGINT to the one that waits for them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // The service and all its threads are made only after the mask and the SIGPIPE setting, so they
  // all inherit both. A write to a dead worker then returns an error that Exchange handles,
  // instead of ending the process.
  TService service(options, root, workers);
  return service.Run();
}
