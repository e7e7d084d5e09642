// The scripted network manager: what a test scripts comes back, and every
// request is recorded as the library built it.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/host_core.h"
#include "net/scripted_net.h"
#include "scratch_dir.h"
#include "zplatform.h"

namespace {

namespace fs = std::filesystem;
using zdgxhl::IntfPtr;
using zdgxhl::WideString;
using zhost::FromUtf8;

// Drives the scripted manager as a caller would: outcomes are queued first, a request is created
// and filled, and Send then consumes an outcome and records the request. Results are read back
// from three places: the return value of Send, the last error, and the recorded requests or
// received files. Queue, records and last error belong to the manager, so the order of pushes and
// sends within a test matters.
class NetTest : public ::testing::Test {
 protected:
  IntfPtr<zdgxhl::INetRequest> Request(const WideString& code) {
    IntfPtr<zdgxhl::INetRequest> r;
    net_->CreateRequest(code, r);
    return r;
  }
  // Adds to the request's own list of files to send. Only the path is given here; the content is
  // read when the request is sent, so the file may be missing until then.
  void Attach(zdgxhl::INetRequest* r, const WideString& travel, const fs::path& local) {
    IntfPtr<zdgxhl::INetFiles> files;
    r->SendFiles(files);
    IntfPtr<zdgxhl::INetFile> f;
    files->NewItem(f);
    f->SetName(travel);
    f->SetFileName(FromUtf8(local.string()));
    files->Add(f.get());
  }
  std::pair<std::int32_t, WideString> LastError() {
    IntfPtr<zdgxhl::IErrorInfo> e;
    net_->GetLastError(e);
    WideString t;
    e->GetErrorText(t);
    return {e->GetErrorCode(), t};
  }
  // Must stay declared before net_, whose initialiser builds its receive folder from this path.
  ztest::ScratchDir box_{"net"};
  IntfPtr<zhost::ScriptedNetManager> net_ = zhost::NewScriptedNetManager((box_ / "recv").string());
};

TEST_F(NetTest, RecordsHeadValuesInOrderAndFilesAsSent) {
  ztest::WriteFile(box_ / "env.xml", "<service/>");
  auto r = Request(u"6012");
  EXPECT_EQ(r->GetServiceCode(), u"6012");
  IntfPtr<zdgxhl::IHttpHead> head;
  r->Head(head);
  head->SetKJYWRBM(u"91310000");
  head->SetRequestFlag(u"1");
  head->SetDJXH(u"10013100");
  head->SetRequestTime(u"2015-08-17 09:30:15");
  head->SetJYWYSBH(u"SB0603_1_2_0_1");
  head->SetKJYWRBM(u"again");  // a second setting is a second value
  Attach(r.get(), u"KJSDSBGB.zip", box_ / "env.xml");
  net_->PushResult(0);
  EXPECT_EQ(net_->Send(r.get()), 0);
  // Overwriting the file now shows that the record holds its own copy of the bytes and not just
  // the path.
  ztest::WriteFile(box_ / "env.xml", "changed after sending");

  ASSERT_EQ(net_->Requests().size(), 1u);
  const auto& rec = net_->Requests()[0];
  EXPECT_EQ(rec.ServiceCode, u"6012");
  using V = zhost::HttpHead::Value;
  EXPECT_EQ(rec.Head, (std::vector<V>{{u"KJYWRBM", u"91310000"},
                                      {u"RequestFlag", u"1"},
                                      {u"DJXH", u"10013100"},
                                      {u"RequestTime", u"2015-08-17 09:30:15"},
                                      {u"JYWYSBH", u"SB0603_1_2_0_1"},
                                      {u"KJYWRBM", u"again"}}));
  ASSERT_EQ(rec.Files.size(), 1u);
  EXPECT_EQ(rec.Files[0].Name, u"KJSDSBGB.zip");
  EXPECT_EQ(rec.Files[0].Bytes, "<service/>");  // copied at Send time
  // Reading one value gives the latest setting, while the recorded list above keeps both in the
  // order they were made.
  EXPECT_EQ(zhost::AsNetRequest(r.get())->HeadObject().Get(u"KJYWRBM"), u"again");
  EXPECT_EQ(LastError().first, 0);
}

TEST_F(NetTest, DeliversFilesIntoAFreshFolderPerExchange) {
  // Each push scripts one exchange, and they are used up in the order queued: the first Send gets
  // this set, the second Send the next.
  net_->PushFiles({{u"SB_HEAD.xml", "<head/>"}, {u"qyxgxx.xml", "<qy/>"}});
  net_->PushFiles({{u"SB_HEAD.xml", "<second/>"}, {u"..\\..\\evil.xml", "e"}});
  auto first = Request(u"6002");
  auto second = Request(u"6002");
  ASSERT_EQ(net_->Send(first.get()), 0);
  ASSERT_EQ(net_->Send(second.get()), 0);

  auto names = [](zdgxhl::INetRequest* r) {
    IntfPtr<zdgxhl::INetFiles> files;
    r->ReceivedFiles(files);
    std::vector<fs::path> out;
    for (std::int32_t i = 0; i < files->GetCount(); ++i) {
      IntfPtr<zdgxhl::INetFile> f;
      files->GetItem(i, f);
      out.push_back(zplat::NativePath(f->GetFileName()));
    }
    IntfPtr<zdgxhl::INetFile> none;
    // Asking for the item one past the end must leave the pointer empty.
    files->GetItem(files->GetCount(), none);
    EXPECT_FALSE(none);
    return out;
  };
  std::vector<fs::path> a = names(first.get()), b = names(second.get());
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(a[0].filename(), "SB_HEAD.xml");
  EXPECT_EQ(a[1].filename(), "qyxgxx.xml");
  EXPECT_EQ(a[0].parent_path(), a[1].parent_path());
  // Both exchanges use the same service code and deliver a file named SB_HEAD.xml; with a shared
  // folder the second would overwrite the first.
  EXPECT_NE(a[0].parent_path(), b[0].parent_path());
  EXPECT_EQ(ztest::ReadFile(a[0]), "<head/>");
  EXPECT_EQ(ztest::ReadFile(b[0]), "<second/>");
  EXPECT_EQ(b[1].parent_path(), b[0].parent_path());  // folder parts of a name are dropped
  EXPECT_EQ(b[1].filename(), "evil.xml");
  // The folder of an exchange lies directly under the receive folder given to the manager.
  EXPECT_EQ(a[0].parent_path().parent_path(), box_ / "recv");
}

TEST_F(NetTest, FailuresComeBackAsResultAndLastError) {
  auto r = Request(u"6022");
  EXPECT_EQ(net_->Send(r.get()), -1);  // nothing queued
  auto [code, text] = LastError();
  EXPECT_EQ(code, -1);
  // The error text names the service code, so a test that forgot to queue an outcome shows which
  // request lacked one.
  EXPECT_NE(text.find(u"6022"), WideString::npos);

  // The first number is what Send returns; the second, with the text, is what the last error
  // reports.
  net_->PushResult(8001, 8001, u"证书校验失败");
  net_->PushResult(0);
  EXPECT_EQ(net_->Send(r.get()), 8001);
  EXPECT_EQ(LastError(), (std::pair<std::int32_t, WideString>{8001, u"证书校验失败"}));
  // One outcome is used per exchange, so of the two queued one is left.
  EXPECT_EQ(net_->Pending(), 1u);
  EXPECT_EQ(net_->Send(r.get()), 0);
  EXPECT_EQ(LastError().first, 0);  // describes the last exchange only

  // This file is never written, so reading it at Send must fail.
  Attach(r.get(), u"gone.zip", box_ / "gone.zip");
  net_->PushResult(0);
  EXPECT_EQ(net_->Send(r.get()), -1);  // an attachment that cannot be read
  EXPECT_EQ(net_->Pending(), 1u);      // the outcome is kept for the next exchange
  EXPECT_TRUE(net_->Requests().back().Unreadable);
  EXPECT_EQ(net_->Send(nullptr), -1);
  // The four are the send with nothing queued, the 8001, the success and the unreadable
  // attachment. Failed sends are recorded as well, but a null request leaves no record.
  EXPECT_EQ(net_->Requests().size(), 4u);
}

}  // namespace
