#pragma once
// A private CUPS scheduler with a CUPS-PDF queue (scripts/cups-test-env.sh)
// for a test suite: started once, made the default server, stopped after.

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "fixtures.h"
#include "tests/platform/printing/pdfprobe.h"

class TCupsQueue {
 public:
  // Empty when the scheduler runs, else why it does not.
  std::string Start() {
    char pattern[] = "/tmp/brevia-cups-XXXXXX";
    if (!mkdtemp(pattern)) return "cannot create a directory for the scheduler";
    fDir = pattern;
    fQueue = "BreviaTest" + std::to_string(getpid());
    std::string out = RunCommand("bash " + Quoted(SourcePath("scripts/cups-test-env.sh")) + " start " +
                                 Quoted(fDir) + " " + fQueue + " 2>&1; echo \"rc=$?\"");
    if (out.find("rc=0") == std::string::npos) return "the CUPS scheduler could not be started: " + out;
    std::string sock = fDir + "/cups.sock";
    setenv("CUPS_SERVER", sock.c_str(), 1);
    cupsSetServer(sock.c_str());
    return "";
  }

  void Stop() {
    if (fDir.empty()) return;
    RunCommand("bash " + Quoted(SourcePath("scripts/cups-test-env.sh")) + " stop " + Quoted(fDir) + " " + fQueue +
               " 2>&1");
    std::filesystem::remove_all(fDir);
    fDir.clear();
    cupsSetServer(nullptr);
    unsetenv("CUPS_SERVER");
  }

  // The PDF the queue wrote, once the job is done; empty after 90 s.
  std::string WaitForOutput() const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& e : std::filesystem::directory_iterator(fDir + "/out"))
        if (e.path().extension() == ".pdf") {
          // CUPS-PDF writes the file in place; it is done when the job is.
          cups_job_t* jobs = nullptr;
          int n = cupsGetJobs(&jobs, fQueue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
          cupsFreeJobs(n, jobs);
          if (n == 0) return e.path().string();
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return "";
  }

  // Jobs the queue has been given, done or not.
  int JobCount() const {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs(&jobs, fQueue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(n, jobs);
    return n;
  }

  const std::string& Dir() const { return fDir; }
  const std::string& Queue() const { return fQueue; }

 private:
  std::string fDir, fQueue;
};

// A test suite printing onto its own private queue, started once for the
// suite; every test fails with the reason when the queue could not start.
class TCupsQueueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sError = sCups.Start(); }
  static void TearDownTestSuite() { sCups.Stop(); }
  void SetUp() override { ASSERT_TRUE(sError.empty()) << sError; }

  static inline TCupsQueue sCups;
  static inline std::string sError;
};
