// Kept reader children: one child serves request after request; one that
// dies, hangs or is ended is replaced by a fresh one on the next request.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "excel/probe_child.h"

namespace {

using zhost::excel::ChildEnd;
using zhost::excel::RunInKeptChild;

// Answers with the child's pid and the request's size and bytes; "die" ends
// the child, "hang" never answers.
std::string Echo(const std::string& request) {
  // _exit skips the exit handlers and stdio buffers copied from the test process; with no answer
  // given, the caller must get Failed.
  if (request == "die") ::_exit(3);
  // pause returns after a handled signal, so the loop is what keeps this child from ever
  // answering.
  if (request == "hang")
    for (;;) ::pause();
  return std::to_string(::getpid()) + " " + std::to_string(request.size()) + " " + request;
}

std::string Other(const std::string&) { return "other " + std::to_string(::getpid()); }

// Fits Echo's answers, which start with the pid; Other puts a word first.
std::string PidOf(const std::string& answer) { return answer.substr(0, answer.find(' ')); }

class KeptChild : public ::testing::Test {
 protected:
  void SetUp() override { zhost::excel::KeepReaderChildren(true); }
  void TearDown() override { zhost::excel::KeepReaderChildren(false); }
};

TEST_F(KeptChild, OneChildServesManyRequestsAndEachWorkHasItsOwn) {
  std::string first, answer;
  ASSERT_EQ(RunInKeptChild(&Echo, "a", 10000, first), ChildEnd::Answered);
  EXPECT_NE(PidOf(first), std::to_string(::getpid()));
  EXPECT_EQ(first.substr(first.find(' ')), " 1 a");
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(RunInKeptChild(&Echo, "request " + std::to_string(i), 10000, answer), ChildEnd::Answered);
    EXPECT_EQ(PidOf(answer), PidOf(first));
  }
  // Children are kept per work function: served by Echo's child, this answer would carry the pid
  // found in first.
  ASSERT_EQ(RunInKeptChild(&Other, "x", 10000, answer), ChildEnd::Answered);
  EXPECT_NE(answer, "other " + PidOf(first));
}

TEST_F(KeptChild, LargeAndBinaryRequestsComeThroughWhole) {
  // 6 MiB and 7 bytes is no round buffer size. 251 is prime, so the values run through all of 0 to
  // 250, NUL included, and repeat after 251 bytes; a shifted piece shows up unless it moved by a
  // multiple of 251.
  std::string big(6 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  std::string answer;
  ASSERT_EQ(RunInKeptChild(&Echo, big, 30000, answer), ChildEnd::Answered);
  const std::string head = PidOf(answer) + " " + std::to_string(big.size()) + " ";
  ASSERT_EQ(answer.size(), head.size() + big.size());
  EXPECT_EQ(answer.compare(0, head.size(), head), 0);
  EXPECT_EQ(answer.compare(head.size(), big.size(), big), 0);
  ASSERT_EQ(RunInKeptChild(&Echo, std::string(), 10000, answer), ChildEnd::Answered);
  EXPECT_EQ(answer, PidOf(answer) + " 0 ");
}

// What ends a child, and that the next request is served by another.
TEST_F(KeptChild, AChildThatDiesHangsOrIsKilledIsReplaced) {
  struct Case {
    const char* Name;
    std::string Request;
    int LimitMs;
    ChildEnd Expected;
  };
  const Case cases[] = {
      {"exits", "die", 10000, ChildEnd::Failed},
      {"hangs", "hang", 200, ChildEnd::TimedOut},
      {"killed from outside", "", 10000, ChildEnd::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string before, answer;
    ASSERT_EQ(RunInKeptChild(&Echo, "before", 10000, before), ChildEnd::Answered);
    // An empty Request marks the case where the test kills the idle child itself. The request sent
    // next is the one that reports Failed; it is not retried on a new child.
    if (c.Request.empty()) {
      ASSERT_EQ(::kill(std::stoi(PidOf(before)), SIGKILL), 0);
      EXPECT_EQ(RunInKeptChild(&Echo, "after the kill", c.LimitMs, answer), c.Expected);
    } else {
      EXPECT_EQ(RunInKeptChild(&Echo, c.Request, c.LimitMs, answer), c.Expected);
    }
    EXPECT_TRUE(answer.empty());
    ASSERT_EQ(RunInKeptChild(&Echo, "after", 10000, answer), ChildEnd::Answered);
    EXPECT_NE(PidOf(answer), PidOf(before));
    EXPECT_EQ(answer.substr(answer.find(' ')), " 5 after");
  }
}

TEST_F(KeptChild, EndingTheChildrenStartsFreshOnes) {
  std::string before, answer;
  ASSERT_EQ(RunInKeptChild(&Echo, "x", 10000, before), ChildEnd::Answered);
  zhost::excel::EndReaderChildren();
  // Without the starter (ended too) the child is forked directly.
  ASSERT_EQ(RunInKeptChild(&Echo, "y", 10000, answer), ChildEnd::Answered);
  EXPECT_NE(PidOf(answer), PidOf(before));
  // Signal 0 delivers nothing and just tests the pid. A dead child not yet waited for would still
  // count as existing, so -1 means it has been reaped as well.
  EXPECT_EQ(::kill(std::stoi(PidOf(before)), 0), -1);
}

}  // namespace
