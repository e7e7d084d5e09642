// The summary-data download: the bureau is asked for the month's figures
// (service "6075", the cxhzsjRequest query), and only after a good reply the
// month's stored summary data is replaced by the rows of the reply's
// "zdhzsj.xml", in one transaction. A month holding a declaration that was
// sent or accepted is never replaced.
#include "f_Accessors.h"
#include "f_DZSBBRequest.h"
#include "f_DateUtils.h"
#include "f_Progress.h"
#include "f_SaveTypes.h"
#include "f_Status.h"
#include "f_Texts.h"
#include "f_ZDGXHLDeclareIntf.h"
#include "f_Transaction.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"

namespace zdgxhl {

namespace {

// ---------------------------------------------------------------- reply rows
// The trimmed text of a row's child element; empty when the row lacks it.
WideString ChildText(const zplat::XmlNode& row, std::u16string_view name) {
  zplat::XmlNode n = row.Child(name);
  return n ? Trim(n.Text()) : WideString();
}

std::int32_t IntegerOf(const WideString& text) {
  std::string s = U8(text);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool ok = i < s.size() && s.size() - i <= 10;
  for (std::size_t k = i; ok && k < s.size(); ++k) ok = s[k] >= '0' && s[k] <= '9';
  long long v = ok ? std::stoll(s) : 0;
  if (!ok || v < INT32_MIN || v > INT32_MAX) throw EConvertError(u"'" + text + u"'不是有效的整数值");
  return static_cast<std::int32_t>(v);
}

// The bureau's dates: the host's short-date form or year-month-day as the
// request writes them.
TDate DateOf(const WideString& text) {
  TDateTime v = 0;
  if (TryStrToDateTimeFmt(text, u'/', v) || TryStrToDateTimeFmt(text, u'-', v)) return v;
  throw EConvertError(u"'" + text + u"'不是有效的日期");
}

// A decimal amount; 0 when empty or not a number.
Currency MoneyOf(const WideString& text) {
  Currency c;
  if (text.empty() || !Currency::TryParse(U8(text), c)) return Currency();
  return c;
}

void FillItem(TZDGXHLTaxHZItem& item, const zplat::XmlNode& row) {
  item.FHZBH = ChildText(row, u"hzsjbh");
  item.FSSGSNSRSBH = ChildText(row, u"ssgsnsrsbh");
  item.FSSGSMC = ChildText(row, u"ssgsnsrmc");
  item.FSFHGT = IntegerOf(ChildText(row, u"sfhgt"));
  item.FSFMXSB = IntegerOf(ChildText(row, u"jymxbz"));
  item.FQSRQ = DateOf(ChildText(row, u"skssqq"));
  item.FZZRQ = DateOf(ChildText(row, u"skssqz"));
  item.FSRE = MoneyOf(ChildText(row, u"sre"));
  item.FMSSD = MoneyOf(ChildText(row, u"mssdje"));
  item.FZYKCJZE = MoneyOf(ChildText(row, u"zykcdjze"));
  item.FYNSSDE = MoneyOf(ChildText(row, u"ynssde"));
  item.FYNSE = MoneyOf(ChildText(row, u"ynse"));
  item.FYINGKJSE = MoneyOf(ChildText(row, u"yingkjse"));
  item.FYSBSE = MoneyOf(ChildText(row, u"ykjse"));
  item.FSJYNSE = MoneyOf(ChildText(row, u"ybtse"));
  if (row.Child(u"sl")) item.FSL = MoneyOf(ChildText(row, u"sl"));
}

}  // namespace

// ---------------------------------------------------------------- request
TStatus TZDGXHLTaxHZMgr::DoBuildRequest_HQHZXX(const WideString& fileName) {
  return RunStep(TOpFrame{u"TZDGXHLTaxHZMgr.DoBuildRequest_HQHZXX"}, [&] {
    const WideString sdyf = hz::CurrentSDYF();
    IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
    TDate first = funcs->FirstDayOfMonth(sdyf);
    TDate last = funcs->LastDayOfMonth(sdyf);
    // the host answers 0 for a month it cannot read
    if (first == 0 || last == 0) throw EFailure(Format(u"所得月份[%s]无效。", {sdyf}));
    // a host setting; escaped so that it cannot break the document
    const std::string ns = U8(XmlAttrEscape(GetSysConfig()->GetDataNamespace()));
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <taxML xsi:type=\"cxhzsjRequest\" bbh=\"String\" "
                       "xmlbh=\"String\" xmlmc=\"String\" xsi:schemaLocation=\"" +
                       ns + "   TaxMLBw_GSGL_SB_00356_Request_V1.0.xsd\" xmlns=\"" + ns +
                       "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">     <skssqq>" +
                       DateToDocText(first) + "</skssqq>    <skssqz>" + DateToDocText(last) +
                       "</skssqz> </taxML>";
    SaveTextToFile(text, fileName);
    return TStatus::Ok();
  });
}

// ---------------------------------------------------------------- the month's old data
TStatus TZDGXHLTaxHZMgr::DeleteCurrentSDYFData() {
  static constexpr char16_t kOp[] = u"TZDGXHLTaxHZMgr.DeleteCurrentSDYFData";
  return RunStep(TOpFrame{kOp, nullptr, kErrMessage, u"异常:"}, [&] {
    const std::int32_t agent = hz::CurrentAgent();
    const WideString sdyf = hz::CurrentSDYF();
    IntfPtr<IDBMechanism> db = GetDBMechanism();
    TTransaction trans(db.get());
    if (!trans.Begin()) throw EFailure(kBeginRefusedText);
    for (const char16_t* table : {u"ZDGXHL_SBB", u"ZDGXHL_MXB"}) {
      WideString sql = SQLFormat(WideString(u"DELETE FROM ") + table + u" WHERE KJYWRID = %d AND SDYF = %q",
                                 {agent, sdyf});
      if (!Command() || !Command()->ExecSQL(sql))  // rolled back
        return TStatus::LogOnly(u"TZDGXHLTaxHZMgr.DeleteCurrentSDYFData SQL EXECUTE ERROR: " + sql);
    }
    if (!trans.Commit()) return TStatus::LogOnly(u"[" + WideString(kOp) + u"]提交数据库事务失败。");
    return TStatus::Ok();
  });
}

// Whether the month holds a declaration that was sent or that the bureau
// accepted: its row and the items it declared must not be replaced.
TStatus TZDGXHLTaxHZMgr::MonthHasSentDeclaration(bool& sent) {
  static constexpr char16_t kOp[] = u"TZDGXHLTaxHZMgr.DownLoadHZXX";
  const WideString sql = SQLFormat(
      u"SELECT COUNT(*) AS N FROM ZDGXHL_SBB WHERE KJYWRID = %d AND SDYF = %q AND (SBBZ = %d OR SBFKBZ = %d)",
      {hz::CurrentAgent(), hz::CurrentSDYF(), kSBBZDeclared, kSBFKBZAccepted});
  if (!FQuery || !FQuery->OpenSQL(sql)) return TStatus::RefusedSQL(kOp, sql);
  sent = hz::FieldInt(FQuery.get(), u"N") > 0;
  FQuery->Close();
  return TStatus::Ok();
}

// ---------------------------------------------------------------- download
bool STDCALL TZDGXHLTaxHZMgr::DownLoadHZXX(IntfPtr<IZDGXHLTaxHZItems>& items, IProgressView* progress) {
  TProgress view(progress);
  const TOpFrame frame{u"TZDGXHLTaxHZMgr.DownLoadHZXX", FErrorInfo.get(), kErrMessage, u"异常:"};
  return RunOp(frame, false, [&]() -> bool {
    if (!items) items = NewAs<IZDGXHLTaxHZItems, TZDGXHLTaxHZItems>();
    items->Clear();

    bool sent = false;
    if (TStatus s = MonthHasSentDeclaration(sent); !s.ok()) return Fail(frame, s, false);
    if (sent) return Fail(frame, TStatus::Error(kErrMessage, kHZMonthDeclaredText), false);

    IntfPtr<IZDGXHLQYXXMgr> qyxxMgr = GetZDGXHLQYXXMgr();
    if (!qyxxMgr) throw EFailure(u"无法取得企业信息管理接口。");
    IntfPtr<IZDGXHLQYXXItems> companies;
    if (qyxxMgr->LoadObjects(companies, nullptr, view.get()) != 0) {
      IntfPtr<IErrorInfo> e;
      qyxxMgr->ErrorInfo(e);
      return Fail(frame, TStatus::FromError(e.get()), false);
    }

    view->SetText(u"正在获取上市公司汇总信息");
    view->Show();
    view->SetPosition(0);

    const WideString requestFile = GetFileService()->MakeTempFileName(kHZServiceCode, u".xml");
    if (TStatus s = DoBuildRequest_HQHZXX(requestFile); !s.ok()) return Fail(frame, s, false);

    IntfPtr<INetManager> net = GetNetManager();
    IntfPtr<INetRequest> request;
    net->CreateRequest(kHZServiceCode, request);
    if (!request) throw EFailure(u"无法创建网络请求。");
    IntfPtr<INetFiles> sendFiles;
    request->SendFiles(sendFiles);
    IntfPtr<INetFile> file;
    sendFiles->NewItem(file);
    file->SetName(hz::FileNamePart(requestFile));
    file->SetFileName(requestFile);
    sendFiles->Add(file.get());
    view->SetPosition(40);

    if (net->Send(request.get()) != 0) {
      IntfPtr<IErrorInfo> e;
      net->GetLastError(e);
      return Fail(frame, TStatus::FromError(e.get()), false);
    }

    // The payload is the first "zdhzsj.xml"; the reply head is passed over.
    zplat::XmlDocument doc;
    bool loaded = false;
    IntfPtr<INetFiles> received;
    request->ReceivedFiles(received);
    for (std::int32_t i = 0; received && i < received->GetCount(); ++i) {
      IntfPtr<INetFile> f;
      received->GetItem(i, f);
      if (!f) continue;
      const WideString fullName = f->GetFileName();
      const WideString name = hz::FileNamePart(fullName);
      if (SameText(name, kReplyHeadFile)) continue;
      if (SameText(name, kHZPayloadName)) {
        if (!LoadXmlFile(doc, fullName))
          throw EFailure(u"读取汇总信息文件失败：" + doc.LastError());
        loaded = true;
        break;
      }
    }
    view->SetPosition(60);
    zplat::XmlNode list = loaded ? doc.DocumentElement().Child(u"zdhzsjlb") : zplat::XmlNode();
    if (!list) return Fail(frame, TStatus::Error(kErrMessage, u"解析企业信息失败。"), false);

    const std::int32_t agent = hz::CurrentAgent();
    const WideString sdyf = hz::CurrentSDYF();
    IntfPtr<IZDGXHLFJXXCodeDict> dict;
    for (const zplat::XmlNode& row : list.Children()) {
      IntfPtr<TZDGXHLTaxHZItem> item = New<TZDGXHLTaxHZItem>();
      FillItem(*item, row);
      IntfPtr<IZDGXHLQYXXItem> entry = FindCompany(companies.get(), item.get());
      item->FQYXX = entry;
      if (entry && item->FSFHGT == 0) {
        item->FZGSWJGDM = entry->GetZGSWJG();
        item->FZGSWJGMC = entry->GetZGSWJGMC();
      } else if (entry) {
        // stock-connect income is declared under the stock-connect registration
        if (!dict) dict = GetFJXXCodeDict();
        const WideString djxh = dict->GetHGTDJXH();
        item->FZGSWJGDM = dict->GetSWJGDMByDJXH(djxh);
        item->FZGSWJGMC = dict->GetSWJGMCByDJXH(djxh);
      }
      item->FKJYWRID = agent;
      item->FSDYF = sdyf;
      items->Add(static_cast<IZDGXHLTaxHZItem*>(item.get()));
    }
    view->SetPosition(80);

    // The month is replaced only now, after a good reply: the old data and
    // the new rows in one transaction, all rows or none.
    IntfPtr<IDBMechanism> db = GetDBMechanism();
    TTransaction trans(db.get());
    if (!trans.Begin()) return Fail(frame, TStatus::RefusedSQL(frame.Name, u"BEGIN"), false);
    // the host is told the deletion failed; the log keeps why
    if (TStatus s = DeleteCurrentSDYFData(); !s.ok())
      return Fail(frame, TStatus::Error(kErrMessage, u"删除已下载数据失败。", s.logLine()), false);
    if (items->GetCount() > 0) {
      if (TStatus s = DoSaveObject_insert(items.get(), view.get(), true); !s.ok()) return Fail(frame, s, false);
    }
    if (!trans.Commit()) return Fail(frame, TStatus::RefusedSQL(frame.Name, u"COMMIT"), false);
    // a good download that brought nothing says so
    if (items->GetCount() == 0) ReportStatus(frame, TStatus::Error(kErrMessage, kNoDetailsText));
    view->SetPosition(100);
    return true;
  });
}

}  // namespace zdgxhl
