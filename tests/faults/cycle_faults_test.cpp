// Fault injection through a month's whole cycle (cycle.h) against the
// reference host and the bureau on loopback.
//
// Every library statement of the cycle is refused once, in a run of its own:
// the step that met the refusal reports it (a failed result with its error
// information, or, where the operation is documented to go on, a logged
// refusal), nothing escapes, no transaction stays open, every summary's
// SBWYID is empty or names a stored declaration of the same agent, no
// declaration stays locked with its summaries released, the totals of a
// declaration of two summaries are their sums, and a feedback
// package's changes are there completely or not at all. Then each step with
// its transaction statements refused. The network's faults:
// network_faults_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "cycle.h"

namespace {

using namespace faults;

TEST(CycleFaults, TheCleanCycleSucceedsInEveryStep) {
  World w;
  w.RunCycle();
  for (const StepRecord& s : w.Steps()) {
    if (::getenv("ZTEST_VERBOSE")) std::printf("%s\n", Describe(s).c_str());
    SCOPED_TRACE(Describe(s));
    EXPECT_TRUE(s.Ran);
    EXPECT_TRUE(s.Ok);
  }
  for (const std::string& b : BrokenInvariants(w.Host())) ADD_FAILURE() << b;
  ztest::TestHost& h = w.Host();
  if (::getenv("ZTEST_VERBOSE"))
    for (const std::string& r : Rows(h, "SELECT WYID, WYSBH, SBCS, SBLX, SBBZ, SBFKBZ, KKFKBZ, ZFFKBZ, SRE, YNSE, SJYNSE FROM ZDGXHLSBXXB"))
      std::printf("%s\n", r.c_str());
  // The bank's declaration holds the fund's summary too: the totals invariant
  // has a declaration of two summaries to check.
  EXPECT_EQ(h.QueryInt("SELECT COUNT(*) FROM (SELECT SBWYID FROM ZDGXHLSBHZB WHERE SBWYID <> '' GROUP BY SBWYID "
                       "HAVING COUNT(*) = 2)"),
            1);
  // The bank's amendment accepted, the motor company's declaration invalidated.
  EXPECT_EQ(h.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB WHERE SBCS = 2 AND SBLX = 1 AND SBFKBZ = 3 AND SWJGDM = '" +
                       kPudong + "'"),
            1);
  EXPECT_EQ(h.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB WHERE ZFFKBZ = 1 AND SWJGDM = '" + kHuangpu + "'"), 1);
  // The summary-data declaration voided: back to not declared under a new number.
  EXPECT_EQ(h.QueryInt("SELECT COUNT(*) FROM ZDGXHL_SBB WHERE SBBZ = 1 AND SBFKBZ = 6"), 1);
  // The foreign person's number reached the host's taxpayer register.
  EXPECT_EQ(U8(h.Env().TaxNsr().NSRSBHOf(u"06", u"E12345678")), "9E12345678");
  if (::getenv("ZTEST_VERBOSE"))
    for (const StepRecord& s : w.Steps())
      for (std::size_t i = s.FirstStatement; i < s.EndStatement; ++i)
        std::printf("%zu %s: %s\n", i, s.Name.c_str(), w.Host().Statements()[i].substr(0, 150).c_str());
  std::printf("clean cycle: %zu steps, %zu library statements, %d exchanges\n", w.Steps().size(),
              w.Steps().back().EndStatement, w.Net().Exchanges());
}

// ---------------------------------------------------------------- every statement refused
struct Tally {
  int Failed = 0, Reported = 0, Logged = 0, Packages = 0;
};

// Runs the cycle with the n-th library statement (from 1) refused and checks
// what the run left. The clean run gives the states a feedback step may end in.
void RunWithRefusal(std::size_t n, const std::vector<StepRecord>& clean, Tally& tally) {
  World w;
  const std::size_t target = w.Host().Statements().size() + n - 1;
  w.Host().FailNthStatement(static_cast<int>(n));
  w.RunCycle();
  const auto& statements = w.Host().Statements();
  ASSERT_GT(statements.size(), target) << "the cycle ran fewer statements than the clean one";
  const std::string sql = statements[target];
  SCOPED_TRACE("statement " + std::to_string(n) + " refused: " + sql.substr(0, 200));
  if (::getenv("ZTEST_VERBOSE")) std::printf("statement %zu (%zu) refused: %s\n", n, target, sql.substr(0, 120).c_str());
  EXPECT_FALSE(w.Host().Db().LastRefusedSQL().empty()) << "the statement was not refused";
  ++tally.Failed;

  const StepRecord* met = nullptr;
  std::size_t index = 0;
  for (std::size_t i = 0; i < w.Steps().size(); ++i)
    if (w.Steps()[i].FirstStatement <= target && target < w.Steps()[i].EndStatement) met = &w.Steps()[i], index = i;
  ASSERT_NE(met, nullptr);
  SCOPED_TRACE("in step: " + Describe(*met));
  bool logged = false;
  for (const std::string& line : met->Logged) logged = logged || line.find(sql) != std::string::npos;
  if (!met->Ok) {
    ++tally.Reported;
    EXPECT_TRUE(met->HasError() || logged) << "the step failed without error information or log line";
  } else {
    ++tally.Logged;
    if (::getenv("ZTEST_LIST_LOGGED")) std::printf("logged, went on: %s | %s\n", met->Name.c_str(), sql.substr(0, 90).c_str());
    EXPECT_TRUE(logged) << "the refusal was neither reported nor logged";
  }

  for (const std::string& b : BrokenInvariants(w.Host())) ADD_FAILURE() << b;
  if (::getenv("ZTEST_VERBOSE")) {
    for (const StepRecord& s : w.Steps()) std::printf("  %s\n", Describe(s).c_str());
    for (const std::string& r : Rows(w.Host(), "SELECT WYID, SBCS, SBLX, SBBZ, SBFKBZ, KKFKBZ, ZFFKBZ FROM ZDGXHLSBXXB"))
      std::printf("  declaration %s\n", r.c_str());
    for (const std::string& r : Rows(w.Host(), "SELECT WYID, SBWYID FROM ZDGXHLSBHZB")) std::printf("  summary %s\n", r.c_str());
  }

  // A feedback package is applied completely or not at all: when the step
  // started from the clean run's state, every declaration ends as it was or
  // as the clean run left it.
  const StepRecord& ref = clean[index];
  if (::getenv("ZTEST_VERBOSE") && met->IsFeedback() && met->GroupsBefore != ref.GroupsBefore) {
    for (const auto& [k, v] : met->GroupsBefore) {
      auto it = ref.GroupsBefore.find(k);
      if (it == ref.GroupsBefore.end() || it->second != v)
        std::printf("differs %s:\n%s\nclean:\n%s\n", k.c_str(), v.c_str(),
                    it == ref.GroupsBefore.end() ? "<none>" : it->second.c_str());
    }
  }
  if (met->IsFeedback() && met->GroupsBefore == ref.GroupsBefore) {
    ++tally.Packages;
    for (const auto& [key, after] : met->GroupsAfter) {
      if (::getenv("ZTEST_VERBOSE")) std::printf("  group %s after:\n%s\n", key.c_str(), after.c_str());
      const auto before = met->GroupsBefore.find(key);
      const auto done = ref.GroupsAfter.find(key);
      const bool none = before != met->GroupsBefore.end() && before->second == after;
      const bool all = done != ref.GroupsAfter.end() && done->second == after;
      EXPECT_TRUE(none || all) << key << " is half applied:\n" << after << "\nbefore:\n"
                               << (before != met->GroupsBefore.end() ? before->second : "")
                               << "\nafter the clean step:\n" << (done != ref.GroupsAfter.end() ? done->second : "");
    }
  }
}

class EveryStatement : public ::testing::TestWithParam<int> {};
constexpr int kShards = 4;

TEST_P(EveryStatement, RefusedOnceLeavesTheDataConsistentAndTheRefusalReported) {
  std::vector<StepRecord> clean;
  {
    World w;  // one host at a time
    w.RunCycle();
    clean = w.Steps();
  }
  for (const StepRecord& s : clean) ASSERT_TRUE(s.Ok && s.Ran) << Describe(s);
  const std::size_t total = clean.back().EndStatement - clean.front().FirstStatement;
  Tally tally;
  // ZTEST_STATEMENT=n runs the one refusal (debugging).
  const char* only = ::getenv("ZTEST_STATEMENT");
  for (std::size_t n = 1 + GetParam(); n <= total; n += kShards) {
    if (only && std::to_string(n) != only) continue;
    RunWithRefusal(n, clean, tally);
    if (HasFatalFailure()) return;
  }
  std::printf("fault injection, shard %d of %d: %d of the cycle's %zu statements failed one at a time "
              "(%d reported as a failed operation, %d logged as the operation went on; %d inside a feedback "
              "checked package by package); %s\n",
              GetParam() + 1, kShards, tally.Failed, total, tally.Reported, tally.Logged, tally.Packages,
              HasFailure() ? "INVARIANTS BROKEN" : "every invariant held");
}
INSTANTIATE_TEST_SUITE_P(Shards, EveryStatement, ::testing::Range(0, kShards));

// ---------------------------------------------------------------- transaction statements refused
// The transaction statements (BEGIN, SAVEPOINT, RELEASE, COMMIT) of each step
// refused: the first one of its kind in the step. A step that opens no
// transaction of that kind leaves the switch unused (it is cleared before the
// next step).
TEST(CycleFaults, EachStepWithItsTransactionStatementsRefused) {
  std::size_t steps = 0;
  {
    World w;
    steps = World::CycleSteps().size();
  }
  int hit = 0, runs = 0;
  for (std::size_t i = 0; i < steps; ++i) {
    for (const char* kind : {"BEGIN", "SAVEPOINT", "RELEASE", "COMMIT"}) {
      World w;
      const auto& cycle = World::CycleSteps();
      for (std::size_t k = 0; k < cycle.size(); ++k) {
        if (k == i) w.Host().FailNextStatementMatching(kind);
        w.Run(cycle[k].first, cycle[k].second);
        if (k == i) w.Host().Faults().ClearFaults();
      }
      ++runs;
      const StepRecord& met = w.Steps()[i];
      const std::string refused = w.Host().Db().LastRefusedSQL();
      if (refused.rfind(kind, 0) != 0) continue;  // the step has no such statement
      ++hit;
      SCOPED_TRACE(std::string(kind) + " refused in step: " + Describe(met));
      if (::getenv("ZTEST_VERBOSE"))
        std::printf("%s refused in step %s; logged: %s\n", kind, Describe(met).c_str(),
                    met.Logged.empty() ? "" : met.Logged.back().c_str());
      EXPECT_FALSE(met.Ok) << "the step went on as if its transaction had worked";
      EXPECT_TRUE(met.HasError() || !met.Logged.empty()) << "the step failed without error information or log line";
      for (const std::string& b : BrokenInvariants(w.Host())) ADD_FAILURE() << b;
    }
  }
  std::printf("fault injection: %d transaction statements refused in %d runs (%zu steps, 4 kinds); %s\n", hit, runs,
              steps, HasFailure() ? "INVARIANTS BROKEN" : "every invariant held");
}

}  // namespace
