#pragma once
// Running the command-line tool from tests.
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>

struct TToolResult {
  int Status = -1;
  std::string Out;  // standard output; standard error follows when asked
};

// Runs a shell command; its standard output (and standard error when the
// command redirects it) is collected.
inline TToolResult RunShell(const std::string& cmd) {
  TToolResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.Out.append(buf.data(), n);
  int st = pclose(p);
  r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Runs `brevia ARGS` through the shell; `args` must be quoted by the caller.
// `prefix` goes before the tool's name (`env -u DISPLAY`, `timeout 60`).
inline TToolResult RunTool(const std::string& args, bool withStderr = false, const std::string& prefix = "") {
  return RunShell(prefix + " '" + BREVIA_TOOL + "' " + args + (withStderr ? " 2>&1" : " 2>/dev/null"));
}

// The lines of a tool's output.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
