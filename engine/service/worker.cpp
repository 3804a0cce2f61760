// The worker: one request at a time from the front, rendered with the engine
// loaded once for the process's life.
#include <brevia/service/service.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <brevia/api/template.h>
#include <brevia/app/datadir.h>
#include <brevia/classes/stream.h>
#include <brevia/core/brevia.h>
#include <brevia/data/jsontable.h>
#include <brevia/data/query.h>
#include <brevia/expr/errors.h>
#include <brevia/output/pageexport.h>
#include "engine/service/wire.h"

namespace fs = std::filesystem;
// Keys in the order the document gives them: they are the columns' order.
using json = nlohmann::ordered_json;

namespace {

// An answer to the front: the status, what goes with it, and the file.
struct TReply {
  int Status = 200;
  json Head = json::object();
  std::string Body;
};

// Builds a reply with an empty Body whose head carries the message under "error" and, when a
// template name is given, that name under "template".
TReply Error(int status, const std::string& message, const std::string& templ = {}) {
  TReply r;
  r.Status = status;
  r.Head["error"] = message;
  if (!templ.empty()) r.Head["template"] = templ;
  return r;
}

// A request's fault, answered with its status (400, 403).
struct TRequestError {
  int Status;
  std::string Message;
};

// Template text read once and again when the file changes. Each request
// builds its form from the text, so nothing one request set (a parameter,
// a property, rows) is left for the next.
class TTemplateCache {
 public:
  // Returns the file's text, read again only when its modification seconds, its nanoseconds or its
  // size differ from what was stored. A missing file throws EFOpenError before any entry is made.
  // The returned reference is the entry's string, which a later reload of the same path
  // overwrites.
  const std::string& Text(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) throw EFOpenError(path + ": File does not exist");
    // A path seen for the first time gets an entry with Loaded false, so the check below fails and
    // the file is read.
    TEntry& e = fEntries[path];
    if (e.Loaded && e.MTime == st.st_mtim.tv_sec && e.MTimeNs == st.st_mtim.tv_nsec && e.Size == st.st_size)
      return e.Text;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EFOpenError(path + ": cannot be read");
    std::ostringstream buf;
    buf << in.rdbuf();
    e.Text = buf.str();
    e.MTime = st.st_mtim.tv_sec;
    e.MTimeNs = st.st_mtim.tv_nsec;
    e.Size = st.st_size;
    e.Loaded = true;
    return e.Text;
  }

 private:
  struct TEntry {
    std::string Text;
    time_t MTime = 0;
    long MTimeNs = 0;
    off_t Size = 0;
    bool Loaded = false;
  };
  std::map<std::string, TEntry> fEntries;
};

// A JSON value as the text a parameter or property takes.
std::string ValueText(const std::string& what, const std::string& name, const json& v) {
  // Text and numbers pass through as their text; true and false become True and False, the form
  // syntax that SetProperty takes.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
  if (v.is_number_float()) {
    // The classic locale makes the point '.', and 17 significant digits read back as the same
    // double: 0.1 gives 0.10000000000000001.
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.precision(17);
    s << v.get<double>();
    return s.str();
  }
  throw TRequestError{400, what + " '" + name + "': " + v.type_name() + " where a number, text or true/false belongs"};
}

class TWorker {
 public:
  // Makes a folder of its own under TMPDIR, or under /tmp when TMPDIR is unset or empty; mkdtemp
  // fills in the XXXXXX, and a failure throws.
  TWorker() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/brevia-worker-" +
                          std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in " + pattern);
    fTemp = pattern;
  }
  ~TWorker() {
    std::error_code ec;
    fs::remove_all(fTemp, ec);
  }

  TReply Handle(const json& head, const std::string& body) {
    const std::string op = head.value("op", "");
    if (op == "render") return Render(head, body);
    if (op == "templates") return Templates(head.value("dir", ""));
    return Error(500, "the worker does not know the operation '" + op + "'");
  }

 private:
  TReply Render(const json& head, const std::string& bodyText) {
    const std::string path = head.value("path", "");
    const std::string name = head.value("name", "");
    // Missing fields take these defaults: PDF, page 0 (the first file), at most 10000 pages, and
    // 'set' refused.
    const std::string format = head.value("format", "pdf");
    const int page = head.value("page", 0);
    const int maxPages = head.value("maxPages", 10000);
    const bool allowSet = head.value("allowSet", false);
    const std::string label = name + ".dfm";  // what messages call the template

    json body = json::object();
    if (!bodyText.empty()) {
      try {
        body = json::parse(bodyText);
      } catch (const json::parse_error& e) {
        return Error(400, "the body is no valid JSON: " + std::string(e.what()), name);
      }
    }
    if (!body.is_object()) return Error(400, std::string("the body is ") + body.type_name() + ", not a JSON object", name);
    for (const auto& [key, value] : body.items())
      if (key != "params" && key != "data" && key != "set")
        return Error(400, "the body has an unknown member '" + key + "' (params, data and set are known)", name);
    for (const char* key : {"params", "data", "set"})
      if (body.contains(key) && !body[key].is_object())
        return Error(400, std::string("'") + key + "' is " + body[key].type_name() + ", not a JSON object", name);
    // An empty 'set' object passes even without --allow-set; only one with members is refused.
    if (body.contains("set") && !body["set"].empty() && !allowSet)
      return Error(403, "'set' is refused: the server was not started with --allow-set", name);

    // The rows handed over outlive the form whose datasets read them.
    std::vector<std::unique_ptr<TJSONTable>> rows;
    // Held in an optional because TBVTemplate has no public default constructor and must be built
    // inside the try.
    std::optional<TBVTemplate> t;
    try {
      // The template's own folder is the base for its relative paths; any failure to read or parse
      // the template answers 422.
      t.emplace(TBVTemplate::FromText(fCache.Text(path), label, fs::path(path).parent_path().string()));
    } catch (const std::exception& e) {
      return Error(422, e.what(), name);
    }
    // Parameters are applied first, then properties, then data; the first bad item ends the
    // request through its TRequestError, which is caught once below.
    try {
      if (body.contains("params"))
        for (const auto& [key, value] : body["params"].items()) {
          const std::string text = ValueText("parameter", key, value);
          try {
            t->SetParam(key, text);
          } catch (const EBVTemplateError&) {
            throw TRequestError{400, "unknown parameter '" + key + "': no query of " + label + " has it"};
          }
        }
      if (body.contains("set"))
        for (const auto& [key, value] : body["set"].items()) {
          const std::string text = ValueText("property", key, value);
          try {
            t->SetProperty(key, text);
          } catch (const std::exception& e) {
            throw TRequestError{400, "set '" + key + "': " + e.what()};
          }
        }
      if (body.contains("data"))
        for (const auto& [key, value] : body["data"].items()) {
          TDataSet* target = nullptr;
          // There is no break: when several datasets match the key by SameText, the last one is
          // used.
          for (TDataSet* ds : t->DataSets())
            if (SameText(ds->Name(), key)) target = ds;
          if (!target) throw TRequestError{400, "data '" + key + "': " + label + " has no dataset of that name"};
          if (!value.is_array())
            throw TRequestError{400, "data '" + key + "' is " + std::string(value.type_name()) + ", not an array of rows"};
          // The rows go back to JSON text for a TJSONTable named after the dataset, which the
          // dataset then reads as its row source; the table is kept in rows so the pointer stays
          // valid.
          auto table = std::make_unique<TJSONTable>(nullptr);
          table->SetName(target->Name());
          table->SetJSONText(value.dump());
          target->SetRowSource(table.get());
          rows.push_back(std::move(table));
        }
    } catch (const TRequestError& e) {
      return Error(e.Status, e.Message, name);
    }

    TBVRunOptions options;
    // With maxPages 3 the hook throws once PageNo reaches 4, and the throw lands in the generic
    // catch below as a 422.
    options.OnPage = [maxPages](TBrevia& report) {
      if (report.PageNo() > maxPages)
        throw EBVLimitError("the report runs past " + std::to_string(maxPages) + " pages, the server's --max-pages");
    };
    // The output goes in the worker's folder, with the format as its extension, which Render uses
    // to choose the writer. Every path from here on calls Clean, so no file is left behind for the
    // next request.
    const std::string out = fTemp + "/out." + format;
    TBVRendered done;
    try {
      done = t->Render(out, options);
    } catch (const EPngSizeError& e) {
      Clean();
      return Error(422, label + ": " + e.what(), name);
    } catch (const EBVExportError& e) {
      // The worker's own folder failed it, not the request.
      Clean();
      return Error(500, std::string("the output could not be written: ") + e.what(), name);
    } catch (const std::exception& e) {
      Clean();
      std::string message = e.what();
      if (message.find(label) == std::string::npos) message = label + ": " + message;
      return Error(422, message, name);
    }
    TReply r;
    r.Head["pages"] = done.Pages;
    size_t pick = 0;
    // Page 0 takes the first file. A positive page picks among the written files: page 3 of five
    // PNG files is Files[2], and any page past the last is refused with 400.
    if (page > 0) {
      if (static_cast<size_t>(page) > done.Files.size()) {
        Clean();
        return Error(400, "page " + std::to_string(page) + " asked of a report of " + std::to_string(done.Pages) +
                              (done.Pages == 1 ? " page" : " pages"), name);
      }
      pick = static_cast<size_t>(page - 1);
    }
    // This check comes after the page check, so an out-of-range page is reported first; past both
    // checks, Files[pick] exists.
    if (done.Files.empty()) {
      Clean();
      return Error(422, label + ": the report made no pages", name);
    }
    std::ifstream in(done.Files[pick], std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    r.Body = buf.str();
    Clean();
    return r;
  }

  TReply Templates(const std::string& dir) {
    json list = json::array();
    std::error_code ec;
    const fs::path root = fs::canonical(dir, ec);
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->path().extension() != ".dfm") continue;
      // A link that leads out of the folder is not served, so not listed.
      const fs::path real = fs::canonical(it->path(), ec);
      if (ec) continue;
      const std::string r = real.string(), base = root.string() + "/";
      // Only paths under root plus a slash count: with root /srv/t, /srv/t/a.dfm is kept and
      // /srv/tx/a.dfm is not.
      if (r.compare(0, base.size(), base) != 0) continue;
      files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      // The name is the path below root with its extension removed and '/' as separator:
      // root/sales/invoice.dfm gives sales/invoice.
      std::string name = fs::relative(f, root, ec).replace_extension().generic_string();
      json entry = {{"name", name}};
      try {
        // A template that fails to load gets an 'error' member instead of reports, datasets and
        // params; the other templates are still listed.
        TBVTemplate t = TBVTemplate::FromText(fCache.Text(f.string()), name + ".dfm", f.parent_path().string());
        json datasets = json::array(), params = json::array();
        for (TDataSet* ds : t.DataSets()) {
          datasets.push_back({{"name", ds->Name()}, {"class", ds->ClassInfo().Name()}});
          if (auto* q = dynamic_cast<TQuery*>(ds))
            for (int i = 0; i < q->ParamCount(); ++i) {
              const TParam* p = q->Params()->Items(i);
              // A detail query's parameter that its master fills is no one's to give.
              const bool seen = std::any_of(params.begin(), params.end(),
                                            [&](const json& j) { return SameText(j["name"].get<std::string>(), p->Name()); });
              if (!seen) params.push_back({{"name", p->Name()}, {"type", FieldTypeNames().at(p->DataType())}});
            }
        }
        std::vector<std::string> reports;
        for (TComponent* c : t.Form().ComponentList())
          if (dynamic_cast<TBrevia*>(c)) reports.push_back(c->Name());
        entry["reports"] = reports;
        entry["datasets"] = datasets;
        entry["params"] = params;
      } catch (const std::exception& e) {
        entry["error"] = e.what();
      }
      list.push_back(entry);
    }
    TReply r;
    r.Body = json{{"templates", list}}.dump();
    return r;
  }

  // Removes each entry directly inside the folder and keeps the folder itself for the next render;
  // errors are ignored.
  void Clean() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fTemp, ec)) fs::remove(e.path(), ec);
  }

  std::string fTemp;
  // Shared by every request for the process's life, so a template file is read again only after it
  // changes.
  TTemplateCache fCache;
};

}  // namespace

// Announces readiness with one frame, then serves requests. Each request is a JSON head frame and
// a body frame, and each answer is a head frame and a body frame. A closed or broken connection,
// or a failed write, returns 0; a failed first write returns 1.
int RunServiceWorker(int fd) {
  // The front decides when a worker ends: a drain finishes the render in
  // hand, and a signal sent to the whole group must not cut it short.
  ::signal(SIGTERM, SIG_IGN);
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  if (std::string data = BundledDataDir(); !data.empty()) SetDefaultDriveRoot('C', data + "/data/c");
  TWorker worker;
  if (!WriteFrame(fd, R"({"ready":true})")) return 1;
  for (;;) {
    std::string headText, body;
    // Reads have no deadline, so an idle worker blocks here until the front sends a request or
    // closes.
    if (ReadFrame(fd, headText) != TReadResult::Ok || ReadFrame(fd, body) != TReadResult::Ok) return 0;
    TReply reply;
    try {
      // A head that is not JSON, or anything the handler throws past its own catches, becomes a
      // 500, and the loop goes on.
      reply = worker.Handle(json::parse(headText), body);
    } catch (const std::exception& e) {
      reply = Error(500, std::string("the worker failed: ") + e.what());
    }
    reply.Head["status"] = reply.Status;
    if (!WriteFrames(fd, reply.Head.dump(), reply.Body)) return 0;
  }
}
