// The host's user interface: recording progress views, scripted and assumed
// confirmations, the terminal bar's line, messages.
#include <gtest/gtest.h>

#include <unistd.h>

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

}  // namespace
