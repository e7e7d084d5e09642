// The host's user interface: recording progress views, scripted and assumed
// confirmations, the terminal bar's line, messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/host_core.h"
#include "ui/ui_service.h"

using namespace zdgxhl;

namespace {

TEST(UIService, RecordingViewsKeepEveryCall) {
  IntfPtr<zhost::UIService> ui = zhost::NewUIService({.Recording = true});
  IntfPtr<IProgressView> view;
  ui->GetProgressView(view);
  ASSERT_TRUE(view);
  view->Reset();
  view->SetMax(3);
  view->Show();
  view->SetText(u"正在加载数据[1/3]");
  view->SetPosition(1);
  EXPECT_EQ(view->AddItem(u"first"), 0);
  view->Finish();
  IntfPtr<zhost::RecordingProgressView> rec = ui->LastRecordingView();
  ASSERT_TRUE(rec);
  EXPECT_EQ(static_cast<IProgressView*>(rec.get()), view.get());
  EXPECT_EQ(rec->Max(), 3);
  EXPECT_EQ(view->GetMax(), 3);
  EXPECT_EQ(rec->Position(), 1);
  EXPECT_EQ(rec->Count("Show"), 1);
  EXPECT_EQ(rec->Count("Finish"), 1);
  EXPECT_EQ(rec->Texts(), std::vector<std::u16string>{u"正在加载数据[1/3]"});
  std::vector<std::string> ops;
  for (const auto& c : rec->Calls()) ops.push_back(c.Op);
  EXPECT_EQ(ops, (std::vector<std::string>{"Reset", "SetMax", "Show", "SetText", "SetPosition", "AddItem", "Finish"}));
  // each request gets a view of its own
  IntfPtr<IProgressView> second;
  ui->GetProgressView(second);
  EXPECT_NE(second.get(), view.get());
  EXPECT_EQ(ui->Views().size(), 2u);
}

TEST(UIService, ConfirmAnswersScriptedThenGoesOn) {
  IntfPtr<zhost::UIService> ui = zhost::NewUIService({.Recording = true});
  ui->ScriptAnswers({kAnswerCancel, kAnswerCancel});
  EXPECT_EQ(ui->Confirm(u"第一次？", 0), kAnswerCancel);
  EXPECT_EQ(ui->Confirm(u"第二次？", 0), kAnswerCancel);
  // with no answer left the host cannot ask: it goes on, so a choose-again loop ends
  EXPECT_EQ(ui->Confirm(u"第三次？", 0), kAnswerOK);
  EXPECT_EQ(ui->Questions(), (std::vector<std::u16string>{u"第一次？", u"第二次？", u"第三次？"}));
}

TEST(UIService, AssumeYesNeverPrompts) {
  IntfPtr<zhost::UIService> ui = zhost::NewUIService({.AssumeYes = true, .Quiet = true});
  EXPECT_EQ(ui->Confirm(u"继续？", 0), kAnswerOK);
  ui->ShowMessage(u"完成", u"", 0);
  EXPECT_EQ(ui->Messages(), std::vector<std::u16string>{u"完成"});
}

TEST(TerminalProgressView, LineAndSilenceOffATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    IntfPtr<zhost::TerminalProgressView> v = New<zhost::TerminalProgressView>(fds[1]);
    EXPECT_FALSE(v->Drawing());  // a pipe is not a terminal
    v->Start(u"正在导出", 10, u"导出");
    v->SetPosition(3);
    EXPECT_EQ(v->Line(), "正在导出 [#########.....................] 3/10");
    v->SetPosition(99);  // beyond the end: a full bar
    EXPECT_EQ(v->Line(), "正在导出 [##############################] 10/10");
    v->SetMax(0);
    EXPECT_EQ(v->Line(), "正在导出");
    v->Finish();
  }
  ::close(fds[1]);
  char buf[16];
  EXPECT_EQ(::read(fds[0], buf, sizeof buf), 0);  // nothing was drawn
  ::close(fds[0]);
}

// A terminal of the test's own: what a view draws on its slave side is read
// from the master side as it comes.
class Pty {
 public:
  Pty() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) master_ = slave_ = -1;
    if (master_ >= 0)
      reader_ = std::thread([this] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master_, buf, sizeof buf)) > 0) read_ += static_cast<std::size_t>(n);
      });
  }
  ~Pty() { Close(); }
  int Slave() const { return slave_; }
  // Closes the terminal; then every byte written is counted.
  std::size_t Close() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    return read_;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::atomic<std::size_t> read_{0};
};

TEST(TerminalProgressView, ALongLoopRedrawsAtMostTenTimesASecond) {
  Pty pty;
  ASSERT_GE(pty.Slave(), 0);
  IntfPtr<zhost::TerminalProgressView> v = New<zhost::TerminalProgressView>(pty.Slave());
  ASSERT_TRUE(v->Drawing());
  const auto begin = std::chrono::steady_clock::now();
  constexpr int kRows = 50000;
  v->Start(u"正在导入", kRows, u"进度");
  for (int i = 1; i <= kRows; ++i) {
    v->SetPosition(i);
    v->SetText(u"正在导入第" + zhost::FromUtf8(std::to_string(i)) + u"行");
  }
  v->Finish();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
  // Start draws at once, then one line per 100 ms at most.
  EXPECT_LE(v->Draws(), 2 + elapsed.count() / 100) << "over " << elapsed.count() << " ms";
  EXPECT_LT(v->Draws(), kRows / 10);
  const std::size_t written = v->BytesWritten();
  EXPECT_EQ(pty.Close(), written) << "the terminal got what the view counted";
  EXPECT_LT(written, static_cast<std::size_t>(kRows)) << "not a line per row";
}

TEST(TerminalProgressView, TheLineShowsTheStepsTextAndOnlyACountThatMoved) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  IntfPtr<zhost::TerminalProgressView> v = New<zhost::TerminalProgressView>(fds[1]);
  // A declaration run: a step text, a counter of 100 that never moves, and a
  // list of items without texts of their own.
  v->Start(u"正在进行申报，请稍等", 100, u"进度");
  EXPECT_EQ(v->Line(), "正在进行申报，请稍等") << "no 0/100";
  v->Reset();
  v->AddItem(u"");
  v->AddItem(u"");
  v->SetCurrentItem(1);
  EXPECT_EQ(v->Line(), "正在进行申报，请稍等 [####################..........] 2/3");
  v->SetCurrentItem(2);
  EXPECT_EQ(v->Line(), "正在进行申报，请稍等 [##############################] 3/3");
  // Without a text of its own or the step's, the caption stands alone.
  IntfPtr<zhost::TerminalProgressView> bare = New<zhost::TerminalProgressView>(fds[1]);
  bare->Start(u"", 100, u"进度");
  EXPECT_EQ(bare->Line(), "进度");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
