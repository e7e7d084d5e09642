// The progress loop: what the view is told for a start and each step, and
// that it is finished exactly once however the scope ends.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "f_Progress.h"
#include "f_Routines.h"
#include "frame_fixture.h"

using namespace zdgxhl;

namespace {

// Turns the calls into strings, so that order, arguments and number can be compared at once.
// SetCurrentItem, AddItem and GetMax leave no entry, so the tests say nothing about them.
class TRecordingView : public TInterfacedImpl<IProgressView> {
 public:
  std::vector<std::string> Calls;
  void STDCALL SetMax(std::int32_t max) override { Calls.push_back("max " + std::to_string(max)); }
  void STDCALL SetPosition(std::int32_t p) override { Calls.push_back("position " + std::to_string(p)); }
  void STDCALL SetText(const WideString& text) override { Calls.push_back("text " + U8(text)); }
  void STDCALL Show() override { Calls.push_back("show"); }
  // Logged although no test expects it: TProgress has to announce a start through Reset, SetMax
  // and Show, and a call of Start would spoil the comparison.
  void STDCALL Start(const WideString&, std::int32_t, const WideString&) override { Calls.push_back("start"); }
  void STDCALL Finish() override { Calls.push_back("finish"); }
  void STDCALL Reset() override { Calls.push_back("reset"); }
  void STDCALL SetCurrentItem(std::int32_t) override {}
  std::int32_t STDCALL AddItem(const WideString&) override { return 0; }
  std::int32_t STDCALL GetMax() override { return 0; }
};

using Calls = std::vector<std::string>;

TEST(Progress, StartAndStepsTellTheViewTheirTextAndPosition) {
  ztest::FrameHost host;
  // Lives outside the inner block, because the last entry, "finish", is written when progress is
  // destroyed and is read after that.
  IntfPtr<TRecordingView> view = New<TRecordingView>();
  {
    TProgress progress(view.get());
    progress.Start(2);
    // Without a text of its own a step uses the loading message; 1 and 2 fill its two numbers. The
    // text is set before the position.
    progress.Step(1, 2);
    progress.Step(2, 2, u"正在删除[%d/%d]");
  }
  EXPECT_EQ(view->Calls, (Calls{"reset", "max 2", "show", "text 正在加载数据[1/2]", "position 1",
                                "text 正在删除[2/2]", "position 2", "finish"}));

  view->Calls.clear();
  {
    TProgress hidden(view.get());
    // With false the view is not shown, but it is still reset, given its maximum and finished.
    hidden.Start(0, false);
  }
  EXPECT_EQ(view->Calls, (Calls{"reset", "max 0", "finish"}));
}

TEST(Progress, TheViewIsFinishedOnceOnEveryWayOut) {
  ztest::FrameHost host;
  struct Case {
    const char* Name;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*Work)(TProgress&);
  };
  const Case cases[] = {
      {"the scope ends", [](TProgress&) {}},
      {"a failure leaves the scope", [](TProgress&) { throw std::runtime_error("failed"); }},
      {"finished early", [](TProgress& p) { p.Finish(); }},
      {"finished early, then a failure", [](TProgress& p) {
         p.Finish();
         throw std::runtime_error("failed");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    IntfPtr<TRecordingView> view = New<TRecordingView>();
    try {
      // Declared inside the try block, so unwinding destroys it before the handler runs, and the
      // check after the block sees the finished view.
      TProgress progress(view.get());
      c.Work(progress);
    } catch (const std::runtime_error&) {
      // the failure of the work; the view's state is what is checked
    }
    // After an early Finish the destructor runs too, so a single entry proves that it does not
    // finish the view again.
    EXPECT_EQ(view->Calls, (Calls{"finish"}));
  }
}

TEST(Progress, WithoutAViewTheSilentOneTakesTheCalls) {
  ztest::FrameHost host;
  TProgress progress(nullptr);
  // A null view is replaced inside TProgress, so Start and Step can call it without a test. There
  // is no record to compare here.
  ASSERT_NE(progress.get(), nullptr);
  progress.Start(3);
  progress.Step(1, 3);
}

}  // namespace
