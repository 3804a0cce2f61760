// serve: the report service. The front runs before Qt starts; each worker
// is this program again with `--worker`, its socket on descriptor 3.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <brevia/service/service.h>
#include "commands.h"

namespace {

const char* kUsage =
    "serve --templates DIR [--listen HOST:PORT] [--workers N] [--queue N] [--token-file FILE]\n"
    "         [--timeout SECONDS] [--max-pages N] [--max-body BYTES] [--allow-set]";

// from_chars must consume the whole text, and the range is inclusive. For example, "80x" is
// rejected, and so is "-1" for an unsigned type.
template <class T>
bool Number(const std::string& option, const std::string& text, T lo, T hi, T& out) {
  T v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) {
    Fail("", option + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" + text + "'");
    return false;
  }
  out = v;
  return true;
}

}  // namespace

// Only the single exact argument --worker selects the worker role.
bool IsServeWorker(const TArgs& args) { return args.size() == 1 && args[0] == "--worker"; }

int CmdServe(const TArgs& args) {
  if (IsServeWorker(args)) return RunServiceWorker(3);
  TServiceOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--templates" && hasValue)
      o.TemplatesDir = args[++i];
    else if (a == "--listen" && hasValue) {
      const std::string v = args[++i];
      // Splitting at the last colon keeps an IPv6 host whole: "[::1]:8080" gives the host "[::1]"
      // and the port "8080". A colon at position 0 means an empty host, which is rejected.
      const size_t colon = v.rfind(':');
      if (colon == std::string::npos || colon == 0) {
        Fail("", "--listen takes HOST:PORT, not '" + v + "'");
        return 2;
      }
      o.Host = v.substr(0, colon);
      // Only a host longer than two characters is unbracketed, so "[::1]" becomes "::1" while "[]"
      // is kept as it is.
      if (o.Host.size() > 2 && o.Host.front() == '[' && o.Host.back() == ']') o.Host = o.Host.substr(1, o.Host.size() - 2);
      if (!Number("--listen", v.substr(colon + 1), 0, 65535, o.Port)) return 2;
    } else if (a == "--workers" && hasValue) {
      if (!Number("--workers", args[++i], 1, 256, o.Workers)) return 2;
    } else if (a == "--queue" && hasValue) {
      if (!Number("--queue", args[++i], 0, 100000, o.Queue)) return 2;
    } else if (a == "--timeout" && hasValue) {
      const std::string v = args[++i];
      char* end = nullptr;
      const double t = std::strtod(v.c_str(), &end);
      // A nonzero *end means there are trailing characters. The negated range test also rejects
      // NaN.
      if (v.empty() || *end || !(t > 0 && t <= 86400)) {
        Fail("", "--timeout takes seconds from more than 0 to 86400, not '" + v + "'");
        return 2;
      }
      o.TimeoutSeconds = t;
    } else if (a == "--max-pages" && hasValue) {
      if (!Number("--max-pages", args[++i], 1, 100000000, o.MaxPages)) return 2;
    } else if (a == "--max-body" && hasValue) {
      // The type is given explicitly because the bounds are written as literals of different
      // types; the upper bound is 2^32 bytes.
      if (!Number<size_t>("--max-body", args[++i], 1, size_t{1} << 32, o.MaxBody)) return 2;
    } else if (a == "--token-file" && hasValue) {
      const std::string file = args[++i];
      std::ifstream in(file, std::ios::binary);
      if (!in) return Fail(file, "cannot read the token file");
      std::ostringstream buf;
      buf << in.rdbuf();
      std::string token = buf.str();
      while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
      if (token.empty()) return Fail(file, "the token file is empty");
      o.Token = token;
    } else if (a == "--allow-set")
      o.AllowSet = true;
    else
      return Usage(kUsage);
  }
  if (o.TemplatesDir.empty()) return Usage(kUsage);
  char exe[4096];
  // readlink does not add a terminating null, so the string is built from the returned length n.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return Fail("", "cannot find this program's own file to start workers");
  o.WorkerCommand = {std::string(exe, static_cast<size_t>(n)), "serve", "--worker"};
  o.OnListening = [&](int port) {
    // A host containing a colon is IPv6 and is printed in brackets so the URL stays valid.
    std::printf("brevia serve: listening on http://%s:%d with %d workers\n",
                o.Host.find(':') != std::string::npos ? ("[" + o.Host + "]").c_str() : o.Host.c_str(), port,
                o.Workers > 0 ? o.Workers : static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN))));
    std::fflush(stdout);
  };
  // The exit status is whatever RunService returns.
  return RunService(o);
}
