// Invalidation and amendment of declared declarations against the reference
// host: the invalidation request document (compared with a hand-written
// golden), its exchange and the stored outcome; the next version made by an
// amendment and its declaration.
#include <gtest/gtest.h>

#include <filesystem>

#include "f_ZDGXHLDeclareInvalid.h"
#include "net_test_data.h"

using namespace zdgxhl;
using namespace ntest;

namespace {

// The golden request document is compared with what is generated from this number, so changing it
// means changing the fixture too.
constexpr char kNumber[] = "SB0603_13100000000_20150817093015123_0_01";

// The ASSERT macros of gtest cannot be used in a function that returns a value, so a missing
// fixture only records a failure here; ReadBytes then gives an empty string and the caller's
// comparison fails as well.
std::string Golden(const std::string& name) {
  const std::string path = std::string(ZDGXHL_SOURCE_DIR) + "/tests/fixtures/declare/" + name;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return ReadBytes(path);
}

class DeclareVersions : public ::testing::Test {
 protected:
  // Versions of one declaration share a WYID; once an amendment is stored, this returns the newer
  // one, as AmendedVersionIsDeclaredAgainAsAnAmendment checks. The null check is not fatal, so a
  // test asking for an absent WYID would go on with a null pointer.
  IntfPtr<IZDGXHLDeclareInfo> ByWYID(const std::string& wyid) {
    IntfPtr<IZDGXHLDeclareInfo> info;
    mgr->GetDeclareInfoByWYID(W(wyid), info);
    EXPECT_TRUE(info) << wyid;
    return info;
  }
  IntfPtr<IZDGXHLDeclareInfos> ListOf(std::initializer_list<IZDGXHLDeclareInfo*> items) {
    IntfPtr<IZDGXHLDeclareInfos> list;
    mgr->NewDeclareInfos(list);
    for (IZDGXHLDeclareInfo* i : items) list->Add(i);
    return list;
  }
  // columns is spliced in as an SQL expression, so several values can be joined with || and
  // compared as one string; a NULL among them would make the whole result NULL.
  std::string Row(const std::string& wysbh, const std::string& columns) {
    return h.Text("SELECT " + columns + " FROM ZDGXHLSBXXB WHERE WYSBH = " + Q(wysbh));
  }

  NetHost h;
  IntfPtr<TZDGXHLDeclareMgr> mgr = New<TZDGXHLDeclareMgr>();
};

// ---------------------------------------------------------------- invalidation
TEST_F(DeclareVersions, InvalidationRequestDocumentEnvelopeAndHeaders) {
  h.Store({.WYID = "201507000001", .WYSBH = kNumber});
  IntfPtr<IZDGXHLDeclareInfo> info = ByWYID("201507000001");
  h.Net().PushResult(0, 0, W("作废请求已接收"));

  EXPECT_EQ(mgr->InvalidDeclare(ListOf({info.get()}).get()), 0);

  // InvalidDeclare leaves the document in the work folder, so it can be read afterwards. The file,
  // the golden and the direct result of InvalidRequestDocument must be the same bytes.
  const std::string request = ReadBytes(h.host.WorkDir() + "sh_cxsb_request.xml");
  EXPECT_EQ(request, Golden("sh_cxsb_request.xml"));
  EXPECT_EQ(InvalidRequestDocument(W(kNumber)), request);

  // The batch number is not known before the call, so it is read from the record and then expected
  // in the head and in the table.
  const std::string zfpch = U8(info->GetZFPCH());
  EXPECT_FALSE(zfpch.empty());
  ASSERT_EQ(h.Requests().size(), 1u);
  const auto& r = h.Requests()[0];
  EXPECT_EQ(r.ServiceCode, u"6047");
  EXPECT_EQ(HeadOf(r), (std::vector<std::string>{"JYWYSBH=" + std::string(kNumber),
                                                 "FileName=technic_file_KJSDSBGB.xml", "ZFPCH=" + zfpch,
                                                 "Params=QSRQ=20150701;ZZRQ=20150731;BBLB=SB0603;"}));
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(U8(r.Files[0].Name), "technic_file_KJSDSBGB.xml");
  EXPECT_EQ(U8(r.LocalNames[0]), h.host.WorkDir() + "technic_file_KJSDSBGB.xml");
  // the envelope of the invalidation: its identifiers, the number, the
  // request document as the body's content
  const std::string& envelope = r.Files[0].Bytes;
  EXPECT_NE(envelope.find("  <tran_id>SWZJ.HXZG.SB.ZDGXHLSBZF</tran_id>\r\n"), std::string::npos);
  EXPECT_NE(envelope.find("  <channel_id>ZDGXHL.KJ</channel_id>\r\n"), std::string::npos);
  EXPECT_NE(envelope.find("<name>jywysbh</name>        <value>" + std::string(kNumber) + "</value>"),
            std::string::npos);
  const std::string body = "<body><![CDATA[" + Golden("sh_cxsb_request.xml") + "]]></body>\r\n</service>";
  // The size check must be fatal: with a shorter envelope the unsigned subtraction below would
  // wrap and substr would throw. Comparing the tail shows that nothing follows the closing tag.
  ASSERT_GE(envelope.size(), body.size());
  EXPECT_EQ(envelope.substr(envelope.size() - body.size()), body);

  // stored: pending, with the batch number and the time of the request
  EXPECT_EQ(Row(kNumber, "ZFFKBZ || '/' || ZFPCH || '/' || ZFSJ"), "2/" + zfpch + "/" + kNow);
  EXPECT_EQ(info->GetBBZT(), u"作废处理中");
  EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(0, std::string("作废请求已接收")));
}

TEST_F(DeclareVersions, InvalidationOutcomeFollowsTheExchangeResult) {
  h.Store({.WYID = "201507000001", .WYSBH = kNumber});
  std::string lastBatch;
  for (std::int32_t code : {-1, 8001, 9001, 9002, 9999, 0, 1, 8002}) {
    SCOPED_TRACE(code);
    // Of the codes listed, 1 and 8002 count as sent just like 0 and store 2; the five named here
    // store 0 and make the call return -1.
    const bool sent = code != -1 && code != 8001 && code != 9001 && code != 9002 && code != 9999;
    // -2 is the state Store gives a version with no invalidation. Without the reset, the pending 2
    // left by code 0 would carry into the round for 1, and CanInvalidDeclare is false for a
    // pending record. The record is loaded after the reset for the same reason.
    h.host.Exec("UPDATE ZDGXHLSBXXB SET ZFFKBZ = -2");
    IntfPtr<IZDGXHLDeclareInfo> info = ByWYID("201507000001");
    h.Net().PushResult(code, 31, W("网络应答"));

    EXPECT_EQ(mgr->InvalidDeclare(ListOf({info.get()}).get()), sent ? 0 : -1);

    const std::string batch = U8(info->GetZFPCH());
    EXPECT_NE(batch, lastBatch);  // a new batch number for every request
    lastBatch = batch;
    EXPECT_EQ(Row(kNumber, "ZFFKBZ || '/' || ZFPCH || '/' || ZFSJ"),
              std::string(sent ? "2/" : "0/") + batch + "/" + kNow);
    EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(31, std::string("网络应答")));
    // a failed request may be repeated; a pending one may not
    EXPECT_EQ(info->CanInvalidDeclare(), !sent);
  }
}

TEST_F(DeclareVersions, InvalidationStopsAtTheFirstFailure) {
  h.Store({.WYID = "201507000001", .WYSBH = "N1"});
  h.Store({.WYID = "201507000002", .WYSBH = "N2"});
  IntfPtr<IZDGXHLDeclareInfo> first = ByWYID("201507000001"), second = ByWYID("201507000002");
  h.Net().PushResult(9001, 9001, W("请求格式错误"));
  // This reply would serve the second declaration, but the run ends with the first, so one request
  // is recorded.
  h.Net().PushResult(0);

  EXPECT_EQ(mgr->InvalidDeclare(ListOf({first.get(), second.get()}).get()), -1);

  EXPECT_EQ(h.Requests().size(), 1u);
  EXPECT_EQ(Row("N1", "ZFFKBZ"), "0");
  EXPECT_EQ(Row("N2", "ZFFKBZ || '/' || ZFPCH"), "-2/");
  EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(9001, std::string("请求格式错误")));
}

// The request went out but its outcome could not be stored: the operation
// fails with the database's error instead of reporting an invalidation the
// table does not record, and the record stays as its row (asked again later).
TEST_F(DeclareVersions, InvalidationWhoseOutcomeIsNotStoredFails) {
  h.Store({.WYID = "201507000001", .WYSBH = kNumber});
  // 0 is the state after a failed request, from which another may be made. Starting there lets the
  // test tell an unchanged row from both the default -2 and the pending 2.
  h.host.Exec("UPDATE ZDGXHLSBXXB SET ZFFKBZ = 0");
  IntfPtr<IZDGXHLDeclareInfo> info = ByWYID("201507000001");
  const TDateTime zfsj = info->GetZFSJ();
  h.Net().PushResult(0, 0, W("已接收"));
  // The request goes out first, and the write of its outcome is what gets refused; the one
  // recorded request below confirms that order.
  h.host.FailNextStatementMatching("UPDATE ZDGXHLSBXXB SET WYID =");

  EXPECT_EQ(mgr->InvalidDeclare(ListOf({info.get()}).get()), -1);

  EXPECT_EQ(h.Requests().size(), 1u);
  EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(1000002, std::string("执行数据库操作失败，请联系服务商。")));
  EXPECT_EQ(Row(kNumber, "ZFFKBZ"), "0");
  EXPECT_EQ(info->GetZFFKBZ(), 0);
  EXPECT_EQ(info->GetZFSJ(), zfsj);
}

TEST_F(DeclareVersions, InvalidationOfNothingSendsNothing) {
  // Having nothing to do is a success here, for an empty list and for a null one alike.
  EXPECT_EQ(mgr->InvalidDeclare(ListOf({}).get()), 0);
  EXPECT_EQ(mgr->InvalidDeclare(nullptr), 0);
  EXPECT_TRUE(h.Requests().empty());
}

TEST_F(DeclareVersions, InvalidationRequestThatCannotBeWrittenStoresNothing) {
  h.Store({.WYID = "201507000001", .WYSBH = kNumber});
  IntfPtr<IZDGXHLDeclareInfo> info = ByWYID("201507000001");
  // A directory under the request's file name makes opening that file for writing fail.
  std::filesystem::create_directories(h.host.WorkDir() + "sh_cxsb_request.xml");  // a folder in its way

  EXPECT_EQ(mgr->InvalidDeclare(ListOf({info.get()}).get()), -1);

  const auto error = ErrorOf(mgr->FErrorInfo.get());
  EXPECT_EQ(error.first, kErrCaughtFailure);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the text open.
  EXPECT_EQ(error.second.rfind("[TZDGXHLDeclareMgr.DoGenerateInvalidFile]", 0), 0u) << error.second;
  EXPECT_TRUE(h.Requests().empty());
  EXPECT_EQ(Row(kNumber, "ZFFKBZ || '/' || ZFPCH"), "-2/");
}

// ---------------------------------------------------------------- amendment
TEST_F(DeclareVersions, AmendmentStoresTheNextVersionWhichIsTheOneListed) {
  h.Company(11, kPudong, kPudongName, false);
  h.Store({.WYID = "201507000001", .WYSBH = "V1", .SBCS = 1, .XZCS = 0, .SBBZ = 2, .SBFKBZ = 3, .KKFKBZ = 1});
  h.Summary("S1", 11, "201507000001", "1000");
  IntfPtr<IZDGXHLDeclareInfo> v1 = ByWYID("201507000001");
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();

  EXPECT_EQ(mgr->AmendDeclare(ListOf({v1.get()}).get(), view.get()), 0);

  ASSERT_EQ(h.Rows("ZDGXHLSBXXB"), 2);
  const std::string v2 = h.Text("SELECT WYSBH FROM ZDGXHLSBXXB WHERE SBCS = 2");
  // The digits 20150817093015123 are the host's clock, 2015-08-17 09:30:15.123, and the tail 1_02
  // agrees with SBLX 1 and SBCS 2 checked next.
  EXPECT_EQ(v2, "SB0603_13101150000_20150817093015123_1_02");
  // SBCS and XZCS each go up by one, from 1 to 2 and from 0 to 1. KJYF moves from 201507 to the
  // clock's month, 201508, the declaration and feedback flags return to 0, and the two feedback
  // texts at the end are empty.
  EXPECT_EQ(Row(v2, "WYID || '/' || SBCS || '/' || XZCS || '/' || SBLX || '/' || KJYF || '/' || SBBZ || '/' || "
                    "SBFKBZ || '/' || KKFKBZ || '/' || ZFFKBZ || '/' || SBFKXX || '/' || KKFKXX"),
            "201507000001/2/1/1/201508/0/0/0/-2//");
  // amounts, numbers and the earlier times come along (the insert does not
  // write MD5BM and ZFPCH)
  EXPECT_EQ(Row(v2, "SRE || '/' || YNSE || '/' || SJYNSE || '/' || BZ || '/' || YZPZXH || '/' || SBSJ || '/' || "
                    "SBFKSJ || '/' || SWJGDM"),
            "1000.0/200.0/200.0/remark/10013101150000000777/2015-08-01 10:00:00/2015-08-02 10:00:00/" + kPudong);
  // the amended version's row is as it was
  EXPECT_EQ(Row("V1", "SBCS || '/' || SBBZ || '/' || SBFKBZ || '/' || KKFKBZ || '/' || KJYF"), "1/2/3/1/201507");
  EXPECT_EQ(view->Count("Finish"), 1);

  IntfPtr<IZDGXHLDeclareInfos> listed;
  ASSERT_EQ(mgr->LoadDeclareInfos(listed, u"201507", nullptr), 0);
  // Two rows share the WYID, yet the period lists one entry, the version with the higher SBCS.
  ASSERT_EQ(listed->GetCount(), 1);
  IntfPtr<IZDGXHLDeclareInfo> only;
  listed->GetItems(0, only);
  EXPECT_EQ(U8(only->GetWYSBH()), v2);
  EXPECT_EQ(only->GetSBCS(), 2);
  EXPECT_EQ(only->GetBBZT(), u"未申报");
  EXPECT_TRUE(only->CanDeclare());
}

TEST_F(DeclareVersions, RefusedAmendmentStopsTheListAndEarlierOnesStay) {
  for (const char* wyid : {"201507000001", "201507000002", "201507000003"})
    h.Store({.WYID = wyid, .WYSBH = std::string("N") + wyid});
  IntfPtr<IZDGXHLDeclareInfo> a = ByWYID("201507000001"), b = ByWYID("201507000002"), c = ByWYID("201507000003");
  // Matching on the WYID lets the insert for 201507000001 pass and refuses the one for
  // 201507000002.
  h.host.FailNextStatementMatching("'201507000002', 1, '201507'");  // the second one's insert

  EXPECT_EQ(mgr->AmendDeclare(ListOf({a.get(), b.get(), c.get()}).get(), nullptr), -1);

  EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(2003004, std::string("更新申报反馈信息出错，请联系服务商。")));
  // A single entry proves two things: the first amendment is not rolled back, and no version is
  // made for the third declaration once the second fails.
  EXPECT_EQ(h.Text("SELECT group_concat(WYID || ':' || SBCS, ',') FROM (SELECT * FROM ZDGXHLSBXXB WHERE SBCS = 2)"),
            "201507000001:2");
}

TEST_F(DeclareVersions, AmendedVersionIsDeclaredAgainAsAnAmendment) {
  h.Company(11, kPudong, kPudongName, false);
  h.Registration(kPudongDJXH, kPudong, kPudongName);
  h.Store({.WYID = "201507000001", .WYSBH = "V1"});
  h.Summary("S1", 11, "201507000001", "1000");
  ASSERT_EQ(mgr->AmendDeclare(ListOf({ByWYID("201507000001").get()}).get(), nullptr), 0);
  // Loaded by the same WYID, which now yields the amended version; its new number is the one the
  // exchange must use.
  IntfPtr<IZDGXHLDeclareInfo> v2 = ByWYID("201507000001");
  ASSERT_EQ(v2->GetSBCS(), 2);
  const std::string number = U8(v2->GetWYSBH());
  h.Net().PushResult(0);

  EXPECT_EQ(mgr->Declare(ListOf({v2.get()}).get(), nullptr), 0);

  EXPECT_EQ(Row(number, "SBBZ || '/' || SBFKBZ || '/' || SBLX || '/' || SBSJ"), std::string("2/5/1/") + kNow);
  EXPECT_EQ(Row("V1", "SBBZ || '/' || SBFKBZ"), "2/3");
  EXPECT_EQ(h.Rows("ZDGXHLSBXXB"), 2);
  // The summary needs no new owner, because both versions carry the same WYID.
  EXPECT_EQ(h.Text("SELECT SBWYID FROM ZDGXHLSBHZB"), "201507000001");
  ASSERT_EQ(h.Requests().size(), 1u);
  EXPECT_EQ(HeadOf(h.Requests()[0]),
            (std::vector<std::string>{"JYWYSBH=" + number, "FileName=" + number + ".zip",
                                      "Params=QSRQ=20150701;ZZRQ=20150731;BBLB=SB0603;sblxDm=1;"}));
  EXPECT_NE(h.Requests()[0].Files.at(0).Bytes.find("<sblxDm>1</sblxDm>"), std::string::npos);
}

}  // namespace
