// The failure convention: a step's status reaches the host's error
// information and the log only when the operation frame reports it, once.
#include <gtest/gtest.h>

#include "f_CommonImpl.h"
#include "f_Errors.h"
#include "f_Status.h"
#include "frame_fixture.h"

using namespace zdgxhl;

namespace {

using Kind = zhost::Debugger::Kind;

std::pair<std::int32_t, WideString> Held(IErrorInfo* error) {
  WideString text;
  error->GetErrorText(text);
  return {error->GetErrorCode(), text};
}

TEST(Status, ReportingWritesTheLogLineThenTheCodeAndTextOnce) {
  ztest::FrameHost host;
  IntfPtr<IErrorInfo> previous = NewErrorInfo();
  previous->SetError(7, u"网络超时");
  struct Case {
    const char* Name;
    TStatus Status;
    std::pair<std::int32_t, WideString> Error;  // after reporting over an error 5 "earlier"
    std::vector<WideString> Logged;
  };
  const Case cases[] = {
      {"ok: nothing", TStatus::Ok(), {5, u"earlier"}, {}},
      {"code and text, no log line", TStatus::Error(kErrMessage, u"没有数据。"), {kErrMessage, u"没有数据。"}, {}},
      {"code, text and log line", TStatus::Error(2001008, u"规则文件信息不正确", u"[T.Step]缺少节点"),
       {2001008, u"规则文件信息不正确"}, {u"[T.Step]缺少节点"}},
      {"log only: the error stays", TStatus::LogOnly(u"[T.List]异常:boom"), {5, u"earlier"}, {u"[T.List]异常:boom"}},
      {"another object's error", TStatus::FromError(previous.get()), {7, u"网络超时"}, {}},
      {"no object: cleared", TStatus::FromError(nullptr), {0, u""}, {}},
      {"refused statement", TStatus::RefusedSQL(u"T.Save", u"DELETE FROM X WHERE A = 'b'"),
       {kErrDatabase, kDatabaseFailureText}, {u"[T.Save]DELETE FROM X WHERE A = 'b'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    IntfPtr<IErrorInfo> error = NewErrorInfo();
    error->SetError(5, u"earlier");
    host.Debug().ClearLines();
    EXPECT_EQ(Fail(TOpFrame{u"T.Op", error.get()}, c.Status, -1), -1);
    EXPECT_EQ(Held(error.get()), c.Error);
    EXPECT_EQ(host.Debug().Errors(), c.Logged);
  }

  // a frame that only logs leaves the error information alone
  IntfPtr<IErrorInfo> error = NewErrorInfo();
  host.Debug().ClearLines();
  ReportStatus(TOpFrame{u"T.Op", error.get(), kErrCaughtFailure, u"", false},
               TStatus::Error(kErrMessage, u"x", u"[T.Op]x"));
  EXPECT_EQ(Held(error.get()), std::make_pair(0, WideString()));
  EXPECT_EQ(host.Debug().Errors(), std::vector<WideString>{u"[T.Op]x"});
}

TEST(Status, AStepTracesItselfAndLeavesTheReportToTheOperation) {
  ztest::FrameHost host;
  IntfPtr<IErrorInfo> error = NewErrorInfo();
  const TOpFrame op{u"TMgr.Download", error.get()};
  auto step = [] { return RunStep(TOpFrame{u"TMgr.GetFile", nullptr, kErrCaughtFailure, u"异常:"}, []() -> TStatus {
                     throw EConvertError(u"坏数据");
                   }); };
  const int r = RunOp(op, -1, [&] {
    TStatus s = step();
    EXPECT_FALSE(s.ok());
    // nothing reported yet: the step could still be retried or passed over
    EXPECT_EQ(error->GetErrorCode(), 0);
    EXPECT_TRUE(host.Debug().Errors().empty());
    return Fail(op, s, -1);
  });
  EXPECT_EQ(r, -1);
  EXPECT_EQ(Held(error.get()), std::make_pair(kErrCaughtFailure, WideString(u"[TMgr.GetFile]异常:坏数据")));
  std::vector<std::pair<Kind, WideString>> lines;
  for (const auto& l : host.Debug().Lines()) lines.emplace_back(l.What, l.Text);
  EXPECT_EQ(lines, (std::vector<std::pair<Kind, WideString>>{{Kind::Enter, u"TMgr.Download"},
                                                             {Kind::Enter, u"TMgr.GetFile"},
                                                             {Kind::Leave, u"TMgr.GetFile"},
                                                             {Kind::TaggedError, u"[TMgr.GetFile]异常:坏数据"},
                                                             {Kind::Leave, u"TMgr.Download"}}));

  // a step whose frame only logs gives a failure that leaves the error alone
  error->Clear();
  host.Debug().ClearLines();
  TStatus quiet = RunStep(TOpFrame{u"T.List", nullptr, 0, u"", false}, []() -> TStatus { throw EFailure(u"boom"); });
  ReportStatus(op, quiet);
  EXPECT_EQ(error->GetErrorCode(), 0);
  EXPECT_EQ(host.Debug().Errors(), std::vector<WideString>{u"[T.List]boom"});

  // an ok step reports nothing
  host.Debug().ClearLines();
  TStatus fine = RunStep(TOpFrame{u"T.Fine"}, [] { return TStatus::Ok(); });
  EXPECT_TRUE(fine.ok());
  ReportStatus(op, fine);
  EXPECT_TRUE(host.Debug().Errors().empty());
}

// A success with something to say reaches the error information through the
// frame as well: its code and text, nothing logged; a frame that only logs,
// or has no error object, leaves it alone.
TEST(Status, ASuccessSaysItsMessageThroughTheFrame) {
  ztest::FrameHost host;
  struct Case {
    const char* Name;
    bool SetsError;
    bool HasError;
    std::pair<std::int32_t, WideString> Error;  // after a Done over an error 5 "earlier"
  };
  const Case cases[] = {
      {"frame sets errors", true, true, {kErrReportFile, u"/tmp/r.~tmp"}},
      {"frame only logs", false, true, {5, u"earlier"}},
      {"no error object", true, false, {5, u"earlier"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    IntfPtr<IErrorInfo> error = NewErrorInfo();
    error->SetError(5, u"earlier");
    host.Debug().ClearLines();
    const TOpFrame frame{u"T.Op", c.HasError ? error.get() : nullptr, kErrCaughtFailure, u"", c.SetsError};
    EXPECT_EQ(Done(frame, kErrReportFile, u"/tmp/r.~tmp", kResultOk), kResultOk);
    EXPECT_EQ(Held(error.get()), c.Error);
    EXPECT_TRUE(host.Debug().Errors().empty());
  }
}

}  // namespace
