// `brevia serve` end to end: real servers on loopback ports, real worker
// processes, the answers read back with pdftotext.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "tool_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Creates the parent folders first, so templates can go into nested folders such as invoices/.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Returns the whole file as bytes; a missing file gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A one-page report over a dataset: a title, then NAME and AMOUNT a row.
std::string ListTemplate(const std::string& dataset, const std::string& title) {
  // The dataset object's text is spliced in as given, so each template brings its own source. The
  // detail band prints NAME at offset 0 and AMOUNT at offset 900.
  return "object ListForm: TForm\n" + dataset +
         "  object List: TBrevia\n"
         "    DataSet = Items\n"
         "    Font.Height = -13\n"
         "    Font.Name = 'Liberation Sans'\n"
         "    Units = MM\n"
         "    object TitleBand: TBVBand\n"
         "      Size.Values = (\n        100.000000\n        1800.000000)\n"
         "      BandType = rbTitle\n"
         "      object TitleLabel: TBVLabel\n"
         "        Size.Values = (\n          60.000000\n          0.000000\n          10.000000\n          1500.000000)\n"
         "        Caption = '" + title + "'\n"
         "      end\n"
         "    end\n"
         "    object DetailBand: TBVBand\n"
         "      Size.Values = (\n        50.000000\n        1800.000000)\n"
         "      BandType = rbDetail\n"
         "      object NameText: TBVDBText\n"
         "        Size.Values = (\n          45.000000\n          0.000000\n          0.000000\n          800.000000)\n"
         "        DataSet = Items\n"
         "        DataField = 'NAME'\n"
         "      end\n"
         "      object AmountText: TBVDBText\n"
         "        Size.Values = (\n          45.000000\n          900.000000\n          0.000000\n          400.000000)\n"
         "        DataSet = Items\n"
         "        DataField = 'AMOUNT'\n"
         "      end\n"
         "    end\n"
         "  end\n"
         "end\n";
}

// The folder every server of these tests serves: a statement over a JSON
// sample, a query with a parameter over CSV, a query whose run takes as long
// as its parameter says, and a broken template.
class TTemplates {
 public:
  // The process id plus a per-process counter gives each instance its own root, so several
  // instances in one test never share a folder. Any leftover folder of that name is removed first.
  TTemplates() {
    fRoot = fs::temp_directory_path() / ("brevia-serve-" + std::to_string(::getpid()) + "-" + std::to_string(fNext++));
    fs::remove_all(fRoot);
    const fs::path t = fRoot / "templates";
    WriteFile(t / "invoices/statement.dfm",
              ListTemplate("  object Items: TJSONTable\n    FileName = 'sample.json'\n    RowsPath = '/items'\n  end\n",
                           "Statement of account"));
    // The JSON file beside the statement template is the data it renders when a request brings
    // none; its one row is "Sample row".
    WriteFile(t / "invoices/sample.json", R"({"items": [{"NAME": "Sample row", "AMOUNT": 1.5}]})");
    WriteFile(t / "customers.dfm",
              ListTemplate("  object Items: TQuery\n    DatabaseName = 'data'\n    SQL.Strings = (\n"
                           "      'select NAME, ID as AMOUNT from customers where ID = :CUST')\n  end\n",
                           "Customer"));
    // The parameter test asks for ID 5 and must see only that row's name.
    WriteFile(t / "data/customers.csv", "ID:integer,NAME\n1,Anna\n2,Bert\n5,Erika Mustermann\n");
    // Counts to N before its one row: a render as slow as asked, or one that never ends.
    WriteFile(t / "slow.dfm",
              ListTemplate("  object Items: TQuery\n    DatabaseName = 'slow.db'\n    SQL.Strings = (\n"
                           "      'with recursive c(x) as (select 1 union all select x + 1 from c where x < :N) '\n"
                           "      'select ''Done'' as NAME, max(x) as AMOUNT from c')\n"
                           "    ParamData = <\n      item\n        DataType = ftLargeint\n        Name = 'N'\n"
                           "        ParamType = ptInput\n      end>\n  end\n",
                           "Slow"));
    // An empty database file for the slow query's DatabaseName; the recursive query reads no
    // table.
    WriteFile(t / "slow.db", "");
    // The file stops in the middle of a property, so it cannot load. The listing shows an error
    // for it and rendering it answers 422.
    WriteFile(t / "broken.dfm", "object Broken: TForm\n  object List: TBrevia\n    Units = \n");
    // The secret template lies outside the templates folder; only a symlink inside the folder
    // points at it.
    WriteFile(fRoot / "secret.dfm", ListTemplate("  object Items: TJSONTable\n  end\n", "Secret"));
    fs::create_symlink(fRoot / "secret.dfm", t / "link.dfm");
  }
  // Cleanup ignores errors, since a destructor must not throw.
  ~TTemplates() {
    std::error_code ec;
    fs::remove_all(fRoot, ec);
  }
  fs::path Root() const { return fRoot; }
  fs::path Dir() const { return fRoot / "templates"; }

 private:
  fs::path fRoot;
  // Counter shared by all instances in the process.
  static inline int fNext = 0;
};

// One `brevia serve` on a free loopback port, its log kept in a file.
class TServer {
 public:
  // Starts the server with stdout on a pipe, read for the listening line, and stderr on the log
  // file. Port 0 lets the system pick a free port, which is read back from that line. If the pipe,
  // the start or that line fails, Port() stays 0.
  explicit TServer(const fs::path& dir, const std::vector<std::string>& extra = {}, const fs::path& log = {}) {
    // By default the log goes beside the templates folder, numbered per server, so two servers in
    // one test keep separate logs.
    fLog = log.empty() ? dir.parent_path() / ("serve-" + std::to_string(fCount++) + ".log") : log;
    int out[2];
    if (::pipe(out) != 0) return;
    std::vector<std::string> args = {BREVIA_TOOL, "serve", "--templates", dir.string(), "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The server is SIGKILLed at the end: what it keeps in TMPDIR goes with the test's folder.
    const fs::path tmp = dir.parent_path() / "tmp";
    fs::create_directories(tmp);
    std::vector<std::string> env = {"TMPDIR=" + tmp.string()};
    // The child gets the parent's environment with TMPDIR replaced by the test's own tmp folder.
    // The argument and environment vectors are built before fork.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    fPid = ::fork();
    // In the child, stdout goes to the pipe and stderr to the log, then the server is executed;
    // status 127 if execve fails.
    if (fPid == 0) {
      ::dup2(out[1], 1);
      const int err = ::open(fLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // "brevia serve: listening on http://127.0.0.1:PORT with N workers"
    std::string line;
    // Reads one byte at a time up to the first newline, so nothing after that line is taken from
    // the pipe.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // The port is what follows the last colon. atoi stops at the first non-digit, so "...:41234
    // with 2 workers" gives 41234.
    const size_t colon = line.rfind(':');
    if (colon != std::string::npos) fPort = std::atoi(line.c_str() + colon + 1);
  }
  // SIGKILL leaves the server no time to clean up, which is why its TMPDIR lies under the test
  // folder. waitpid reaps the child.
  ~TServer() {
    if (fPid > 0) {
      ::kill(fPid, SIGKILL);
      ::waitpid(fPid, nullptr, 0);
    }
  }
  int Port() const { return fPort; }
  pid_t Pid() const { return fPid; }
  std::string Log() const { return ReadFile(fLog); }

  // A new client for each call, with a 60-second read timeout that covers the slow renders.
  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", fPort);
    c.set_read_timeout(60, 0);
    return c;
  }
  // Waits until every worker is up.
  bool Ready(int workers = 1) const {
    // Polls /readyz every 50 ms, up to 600 times (30 seconds), until its JSON reports at least
    // `workers` workers up.
    for (int i = 0; i < 600; ++i) {
      auto r = Client().Get("/readyz");
      if (r && r->status == 200 && json::parse(r->body).value("workers_up", 0) >= workers) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The value of a metric without labels, or of the first line that starts so.
  double Metric(const std::string& name) const {
    // -1 means no answer or no such line. Matching the name followed by a space skips labelled
    // lines, where a '{' follows the name.
    auto r = Client().Get("/metrics");
    if (!r) return -1;
    for (const std::string& line : Lines(r->body))
      if (line.rfind(name + " ", 0) == 0) return std::atof(line.c_str() + name.size() + 1);
    return -1;
  }
  // The worker processes: the server's children.
  std::vector<pid_t> Workers() const {
    // Scans the numeric entries of /proc. The state and parent pid follow the last ')' in stat,
    // because the command name in parentheses may itself hold spaces or ')'.
    std::vector<pid_t> pids;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = ReadFile(e.path() / "stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      // Zombies are skipped, since a killed worker the server has not reaped yet still lists the
      // server as its parent.
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == fPid && state != 'Z')
        pids.push_back(std::stoi(name));
    }
    return pids;
  }
  // Sends a signal and waits for the exit status; -1 when it did not exit.
  int Signal(int sig) {
    ::kill(fPid, sig);
    // Blocks until the server exits. fPid is set to -1 so the destructor does not kill or wait for
    // it again.
    int status = 0;
    ::waitpid(fPid, &status, 0);
    fPid = -1;
    // An exit by signal gives -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t fPid = -1;
  int fPort = 0;
  fs::path fLog;
  static inline int fCount = 0;
};

// Writes the answer under the test root and returns pdftotext's layout text from stdout, with any
// errors merged in.
std::string PdfText(const std::string& pdf, const fs::path& where) {
  const fs::path file = where / "answer.pdf";
  WriteFile(file, pdf);
  return RunShell("pdftotext -layout " + ShellQuote(file.string()) + " - 2>&1").Out;
}

// A request sent byte for byte as written; the whole answer.
std::string RawRequest(int port, const std::string& request) {
  // A plain socket, so malformed request lines reach the server exactly as written; an HTTP client
  // would tidy them.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // A ten-second receive timeout keeps a server that never closes the connection from hanging the
  // test.
  timeval tv{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  }
  ::close(s);
  return answer;
}

// An error answer must be JSON with a JSON content type. A body that does not parse fails the test
// and yields an empty object, whose "error" value is then empty.
json ErrorOf(const httplib::Result& r) {
  if (!r) return json{{"error", "no answer"}};
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << r->body;
  try {
    return json::parse(r->body);
  } catch (const json::exception&) {
    ADD_FAILURE() << "not JSON: " << r->body;
    return json::object();
  }
}

}  // namespace

// Two workers, and Ready(2) waits until both are up before the first request.
TEST(ServeTest, RendersThroughWorkers) {
  TTemplates t;
  TServer server(t.Dir(), {"--workers", "2"});
  ASSERT_GT(server.Port(), 0) << server.Log();
  ASSERT_TRUE(server.Ready(2)) << server.Log();
  auto client = server.Client();

  // The sample the template was designed over.
  auto r = client.Post("/v1/render/invoices/statement", "", "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(r->get_header_value("X-Brevia-Pages"), "1");
  std::string text = PdfText(r->body, t.Root());
  EXPECT_NE(text.find("Statement of account"), std::string::npos) << text;
  EXPECT_NE(text.find("Sample row"), std::string::npos) << text;

  // 1 000 rows inline, typed from the JSON: the first and the last are printed.
  json rows = json::array();
  // Amounts are i × 0.5, so the last row's is 500, which is looked for below.
  for (int i = 1; i <= 1000; ++i) rows.push_back({{"NAME", "Row " + std::to_string(i)}, {"AMOUNT", i * 0.5}});
  r = client.Post("/v1/render/invoices/statement?format=pdf", json{{"data", {{"Items", rows}}}}.dump(),
                  "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_GT(std::stoi(r->get_header_value("X-Brevia-Pages")), 10);
  text = PdfText(r->body, t.Root());
  // The trailing space keeps "Row 10" and "Row 100" from passing for "Row 1".
  EXPECT_NE(text.find("Row 1 "), std::string::npos);
  EXPECT_NE(text.find("Row 1000"), std::string::npos);
  EXPECT_NE(text.find("500"), std::string::npos);
  // Rows sent in the request replace the sample file's rows.
  EXPECT_EQ(text.find("Sample row"), std::string::npos);

  // A query parameter, bound: the one customer asked for.
  r = client.Post("/v1/render/customers", R"({"params": {"CUST": 5}})", "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  text = PdfText(r->body, t.Root());
  EXPECT_NE(text.find("Erika Mustermann"), std::string::npos) << text;
  EXPECT_EQ(text.find("Anna"), std::string::npos) << text;

  // The other formats: a PNG of the page asked for, a report file.
  r = client.Post("/v1/render/invoices/statement?format=png&page=2", json{{"data", {{"Items", rows}}}}.dump(),
                  "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  // A PNG begins with one signature byte followed by "PNG".
  EXPECT_EQ(r->body.substr(1, 3), "PNG");
  r = client.Post("/v1/render/invoices/statement?format=bvp", "", "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const fs::path bvp = t.Root() / "answer.bvp";
  WriteFile(bvp, r->body);
  // The returned report file is read back through the pages tool.
  EXPECT_NE(RunTool("pages " + ShellQuote(bvp.string())).Out.find("1"), std::string::npos);

  // One log line a request; never the body.
  const std::string log = server.Log();
  // Each request logs its method, template, status and page count; the 1000 inline rows must never
  // reach the log.
  EXPECT_NE(log.find("POST invoices/statement 200 pages=1"), std::string::npos) << log;
  EXPECT_EQ(log.find("Row 1000"), std::string::npos);
}

TEST(ServeTest, EveryStatusComesWithItsJsonError) {
  TTemplates t;
  // Limits small enough to trip: a 25000-byte body exceeds --max-body 20000, and 300 rows exceed
  // --max-pages 3.
  TServer server(t.Dir(), {"--workers", "1", "--max-body", "20000", "--max-pages", "3"});
  ASSERT_TRUE(server.Ready()) << server.Log();
  auto client = server.Client();
  struct TCase {
    const char* Path;
    std::string Body;
    int Status;
    const char* Says;  // a piece of the error message
  };
  const std::string big(25000, ' ');
  json rows = json::array();
  for (int i = 1; i <= 300; ++i) rows.push_back({{"NAME", "Row " + std::to_string(i)}, {"AMOUNT", i}});
  const std::string longReport = json{{"data", {{"Items", rows}}}}.dump();
  // 400 for malformed requests, 403 for set without --allow-set, 404 for unknown templates (a
  // folder name included), 413 for an oversize body, 422 for templates or data that cannot be
  // rendered. A customer that does not exist still renders with 200.
  const TCase cases[] = {
      {"/v1/render/invoices/statement", "{\"params\": ", 400, "no valid JSON"},
      {"/v1/render/invoices/statement", "[1, 2]", 400, "not a JSON object"},
      {"/v1/render/customers", R"({"params": {"CUSTOMER": 5}})", 400, "unknown parameter 'CUSTOMER'"},
      {"/v1/render/customers", R"({"params": {"CUST": [5]}})", 400, "parameter 'CUST'"},
      {"/v1/render/invoices/statement?format=docx", "", 400, "unknown format 'docx'"},
      {"/v1/render/invoices/statement?format=png&page=0", "", 400, "page"},
      {"/v1/render/invoices/statement", R"({"data": {"Nothing": []}})", 400, "no dataset"},
      {"/v1/render/invoices/statement", R"({"what": 1})", 400, "unknown member 'what'"},
      // Without --allow-set a request never points a template elsewhere.
      {"/v1/render/customers", R"({"set": {"Items.DatabaseName": "/etc"}})", 403, "--allow-set"},
      {"/v1/render/nothing", "", 404, "no such template"},
      {"/v1/render/invoices", "", 404, "no such template"},
      {"/v1/render/invoices/statement", big, 413, "--max-body"},
      {"/v1/render/broken", "", 422, "broken.dfm"},
      {"/v1/render/invoices/statement", longReport, 422, "--max-pages"},
      {"/v1/render/customers", R"({"params": {"CUST": 999}, "data": {}})", 200, ""},
      // A value of another type than the rows before it names the row and the field.
      {"/v1/render/invoices/statement", R"({"data": {"Items": [{"NAME": "A", "AMOUNT": 1}, {"NAME": "B", "AMOUNT": "x"}]}})",
       422, "row 2, field 'AMOUNT'"},
      {"/v1/render/invoices/statement?format=png&page=3", "", 400, "page 3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Path) + " " + c.Body.substr(0, 80));
    auto r = client.Post(c.Path, c.Body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.Status) << r->body;
    // A 200 answer is a document, not JSON, so only error answers are parsed.
    if (c.Status == 200) continue;
    const json e = ErrorOf(r);
    EXPECT_NE(e.value("error", "").find(c.Says), std::string::npos) << r->body;
  }
  // `curl -X POST` sends neither a body nor a length: the request has no body.
  const std::string answer = RawRequest(
      server.Port(), "POST /v1/render/invoices/statement HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  // A raw request with no Content-Length must be taken as an empty body and rendered, not left
  // waiting for a body.
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer.substr(0, 300);
  // The server is as good as before.
  auto r = client.Post("/v1/render/invoices/statement", "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// Each path is sent raw and must get 404, whether it climbs out with "..", uses encoded dots or
// slashes, backslashes, a NUL byte, a doubled slash or a "./" segment, or follows a symlink. The
// secret template's title must never reach the log.
TEST(ServeTest, PathsThatLeaveTheFolderAreNeverOpened) {
  TTemplates t;
  TServer server(t.Dir(), {"--workers", "1"});
  ASSERT_TRUE(server.Ready()) << server.Log();
  // Raw request lines: a client would tidy some of them before sending.
  const char* paths[] = {
      "/v1/render/../secret",
      "/v1/render/invoices/../../secret",
      "/v1/render/%2e%2e/secret",
      "/v1/render/%2E%2E%2Fsecret",
      "/v1/render/invoices%2f..%2f..%2fsecret",
      "/v1/render/%2F" ,
      "/v1/render//etc/passwd",
      "/v1/render/%2Fetc%2Fpasswd",
      "/v1/render/..%5csecret",
      "/v1/render/invoices\\..\\..\\secret",
      "/v1/render/invoices/statement%00",
      "/v1/render/./invoices/statement",
      "/v1/render/link",  // a link inside the folder to a file outside
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    // Content-Length: 0 and Connection: close make the server answer and close, so RawRequest
    // returns.
    const std::string request = std::string("POST ") + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const std::string answer = RawRequest(server.Port(), request);
    EXPECT_NE(answer.find(" 404 "), std::string::npos) << answer;
  }
  EXPECT_EQ(server.Log().find("Secret"), std::string::npos);
}

// A missing Authorization header, a wrong token, a token with an extra character or another scheme
// each get 401 on the API. /healthz and /metrics stay open, and the token never appears in the
// log.
TEST(ServeTest, TokenGuardsTheApiOnly) {
  TTemplates t;
  const fs::path token = t.Root() / "token";
  WriteFile(token, "s3cret-token\n");
  TServer server(t.Dir(), {"--workers", "1", "--token-file", token.string()});
  ASSERT_TRUE(server.Ready()) << server.Log();
  auto client = server.Client();
  for (const char* header : {"", "Bearer wrong", "Bearer s3cret-token2", "Basic s3cret-token"}) {
    httplib::Headers h;
    if (*header) h.emplace("Authorization", header);
    auto r = client.Post("/v1/render/invoices/statement", h, "", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401) << header;
    EXPECT_TRUE(ErrorOf(r).contains("error"));
    // The template list is guarded by the token as well.
    r = client.Get("/v1/templates", h);
    EXPECT_EQ(r->status, 401) << header;
  }
  httplib::Headers ok = {{"Authorization", "Bearer s3cret-token"}};
  auto r = client.Post("/v1/render/invoices/statement", ok, "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(client.Get("/healthz")->status, 200);
  EXPECT_EQ(client.Get("/metrics")->status, 200);
  EXPECT_EQ(server.Log().find("s3cret"), std::string::npos);
}

TEST(ServeTest, TemplatesHealthAndMetrics) {
  TTemplates t;
  TServer server(t.Dir(), {"--workers", "1"});
  ASSERT_TRUE(server.Ready()) << server.Log();
  auto client = server.Client();
  auto r = client.Get("/v1/templates");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  // Entries are keyed by name. Names are paths under the folder without .dfm, such as
  // invoices/statement.
  const json list = json::parse(r->body)["templates"];
  std::map<std::string, json> byName;
  for (const json& e : list) byName[e["name"]] = e;
  EXPECT_EQ(byName.count("link"), 0u);  // leads out of the folder
  ASSERT_EQ(byName.count("customers"), 1u);
  // A parameter without ParamData is listed as ftUnknown; slow.dfm declares N as ftLargeint.
  EXPECT_EQ(byName["customers"]["params"], json::parse(R"([{"name": "CUST", "type": "ftUnknown"}])"));
  EXPECT_EQ(byName["slow"]["params"][0]["type"], "ftLargeint");
  EXPECT_EQ(byName["invoices/statement"]["datasets"], json::parse(R"([{"name": "Items", "class": "TJSONTable"}])"));
  // A template that fails to load is still listed, with an error member.
  EXPECT_TRUE(byName["broken"].contains("error"));

  EXPECT_EQ(client.Get("/healthz")->status, 200);
  EXPECT_EQ(client.Get("/readyz")->status, 200);

  // Read once, read again when the file changes.
  ASSERT_EQ(client.Post("/v1/render/invoices/statement", "", "application/json")->status, 200);
  const fs::path file = t.Dir() / "invoices/statement.dfm";
  std::string text = ReadFile(file);
  // "Statement of account" and "Account statement!!!" are both 20 characters long. The second
  // render must show the new title, so the server reads a template again when its file changes.
  text.replace(text.find("Statement of account"), 20, "Account statement!!!");
  WriteFile(file, text);
  r = client.Post("/v1/render/invoices/statement", "", "application/json");
  ASSERT_EQ(r->status, 200);
  EXPECT_NE(PdfText(r->body, t.Root()).find("Account statement!!!"), std::string::npos);

  r = client.Get("/metrics");
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
  // Both statement renders count: the +Inf bucket, the histogram count and the page total are each
  // 2, and afterwards no worker is busy and nothing is queued.
  for (const char* line : {"brevia_requests_total{status=\"200\"}", "brevia_render_seconds_bucket{le=\"+Inf\"} 2",
                           "brevia_render_seconds_count 2", "brevia_pages_total 2", "brevia_workers_busy 0",
                           "brevia_queue_length 0", "# TYPE brevia_render_seconds histogram"})
    EXPECT_NE(r->body.find(line), std::string::npos) << line << "\n" << r->body;
}

TEST(ServeTest, TimeoutAndCrashCostOnlyTheirRequest) {
  TTemplates t;
  // One worker, a 1.5-second timeout and no queue. N = 10^12 makes the slow render run far past
  // the timeout.
  TServer server(t.Dir(), {"--workers", "1", "--timeout", "1.5", "--queue", "0"});
  ASSERT_TRUE(server.Ready()) << server.Log();
  const std::string never = R"({"params": {"N": 1000000000000}})";

  // Past the timeout: 504, the worker replaced, the next request served.
  const std::vector<pid_t> before = server.Workers();
  auto r = server.Client().Post("/v1/render/slow", never, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 504) << r->body;
  EXPECT_NE(ErrorOf(r).value("error", "").find("--timeout"), std::string::npos);
  ASSERT_TRUE(server.Ready()) << server.Log();  // with no queue nothing waits for the new worker
  r = server.Client().Post("/v1/render/invoices/statement", "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  // A new worker process replaced the one stopped at the timeout, so the list of pids has changed.
  EXPECT_NE(server.Workers(), before);
  EXPECT_EQ(server.Metric("brevia_worker_restarts_total"), 1);

  // A worker killed while it renders: 500 for that request alone. Meanwhile
  // the queue (of none) is full: 503 with Retry-After.
  auto slow = std::async(std::launch::async, [&] { return server.Client().Post("/v1/render/slow", never, "application/json"); });
  // Polls for up to 10 seconds until the one worker shows busy with the slow render; only then is
  // the empty queue full.
  for (int i = 0; i < 1000 && server.Metric("brevia_workers_busy") != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto full = server.Client().Post("/v1/render/invoices/statement", "", "application/json");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 503);
  EXPECT_EQ(full->get_header_value("Retry-After"), "1");
  EXPECT_NE(ErrorOf(full).value("error", "").find("queue"), std::string::npos);
  // With one worker, and zombies filtered out, index 0 is the busy worker.
  ASSERT_EQ(server.Workers().size(), 1u);
  ::kill(server.Workers()[0], SIGKILL);
  r = slow.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500) << r->body;
  // The error names the signal that ended the worker: 9 for SIGKILL.
  EXPECT_NE(ErrorOf(r).value("error", "").find("signal 9"), std::string::npos) << r->body;
  ASSERT_TRUE(server.Ready()) << server.Log();
  r = server.Client().Post("/v1/render/invoices/statement", "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;

  // A worker killed while idle costs no request at all.
  ASSERT_EQ(server.Workers().size(), 1u);
  ::kill(server.Workers()[0], SIGKILL);
  // A short pause after killing the idle worker; the request that follows must still get 200.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  r = server.Client().Post("/v1/render/invoices/statement", "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;

  // Of the four workers' scratch folders, only the living one's is left.
  int folders = 0;
  // Four workers lived in this test: the first, the one after the timeout, the one after the kill
  // in flight and the one after the idle kill. Each made a brevia-worker-* folder under TMPDIR,
  // and only the living one's may remain.
  for (const auto& e : fs::recursive_directory_iterator(t.Root() / "tmp"))
    folders += e.path().filename().string().rfind("brevia-worker-", 0) == 0;
  EXPECT_EQ(folders, 1);
}

// A SIGTERM during a render lets that render finish with 200. The server then exits with status 0
// and takes its workers with it.
TEST(ServeTest, SigtermFinishesTheRequestInFlight) {
  TTemplates t;
  TServer server(t.Dir(), {"--workers", "1"});
  ASSERT_TRUE(server.Ready()) << server.Log();
  // Long enough to be in flight when the signal comes, short for a test.
  auto slow = std::async(std::launch::async, [&] {
    // AMOUNT is max(x), which equals N, so the PDF must show 4000000.
    return server.Client().Post("/v1/render/slow", R"({"params": {"N": 4000000}})", "application/json");
  });
  for (int i = 0; i < 1000 && server.Metric("brevia_workers_busy") != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int port = server.Port();
  const pid_t pid = server.Pid();
  std::promise<int> exited;
  // Signal blocks in waitpid until the server exits, so it runs on its own thread while this one
  // waits for the answer.
  std::thread stopper([&] { exited.set_value(server.Signal(SIGTERM)); });
  auto r = slow.get();
  stopper.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_NE(PdfText(r->body, t.Root()).find("4000000"), std::string::npos);
  EXPECT_EQ(exited.get_future().get(), 0);
  // Gone, and its workers with it.
  httplib::Client after("127.0.0.1", port);
  // A refused connection gives an empty result, which tests false.
  EXPECT_FALSE(after.Get("/healthz"));
  // Once waitpid has reaped the server, its /proc entry is gone.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

namespace {

// A loopback port free at the time asked; HAProxy takes no port 0.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 lets the kernel pick a port, and getsockname reads it back. The socket is
  // closed before HAProxy binds, so the port is only known to be free at that moment.
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

}  // namespace

// Two instances behind HAProxy under a bounded load; one is killed in the
// middle and no request fails.
TEST(ServeScaleOut, TwoInstancesBehindHaproxyLoseNoRequest) {
  // Skipped where either program is not on PATH.
  if (RunShell("command -v haproxy").Status != 0 || RunShell("command -v hey").Status != 0)
    GTEST_SKIP() << "haproxy or hey is not installed";
  TTemplates t;
  // `a` is held by pointer so it can be destroyed, killing its server, in the middle of the load.
  auto a = std::make_unique<TServer>(t.Dir(), std::vector<std::string>{"--workers", "1"});
  TServer b(t.Dir(), {"--workers", "1"});
  ASSERT_TRUE(a->Ready()) << a->Log();
  ASSERT_TRUE(b.Ready()) << b.Log();
  const int port = FreePort();
  const fs::path cfg = t.Root() / "haproxy.cfg";
  // Retries with redispatch on connection failures, empty responses and timeouts send a request
  // that hit the killed instance to the other one. Health checks every 200 ms drop a server after
  // one failure.
  WriteFile(cfg, "global\n  maxconn 256\n"
                 "defaults\n  mode http\n  timeout connect 1s\n  timeout client 30s\n  timeout server 30s\n"
                 "  retries 3\n  option redispatch 1\n  retry-on conn-failure empty-response response-timeout\n"
                 "frontend reports\n  bind 127.0.0.1:" + std::to_string(port) + "\n  default_backend brevia\n"
                 "backend brevia\n  balance roundrobin\n  option httpchk GET /healthz\n"
                 "  default-server inter 200ms fall 1 rise 2\n"
                 "  server a 127.0.0.1:" + std::to_string(a->Port()) + " check\n"
                 "  server b 127.0.0.1:" + std::to_string(b.Port()) + " check\n");
  const pid_t haproxy = ::fork();
  if (haproxy == 0) {
    // HAProxy's output is discarded. -db keeps it in the foreground, so the forked pid is
    // HAProxy's own and can be signalled.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("haproxy", "haproxy", "-db", "-f", cfg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto stopHaproxy = [&] {
    ::kill(haproxy, SIGTERM);
    ::waitpid(haproxy, nullptr, 0);
  };
  httplib::Client lb("127.0.0.1", port);
  bool up = false;
  // Up to 100 tries, 50 ms apart (5 seconds), until /healthz answers 200 through the proxy.
  for (int i = 0; i < 100 && !up; ++i) {
    auto r = lb.Get("/healthz");
    up = r && r->status == 200;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!up) {
    stopHaproxy();
    FAIL() << "HAProxy did not come up on port " << port;
  }
  const fs::path body = t.Root() / "body.json";
  WriteFile(body, R"({"data": {"Items": [{"NAME": "Balanced", "AMOUNT": 2}]}})");
  auto load = std::async(std::launch::async, [&] {
    // hey sends 300 POSTs, 6 at a time, each with a 30-second timeout, all within an overall limit
    // of 60 seconds.
    return RunShell("timeout 60 hey -n 300 -c 6 -t 30 -m POST -T application/json -D " + ShellQuote(body.string()) +
                    " http://127.0.0.1:" + std::to_string(port) + "/v1/render/invoices/statement 2>&1");
  });
  // In the middle of the load: a third of it has been answered.
  for (int i = 0; i < 300; ++i) {
    // Up to 300 polls, 20 ms apart, until both servers together have rendered 100 requests.
    const double done = a->Metric("brevia_render_seconds_count") + b.Metric("brevia_render_seconds_count");
    if (done >= 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double servedByA = a->Metric("brevia_render_seconds_count");
  a.reset();  // SIGKILL, its workers with it
  const TToolResult r = load.get();
  const double servedByB = b.Metric("brevia_render_seconds_count");
  stopHaproxy();
  EXPECT_EQ(r.Status, 0) << r.Out;
  // hey's status table must show all 300 answers as 200, with no error section.
  EXPECT_NE(r.Out.find("[200]\t300 responses"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("Error distribution"), std::string::npos) << r.Out;
  // Each instance served some requests: a before it was killed, b by the end of the load.
  EXPECT_GT(servedByA, 0);
  EXPECT_GT(servedByB, 0);
}
