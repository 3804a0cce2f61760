// brevia burst end to end: one statement per customer of a generated shop,
// read back with pdftotext and compared with the database; shards, resume
// after a kill, unsafe key values, failing keys and the errors found before
// anything is written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "burst_support.h"
#include "testfolder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* kKeys = "--keys 'select ID from customers order by ID' --param CUSTOMER=ID";

std::string Burst(const std::string& templ, const std::string& rest) {
  return "burst " + ShellQuote(templ) + " " + rest;
}

std::string Sha256(const fs::path& p) {
  QFile f(QString::fromStdString(p.string()));
  QCryptographicHash h(QCryptographicHash::Sha256);
  if (!f.open(QIODevice::ReadOnly) || !h.addData(&f)) return {};
  return h.result().toHex().toStdString();
}

// Every PDF under `dir`, relative to it.
std::set<std::string> Pdfs(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".pdf") out.insert(e.path().lexically_relative(dir).string());
  return out;
}

TEST(ToolBurst, EveryStatementMatchesTheDatabase) {
  TTestFolder folder;
  const int kCustomers = 200;
  const std::string templ = MakeShop(folder.Dir(), kCustomers);
  const fs::path out = folder.Dir() / "out";
  TToolResult r = RunTool(Burst(templ, std::string(kKeys) + " -o " + ShellQuote((out / "{ID}.pdf").string())), true);
  ASSERT_EQ(r.Status, 0) << r.Out;
  EXPECT_EQ(r.Out, "200 done, 0 failed, 0 skipped\n");

  const auto shop = ShopCustomers(folder.Dir() / "shop.db");
  const std::vector<json> manifest = ReadManifest(out / "manifest.jsonl");
  ASSERT_EQ(manifest.size(), static_cast<size_t>(kCustomers));
  std::set<int> seen;
  std::set<int> pageCounts;
  for (const json& line : manifest) {
    const int id = std::stoi(line.at("key").at("ID").get<std::string>());
    EXPECT_TRUE(seen.insert(id).second) << "listed twice: " << id;
    const fs::path pdf = out / line.at("file").get<std::string>();
    ASSERT_EQ(pdf, out / (std::to_string(id) + ".pdf"));
    EXPECT_EQ(line.at("bytes").get<uint64_t>(), fs::file_size(pdf));
    EXPECT_EQ(line.at("sha256").get<std::string>(), Sha256(pdf));
    EXPECT_GE(line.at("seconds").get<double>(), 0.0);
    const int pages = line.at("pages").get<int>();
    pageCounts.insert(pages);

    // Each statement is a run of its own: its customer, its orders, its total
    // and page numbers that count its own pages.
    const std::string text = PdfText(pdf.string());
    const TShopCustomer& c = shop.at(id);
    EXPECT_TRUE(std::regex_search(text, std::regex("Statement for +" + c.Name + "\n"))) << pdf;
    EXPECT_TRUE(std::regex_search(text, std::regex("Total due +" + c.Total + "\\b"))) << pdf << " wants " << c.Total;
    EXPECT_NE(text.find("Page " + std::to_string(pages) + " of " + std::to_string(pages)), std::string::npos) << pdf;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), pages) << pdf;
    const std::regex orderLine("(^|\n) *[0-9]{4,} +[0-9]+\\.[0-9]{2}");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), orderLine), std::sregex_iterator()),
              c.Orders)
        << pdf;
  }
  EXPECT_EQ(pageCounts, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(Pdfs(out).size(), static_cast<size_t>(kCustomers));
}

// Every key in exactly one shard, whichever shard runs on how many workers;
// a resumed shard writes nothing; a document gone is written again.
TEST(ToolBurst, ShardsAreDisjointAndCompleteAndResumeWritesNothingNew) {
  TTestFolder folder;
  const std::string templ = MakeShop(folder.Dir(), 60);
  const fs::path out = folder.Dir() / "out";
  const std::string pattern = " -o " + ShellQuote((out / "{ID}.pdf").string());
  std::map<std::string, int> shardOf;
  size_t total = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string jobs = i == 1 ? " --jobs 2" : "";
    TToolResult r =
        RunTool(Burst(templ, std::string(kKeys) + pattern + " --shard " + std::to_string(i) + "/3" + jobs), true);
    ASSERT_EQ(r.Status, 0) << r.Out;
    const fs::path m = out / ("manifest-" + std::to_string(i) + "-of-3.jsonl");
    for (const json& line : ReadManifest(m)) {
      ++total;
      const std::string file = line.at("file").get<std::string>();
      EXPECT_TRUE(shardOf.emplace(file, i).second) << file << " in shards " << shardOf[file] << " and " << i;
    }
  }
  EXPECT_EQ(total, 60u);
  EXPECT_EQ(shardOf.size(), 60u);
  EXPECT_EQ(Pdfs(out).size(), 60u);
  EXPECT_FALSE(fs::exists(out / "manifest.jsonl"));

  // The same key lands in the same shard on every run.
  TToolResult again = RunTool(Burst(templ, std::string(kKeys) + pattern + " --shard 1/3 --resume"), true);
  ASSERT_EQ(again.Status, 0) << again.Out;
  size_t inShard1 = 0;
  for (const auto& [file, i] : shardOf) inShard1 += i == 1;
  EXPECT_EQ(again.Out, "0 done, 0 failed, " + std::to_string(inShard1) + " skipped\n");

  // Resume over the whole batch: nothing new is written, nothing is listed twice.
  std::map<std::string, fs::file_time_type> before;
  for (const std::string& f : Pdfs(out)) before[f] = fs::last_write_time(out / f);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  TToolResult whole = RunTool(Burst(templ, std::string(kKeys) + pattern + " --resume"), true);
  ASSERT_EQ(whole.Status, 0) << whole.Out;
  EXPECT_EQ(whole.Out, "0 done, 0 failed, 60 skipped\n");
  for (const auto& [f, t] : before) EXPECT_EQ(fs::last_write_time(out / f), t) << f;
  EXPECT_EQ(ReadManifest(out / "manifest.jsonl").size(), 0u);

  // A file gone, or cut short, is written again; the rest stay.
  const std::string gone = shardOf.begin()->first, cut = std::next(shardOf.begin())->first;
  fs::remove(out / gone);
  fs::resize_file(out / cut, 100);
  TToolResult redo = RunTool(Burst(templ, std::string(kKeys) + pattern + " --resume --jobs 2"), true);
  ASSERT_EQ(redo.Status, 0) << redo.Out;
  EXPECT_EQ(redo.Out, "2 done, 0 failed, 58 skipped\n");
  std::set<std::string> listed;
  for (const json& line : ReadManifest(out / "manifest.jsonl")) listed.insert(line.at("file").get<std::string>());
  EXPECT_EQ(listed, (std::set<std::string>{gone, cut}));
  EXPECT_GT(fs::file_size(out / cut), 100u);
}

// A burst killed in the middle (the whole process group, as a scheduler
// does) and resumed: every key done once, every document listed once.
TEST(ToolBurst, KilledInTheMiddleAndResumedLosesNothingAndRepeatsNothing) {
  TTestFolder folder;
  const int kCustomers = 150;
  const std::string templ = MakeShop(folder.Dir(), kCustomers);
  const fs::path out = folder.Dir() / "out";
  const std::string args = Burst(templ, std::string(kKeys) + " --jobs 2 -o " + ShellQuote((out / "{ID}.pdf").string()));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", ("exec '" + std::string(BREVIA_TOOL) + "' " + args + " >/dev/null 2>&1").c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t listedBeforeKill = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    listedBeforeKill = ManifestLines(out / "manifest.jsonl");
    if (listedBeforeKill >= 20) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the burst ended before it was killed";
  EXPECT_LT(listedBeforeKill, static_cast<size_t>(kCustomers));

  TToolResult r = RunTool(args + " --resume", true);
  ASSERT_EQ(r.Status, 0) << r.Out;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.Out, m, std::regex("([0-9]+) done, 0 failed, ([0-9]+) skipped\n"))) << r.Out;
  EXPECT_EQ(std::stoi(m[1]) + std::stoi(m[2]), kCustomers);
  EXPECT_GE(static_cast<size_t>(std::stoi(m[2])), listedBeforeKill);

  std::set<std::string> listed;
  for (const json& line : ReadManifest(out / "manifest.jsonl")) {
    const std::string file = line.at("file").get<std::string>();
    EXPECT_TRUE(listed.insert(file).second) << "listed twice: " << file;
    EXPECT_EQ(line.at("sha256").get<std::string>(), Sha256(out / file)) << file;
  }
  EXPECT_EQ(listed.size(), static_cast<size_t>(kCustomers));
  EXPECT_EQ(Pdfs(out), listed);
}

// Key values that would leave the folder, hide a file or hold control
// characters are made into plain names inside it.
TEST(ToolBurst, UnsafeKeyValuesStayInsideTheFolder) {
  TTestFolder folder;
  const std::string templ = MakeShop(folder.Dir(), 3);
  const fs::path out = folder.Dir() / "out";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../../escape", "_._.._escape"}, {"/etc/passwd", "_etc_passwd"}, {"..", "_."},
      {".hidden", "_hidden"},         {"a\\b", "a_b"},                {"tab\there\nnl", "tab_here_nl"},
      {"", "_"},                      {"Zoë", "Zoë"},
  };
  std::string sql;
  for (const auto& [value, name] : cases) {
    std::string quoted;
    for (char c : value) quoted += c == '\'' ? "''" : std::string(1, c);
    sql += std::string(sql.empty() ? "" : " union all ") + "select 1 as ID, '" + quoted + "' as K";
  }
  TToolResult r = RunTool(Burst(templ, "--keys " + ShellQuote(sql) + " --param CUSTOMER=ID -o " +
                                           ShellQuote((out / "{k}.pdf").string())),
                          true);
  ASSERT_EQ(r.Status, 0) << r.Out;
  std::set<std::string> want;
  for (const auto& [value, name] : cases) want.insert(name + ".pdf");
  EXPECT_EQ(Pdfs(out), want);
  for (const auto& e : fs::directory_iterator(folder.Dir()))
    EXPECT_TRUE(e.path().filename() == "out" || e.path().filename() == "shop.db" ||
                e.path().filename() == "statement.dfm")
        << e.path();
  EXPECT_TRUE(fs::exists(out / "manifest.jsonl"));
}

// A key that fails is listed with its error and the batch goes on (exit 1);
// --stop-on-error stops at it.
TEST(ToolBurst, AFailingKeyIsListedAndTheBatchGoesOn) {
  TTestFolder folder;
  const std::string templ = MakeShop(folder.Dir(), 6);
  const fs::path out = folder.Dir() / "out";
  fs::create_directories(out);
  // Customer 3's folder cannot be made: a file holds its name.
  std::ofstream(out / "3") << "in the way";
  const std::string args = Burst(templ, std::string(kKeys) + " -o " + ShellQuote((out / "{ID}/statement.pdf").string()));
  TToolResult r = RunTool(args, true);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("brevia: key ID=3: "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("5 done, 1 failed, 0 skipped\n"), std::string::npos) << r.Out;
  const std::vector<json> manifest = ReadManifest(out / "manifest.jsonl");
  ASSERT_EQ(manifest.size(), 6u);
  for (const json& line : manifest) {
    const bool three = line.at("key").at("ID") == "3";
    EXPECT_EQ(line.contains("error"), three) << line.dump();
    if (!three) {
      EXPECT_TRUE(fs::exists(out / line.at("file").get<std::string>()));
    }
  }

  TToolResult stop = RunTool(args + " --stop-on-error", true);
  EXPECT_EQ(stop.Status, 1);
  EXPECT_NE(stop.Out.find("2 done, 1 failed, 0 skipped, 3 not run\n"), std::string::npos) << stop.Out;

  // With the obstacle gone, a resumed batch does the keys that failed or were not run.
  fs::remove(out / "3");
  TToolResult redo = RunTool(args + " --resume", true);
  EXPECT_EQ(redo.Status, 0) << redo.Out;
  EXPECT_NE(redo.Out.find("4 done, 0 failed, 2 skipped\n"), std::string::npos) << redo.Out;
}

// Mistakes found before anything is written: the status, what the message
// names, and no output folder made.
TEST(ToolBurst, MistakesAreFoundBeforeAnythingIsWritten) {
  TTestFolder folder;
  const std::string templ = MakeShop(folder.Dir(), 5);
  const std::string out = ShellQuote((folder.Dir() / "out" / "{ID}.pdf").string());
  struct TCase {
    std::string Args;
    int Status;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"--keys 'select ID from customers' --param CUSTOMER=ID -o " +
           ShellQuote((folder.Dir() / "out" / "{NAME}.pdf").string()),
       1, "names 'NAME', which the keys query does not give (it gives ID)"},
      {"--keys 'select ID from customers' --param CUSTOMER=NUMBER -o " + out, 1, "--param CUSTOMER names 'NUMBER'"},
      {"--keys 'select ID from customers' --param NOSUCH=ID -o " + out, 1, "parameter 'NOSUCH'"},
      {"--keys 'select ID, ID % 2 as P from customers' --param CUSTOMER=ID -o " +
           ShellQuote((folder.Dir() / "out" / "{P}.pdf").string()),
       1, "both give the file"},
      {"--keys 'select ID from nosuchtable' --param CUSTOMER=ID -o " + out, 1, "nosuchtable"},
      {"--keys 'select null as ID' --param CUSTOMER=ID -o " + out, 1, "row 1: ID is NULL"},
      {"--keys 'select ID from customers' --param CUSTOMER=ID -o " + out + " --shard 3/3", 2, "--shard takes I/N"},
      {"--keys 'select ID from customers' --param CUSTOMER=ID -o " + out + " --jobs 0", 2, "--jobs takes"},
      {"--keys 'select ID from customers' --param CUSTOMER=ID -o " +
           ShellQuote((folder.Dir() / "out" / "{ID}.txt").string()),
       2, "the output must end in .bvp, .pdf or .png"},
      {"--keys 'select ID from customers' --param CUSTOMER=ID -o " +
           ShellQuote((folder.Dir() / "out" / "{ID.pdf").string()),
       1, "without its '}'"},
      {"--keys 'select ID from customers' --param CUSTOMER=ID -o " + out + " --set NoSuchThing.Caption=x", 1,
       "Component 'NoSuchThing' not found"},
  };
  // With workers too: they start before the template is read, and the
  // mistake is still said once, by the burst.
  for (const std::string jobs : {"", " --jobs 2"})
    for (const TCase& c : cases) {
      TToolResult r = RunTool(Burst(templ, c.Args + jobs), true);
      EXPECT_EQ(r.Status, c.Status) << c.Args << jobs << "\n" << r.Out;
      const size_t at = r.Out.find(c.Message);
      EXPECT_NE(at, std::string::npos) << c.Args << jobs << "\n" << r.Out;
      if (at != std::string::npos) {
        EXPECT_EQ(r.Out.find(c.Message, at + 1), std::string::npos) << r.Out;
      }
      EXPECT_FALSE(fs::exists(folder.Dir() / "out")) << c.Args << jobs;
    }
  // The keys from another database, named relative to where the user is.
  TToolResult other = RunShell("cd " + ShellQuote(folder.Dir().string()) + " && '" + BREVIA_TOOL + "' " +
                               Burst(templ, "--keys-db shop.db --keys 'select ID from customers where ID < 3' "
                                            "--param CUSTOMER=ID -o out/{ID}.bvp") +
                               " 2>&1");
  EXPECT_EQ(other.Status, 0) << other.Out;
  EXPECT_EQ(other.Out, "2 done, 0 failed, 0 skipped\n");
  EXPECT_TRUE(fs::exists(folder.Dir() / "out" / "2.bvp"));
}

}  // namespace
