// The supplementary registration records against the reference host: the
// 30-day cache, the look-up without download, the reply handling and the key
// read back after an insert.
#include <gtest/gtest.h>

#include "f_DateUtils.h"
#include "f_Routines.h"
#include "f_ZDGXHLFJXXImpl.h"
#include "f_ZDGXHLQYXXImpl.h"
#include "reply_package.h"
#include "test_host.h"

using namespace zdgxhl;
using File = zhost::ScriptedNetManager::File;

namespace {

constexpr char16_t kDjxh[] = u"10013101000000012345";
// Times are doubles counted in days, so a minute is 1/1440 of one.
constexpr double kMinute = 1.0 / 1440.0;

// GoogleTest builds a new fixture object for each test, so host, manager and cached records start
// afresh every time. The clock stands still until a test moves it, which makes GXSJ comparable
// exactly and lets a record age by a chosen number of days.
class Supplementary : public ::testing::Test {
 protected:
  void SetUp() override {
    Env().Config().KJYF = "202403";
    Env().Config().FileVersion = "2.1.7";
    Env().Config().Registrations = {{"13101010000", "国家税务总局上海市黄浦区税务局", U8(kDjxh), false}};
    zplat::SetFixedNow(t0_);
    scratch_ = std::filesystem::path(Env().Folders().Root) / "scratch";
    std::filesystem::create_directories(scratch_);
  }
  zhost::HostEnvironment& Env() { return host_.Env(); }
  zhost::ScriptedNetManager& Net() { return *Env().ScriptedNet(); }
  WideString Crypt() { return W(Env().Config().CryptParam); }
  // Counts across every KJYWRID unless where narrows it; the default 1=1 keeps the statement valid
  // without a condition.
  std::int64_t Rows(const std::string& where = "1=1") {
    return Env().Database().QueryInt("SELECT COUNT(*) FROM ZDGXHLFJXXB WHERE " + where, -1);
  }
  // The look-ups return no status, so a nil item is explained by the manager's last error. Code
  // and text come as a pair to be compared in one expectation.
  std::pair<std::int32_t, WideString> Error() {
    IntfPtr<IErrorInfo> e;
    mgr_->ErrorInfo(e);
    WideString text;
    e->GetErrorText(text);
    return {e->GetErrorCode(), text};
  }
  File Head() { return {u"SB_HEAD.xml", ztest::Fixture("company/sb_head.xml")}; }
  // Queues a complete reply of three files: a plain head, a sealed zip and a plain list of
  // changes. The zip carries a head of its own beside the payload, which is stored as qyxx.xml
  // whichever fixture it comes from.
  void PushReply(const std::string& payloadFixture) {
    std::string zip = ztest::ZipBytes({{"SB_HEAD.xml", ztest::Fixture("company/sb_head.xml")},
                                       {"qyxx.xml", ztest::Fixture("company/" + payloadFixture)}},
                                      scratch_);
    // The zip is sealed with the parameter from the host's configuration, so changing CryptParam
    // between queueing and look-up would make the reply unreadable.
    Net().PushFiles({Head(), {u"qyjbxx.zip", ztest::Sealed(zip, Crypt())},
                     {u"qyxgxx.xml", ztest::Fixture("company/qyxgxx.xml")}});
  }
  // The look-up that may download. It gives nil on failure, with the reason left in Error().
  IntfPtr<IZDGXHLFJXXItem> Get(const WideString& djxh) {
    IntfPtr<IZDGXHLFJXXItem> item;
    mgr_->GetItemBYDJXH(djxh, item);
    return item;
  }

  // Declared before mgr_ because members are destroyed in reverse order: the manager goes first,
  // while its host still exists.
  ztest::TestHost host_;
  const double t0_ = EncodeDateTime(2024, 3, 15, 9, 30, 0);
  IntfPtr<TZDGXHLFJXXMgr> mgr_ = New<TZDGXHLFJXXMgr>();
  std::filesystem::path scratch_;
};

// The collection's typed access: nil out of range and for an entry of
// another kind (a company record carries a DJXH too, and is not a
// registration); the look-up by DJXH is exact and gives the first match.
TEST(SupplementaryItems, TypedAccessAndLookUpPassOverOtherEntries) {
  // The list becomes company at 0, first at 1 and second at 2, all with DJXH D1, so position and
  // type alone tell them apart.
  IntfPtr<IZDGXHLFJXXItems> items = NewAs<IZDGXHLFJXXItems, TZDGXHLFJXXItems>();
  IntfPtr<IZDGXHLQYXXItem> company = NewAs<IZDGXHLQYXXItem, TZDGXHLQYXXItem>();
  company->SetDJXH(u"D1");
  items->Add(static_cast<IInterface*>(company.get()));
  IntfPtr<IZDGXHLFJXXItem> first = NewAs<IZDGXHLFJXXItem, TZDGXHLFJXXItem>();
  first->SetDJXH(u"D1");
  IntfPtr<IZDGXHLFJXXItem> second = NewAs<IZDGXHLFJXXItem, TZDGXHLFJXXItem>();
  second->SetDJXH(u"D1");
  items->Add(first.get());
  items->Add(second.get());

  IntfPtr<IZDGXHLFJXXItem> got;
  // -1 lies below the range, 0 is the company record and 3 equals the count. got is filled
  // beforehand so that an untouched reference would show.
  for (int index : {-1, 0, 3}) {
    got = first;
    items->GetItems(index, got);
    EXPECT_FALSE(got) << index;
  }
  items->GetItems(2, got);
  EXPECT_EQ(got, second);

  struct {
    const char16_t* DJXH;
    // D1 gives 1 and not 0, since the company record in front is passed over. Case and a leading
    // blank both count as differences.
    int Index;
  } cases[] = {{u"D1", 1}, {u"d1", -1}, {u" D1", -1}, {u"", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.DJXH));
    EXPECT_EQ(items->IndexOfDJXH(c.DJXH), c.Index);
    // Preset to the second match: a hit must replace it with the first, and a miss must clear it.
    got = second;
    items->ItemByDJXH(c.DJXH, got);
    EXPECT_EQ(got, c.Index < 0 ? IntfPtr<IZDGXHLFJXXItem>() : first);
  }
}

TEST_F(Supplementary, MissingRecordIsDownloadedStoredAndKeyed) {
  PushReply("qyxx_jcxx.xml");
  IntfPtr<IZDGXHLFJXXItem> item = Get(kDjxh);
  ASSERT_TRUE(item) << U8(Error().second);
  EXPECT_EQ(item->GetKJYWRID(), Env().Config().KJYWRID);
  EXPECT_EQ(item->GetNSRSBH(), u"91310000132200821H");
  EXPECT_EQ(item->GetFRDB(), u"张法人");
  EXPECT_EQ(item->GetHYMC(), u"货币金融服务（局端）");
  EXPECT_EQ(item->GetGXSJ(), t0_);
  // The table holds a single row here, so the query needs no condition to find the key that the
  // insert produced.
  EXPECT_EQ(item->GetQYID(), Env().Database().QueryInt("SELECT QYID FROM ZDGXHLFJXXB"));
  EXPECT_EQ(Env().Database().QueryText("SELECT GXSJ || '/' || DJXH FROM ZDGXHLFJXXB"),
            "2024-03-15 09:30:00/10013101000000012345");

  // Fatal, because the next line takes element 0.
  ASSERT_EQ(Net().Requests().size(), 1u);
  const auto& req = Net().Requests()[0];
  EXPECT_EQ(req.ServiceCode, u"6002");
  // The request body is compared byte for byte, so even a change of whitespace or element order
  // fails here.
  EXPECT_EQ(req.Files.at(0).Bytes, ztest::Fixture("company/request_registration_6002.xml"));
  ASSERT_EQ(req.Head.size(), 10u);
  EXPECT_EQ(req.Head[0], std::make_pair(WideString(u"KJYWRBM"), WideString(u"123")));
  EXPECT_EQ(req.Head[2], std::make_pair(WideString(u"DJXH"), WideString(kDjxh)));

  // the same record again, from the cache
  EXPECT_EQ(Get(kDjxh), item);
  EXPECT_EQ(Net().Requests().size(), 1u);
}

TEST_F(Supplementary, FreshForThirtyDaysToTheMinute) {
  PushReply("qyxx_jcxx.xml");
  ASSERT_TRUE(Get(kDjxh));
  // Exactly 30 days old still counts as fresh: no reply is queued and the request count stays at
  // 1.
  zplat::SetFixedNow(t0_ + 30.0);
  ASSERT_TRUE(Get(kDjxh));
  EXPECT_EQ(Net().Requests().size(), 1u);

  // Three minutes past the limit the record is stale. From 2024-03-15 09:30 this is 2024-04-14
  // 09:33, the time found in the row below.
  zplat::SetFixedNow(t0_ + 30.0 + 3 * kMinute);
  PushReply("qyxx_row.xml");
  IntfPtr<IZDGXHLFJXXItem> item = Get(kDjxh);
  ASSERT_TRUE(item);
  EXPECT_EQ(Net().Requests().size(), 2u);
  // refreshed in place and written back to its row
  EXPECT_EQ(item->GetQYMC(), u"深圳样本科技股份有限公司");
  EXPECT_EQ(item->GetHYMC(), u"货币金融服务（局端）");  // the reply has no HYMC: the old one stays
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Env().Database().QueryText("SELECT QYMC || '/' || GXSJ FROM ZDGXHLFJXXB"),
            "深圳样本科技股份有限公司/2024-04-14 09:33:00");
}

TEST_F(Supplementary, StaleRecordWhoseRefreshFailsIsNotReturned) {
  PushReply("qyxx_jcxx.xml");
  ASSERT_TRUE(Get(kDjxh));
  zplat::SetFixedNow(t0_ + 31.0);
  // A transport failure reaches the caller with its own code and text. The clock stays at day 31
  // for the rest of the test, so the later look-ups also show that a failed refresh leaves the
  // record stale.
  Net().PushResult(9001, 9001, u"网络不通");
  EXPECT_FALSE(Get(kDjxh));
  EXPECT_EQ(Error(), std::make_pair(9001, WideString(u"网络不通")));

  Net().PushFiles({Head(), {u"qyxx.xml", ztest::Fixture("company/qyxx_no_btxx.xml")}});
  EXPECT_FALSE(Get(kDjxh));
  EXPECT_EQ(Error(), std::make_pair(2001008, WideString(u"规则文件信息不正确：未找到扣缴义务人信息文件。")));

  // Bytes that are no archive give the general code 1, unlike the missing information file above,
  // which has a code of its own.
  Net().PushFiles({Head(), {u"qyjbxx.zip", "garbage"}});
  EXPECT_FALSE(Get(kDjxh));
  EXPECT_EQ(Error(), std::make_pair(1, WideString(u"解析企业信息文件失败。")));
}

// A refresh that is not stored leaves the record stale: the next look-up
// asks the bureau again instead of serving the record as fresh. A refresh of
// a record whose row is gone is no success.
TEST_F(Supplementary, RefreshThatIsNotStoredLeavesTheRecordStale) {
  PushReply("qyxx_jcxx.xml");
  ASSERT_TRUE(Get(kDjxh));
  zplat::SetFixedNow(t0_ + 31.0);
  PushReply("qyxx_row.xml");
  // The download succeeds and the write fails, so the new values have already arrived when the
  // refresh is refused.
  host_.FailNextStatementMatching("UPDATE ZDGXHLFJXXB");
  EXPECT_FALSE(Get(kDjxh));
  EXPECT_EQ(Error().first, kErrDatabase);
  IntfPtr<IZDGXHLFJXXItem> cached;
  // This look-up shows the cached record without starting another request. Old time, old HYMC and
  // the absent new QYMC together prove that no part of the reply stayed in memory.
  mgr_->GetItemByDJXHWithoutDownload(kDjxh, cached);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->GetGXSJ(), t0_) << "the refresh that was not stored made the record fresh";
  EXPECT_EQ(cached->GetHYMC(), u"货币金融服务（局端）");
  EXPECT_NE(cached->GetQYMC(), u"深圳样本科技股份有限公司");

  // the next look-up refreshes it
  PushReply("qyxx_row.xml");
  IntfPtr<IZDGXHLFJXXItem> item = Get(kDjxh);
  ASSERT_TRUE(item) << U8(Error().second);
  // Three requests: the first download, the refresh that was not stored, and this one.
  EXPECT_EQ(Net().Requests().size(), 3u);
  EXPECT_EQ(item->GetQYMC(), u"深圳样本科技股份有限公司");

  // its row deleted behind the manager's back: the refresh stores nothing
  zplat::SetFixedNow(t0_ + 62.0);
  host_.Exec("DELETE FROM ZDGXHLFJXXB");
  PushReply("qyxx_row.xml");
  EXPECT_FALSE(Get(kDjxh));
  // The update statement itself does not fail here; it finds no row, and that must count as an
  // error too.
  EXPECT_EQ(Error(), std::make_pair(kErrDatabase, WideString(kTextRecordGone)));
}

TEST_F(Supplementary, LookupWithoutDownload) {
  IntfPtr<IZDGXHLFJXXItem> item;
  // An empty DJXH is a refused call with code 1, whereas an unknown one further down is an
  // ordinary miss: nil with code 0 and no text.
  mgr_->GetItemByDJXHWithoutDownload(u"", item);
  EXPECT_FALSE(item);
  EXPECT_EQ(Error(), std::make_pair(1, WideString(kTextMissingRegistration)));

  mgr_->GetItemByDJXHWithoutDownload(kDjxh, item);
  EXPECT_FALSE(item);
  EXPECT_EQ(Error(), std::make_pair(0, WideString()));
  EXPECT_TRUE(Net().Requests().empty());

  PushReply("qyxx_jcxx.xml");
  ASSERT_TRUE(Get(kDjxh));
  zplat::SetFixedNow(t0_ + 400.0);  // stale, but never downloaded here
  mgr_->GetItemByDJXHWithoutDownload(kDjxh, item);
  ASSERT_TRUE(item);
  EXPECT_EQ(Net().Requests().size(), 1u);

  // without registrations in the host the look-up is refused
  Env().Config().Registrations.clear();
  mgr_->GetItemByDJXHWithoutDownload(kDjxh, item);
  EXPECT_FALSE(item);
  EXPECT_EQ(Error().second, kTextMissingRegistration);
}

// A reply without the information zip counts as a success. It confirms the record, so GXSJ moves
// on and the fields keep their values.
TEST_F(Supplementary, ReplyWithHeadAndChangesOnlyChangesTheTime) {
  PushReply("qyxx_jcxx.xml");
  IntfPtr<IZDGXHLFJXXItem> item = Get(kDjxh);
  ASSERT_TRUE(item);
  std::vector<WideString> before;
  // The first 22 properties do not include GXSJ; otherwise the comparison below would fail once
  // the time changes.
  for (std::int32_t i = 0; i < 22; ++i) {
    WideString v;
    item->GetPropText(i, v);
    before.push_back(v);
  }
  const double later = t0_ + 45.0;
  zplat::SetFixedNow(later);
  Net().PushFiles({Head(), {u"qyxgxx.xml", ztest::Fixture("company/qyxgxx.xml")}});
  // Comparing pointers shows that the existing object was refreshed and not replaced.
  ASSERT_EQ(Get(kDjxh), item);
  for (std::int32_t i = 0; i < 22; ++i) {
    WideString v;
    item->GetPropText(i, v);
    EXPECT_EQ(v, before[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_EQ(item->GetGXSJ(), later);

  // a new record from such a reply keeps empty fields
  IntfPtr<IZDGXHLFJXXItem> fresh;
  Net().PushFiles({Head(), {u"qyxgxx.xml", ztest::Fixture("company/qyxgxx.xml")}});
  // Called directly with a nil item, the download creates the record. The DJXH passed in goes into
  // the look-up but is not copied to the record, as the empty GetDJXH shows.
  ASSERT_TRUE(mgr_->DownLoadFJXX(fresh, u"OTHER").ok());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->GetDJXH(), u"");
  EXPECT_EQ(fresh->GetNSRSBH(), u"");
  EXPECT_EQ(fresh->GetGXSJ(), later);
}

TEST_F(Supplementary, KeyReadBackAndALaterSaveUpdatesThatRow) {
  // A row of another KJYWRID comes first, so the key read back for the new row must be greater
  // than 1 and cannot be right by chance.
  ASSERT_TRUE(Env().Database().ExecScript(
      "INSERT INTO ZDGXHLFJXXB(KJYWRID, DJXH, QYMC, GXSJ) VALUES(77, 'D-OTHER', '别家', '2024-01-01 00:00:00')"));
  IntfPtr<IZDGXHLFJXXItem> item = NewAs<IZDGXHLFJXXItem, TZDGXHLFJXXItem>();
  item->SetKJYWRID(Env().Config().KJYWRID);
  item->SetDJXH(u"D1");
  // The apostrophe would end an SQL literal early if the text were not escaped; it has to come
  // back unchanged after loading.
  item->SetQYMC(u"O'Neil 股份");
  item->SetGXSJ(t0_);
  ASSERT_TRUE(mgr_->SaveObject(item.get()).ok());
  const std::int64_t qyid = Env().Database().QueryInt("SELECT QYID FROM ZDGXHLFJXXB WHERE DJXH = 'D1'");
  EXPECT_EQ(item->GetQYID(), qyid);
  EXPECT_GT(qyid, 1);

  // once in the list, the record's row is updated by its key
  IntfPtr<IZDGXHLFJXXItem> same;
  mgr_->GetItemByDJXHWithoutDownload(u"D1", same);
  EXPECT_FALSE(same);  // SaveObject does not append
  ASSERT_TRUE(mgr_->LoadObjects().ok());
  mgr_->GetItemByDJXHWithoutDownload(u"D1", same);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->GetQYMC(), u"O'Neil 股份");
  // The time went through a text column, so it is compared within 1e-8 days, just under a
  // millisecond.
  EXPECT_NEAR(same->GetGXSJ(), t0_, 1e-8);
  same->SetLXDH(u"021-1");
  ASSERT_TRUE(mgr_->SaveObject(same.get()).ok());
  // Two rows are the foreign one and D1. A third would mean that the second save inserted where it
  // should have updated by QYID.
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(Env().Database().QueryText("SELECT LXDH FROM ZDGXHLFJXXB WHERE QYID = " + std::to_string(qyid)), "021-1");
}

TEST_F(Supplementary, RefusedStatementsGiveTheDatabaseCode) {
  // Refuses the statement that loads the records. No reply is queued, and the look-up must stop
  // with the database error without taking the failed load for an empty table.
  host_.FailNextStatementMatching("FROM ZDGXHLFJXXB WHERE KJYWRID");
  EXPECT_FALSE(Get(kDjxh));
  EXPECT_EQ(Error(), std::make_pair(kErrDatabase, WideString(kDatabaseFailureText)));

  PushReply("qyxx_jcxx.xml");
  // Here loading works and the download succeeds, but the new record cannot be stored, so it must
  // not be returned either.
  host_.FailNextStatementMatching("INSERT INTO ZDGXHLFJXXB");
  EXPECT_FALSE(Get(kDjxh));
  EXPECT_EQ(Error(), std::make_pair(kErrDatabase, WideString(kDatabaseFailureText)));
  EXPECT_EQ(Rows(), 0);
  // nothing was appended: the next look-up downloads again
  PushReply("qyxx_jcxx.xml");
  EXPECT_TRUE(Get(kDjxh));
  EXPECT_EQ(Rows(), 1);
}

TEST_F(Supplementary, OneManagerForTheLibrary) {
  // Drops a manager that an earlier test may have left in the library, so that this one is created
  // under the present host.
  ReleaseZDGXHLFJXXMgr();
  IntfPtr<IZDGXHLFJXXMgr> a = GetZDGXHLFJXXMgr();
  IntfPtr<IZDGXHLFJXXMgr> b = GetZDGXHLFJXXMgr();
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  PushReply("qyxx_jcxx.xml");
  IntfPtr<IZDGXHLFJXXItem> item;
  a->GetItemBYDJXH(kDjxh, item);
  ASSERT_TRUE(item);
  // a still refers to the old manager, so its address cannot be reused and the comparison with c
  // is meaningful.
  ReleaseZDGXHLFJXXMgr();
  IntfPtr<IZDGXHLFJXXMgr> c = GetZDGXHLFJXXMgr();
  EXPECT_NE(c, a);
  // a fresh manager loads the stored record (its time included) without a download
  IntfPtr<IZDGXHLFJXXItem> loaded;
  c->GetItemBYDJXH(kDjxh, loaded);
  ASSERT_TRUE(loaded);
  EXPECT_NEAR(loaded->GetGXSJ(), t0_, 1e-8);
  // The key matches the one read back at insert time, so the record really came from the stored
  // row.
  EXPECT_EQ(loaded->GetQYID(), item->GetQYID());
  EXPECT_EQ(Net().Requests().size(), 1u);
  // The library's manager would otherwise outlive this test's host and be met by the next test.
  ReleaseZDGXHLFJXXMgr();
}

}  // namespace
