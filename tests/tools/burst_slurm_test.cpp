// The burst on a real scheduler: a private one-node Slurm cluster (munged,
// slurmctld and slurmd with their own key, socket, ports, state and spool)
// runs deploy/slurm/burst.sbatch as an array job of three shards; one task is
// requeued while it runs, and every statement must exist once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "burst_support.h"
#include "testfolder.h"

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

std::string Tail(const fs::path& p) {
  std::ifstream in(p);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.size() > 1500 ? all.substr(all.size() - 1500) : all;
}

// The daemons of one private cluster, stopped whatever happens.
class TSlurmCluster {
 public:
  explicit TSlurmCluster(const fs::path& dir) : fDir(dir) {}
  ~TSlurmCluster() { Stop(); }

  // Empty when the cluster is up, else why not.
  std::string Start() {
    for (const char* tool : {"/usr/sbin/munged", "/usr/sbin/slurmctld", "/usr/sbin/slurmd", "/usr/bin/sbatch"})
      if (::access(tool, X_OK) != 0) return std::string(tool) + " is not installed";
    if (::geteuid() != 0) return "a private Slurm cluster needs root here";
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    for (const char* sub : {"munge", "state", "spool", "log"}) fs::create_directories(fDir / sub);
    fs::permissions(fDir / "munge", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    const fs::path key = fDir / "munge" / "munge.key";
    {
      std::ifstream rnd("/dev/urandom", std::ios::binary);
      std::string bytes(1024, '\0');
      rnd.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      std::ofstream(key, std::ios::binary) << bytes;
      fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    }
    fSocket = (fDir / "munge" / "sock").string();
    const std::string d = fDir.string();
    std::ofstream(fDir / "slurm.conf")
        << "ClusterName=brevia\n"
        << "SlurmctldHost=" << host << "(127.0.0.1)\n"
        << "SlurmctldPort=" << FreePort() << "\nSlurmdPort=" << FreePort() << "\n"
        << "SlurmUser=root\nSlurmdUser=root\n"
        << "AuthType=auth/munge\nCredType=cred/munge\n"
        // A requeued job may start again only after the credential lifetime
        // (120 s by default); 20 s is still ample for a launch on a busy machine.
        << "AuthInfo=socket=" << fSocket << ",cred_expire=20\n"
        << "StateSaveLocation=" << d << "/state\nSlurmdSpoolDir=" << d << "/spool\n"
        << "SlurmctldPidFile=" << d << "/slurmctld.pid\nSlurmdPidFile=" << d << "/slurmd.pid\n"
        << "SlurmctldLogFile=" << d << "/log/slurmctld.log\nSlurmdLogFile=" << d << "/log/slurmd.log\n"
        // No cgroups here: processes are tracked through /proc.
        << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\nJobAcctGatherType=jobacct_gather/none\n"
        << "AccountingStorageType=accounting_storage/none\nSelectType=select/cons_tres\n"
        << "SelectTypeParameters=CR_Core\nSchedulerType=sched/builtin\nMpiDefault=none\nSwitchType=switch/none\n"
        << "ReturnToService=2\nMinJobAge=300\nKillWait=2\nInactiveLimit=0\n"
        << "NodeName=" << host << " NodeAddr=127.0.0.1 CPUs=2 RealMemory=500 State=UNKNOWN\n"
        << "PartitionName=burst Nodes=" << host << " Default=YES MaxTime=INFINITE State=UP OverSubscribe=FORCE:4\n";
    fConf = (fDir / "slurm.conf").string();
    ::setenv("SLURM_CONF", fConf.c_str(), 1);

    if (RunShell("/usr/sbin/munged -f --socket=" + ShellQuote(fSocket) + " --key-file=" + ShellQuote(key.string()) +
                 " --log-file=" + ShellQuote(d + "/log/munged.log") + " --pid-file=" +
                 ShellQuote(d + "/munge/munged.pid") + " --seed-file=" + ShellQuote(d + "/munge/seed") + " 2>&1")
            .Status != 0)
      return "munged did not start: " + Tail(fDir / "log" / "munged.log");
    fMungePidFile = fDir / "munge" / "munged.pid";
    fCtld = Spawn({"/usr/sbin/slurmctld", "-D", "-i"}, fDir / "log" / "slurmctld.out");
    fSlurmd = Spawn({"/usr/sbin/slurmd", "-D", "-N", host}, fDir / "log" / "slurmd.out");
    const auto deadline = TClock::now() + std::chrono::seconds(20);
    while (TClock::now() < deadline) {
      const std::string state = RunShell("sinfo -h -o %t 2>/dev/null").Out;
      if (state.rfind("idle", 0) == 0) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return "the node did not come up:\n" + Tail(fDir / "log" / "slurmctld.out") + Tail(fDir / "log" / "slurmd.out");
  }

  void Stop() {
    if (!fConf.empty()) RunShell("scancel --quiet --full -u root >/dev/null 2>&1");
    for (pid_t* pid : {&fSlurmd, &fCtld}) {
      if (*pid <= 0) continue;
      ::kill(*pid, SIGTERM);
      const auto deadline = TClock::now() + std::chrono::seconds(5);
      int status = 0;
      while (::waitpid(*pid, &status, WNOHANG) == 0) {
        if (TClock::now() > deadline) {
          ::kill(*pid, SIGKILL);
          ::waitpid(*pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      *pid = -1;
    }
    if (!fMungePidFile.empty()) {
      std::ifstream in(fMungePidFile);
      pid_t munge = 0;
      if (in >> munge && munge > 0) ::kill(munge, SIGTERM);
      fMungePidFile.clear();
    }
    if (!fConf.empty()) ::unsetenv("SLURM_CONF");
    fConf.clear();
  }

 private:
  pid_t Spawn(const std::vector<std::string>& argv, const fs::path& log) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    return pid;
  }

  fs::path fDir;
  std::string fSocket, fConf;
  fs::path fMungePidFile;
  pid_t fCtld = -1, fSlurmd = -1;
};

TEST(ToolBurstSlurm, ArrayJobOfThreeShardsWithARequeuedTask) {
  TTestFolder folder;
  // Short paths: the munge socket's name must fit a socket address.
  char tmpl[] = "/tmp/bvslurm.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path clusterDir = tmpl;
  struct TRemove {
    fs::path Dir;
    ~TRemove() {
      std::error_code ec;
      fs::remove_all(Dir, ec);
    }
  } removeCluster{clusterDir};
  TSlurmCluster cluster(clusterDir);
  const std::string why = cluster.Start();
  if (!why.empty()) GTEST_SKIP() << "Slurm cannot start here: " << why;

  const int kCustomers = 120;
  const std::string templ = MakeShop(folder.Dir(), kCustomers);
  const fs::path out = folder.Dir() / "out";
  const std::string env = "ALL,BREVIA=" + std::string(BREVIA_TOOL) + ",TEMPLATE=" + templ + ",OUT=" +
                          (out / "{ID}.pdf").string() + ",JOBS=1";
  TToolResult sub = RunShell("sbatch --parsable --array=0-2 --cpus-per-task=1 --export=" + ShellQuote(env) +
                             " --chdir=" + ShellQuote(folder.Dir().string()) + " --output=" +
                             ShellQuote((folder.Dir() / "task-%a.log").string()) + " " +
                             ShellQuote(SourcePath("deploy/slurm/burst.sbatch")) + " 2>&1");
  ASSERT_EQ(sub.Status, 0) << sub.Out;
  const std::string job = sub.Out.substr(0, sub.Out.find_first_of(";\n"));
  const std::string task1 = job + "_1";

  // Requeue task 1 once it has finished a few statements and while it runs.
  const auto deadline = TClock::now() + std::chrono::seconds(60);
  const fs::path manifest1 = out / "manifest-1-of-3.jsonl";
  size_t before = 0;
  while (TClock::now() < deadline) {
    before = ManifestLines(manifest1);
    if (before >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(before, 3u) << Tail(folder.Dir() / "task-1.log");
  TToolResult rq = RunShell("scontrol requeue " + task1 + " 2>&1");
  ASSERT_EQ(rq.Status, 0) << rq.Out;
  // The requeued task starts its process and reads its manifest again: on a
  // busy machine that takes a while, so it gets a time of its own. Done means
  // every task completed and task 1 ran twice; squeue alone cannot tell, as it
  // briefly lists nothing while a task passes from its old run to its new one.
  auto requeuedAt = TClock::now();
  const auto requeued = requeuedAt + std::chrono::seconds(180);
  std::string shown;
  bool done = false;
  int requeues = 1;
  while (!done && TClock::now() < requeued) {
    shown = RunShell("scontrol show job " + job + " 2>&1").Out;
    const std::string one = RunShell("scontrol show job " + task1 + " 2>&1").Out;
    size_t completed = 0;
    for (size_t at = shown.find("JobState=COMPLETED"); at != std::string::npos;
         at = shown.find("JobState=COMPLETED", at + 1))
      ++completed;
    done = completed == 3 && one.find("Restarts=0") == std::string::npos;
    if (!done && one.find("JobState=FAILED") != std::string::npos && requeues < 4) {
      // slurmd refuses a credential issued in the same second as the revoke
      // that the requeue sent ("Job credential revoked"), which ends the task
      // as failed; it carries on from its manifest when requeued again.
      RunShell("scontrol requeue " + task1 + " >/dev/null 2>&1");
      requeuedAt = TClock::now();
      ++requeues;
    } else if (!done && one.find("JobState=PENDING") != std::string::npos) {
      // A relaunch refused by slurmd leaves the task held; let it go again.
      if (one.find("Reason=launch_failed_requeued_held") != std::string::npos ||
          one.find("Reason=JobHeldAdmin") != std::string::npos)
        RunShell("scontrol release " + task1 + " >/dev/null 2>&1");
      // Slurm itself waits out the credential lifetime; a few seconds after
      // the revoke a new credential is already accepted.
      else if (TClock::now() - requeuedAt > std::chrono::seconds(5))
        RunShell("scontrol update JobId=" + task1 + " StartTime=now >/dev/null 2>&1");
    }
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(done) << "the array job did not finish in time:\n"
                    << shown << "\nslurmctld:\n" << Tail(clusterDir / "log" / "slurmctld.log") << "\ntask 1:\n"
                    << Tail(folder.Dir() / "task-1.log");

  // Every statement once: on disk, and in exactly one manifest line.
  std::set<std::string> listed;
  for (int i = 0; i < 3; ++i)
    for (const nlohmann::json& line : ReadManifest(out / ("manifest-" + std::to_string(i) + "-of-3.jsonl"))) {
      ASSERT_FALSE(line.contains("error")) << line.dump();
      const std::string file = line.at("file").get<std::string>();
      EXPECT_TRUE(listed.insert(file).second) << "listed twice: " << file;
      EXPECT_EQ(line.at("bytes").get<uint64_t>(), fs::file_size(out / file));
    }
  EXPECT_EQ(listed.size(), static_cast<size_t>(kCustomers));
  std::set<std::string> pdfs;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().extension() == ".pdf") pdfs.insert(e.path().filename().string());
  EXPECT_EQ(pdfs, listed);
  // The requeued task carried on from its manifest.
  std::smatch m;
  const std::string log = Tail(folder.Dir() / "task-1.log");
  ASSERT_TRUE(std::regex_search(log, m, std::regex("([0-9]+) done, 0 failed, ([0-9]+) skipped"))) << log;
  EXPECT_GE(std::stoul(m[2]), before) << log;
}

}  // namespace
