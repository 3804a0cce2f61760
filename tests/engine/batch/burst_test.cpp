// The rules of a burst that users and schedulers rely on: safe names, the
// shard of a key, the plan's checks, and the worker wire.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <brevia/batch/burst.h>
#include <brevia/expr/errors.h>

#include "testfolder.h"

namespace {

TEST(BurstRules, KeyValuesBecomeOnePlainFileName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"42", "42"},
      {"../../etc/passwd", "_._.._etc_passwd"},
      {"..", "_."},
      {".", "_"},
      {".profile", "_profile"},
      {"", "_"},
      {"a/b\\c", "a_b_c"},
      {std::string("nul\0x", 5), "nul_x"},
      {"bell\a\x7f", "bell__"},
      {"Zoë Ørsted", "Zoë Ørsted"},
      {"bad\xff\xfe utf8", "bad__ utf8"},
      {std::string(300, 'a'), std::string(200, 'a')},
      // Cut at a character, never inside one.
      {std::string(199, 'a') + "é", std::string(199, 'a')},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(SafeFileName(value), want) << value;
}

// The shard of a key is part of the file format of a batch: a batch resumed
// by a newer Brevia must find its keys in the same shards.
TEST(BurstRules, TheShardOfAKeyIsFnv1aOfItsValues) {
  EXPECT_EQ(KeyHash({"42"}), 3157667755843080569ull);
  EXPECT_EQ(KeyHash({"EU", "7"}), 17192622868827851034ull);
  EXPECT_EQ(KeyHash({""}), 12638153115695167455ull);
  EXPECT_NE(KeyHash({"E", "U7"}), KeyHash({"EU", "7"}));

  TBVShard s;
  EXPECT_TRUE(ParseShard("2/3", s));
  EXPECT_EQ(s.Index, 2);
  EXPECT_EQ(s.Count, 3);
  for (const char* bad : {"3/3", "-1/3", "0/0", "1", "a/b", "1/2x", "/2", "1/"}) EXPECT_FALSE(ParseShard(bad, s)) << bad;

  // Every key in exactly one shard, whatever the order of the rows.
  TBVKeys keys{{"ID"}, {}};
  for (int i = 0; i < 500; ++i) keys.Rows.push_back({std::to_string(i * 7919 % 1000)});
  TBVKeys reversed = keys;
  std::reverse(reversed.Rows.begin(), reversed.Rows.end());
  std::set<std::string> all;
  for (int i = 0; i < 4; ++i) {
    std::set<std::string> a, b;
    for (const TBVKeyJob& j : PlanBurst(keys, {}, "out/{ID}.pdf", {i, 4}).Jobs) a.insert(j.File);
    for (const TBVKeyJob& j : PlanBurst(reversed, {}, "out/{ID}.pdf", {i, 4}).Jobs) b.insert(j.File);
    EXPECT_EQ(a, b);
    EXPECT_GT(a.size(), 80u);
    for (const std::string& f : a) EXPECT_TRUE(all.insert(f).second) << f;
  }
  EXPECT_EQ(all.size(), 500u);
}

TEST(BurstRules, ThePlanFillsThePatternAndFindsClashesFirst) {
  const TBVKeys keys{{"ID", "Region"}, {{"1", "EU"}, {"2", "US"}, {"3", "EU"}}};
  TBVBurstPlan plan = PlanBurst(keys, {{"CUSTOMER", "id"}}, "/srv/out/{region}/{ID}-{{x}}.pdf", {});
  EXPECT_EQ(plan.Folder, "/srv/out");
  EXPECT_EQ(plan.Manifest, "/srv/out/manifest.jsonl");
  ASSERT_EQ(plan.Jobs.size(), 3u);
  EXPECT_EQ(plan.Jobs[2].File, "/srv/out/EU/3-{x}.pdf");
  EXPECT_EQ(plan.Jobs[2].Params, (std::vector<std::pair<std::string, std::string>>{{"CUSTOMER", "3"}}));
  EXPECT_EQ(PlanBurst(keys, {}, "{ID}.pdf", {1, 2}).Manifest, "./manifest-1-of-2.jsonl");

  struct TCase {
    std::string Pattern;
    std::vector<std::pair<std::string, std::string>> Params;
    std::string Message;
  };
  const std::vector<TCase> bad = {
      {"out/{Region}.pdf", {}, "The keys ID=1, Region=EU and ID=3, Region=EU both give the file 'out/EU.pdf'"},
      {"out/{NAME}.pdf", {}, "names 'NAME', which the keys query does not give (it gives ID, Region)"},
      {"out/{ID}.pdf", {{"CUSTOMER", "NUMBER"}}, "--param CUSTOMER names 'NUMBER'"},
      {"out/{ID.pdf", {}, "without its '}'"},
      {"out/ID}.pdf", {}, "without its '{'"},
  };
  for (const TCase& c : bad) {
    try {
      PlanBurst(keys, c.Params, c.Pattern, {});
      ADD_FAILURE() << c.Pattern << " was taken";
    } catch (const EBVError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
  // A key may not overwrite the manifest, in any shard.
  EXPECT_THROW(PlanBurst({{"K"}, {{"manifest"}}}, {}, "out/{K}.jsonl", {}), EBVError);
}

TEST(BurstRules, JobsAndResultsCrossTheWireWhole) {
  TBVKeyJob job;
  job.File = "out/a\nb.pdf";
  job.Params = {{"CUSTOMER", std::string("x\0y\n3\n", 6)}, {"MONTH", ""}};
  size_t id = 0;
  TBVKeyJob back;
  ASSERT_TRUE(DecodeJob(EncodeJob(17, job), id, back));
  EXPECT_EQ(id, 17u);
  EXPECT_EQ(back.File, job.File);
  EXPECT_EQ(back.Params, job.Params);

  TBVDocResult r;
  r.Ok = true;
  r.Pages = 3;
  r.Files = {"out/1-1.png", "out/1-2.png"};
  r.Bytes = {100, 200};
  r.Sha256 = {"aa", "bb"};
  TBVDocResult rb;
  ASSERT_TRUE(DecodeResult(EncodeResult(5, r), id, rb));
  EXPECT_EQ(id, 5u);
  EXPECT_TRUE(rb.Ok);
  EXPECT_EQ(rb.Pages, 3);
  EXPECT_EQ(rb.Files, r.Files);
  EXPECT_EQ(rb.Bytes, r.Bytes);
  EXPECT_EQ(rb.Sha256, r.Sha256);
  EXPECT_FALSE(DecodeResult("2\n1\n5", id, rb));
  EXPECT_FALSE(DecodeJob("x\n", id, back));
}

// A worker that answers with what cannot be read is ended like a dead one:
// its job fails and the batch goes on, rather than both sides waiting.
TEST(BurstRules, AWorkerThatAnswersGarbageIsEndedNotWaitedFor) {
  TTestFolder folder;
  const TBVKeys keys{{"ID"}, {{"1"}, {"2"}, {"3"}, {"4"}}};
  const TBVBurstPlan plan = PlanBurst(keys, {}, (folder.Dir() / "{ID}.pdf").string(), {});
  TBVTemplate t = TBVTemplate::FromText("object Form1: TForm\nend\n");
  for (const std::string& answer : {std::string("zz\n"), std::string("1\n1\nx")}) {
    TBVManifest manifest(plan, false);
    std::vector<TBVBurstWorker> started = ForkBurstWorkers(2, [&](int in, int out) {
      char c;
      if (::read(in, &c, 1) != 1) return 1;
      if (::write(out, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return 1;
      while (::read(in, &c, 1) > 0) {
      }
      return 0;
    });
    ASSERT_EQ(started.size(), 2u);
    std::vector<std::string> errors;
    RunBurst(
        t, {}, plan, manifest, 2, {"/bin/false"},
        [&](size_t, const TBVDocResult& r) {
          errors.push_back(r.Error);
          return true;
        },
        std::move(started));
    ASSERT_EQ(errors.size(), 4u) << answer;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "the worker process sent a result that cannot be read"), 2)
        << answer;
    // The replacements (here a program that only fails) fail the rest.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "the worker process ended (status 1)"), 2) << answer;
  }
}

}  // namespace
