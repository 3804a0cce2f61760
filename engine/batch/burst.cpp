#include <brevia/batch/burst.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include <brevia/core/brevia.h>
#include <brevia/data/query.h>
#include <brevia/expr/errors.h>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not a valid one.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  return n;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Messages between a burst and its workers: a count of strings, then each
// as its length and its bytes, so any key value travels as it is.
std::string Pack(const std::vector<std::string>& items) {
  std::string out = std::to_string(items.size()) + "\n";
  for (const std::string& s : items) out += std::to_string(s.size()) + "\n" + s;
  return out;
}

// One whole message from the front of `buf`, removed from it; false while
// the message is not all there (or `buf` is no message at all: `bad`).
bool Unpack(std::string& buf, std::vector<std::string>& items, bool& bad) {
  size_t pos = 0;
  auto number = [&](size_t& v) {
    const size_t nl = buf.find('\n', pos);
    if (nl == std::string::npos) return false;
    auto [end, ec] = std::from_chars(buf.data() + pos, buf.data() + nl, v);
    if (ec != std::errc() || end != buf.data() + nl) bad = true;
    pos = nl + 1;
    return !bad;
  };
  size_t count = 0;
  if (!number(count)) return false;
  items.clear();
  for (size_t i = 0; i < count; ++i) {
    size_t len = 0;
    if (!number(len) || buf.size() - pos < len) return false;
    items.push_back(buf.substr(pos, len));
    pos += len;
  }
  buf.erase(0, pos);
  return true;
}

std::string FileSha256(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) throw EBVExportError(path + ": cannot be read back");
  QCryptographicHash h(QCryptographicHash::Sha256);
  char chunk[65536];
  for (qint64 n; (n = f.read(chunk, sizeof chunk)) != 0;) {
    if (n < 0) throw EBVExportError(path + ": cannot be read back");
    h.addData(QByteArrayView(chunk, n));
  }
  return h.result().toHex().toStdString();
}

std::string Relative(const std::string& file, const std::string& folder) {
  return fs::path(file).lexically_normal().lexically_relative(fs::path(folder).lexically_normal()).string();
}

// The files of a manifest line that says done, with their sizes; empty for
// an error or a line that is not one.
std::vector<std::pair<std::string, uint64_t>> DoneFiles(const json& line) {
  std::vector<std::pair<std::string, uint64_t>> out;
  try {
    if (!line.is_object() || line.contains("error")) return {};
    if (line.contains("files")) {
      for (const json& f : line.at("files")) out.emplace_back(f.at("file").get<std::string>(), f.at("bytes").get<uint64_t>());
    } else {
      out.emplace_back(line.at("file").get<std::string>(), line.at("bytes").get<uint64_t>());
    }
  } catch (const json::exception&) {
    return {};
  }
  return out;
}

// Keeps the template's connections and prepared statements from one key to
// the next while it lives; the datasets still open again for every key.
class TKeptQueries {
 public:
  explicit TKeptQueries(TBVTemplate& t) {
    for (TDataSet* ds : t.DataSets())
      if (auto* q = dynamic_cast<TQuery*>(ds); q && !q->Prepared()) {
        q->Prepare();
        fQueries.push_back(q);
      }
  }
  ~TKeptQueries() {
    for (TQuery* q : fQueries) {
      try {
        q->Unprepare();
      } catch (...) {
      }
    }
  }
  TKeptQueries(const TKeptQueries&) = delete;
  TKeptQueries& operator=(const TKeptQueries&) = delete;

 private:
  std::vector<TQuery*> fQueries;
};

}  // namespace

TBVKeys QueryKeys(const TBVTemplate& t, const std::string& sql, const std::string& database, std::string_view report) {
  std::string db = database;
  if (db.empty()) {
    const TQuery* source = dynamic_cast<const TQuery*>(t.Report(report).DataSet());
    for (TDataSet* ds : t.DataSets())
      if (!source) source = dynamic_cast<const TQuery*>(ds);
    if (!source || source->DatabaseName().empty())
      throw EBVTemplateError("No query of the template names a database to run the keys query on");
    db = source->DatabaseName();
  }
  TQuery q(nullptr);
  q.SetDatabaseName(db);
  q.SQL()->SetText(sql);
  TBVKeys keys;
  try {
    q.Open();
  } catch (const std::exception& e) {
    throw EDatabaseError("The keys query: " + std::string(e.what()));
  }
  for (int i = 0; i < q.FieldCount(); ++i) keys.Columns.push_back(q.Fields()[i]->FieldName());
  if (keys.Columns.empty()) throw EDatabaseError("The keys query gives no columns");
  for (; !q.Eof(); q.Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < q.FieldCount(); ++i) {
      const TField* f = q.Fields()[i];
      if (f->IsNull())
        throw EDatabaseError("The keys query: row " + std::to_string(keys.Rows.size() + 1) + ": " + f->FieldName() +
                             " is NULL");
      row.push_back(f->AsString());
    }
    keys.Rows.push_back(std::move(row));
  }
  q.Close();
  return keys;
}

std::string SafeFileName(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size();) {
    const size_t n = Utf8Length(value, i);
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (n == 0 || c < 0x20 || c == 0x7F || c == '/' || c == '\\') {
      out += '_';
      ++i;
      continue;
    }
    if (out.size() + n > 200) break;
    out.append(value.substr(i, n));
    i += n;
  }
  if (out.empty()) return "_";
  if (out[0] == '.') out[0] = '_';
  return out;
}

uint64_t KeyHash(const std::vector<std::string>& values) {
  uint64_t h = 14695981039346656037ull;
  auto add = [&](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (const std::string& v : values) {
    for (char c : v) add(static_cast<unsigned char>(c));
    add(0);
  }
  return h;
}

bool ParseShard(std::string_view text, TBVShard& shard) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  int i = -1, n = 0;
  auto [e1, ec1] = std::from_chars(text.data(), text.data() + slash, i);
  auto [e2, ec2] = std::from_chars(text.data() + slash + 1, text.data() + text.size(), n);
  if (ec1 != std::errc() || e1 != text.data() + slash || ec2 != std::errc() || e2 != text.data() + text.size())
    return false;
  if (n < 1 || i < 0 || i >= n) return false;
  shard = {i, n};
  return true;
}

TBVBurstPlan PlanBurst(const TBVKeys& keys, const std::vector<std::pair<std::string, std::string>>& params,
                       const std::string& pattern, const TBVShard& shard) {
  auto column = [&](std::string_view name, const std::string& what) {
    for (size_t i = 0; i < keys.Columns.size(); ++i)
      if (Lower(keys.Columns[i]) == Lower(name)) return i;
    std::string list;
    for (const std::string& c : keys.Columns) list += (list.empty() ? "" : ", ") + c;
    throw EBVError(what + " names '" + std::string(name) + "', which the keys query does not give (it gives " + list +
                   ")");
  };
  // The pattern as literal text and columns: (text, -1) or ("", column).
  std::vector<std::pair<std::string, long>> parts;
  std::string text, folderText;
  bool placeholder = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      text += c;
      ++i;
    } else if (c == '{') {
      const size_t close = pattern.find('}', i);
      if (close == std::string::npos) throw EBVError("The output pattern '" + pattern + "' has a '{' without its '}'");
      if (!placeholder) folderText = text;
      placeholder = true;
      parts.emplace_back(text, -1);
      text.clear();
      parts.emplace_back("", static_cast<long>(column(pattern.substr(i + 1, close - i - 1), "The output pattern")));
      i = close;
    } else if (c == '}') {
      throw EBVError("The output pattern '" + pattern + "' has a '}' without its '{' (write '}}' for a brace)");
    } else {
      text += c;
    }
  }
  parts.emplace_back(text, -1);
  if (!placeholder) folderText = text;

  TBVBurstPlan plan;
  plan.Columns = keys.Columns;
  plan.Folder = fs::path(folderText).parent_path().string();
  if (!placeholder) plan.Folder = fs::path(pattern).parent_path().string();
  if (plan.Folder.empty()) plan.Folder = ".";
  plan.Manifest = (fs::path(plan.Folder) /
                   (shard.Count == 1 ? std::string("manifest.jsonl")
                                     : "manifest-" + std::to_string(shard.Index) + "-of-" +
                                           std::to_string(shard.Count) + ".jsonl"))
                      .string();
  plan.AllKeys = keys.Rows.size();

  std::vector<std::pair<std::string, size_t>> bound;
  for (const auto& [name, col] : params) bound.emplace_back(name, column(col, "--param " + name));

  const fs::path folder = fs::path(plan.Folder).lexically_normal();
  std::map<std::string, size_t> seen;  // normalized file -> row
  seen[fs::path(plan.Manifest).lexically_normal().string()] = SIZE_MAX;
  for (size_t r = 0; r < keys.Rows.size(); ++r) {
    const std::vector<std::string>& row = keys.Rows[r];
    std::string file;
    for (const auto& [lit, col] : parts) file += col < 0 ? lit : SafeFileName(row[static_cast<size_t>(col)]);
    const fs::path norm = fs::path(file).lexically_normal();
    // Safe values cannot climb out; this guards the rule itself.
    const fs::path rel = norm.lexically_relative(folder);
    if (rel.empty() || rel == "." || *rel.begin() == "..")
      throw EBVError("Key row " + std::to_string(r + 1) + " gives '" + file + "', outside the output folder");
    auto [it, fresh] = seen.emplace(norm.string(), r);
    if (!fresh) {
      auto describe = [&](size_t row2) {
        std::string s;
        for (size_t i = 0; i < keys.Columns.size(); ++i)
          s += (i ? ", " : "") + keys.Columns[i] + "=" + keys.Rows[row2][i];
        return s;
      };
      if (it->second == SIZE_MAX)
        throw EBVError("The key " + describe(r) + " gives '" + file + "', the manifest's own name");
      throw EBVError("The keys " + describe(it->second) + " and " + describe(r) + " both give the file '" + file +
                     "'; add a column to the output pattern that tells them apart");
    }
    if (static_cast<int>(KeyHash(row) % static_cast<uint64_t>(shard.Count)) != shard.Index) continue;
    TBVKeyJob job;
    job.Row = r;
    job.File = file;
    for (const auto& [name, col] : bound) job.Params.emplace_back(name, row[col]);
    plan.Jobs.push_back(std::move(job));
    plan.Keys.push_back(row);
  }
  return plan;
}

TBVDocResult RenderKey(TBVTemplate& t, const TBVKeyJob& job, const TBVRunOptions& options) {
  TBVDocResult res;
  const auto start = std::chrono::steady_clock::now();
  try {
    for (const auto& [name, value] : job.Params) t.SetParam(name, value);
    const fs::path parent = fs::path(job.File).parent_path();
    std::error_code ec;
    if (!parent.empty() && !fs::create_directories(parent, ec) && ec)
      throw EBVExportError("Cannot make the folder '" + parent.string() + "': " + ec.message());
    // Each worker is a core's worth of work already: the PDF is written
    // after the run, on this thread, rather than on a second one beside it.
    TBVRunOptions one = options;
    one.PdfAlongside = false;
    TBVRendered r = t.Render(job.File, one);
    res.Pages = r.Pages;
    for (const std::string& f : r.Files) {
      res.Files.push_back(f);
      res.Bytes.push_back(fs::file_size(f));
      res.Sha256.push_back(FileSha256(f));
    }
    res.Ok = true;
  } catch (const std::exception& e) {
    res = {};
    res.Error = e.what();
  }
  res.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return res;
}

// ---------------------------------------------------------------------------
// The manifest

TBVManifest::TBVManifest(const TBVBurstPlan& plan, bool resume) : fPlan(plan) {
  std::string kept;
  if (resume) {
    // Done files of every manifest in the folder, whole and of the size listed.
    std::set<std::string> done;
    std::error_code ec;
    std::vector<fs::path> manifests;
    for (const fs::directory_entry& e : fs::directory_iterator(plan.Folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("manifest", 0) == 0 && e.path().extension() == ".jsonl") manifests.push_back(e.path());
    }
    std::set<std::string> keptFiles;
    for (const fs::path& m : manifests) {
      const bool own = fs::equivalent(m, plan.Manifest, ec);
      std::ifstream in(m);
      for (std::string line; std::getline(in, line);) {
        const json j = json::parse(line, nullptr, false);
        const auto files = DoneFiles(j);
        if (files.empty()) continue;
        bool whole = true;
        for (const auto& [rel, bytes] : files) {
          const fs::path p = fs::path(plan.Folder) / rel;
          std::error_code sizeEc;
          if (fs::file_size(p, sizeEc) != bytes || sizeEc) whole = false;
        }
        if (!whole) continue;
        const std::string first = files.front().first;
        done.insert(first);
        if (own && keptFiles.insert(first).second) kept += line + "\n";
      }
    }
    for (size_t i = 0; i < plan.Jobs.size(); ++i) {
      std::string rel = Relative(plan.Jobs[i].File, plan.Folder);
      if (done.count(rel)) {
        fSkip.insert(i);
        continue;
      }
      // PNG: the first page's file stands for the document.
      const fs::path p(rel);
      rel = (p.parent_path() / (p.stem().string() + "-1" + p.extension().string())).string();
      if (done.count(rel)) fSkip.insert(i);
    }
  }
  // The kept lines replace the old manifest whole, then lines are appended.
  const std::string tmp = plan.Manifest + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw EBVExportError(tmp + ": " + std::strerror(errno));
  const bool ok = WriteAll(fd, kept) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), plan.Manifest.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    throw EBVExportError(plan.Manifest + ": " + why);
  }
  fFd = ::open(plan.Manifest.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fFd < 0) throw EBVExportError(plan.Manifest + ": " + std::strerror(errno));
}

TBVManifest::~TBVManifest() {
  if (fFd >= 0) ::close(fFd);
}

void TBVManifest::Append(size_t job, const TBVDocResult& result) {
  const TBVKeyJob& j = fPlan.Jobs.at(job);
  // In this order for a person reading the file: the key first.
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  nlohmann::ordered_json key = nlohmann::ordered_json::object();
  for (size_t i = 0; i < fPlan.Columns.size(); ++i) key[fPlan.Columns[i]] = fPlan.Keys.at(job)[i];
  line["key"] = key;
  if (!result.Ok) {
    line["file"] = Relative(j.File, fPlan.Folder);
    line["error"] = result.Error;
  } else if (result.Files.size() == 1 && result.Files[0] == j.File) {
    line["file"] = Relative(j.File, fPlan.Folder);
    line["pages"] = result.Pages;
    line["bytes"] = result.Bytes[0];
    line["sha256"] = result.Sha256[0];
  } else {
    line["pages"] = result.Pages;
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (size_t i = 0; i < result.Files.size(); ++i)
      files.push_back({{"file", Relative(result.Files[i], fPlan.Folder)},
                       {"bytes", result.Bytes[i]},
                       {"sha256", result.Sha256[i]}});
    line["files"] = files;
  }
  line["seconds"] = std::round(result.Seconds * 1000) / 1000;
  // One write each: a killed process cuts at most this line.
  if (!WriteAll(fFd, line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"))
    throw EBVExportError(fPlan.Manifest + ": " + std::strerror(errno));
}

void TBVManifest::Sync() { ::fsync(fFd); }

// ---------------------------------------------------------------------------
// Worker processes

std::string EncodeJob(size_t id, const TBVKeyJob& job) {
  std::vector<std::string> items{std::to_string(id), job.File};
  for (const auto& [n, v] : job.Params) {
    items.push_back(n);
    items.push_back(v);
  }
  return Pack(items);
}

namespace {

bool ToSize(const std::string& s, size_t& v) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

bool DecodeJob(const std::string& msg, size_t& id, TBVKeyJob& job) {
  std::string buf = msg;
  std::vector<std::string> items;
  bool bad = false;
  if (!Unpack(buf, items, bad) || items.size() < 2 || items.size() % 2 != 0 || !ToSize(items[0], id)) return false;
  job = {};
  job.File = items[1];
  for (size_t i = 2; i < items.size(); i += 2) job.Params.emplace_back(items[i], items[i + 1]);
  return true;
}

std::string EncodeResult(size_t id, const TBVDocResult& r) {
  std::vector<std::string> items{std::to_string(id), r.Ok ? "1" : "0", r.Error, std::to_string(r.Pages),
                                 std::to_string(r.Seconds)};
  for (size_t i = 0; i < r.Files.size(); ++i) {
    items.push_back(r.Files[i]);
    items.push_back(std::to_string(r.Bytes[i]));
    items.push_back(r.Sha256[i]);
  }
  return Pack(items);
}

bool DecodeResult(const std::string& msg, size_t& id, TBVDocResult& r) {
  std::string buf = msg;
  std::vector<std::string> items;
  bool bad = false;
  if (!Unpack(buf, items, bad) || items.size() < 5 || (items.size() - 5) % 3 != 0 || !ToSize(items[0], id))
    return false;
  r = {};
  r.Ok = items[1] == "1";
  r.Error = items[2];
  size_t pages = 0;
  if (!ToSize(items[3], pages)) return false;
  r.Pages = static_cast<int>(pages);
  r.Seconds = std::atof(items[4].c_str());
  for (size_t i = 5; i < items.size(); i += 3) {
    size_t bytes = 0;
    if (!ToSize(items[i + 1], bytes)) return false;
    r.Files.push_back(items[i]);
    r.Bytes.push_back(bytes);
    r.Sha256.push_back(items[i + 2]);
  }
  return true;
}

void ServeBurstJobs(TBVTemplate& t, const TBVRunOptions& options, int in, int out) {
  TKeptQueries kept(t);
  std::string buf;
  char chunk[65536];
  for (;;) {
    std::vector<std::string> items;
    bool bad = false;
    std::string probe = buf;
    if (Unpack(probe, items, bad)) {
      const std::string msg = buf.substr(0, buf.size() - probe.size());
      buf = probe;
      size_t id = 0;
      TBVKeyJob job;
      TBVDocResult r;
      if (!DecodeJob(msg, id, job)) return;
      r = RenderKey(t, job, options);
      if (!WriteAll(out, EncodeResult(id, r))) return;
      continue;
    }
    if (bad) return;
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buf.append(chunk, static_cast<size_t>(n));
  }
}

namespace {

struct TWorker {
  pid_t Pid = -1;
  int ToFd = -1;           // jobs
  int FromFd = -1;         // results
  std::deque<size_t> Jobs;  // handed to it, the first one running
  std::string Buf;
};

// Jobs a worker holds: the one it runs and the next, so that it need not
// wait for this process between documents.
constexpr size_t kJobsInFlight = 2;

TWorker StartWorker(const std::vector<std::string>& argv) {
  int to[2], from[2];
  if (::pipe2(to, O_CLOEXEC) != 0) throw EBVError(std::string("Cannot start a worker: ") + std::strerror(errno));
  if (::pipe2(from, O_CLOEXEC) != 0) {
    ::close(to[0]);
    ::close(to[1]);
    throw EBVError(std::string("Cannot start a worker: ") + std::strerror(errno));
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec. The pipes move to 3 and 4,
    // by way of higher numbers so that neither overwrites the other.
    const int in = ::fcntl(to[0], F_DUPFD, 10), out = ::fcntl(from[1], F_DUPFD, 10);
    ::dup2(in, 3);
    ::dup2(out, 4);
    ::close(in);
    ::close(out);
    // A worker goes when its burst does, whoever ends that.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(to[0]);
  ::close(from[1]);
  if (pid < 0) {
    ::close(to[1]);
    ::close(from[0]);
    throw EBVError(std::string("Cannot start a worker: ") + std::strerror(errno));
  }
  TWorker w;
  w.Pid = pid;
  w.ToFd = to[1];
  w.FromFd = from[0];
  return w;
}

void EndWorker(TWorker& w) {
  if (w.ToFd >= 0) ::close(w.ToFd);
  ::close(w.FromFd);
  ::kill(w.Pid, SIGTERM);
  while (::waitpid(w.Pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

TWorker FromStarted(const TBVBurstWorker& s) {
  TWorker w;
  w.Pid = s.Pid;
  w.ToFd = s.ToFd;
  w.FromFd = s.FromFd;
  return w;
}

std::string ExitText(int status) {
  if (WIFSIGNALED(status)) return "the worker process was ended by signal " + std::to_string(WTERMSIG(status));
  return "the worker process ended (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
}

}  // namespace

std::vector<TBVBurstWorker> ForkBurstWorkers(int n, const std::function<int(int in, int out)>& serve) {
  std::vector<TBVBurstWorker> started;
  // Buffered output would otherwise be written once more by every child.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  for (int i = 0; i < n; ++i) {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0) break;
    if (::pipe2(from, O_CLOEXEC) != 0) {
      ::close(to[0]);
      ::close(to[1]);
      break;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The other workers' pipe ends held here would keep their input open
      // after the burst closes it.
      for (const TBVBurstWorker& w : started) {
        ::close(w.ToFd);
        ::close(w.FromFd);
      }
      ::close(to[1]);
      ::close(from[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      int status = 1;
      try {
        status = serve(to[0], from[1]);
      } catch (...) {
      }
      std::cout.flush();
      std::cerr.flush();
      std::fflush(nullptr);
      // Not exit(): the parent's objects are the parent's to end.
      ::_exit(status);
    }
    ::close(to[0]);
    ::close(from[1]);
    if (pid < 0) {
      ::close(to[1]);
      ::close(from[0]);
      break;
    }
    started.push_back({pid, to[1], from[0]});
  }
  return started;
}

void EndBurstWorkers(std::vector<TBVBurstWorker>& workers) {
  for (const TBVBurstWorker& s : workers) {
    TWorker w = FromStarted(s);
    EndWorker(w);
  }
  workers.clear();
}

void RunBurst(TBVTemplate& t, const TBVRunOptions& options, const TBVBurstPlan& plan, const TBVManifest& manifest,
              int workers, const std::vector<std::string>& workerArgv,
              const std::function<bool(size_t, const TBVDocResult&)>& done, std::vector<TBVBurstWorker> started) {
  std::deque<size_t> todo;
  for (size_t i = 0; i < plan.Jobs.size(); ++i)
    if (!manifest.Skipped(i)) todo.push_back(i);
  const size_t n = workers <= 1 || todo.size() <= 1 ? 0 : std::min(static_cast<size_t>(workers), todo.size());
  // Started workers beyond what the batch needs go at once.
  while (started.size() > n) {
    TWorker w = FromStarted(started.back());
    EndWorker(w);
    started.pop_back();
  }
  if (n == 0) {
    TKeptQueries kept(t);
    for (size_t i : todo)
      if (!done(i, RenderKey(t, plan.Jobs[i], options))) return;
    return;
  }
  // A worker gone while we write to it is seen on its result pipe.
  struct sigaction ignore{}, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  std::vector<TWorker> pool;
  // However the batch ends, no worker outlives it and SIGPIPE is as it was.
  struct TEndBatch {
    std::vector<TWorker>& Pool;
    const struct sigaction& Old;
    ~TEndBatch() {
      for (TWorker& w : Pool) EndWorker(w);
      ::sigaction(SIGPIPE, &Old, nullptr);
    }
  } end{pool, old};
  bool stopping = false;
  auto give = [&](TWorker& w, size_t upTo = kJobsInFlight) {
    while (w.ToFd >= 0 && !stopping && !todo.empty() && w.Jobs.size() < upTo) {
      const size_t job = todo.front();
      todo.pop_front();
      w.Jobs.push_back(job);
      WriteAll(w.ToFd, EncodeJob(job, plan.Jobs[job]));
    }
    // Its input ends once there is no more to hand out: it finishes what it
    // holds and exits.
    if (w.ToFd >= 0 && (stopping || todo.empty())) {
      ::close(w.ToFd);
      w.ToFd = -1;
    }
  };
  auto finish = [&](size_t job, const TBVDocResult& r) {
    if (!done(job, r)) stopping = true;
  };
  for (const TBVBurstWorker& s : started) pool.push_back(FromStarted(s));
  {
    while (pool.size() < n) pool.push_back(StartWorker(workerArgv));
    // One key each first, so that a short batch keeps every worker busy.
    for (TWorker& w : pool) give(w, 1);
    for (TWorker& w : pool) give(w);
    for (;;) {
      std::vector<pollfd> fds;
      for (const TWorker& w : pool) fds.push_back({w.FromFd, POLLIN, 0});
      if (fds.empty()) break;
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        throw EBVError(std::string("poll: ") + std::strerror(errno));
      }
      std::vector<TWorker> next;
      for (size_t k = 0; k < pool.size(); ++k) {
        TWorker& w = pool[k];
        if (fds[k].revents == 0) {
          next.push_back(std::move(w));
          continue;
        }
        char chunk[65536];
        const ssize_t got = ::read(w.FromFd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
          next.push_back(std::move(w));
          continue;
        }
        bool garbled = false;
        if (got > 0) {
          w.Buf.append(chunk, static_cast<size_t>(got));
          std::vector<std::string> items;
          std::string probe = w.Buf;
          while (!garbled && Unpack(probe, items, garbled)) {
            const std::string msg = w.Buf.substr(0, w.Buf.size() - probe.size());
            w.Buf = probe;
            size_t id = 0;
            TBVDocResult r;
            if (!DecodeResult(msg, id, r) || w.Jobs.empty() || id != w.Jobs.front()) {
              garbled = true;
              break;
            }
            w.Jobs.pop_front();
            finish(id, r);
            give(w);
          }
          if (!garbled) {
            next.push_back(std::move(w));
            continue;
          }
          // Waiting on a worker that answers what it was not asked would
          // leave both sides waiting: it goes, as if it had died.
          ::kill(w.Pid, SIGKILL);
        }
        // The worker is gone: its job fails, and one takes its place while there is work.
        ::close(w.FromFd);
        if (w.ToFd >= 0) ::close(w.ToFd);
        int status = 0;
        while (::waitpid(w.Pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!w.Jobs.empty()) {
          // Only the document it was making fails; the next goes back to the queue.
          for (size_t k = w.Jobs.size(); k-- > 1;) todo.push_front(w.Jobs[k]);
          TBVDocResult r;
          r.Error = garbled ? "the worker process sent a result that cannot be read" : ExitText(status);
          finish(w.Jobs.front(), r);
        }
        if (!stopping && !todo.empty()) {
          next.push_back(StartWorker(workerArgv));
          give(next.back());
        }
      }
      pool = std::move(next);
    }
  }
}
