#include "cmd_common.h"

#include <filesystem>

namespace cli {

using namespace zdgxhl;

std::string PropText(IBusinessObject& record, const char16_t* name) {
  WideString v;
  record.GetPropTextByName(name, v);
  return U8(v);
}

bool SetProp(Session& s, IBusinessObject& record, const std::string& name, const std::string& value) {
  WideString error;
  if (!record.HasProperty(W(name))) {
    s.Out().Error("unknown property " + name);
    return false;
  }
  if (record.SetPropTextByName(W(name), W(value), error)) return true;
  s.Out().Error(name + ": " + (error.empty() ? std::string("invalid value ") + value : U8(error)));
  return false;
}

std::vector<Column> CompanyColumns() {
  return {Prop("QYID"), Prop("NSRSBH"), Prop("QYMC"), Prop("ZGSWJG"), Prop("ZGSWJGMC"), Prop("DJXH"),
          Prop("SFHGT")};
}

namespace {
IntfPtr<IZDGXHLQYXXItem> CompanyOf(IBusinessObject& summary) {
  IntfPtr<IZDGXHLTaxSummaryItem> s = IntfPtr<IBusinessObject>(&summary).As<IZDGXHLTaxSummaryItem>();
  return s ? s->GetQYXXItem() : IntfPtr<IZDGXHLQYXXItem>();
}
Column CompanyProp(const char16_t* name, const std::string& title) {
  return Column{title, [name](IBusinessObject& r) {
                  IntfPtr<IZDGXHLQYXXItem> c = CompanyOf(r);
                  return c ? PropText(*c, name) : std::string();
                }};
}
}  // namespace

std::vector<Column> SummaryColumns() {
  return {Prop("WYID"),  Prop("SDYF"),  CompanyProp(u"QYID", "QYID"), CompanyProp(u"NSRSBH", "NSRSBH"),
          CompanyProp(u"QYMC", "QYMC"), CompanyProp(u"SFHGT", "SFHGT"), Prop("SRE"), Prop("MSSD"), Prop("ZYKCJZE"),
          Prop("YNSSDE"), Prop("SL"), Prop("YNSE"), Prop("SJYNSE"), Prop("SFMXSB"), Prop("SBWYID")};
}

JsonExtras SummaryExtras() {
  return [](IBusinessObject& r) {
    std::vector<std::pair<std::string, std::string>> extra;
    if (IntfPtr<IZDGXHLQYXXItem> c = CompanyOf(r)) extra.emplace_back("QYXXItem", RecordJson(*c));
    return extra;
  };
}

std::vector<Column> DetailColumns() {
  return {Prop("WYID"), Prop("HZWYID"), Prop("XM"), Prop("ZZLX"), Prop("ZZHM"), Prop("QSRQ"), Prop("ZZRQ"),
          Prop("SRE"), Prop("MSSD"), Prop("ZYKCJZE"), Prop("YNSSDE"), Prop("YNSE"), Prop("SJYNSE")};
}

std::vector<Column> DeclarationColumns() {
  return {Prop("WYID"),  Prop("SBCS"), Prop("SDYF"),  Prop("SWJGDM"), Prop("SWJGMC"), Prop("SFHGT"),
          Prop("QYSL"),  Prop("SRE"),  Prop("YNSE"),  Prop("SBLX"),   Prop("BBZT"),   Prop("WYSBH"),
          Column{"临时", [](IBusinessObject& r) { return PropText(r, u"IsTemp") == "1" ? "是" : ""; }}};
}

std::vector<Column> SummaryDataItemColumns() {
  return {Prop("HZBH"), Prop("SSGSNSRSBH"), Prop("SSGSMC"), Prop("ZGSWJGDM"), Prop("SFHGT"), Prop("SRE"),
          Prop("YNSE"), Prop("YINGKJSE"), Prop("YSBSE"), Prop("SJYNSE")};
}

std::vector<Column> SummaryDataDeclarationColumns() {
  return {Prop("WYSBH"), Prop("SDYF"), Prop("ZGSWJGDM"), Prop("SFHGT"), Prop("BBZT"), Prop("SBFKXX")};
}

IntfPtr<IZDGXHLQYXXItems> LoadCompanies(Session& s, IZDGXHLQYXXCondition* condition) {
  IZDGXHLQYXXMgr* mgr = s.Company();
  if (!mgr) return {};
  IntfPtr<IZDGXHLQYXXItems> items;
  s.Clear(mgr);
  const bool ok = mgr->LoadObjects(items, condition, nullptr) == 0;
  if (!s.Outcome(mgr, ok, "loading the companies")) return {};
  return items;
}

bool IsAmount(const std::string& text) {
  Currency c;
  return !text.empty() && Currency::TryParse(text, c);
}

std::string FullPath(const std::string& file) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(file, ec);
  return ec ? file : p.lexically_normal().string();
}

bool Confirmed(Session& s, const std::string& question) {
  return s.Env().UI().Confirm(W(question), 0) != kAnswerCancel;
}

}  // namespace cli
