// deploy/kubernetes/burst-job.yaml: an Indexed Job whose pods, each run with
// its JOB_COMPLETION_INDEX as Kubernetes runs them, do every key once. The
// YAML is read with PyYAML; the pods' command runs through /bin/sh as the
// container would, with the template and output folder of the test.
#include <gtest/gtest.h>

#include <set>

#include "burst_support.h"
#include "testfolder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// This Python snippet loads the Job with yaml.safe_load and prints one JSON object. It holds the
// kind, the spec, and the first container's command and args. It also holds only those env entries
// that carry a literal value.
const char* kReadJob = R"(python3 -c '
import json, sys, yaml
job = yaml.safe_load(open(sys.argv[1]))
c = job["spec"]["template"]["spec"]["containers"][0]
print(json.dumps({"kind": job["kind"], "spec": job["spec"], "command": c["command"], "args": c["args"],
                  "env": {e["name"]: e["value"] for e in c["env"] if "value" in e}}))
')";

TEST(ToolBurstKubernetes, EveryIndexOfTheJobDoesItsShardAndTogetherEveryKeyOnce) {
  TToolResult read = RunShell(std::string(kReadJob) + " " + ShellQuote(SourcePath("deploy/kubernetes/burst-job.yaml")));
  ASSERT_EQ(read.Status, 0) << read.Out;
  const json job = json::parse(read.Out);
  EXPECT_EQ(job["kind"], "Job");
  EXPECT_EQ(job["spec"]["completionMode"], "Indexed");
  const int completions = job["spec"]["completions"].get<int>();
  // Env values come out of the JSON as strings, so completions is compared in its decimal text
  // form.
  EXPECT_EQ(job["env"]["SHARDS"], std::to_string(completions)) << "SHARDS must equal completions";
  const std::string script = job["args"][0].get<std::string>();
  EXPECT_NE(script.find("--shard \"$JOB_COMPLETION_INDEX/$SHARDS\""), std::string::npos) << script;
  EXPECT_NE(script.find("--resume"), std::string::npos) << script;

  TTestFolder folder;
  const std::string templ = MakeShop(folder.Dir(), 40);
  const fs::path out = folder.Dir() / "out";
  // The built tool's folder goes ahead of the inherited PATH for every pod.
  std::string env = "env PATH=" + ShellQuote(fs::path(BREVIA_TOOL).parent_path().string()) + ":\"$PATH\"";
  for (const auto& [name, value] : job["env"].items()) {
    std::string v = value.get<std::string>();
    // TEMPLATE and OUT point at this test's shop and output pattern; every other env value passes
    // through as the YAML gives it.
    if (name == "TEMPLATE") v = templ;
    if (name == "OUT") v = (out / "{ID}.pdf").string();
    env += " " + name + "=" + ShellQuote(v);
  }
  std::string command;
  // Each command part is quoted on its own; the script is appended after them as a single quoted
  // argument.
  for (const json& part : job["command"]) command += " " + ShellQuote(part.get<std::string>());
  // The indexes run one after another, and every one must exit 0.
  for (int i = 0; i < completions; ++i) {
    TToolResult pod = RunShell(env + " JOB_COMPLETION_INDEX=" + std::to_string(i) + command + " " +
                               ShellQuote(script) + " 2>&1");
    ASSERT_EQ(pod.Status, 0) << "index " << i << ": " << pod.Out;
  }
  std::set<std::string> listed;
  // Index i writes manifest-i-of-N.jsonl; a failed insert means two indexes listed the same file.
  for (int i = 0; i < completions; ++i)
    for (const json& line :
         ReadManifest(out / ("manifest-" + std::to_string(i) + "-of-" + std::to_string(completions) + ".jsonl")))
      EXPECT_TRUE(listed.insert(line.at("file").get<std::string>()).second) << line.dump();
  // 40 is the count MakeShop was given, so the shards together list every key exactly once.
  EXPECT_EQ(listed.size(), 40u);
}

}  // namespace
