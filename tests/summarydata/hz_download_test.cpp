// The summary-data download against the reference host: the request document
// against the hand-written one, reply rows into stored items, every failure
// leaving the month as it was, and a month with a sent or accepted
// declaration never replaced.
#include <gtest/gtest.h>

#include "f_DateUtils.h"
#include "hz_fixture.h"
#include "reply_package.h"
#include "ui/ui_service.h"

using namespace zdgxhl;
using namespace hztest;

namespace {

constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><head><rtn_code>0</rtn_code></head>";
constexpr const char* kEmptyList = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML><zdhzsjlb/></taxML>";

zhost::ScriptedNetManager::File F(const char* name, std::string bytes) { return {W(name), std::move(bytes)}; }

std::string Payload(const std::string& rows) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML><zdhzsjlb>" + rows + "</zdhzsjlb></taxML>";
}

// One row with every element; `replace` swaps one element's text.
std::string Row(const std::string& element = "", const std::string& text = "") {
  std::vector<std::pair<std::string, std::string>> e = {
      {"hzsjbh", "HZ9"},       {"ssgsnsrsbh", "N9"}, {"ssgsnsrmc", "九"},    {"sfhgt", "0"},
      {"jymxbz", "1"},         {"skssqq", "2015-07-01"}, {"skssqz", "2015-07-31"}, {"sre", "10"},
      {"mssdje", "0"},         {"zykcdjze", "0"},    {"ynssde", "10"},       {"sl", "0.2"},
      {"ynse", "2"},           {"yingkjse", "2"},    {"ykjse", "0"},         {"ybtse", "2"},
  };
  std::string r = "<zdhzsj>";
  for (auto& [name, value] : e) r += "<" + name + ">" + (name == element ? text : value) + "</" + name + ">";
  return r + "</zdhzsj>";
}

class HZDownload : public HZFixture {
 protected:
  HZDownload() {
    // the month's earlier download, and data that must survive it
    AddItem({"OLD1", "旧", kPudong, kPudongName});
    AddDeclaration({"OLDD", kPudong});
    AddItem({"KEEP1", "留", kPudong, kPudongName, 0, 1, "201506"});
    AddDeclaration({"KEEPD", kPudong, 0, 0, 0, "201506"});
    AddItem({"KEEP2", "留", kPudong, kPudongName, 0, 1, "201507", 2});
    AddDeclaration({"KEEPD2", kPudong, 0, 0, 0, "201507", 2});
  }
  bool Download(IntfPtr<IZDGXHLTaxHZItems>& items, IProgressView* view = nullptr) {
    return mgr_->DownLoadHZXX(items, view);
  }
  void ExpectMonthEmptiedOthersKept() {
    EXPECT_EQ(Count("ZDGXHL_MXB", "KJYWRID = 1 AND SDYF = '201507'"), 0);
    EXPECT_EQ(Count("ZDGXHL_SBB", "KJYWRID = 1 AND SDYF = '201507'"), 0);
    EXPECT_EQ(Count("ZDGXHL_MXB"), 2);
    EXPECT_EQ(Count("ZDGXHL_SBB"), 2);
  }
  // A failed download leaves the month's earlier download in place.
  void ExpectMonthUnchanged() {
    EXPECT_EQ(host_.QueryText("SELECT group_concat(SSGSNSRSBH) FROM ZDGXHL_MXB WHERE KJYWRID = 1 AND SDYF = '201507'"),
              "OLD1");
    EXPECT_EQ(host_.QueryText("SELECT group_concat(WYSBH) FROM ZDGXHL_SBB WHERE KJYWRID = 1 AND SDYF = '201507'"),
              "OLDD");
    EXPECT_EQ(Count("ZDGXHL_MXB"), 3);
    EXPECT_EQ(Count("ZDGXHL_SBB"), 3);
  }
  IntfPtr<IZDGXHLTaxHZItem> At(IZDGXHLTaxHZItems* items, std::int32_t i) {
    IntfPtr<IZDGXHLTaxHZItem> it;
    items->GetItems(i, it);
    return it;
  }
};

TEST_F(HZDownload, RequestForIncomeMonth202002IsTheHandWrittenDocument) {
  host_.Config().SDYF = "202002";
  host_.Net().PushFiles({F("SB_HEAD.xml", kHead), F("zdhzsj.xml", kEmptyList)});
  IntfPtr<IZDGXHLTaxHZItems> items;
  EXPECT_TRUE(Download(items));
  ASSERT_EQ(host_.Net().Requests().size(), 1u);
  const auto& req = host_.Net().Requests()[0];
  EXPECT_EQ(req.ServiceCode, u"6075");
  EXPECT_TRUE(req.Head.empty());
  ASSERT_EQ(req.Files.size(), 1u);
  EXPECT_EQ(req.Files[0].Bytes, ztest::Fixture("summarydata/request_202002.xml"));
  // it travels under its own file name: the temporary "6075....xml"
  const std::string travel = U8(req.Files[0].Name);
  EXPECT_EQ(travel.rfind("6075", 0), 0u) << travel;
  EXPECT_EQ(travel.substr(travel.size() - 4), ".xml");
  EXPECT_EQ(U8(hz::FileNamePart(req.LocalNames[0])), travel);
}

TEST_F(HZDownload, ReplyRowsBecomeStoredItems) {
  AddCompany("91310000MA1FL0001A", "上海甲股份有限公司", kPudong, kPudongName, false);
  AddCompany("91310000MA1FL0001A", "上海甲股份有限公司", kHuangpu, kHuangpuName, true);
  // the reply head in another letter case is passed over; the payload is the
  // first file named zdhzsj.xml in any letter case
  host_.Net().PushFiles({F("sb_head.XML", kHead),
                         F("ZDHZSJ.XML", ztest::Fixture("summarydata/zdhzsj_rows.xml")),
                         F("zdhzsj.xml", "not read")});
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
  IntfPtr<IZDGXHLTaxHZItems> items;
  ASSERT_TRUE(Download(items, view.get()));
  ASSERT_EQ(items->GetCount(), 4);

  IntfPtr<IZDGXHLTaxHZItem> a = At(items.get(), 0), b = At(items.get(), 1), ah = At(items.get(), 2),
                            c = At(items.get(), 3);
  EXPECT_EQ(a->GetHZBH(), u"HZ001");  // trimmed
  EXPECT_EQ(a->GetSSGSMC(), u"上海甲股份有限公司");
  EXPECT_EQ(a->GetKJYWRID(), 1);
  EXPECT_EQ(a->GetSDYF(), u"201507");
  EXPECT_EQ(a->GetSFMXSB(), 1);
  EXPECT_EQ(a->GetQSRQ(), EncodeDateTime(2015, 7, 1));
  EXPECT_EQ(a->GetZZRQ(), EncodeDateTime(2015, 7, 31));
  EXPECT_EQ(a->GetSRE(), Currency::FromRaw(10000005000));
  EXPECT_EQ(a->GetMSSD(), Currency::FromRaw(1002500));
  EXPECT_EQ(a->GetYNSSDE(), Currency::FromRaw(9999002500));
  EXPECT_EQ(a->GetSL(), Currency::FromRaw(2000));
  EXPECT_EQ(a->GetYNSE(), Currency::FromRaw(1999800500));
  EXPECT_EQ(a->GetYINGKJSE(), Currency::FromRaw(1999800500));
  EXPECT_EQ(a->GetYSBSE(), Currency());
  EXPECT_EQ(a->GetSJYNSE(), Currency::FromRaw(1999800500));
  EXPECT_EQ(a->GetKCJJCXMHJ(), Currency());
  EXPECT_EQ(a->GetJMSE(), Currency());
  EXPECT_EQ(U8(a->GetZGSWJGDM()), kPudong);  // the company's own authority
  EXPECT_EQ(U8(a->GetZGSWJGMC()), kPudongName);
  ASSERT_TRUE(a->GetQYXX());
  EXPECT_FALSE(a->GetQYXX()->GetSFHGT());

  // a row of another name, without sl, with an empty sre and a short-date period
  EXPECT_EQ(b->GetHZBH(), u"HZ002");
  EXPECT_EQ(b->GetSFHGT(), 0);
  EXPECT_EQ(b->GetSFMXSB(), 0);
  EXPECT_EQ(b->GetSL(), Currency());
  EXPECT_EQ(b->GetSRE(), Currency());
  EXPECT_EQ(b->GetYNSE(), Currency());  // not a number
  EXPECT_EQ(b->GetZYKCJZE(), Currency::FromRaw(125000));
  EXPECT_EQ(b->GetYSBSE(), Currency::FromInt(10));
  EXPECT_EQ(b->GetSJYNSE(), Currency::FromRaw(-105000));
  EXPECT_EQ(b->GetQSRQ(), EncodeDateTime(2015, 7, 1));
  EXPECT_EQ(b->GetZZRQ(), EncodeDateTime(2015, 7, 31));
  EXPECT_TRUE(b->GetZGSWJGDM().empty());  // not in the register
  EXPECT_FALSE(b->GetQYXX());

  // stock-connect income of a registered company: the stock-connect
  // registration's authority, not the company's own
  EXPECT_EQ(ah->GetSFHGT(), 1);
  EXPECT_EQ(ah->GetSL(), Currency::FromRaw(1000));
  EXPECT_EQ(U8(ah->GetZGSWJGDM()), kHGT);
  EXPECT_EQ(U8(ah->GetZGSWJGMC()), kHGTName);
  ASSERT_TRUE(ah->GetQYXX());
  EXPECT_TRUE(ah->GetQYXX()->GetSFHGT());
  // of an unregistered company: no authority
  EXPECT_EQ(c->GetSFHGT(), 1);
  EXPECT_TRUE(c->GetZGSWJGDM().empty());
  EXPECT_TRUE(c->GetZGSWJGMC().empty());
  EXPECT_EQ(c->GetMSSD(), Currency());  // element missing

  // the month holds exactly the new items, the old declaration is gone
  EXPECT_EQ(Count("ZDGXHL_MXB", "KJYWRID = 1 AND SDYF = '201507'"), 4);
  EXPECT_EQ(Count("ZDGXHL_SBB", "KJYWRID = 1 AND SDYF = '201507'"), 0);
  EXPECT_EQ(Count("ZDGXHL_MXB"), 6);
  EXPECT_EQ(host_.QueryText("SELECT HZBH || '|' || SFHGT || '|' || SFMXSB || '|' || QSRQ || '|' || ZZRQ || '|' || "
                            "SRE || '|' || MSSD || '|' || SL || '|' || SJYNSE || '|' || ZGSWJGDM FROM ZDGXHL_MXB "
                            "WHERE HZBH = 'HZ001'"),
            std::string("HZ001|0|1|2015-07-01 00:00:00|2015-07-31 00:00:00|1000000.5|100.25|0.2|199980.05|") +
                kPudong);
  EXPECT_EQ(host_.QueryText("SELECT SL || '|' || SJYNSE || '|' || ZGSWJGDM FROM ZDGXHL_MXB WHERE HZBH = 'HZ002'"),
            "0.0|-10.5|");

  std::vector<std::int32_t> positions;
  for (const auto& call : view->Calls())
    if (call.Op == "SetPosition") positions.push_back(call.Value);
  EXPECT_EQ(positions.front(), 0);
  EXPECT_EQ(positions.back(), 100);
  for (int p : {40, 60, 80}) EXPECT_NE(std::find(positions.begin(), positions.end(), p), positions.end()) << p;
  EXPECT_EQ(view->Texts().front(), u"正在获取上市公司汇总信息");
  EXPECT_EQ(view->Calls().back().Op, "Finish");
}

TEST_F(HZDownload, UnconvertibleRowFailsTheWholeDownload) {
  struct Case {
    const char* element;
    const char* text;
  } cases[] = {{"sfhgt", ""}, {"sfhgt", "1.5"}, {"jymxbz", "x"}, {"skssqq", ""}, {"skssqz", "31.07.2015x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + "=" + c.text);
    host_.Net().PushFiles({F("SB_HEAD.xml", kHead), F("zdhzsj.xml", Payload(Row() + Row(c.element, c.text)))});
    IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
    IntfPtr<IZDGXHLTaxHZItems> items;
    EXPECT_FALSE(Download(items, view.get()));
    auto [code, text] = Error();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(text.rfind("[TZDGXHLTaxHZMgr.DownLoadHZXX]异常:", 0), 0u) << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    const auto lines = host_.ErrorLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end());
    ExpectMonthUnchanged();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->GetCount(), 1);  // the row read before the failure stays
    EXPECT_EQ(view->Calls().back().Op, "Finish");
  }
}

TEST_F(HZDownload, FailedExchangeLeavesTheMonthAsItWas) {
  host_.Net().PushResult(9001, 9001, u"连接税务局服务器超时");
  IntfPtr<IZDGXHLTaxHZItems> items;
  EXPECT_FALSE(Download(items));
  EXPECT_EQ(Error(), std::make_pair(9001, std::string("连接税务局服务器超时")));
  ExpectMonthUnchanged();
  // a code that is not one of the declaration's failure codes fails as well
  host_.Net().PushResult(1, 1, u"其他");
  EXPECT_FALSE(Download(items));
  EXPECT_EQ(Error().first, 1);
}

TEST_F(HZDownload, ReplyWithoutRowsEmptiesTheMonthAndSucceeds) {
  host_.Net().PushFiles({F("SB_HEAD.xml", kHead), F("zdhzsj.xml", kEmptyList)});
  IntfPtr<IZDGXHLTaxHZItems> items = NewAs<IZDGXHLTaxHZItems, TZDGXHLTaxHZItems>();
  items->Add(NewAs<IZDGXHLTaxHZItem, TZDGXHLTaxHZItem>().get());  // emptied first
  EXPECT_TRUE(Download(items));
  EXPECT_EQ(items->GetCount(), 0);
  EXPECT_EQ(Error(), std::make_pair(1, std::string("没有明细记录！")));
  ExpectMonthEmptiedOthersKept();
}

TEST_F(HZDownload, ReplyWithoutPayloadOrListFails) {
  const std::vector<std::vector<zhost::ScriptedNetManager::File>> replies = {
      {F("SB_HEAD.xml", kHead)},
      {F("SB_HEAD.xml", kHead), F("other.xml", kEmptyList)},
      {F("zdhzsj.xml", "<?xml version=\"1.0\"?><taxML><lb/></taxML>")},
  };
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    host_.Net().PushFiles(replies[i]);
    IntfPtr<IZDGXHLTaxHZItems> items;
    EXPECT_FALSE(Download(items));
    EXPECT_EQ(Error(), std::make_pair(1, std::string("解析企业信息失败。")));
    ExpectMonthUnchanged();
  }
}

TEST_F(HZDownload, UnreadablePayloadFailsWithTheCaughtText) {
  host_.Net().PushFiles({F("zdhzsj.xml", "<taxML><zdhzsjlb>")});
  IntfPtr<IZDGXHLTaxHZItems> items;
  EXPECT_FALSE(Download(items));
  auto [code, text] = Error();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(text.rfind("[TZDGXHLTaxHZMgr.DownLoadHZXX]异常:", 0), 0u) << text;
  ExpectMonthUnchanged();
}

// The month is replaced after the reply, in one transaction: a refused
// deletion, a refused row or a refused commit leaves it as it was.
TEST_F(HZDownload, RefusedReplacementKeepsTheMonthAsItWas) {
  std::string second = Row();
  second.replace(second.find("HZ9"), 3, "HZ8");
  for (const char* refused : {"DELETE FROM ZDGXHL_MXB", "'HZ8'", "COMMIT"}) {
    SCOPED_TRACE(refused);
    host_.FailNextStatementMatching(refused);
    host_.Net().PushFiles({F("zdhzsj.xml", Payload(Row() + second))});
    IntfPtr<IZDGXHLTaxHZItems> items;
    EXPECT_FALSE(Download(items));
    host_.Faults().ClearFaults();
    EXPECT_EQ(host_.Db().TransactionDepth(), 0);
    ExpectMonthUnchanged();
    EXPECT_EQ(Count("ZDGXHL_MXB", "HZBH IN ('HZ8', 'HZ9')"), 0);
  }
  const auto lines = host_.ErrorLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("TZDGXHLTaxHZMgr.DeleteCurrentSDYFData SQL EXECUTE ERROR: DELETE FROM ZDGXHL_MXB", 0) == 0;
  }));
  // with nothing refused the same reply replaces the month
  host_.Net().PushFiles({F("zdhzsj.xml", Payload(Row() + second))});
  IntfPtr<IZDGXHLTaxHZItems> items;
  EXPECT_TRUE(Download(items));
  EXPECT_EQ(host_.QueryText("SELECT group_concat(HZBH) FROM (SELECT HZBH FROM ZDGXHL_MXB WHERE KJYWRID = 1 AND "
                            "SDYF = '201507' ORDER BY HZBH)"),
            "HZ8,HZ9");
  EXPECT_EQ(Count("ZDGXHL_SBB", "KJYWRID = 1 AND SDYF = '201507'"), 0);
}

// A month holding a declaration that was sent (awaiting its feedback) or that
// the bureau accepted is not downloaded again: the bureau is not asked and
// nothing changes.
TEST_F(HZDownload, MonthWithASentOrAcceptedDeclarationIsNotReplaced) {
  struct Case {
    const char* Name;
    int SBBZ, SBFKBZ;
  } cases[] = {{"accepted", 2, 3}, {"awaiting feedback", 2, 5}, {"sent, no answer yet", 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    host_.Exec("UPDATE ZDGXHL_SBB SET SBBZ = " + std::to_string(c.SBBZ) + ", SBFKBZ = " + std::to_string(c.SBFKBZ) +
               " WHERE WYSBH = 'OLDD'");
    const std::size_t asked = host_.Net().Requests().size();
    IntfPtr<IZDGXHLTaxHZItems> items;
    EXPECT_FALSE(Download(items));
    EXPECT_EQ(Error().first, 1);
    EXPECT_EQ(Error().second, U8(kHZMonthDeclaredText));
    EXPECT_EQ(host_.Net().Requests().size(), asked);
    ExpectMonthUnchanged();
  }
  // a refused declaration may be replaced
  host_.Exec("UPDATE ZDGXHL_SBB SET SBBZ = 1, SBFKBZ = 4 WHERE WYSBH = 'OLDD'");
  host_.Net().PushFiles({F("zdhzsj.xml", Payload(Row()))});
  IntfPtr<IZDGXHLTaxHZItems> items;
  EXPECT_TRUE(Download(items));
  EXPECT_EQ(Count("ZDGXHL_SBB", "WYSBH = 'OLDD'"), 0);
}

}  // namespace
