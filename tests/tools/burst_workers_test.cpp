// brevia burst beyond one SQLite file: keys and data from a PostgreSQL
// server (and a kept connection that outlives a restart of it), worker
// processes killed while they work, and the progress line on a terminal.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <brevia/data/query.h>

#include "burst_support.h"
#include "testfolder.h"
#include "tests/platform/data/data_test_util.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// One number a row, 1 to :COUNT, from the server at `url`.
std::string CountTemplate(const std::string& url) {
  return PgNumbersTemplate(url, "select n * 7 as N from generate_series(1, :COUNT) n");
}

// The numbers a statement prints, one per line.
std::vector<int> Numbers(const std::string& text) {
  std::vector<int> out;
  const std::regex line("(^|\n) *([0-9]+) *(?=\n|\f|$)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back(std::stoi((*it)[2]));
  return out;
}

TEST(ToolBurstPostgres, KeysAndDataFromTheServerAndAKeptConnectionOutlivesARestart) {
  std::unique_ptr<TPgServer> server;
  try {
    server = std::make_unique<TPgServer>();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no PostgreSQL server: " << e.what();
  }
  TTestFolder folder;
  const std::string templ = (folder.Dir() / "count.dfm").string();
  std::ofstream(templ) << CountTemplate(server->Url());
  // The keys come from the template's database, in-process and over two workers.
  for (const std::string jobs : {"1", "2"}) {
    const fs::path out = folder.Dir() / ("out" + jobs);
    TToolResult r = RunTool("burst " + ShellQuote(templ) +
                                " --keys 'select n as K from generate_series(1, 12) n' --param COUNT=K -o " +
                                ShellQuote((out / "{K}.pdf").string()) + " --jobs " + jobs,
                            true);
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(r.Out, "12 done, 0 failed, 0 skipped\n");
    for (int k = 1; k <= 12; ++k) {
      std::vector<int> want;
      for (int n = 1; n <= k; ++n) want.push_back(n * 7);
      EXPECT_EQ(Numbers(PdfText((out / (std::to_string(k) + ".pdf")).string())), want) << "jobs " << jobs << " key " << k;
    }
  }

  // A batch keeps its connection from one key to the next; one the server
  // dropped in between is replaced, not a failed key.
  TQuery q(nullptr);
  q.SetDatabaseName(server->Url());
  q.SQL()->SetText("select n from generate_series(1, :COUNT) n");
  q.Prepare();
  q.ParamByName("COUNT")->SetAsInteger(3);
  q.Open();
  q.Close();
  ASSERT_NE(q.Engine(), nullptr) << "a prepared query lets go of its connection";
  server->Stop();
  server->Start();
  q.ParamByName("COUNT")->SetAsInteger(5);
  q.Open();
  int rows = 0;
  for (; !q.Eof(); q.Next()) ++rows;
  q.Close();
  EXPECT_EQ(rows, 5);
  q.Unprepare();
  EXPECT_EQ(q.Engine(), nullptr);
}

// The pids of `parent`'s child processes.
std::set<pid_t> Children(pid_t parent) {
  std::set<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid: comm may hold spaces and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) out.insert(std::stoi(e.path().filename().string()));
  }
  return out;
}

// Both workers killed while they work: each costs only the document it was
// making, new workers take over, and a resumed batch does just those two.
TEST(ToolBurst, AKilledWorkerIsReplacedAndOnlyItsKeyFails) {
  TTestFolder folder;
  const int kCustomers = 120;
  const std::string templ = MakeShop(folder.Dir(), kCustomers);
  const fs::path out = folder.Dir() / "out";
  const std::string args = "burst " + ShellQuote(templ) +
                           " --keys 'select ID from customers order by ID' --param CUSTOMER=ID --jobs 2 -o " +
                           ShellQuote((out / "{ID}.pdf").string());
  const fs::path log = folder.Dir() / "burst.log";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c",
            ("exec '" + std::string(BREVIA_TOOL) + "' " + args + " >" + ShellQuote(log.string()) + " 2>&1").c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ManifestLines(out / "manifest.jsonl") < 10 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::set<pid_t> workers = Children(pid);
  EXPECT_EQ(workers.size(), 2u);
  for (pid_t w : workers) ::kill(w, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the burst itself died";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(std::to_string(kCustomers - 2) + " done, 2 failed, 0 skipped\n"), std::string::npos) << text;

  std::set<std::string> failed, done;
  for (const json& line : ReadManifest(out / "manifest.jsonl")) {
    const std::string file = line.at("file").get<std::string>();
    if (line.contains("error")) {
      EXPECT_EQ(line.at("error"), "the worker process was ended by signal 9");
      failed.insert(file);
    } else {
      EXPECT_TRUE(fs::exists(out / file)) << file;
      done.insert(file);
    }
  }
  EXPECT_EQ(failed.size(), 2u);
  EXPECT_EQ(done.size(), static_cast<size_t>(kCustomers - 2));
  for (const std::string& f : failed) EXPECT_EQ(done.count(f), 0u) << f;

  TToolResult redo = RunTool(args + " --resume", true);
  EXPECT_EQ(redo.Status, 0) << redo.Out;
  EXPECT_EQ(redo.Out, "2 done, 0 failed, " + std::to_string(kCustomers - 2) + " skipped\n");
  EXPECT_EQ(ReadManifest(out / "manifest.jsonl").size(), static_cast<size_t>(kCustomers));
}

// On a terminal the batch shows documents done of the total, the rate and
// the time left, and clears the line before its summary.
TEST(ToolBurst, ProgressLineOnATerminal) {
  TTestFolder folder;
  const std::string templ = MakeShop(folder.Dir(), 30);
  const std::string out = (folder.Dir() / "out" / "{ID}.pdf").string();
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(BREVIA_TOOL, BREVIA_TOOL, "burst", templ.c_str(), "--keys", "select ID from customers", "--param",
            "CUSTOMER=ID", "-o", out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\r\[#*\.+\] 1/30 documents, [0-9.]+/s, [0-9]+:[0-9]{2} left)")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\r\[#{30}\] 30/30 documents, [0-9.]+/s\x1b\[K)"))) << text;
  EXPECT_NE(text.find("\r\x1b[K30 done, 0 failed, 0 skipped"), std::string::npos) << text;
}

}  // namespace
