// A Windows host in miniature: registers the global window class carrying its
// factory table, loads zdgxhl.dll, calls the five exports, obtains the four
// managers through GetServiceClass_50F165E61988 and drives them through their
// interfaces only: property text conversion, the tax of an income summary,
// the status text and the unique number of a declaration, the company
// deletion report (a GBK file), and the company download through a scripted
// network and a recording database, so that the MSXML reader and the code
// page conversions of the Windows platform layer run for real (and a reply
// with a DOCTYPE is refused). Then ServicesFinal, the end of the factory's
// services and FreeLibrary, which restores the application's window.
//
// Prints one line per check; the exit status is the number of failed checks.
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/host_core.h"
#include "env/global_access.h"
#include "f_CodeDictIntf.h"
#include "f_SaveTypes.h"
#include "f_ServiceLib.h"
#include "f_ZDGXHLDeclareIntf.h"
#include "f_ZDGXHLQYXXIntf.h"
#include "f_ZDGXHLTaxHZMgrIntf.h"
#include "f_ZDGXHLTaxMgrIntf.h"
#include "net/scripted_net.h"
#include "stored_zip.h"
#include "win_host.h"

// After our headers: windows.h defines S_OK and CS_GLOBALCLASS as macros.
#include <windows.h>

using namespace zdgxhl;
using zhost::FromUtf8;
using zhost::ToUtf8;

namespace {

// ---------------------------------------------------------------- checks
int g_failures = 0;

// A failed check is only printed and counted, and the run goes on. Code that would use a missing
// object or index afterwards therefore needs its own guard, as the early returns in the scenarios
// show.
void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++g_failures;
}

// CheckEq names Show for both values even when they agree, so each type compared through it needs
// an overload. The overloads must stand above CheckEq: for a built-in type such as std::int32_t
// the compiler looks only at what was declared before the template.
std::string Show(const WideString& s) { return "\"" + ToUtf8(s) + "\""; }
std::string Show(const std::string& s) { return "\"" + s + "\""; }
std::string Show(std::int32_t v) { return std::to_string(v); }
std::string Show(std::uintptr_t v) { return std::to_string(v); }
std::string Show(Currency c) { return c.FixedText(4, false); }

// Both values share one template parameter and must have exactly the same type. That is why main
// casts the size of the error list to std::int32_t before comparing it with 0.
template <class T>
void CheckEq(const T& got, const T& want, const std::string& what) {
  bool ok = got == want;
  Check(ok, ok ? what : what + ": got " + Show(got) + ", want " + Show(want));
}
// A char16_t literal and a WideString would give the template two different types and not compile.
// This overload takes the literal and turns it into a WideString first.
void CheckEq(const WideString& got, const char16_t* want, const std::string& what) {
  CheckEq(got, WideString(want), what);
}

// Statements recorded by the database against those expected; on a
// difference every recorded statement is printed.
void CheckStatements(const std::vector<WideString>& got, const std::vector<WideString>& want, const std::string& what) {
  std::string text = what;
  // The vectors are compared element by element, so a statement too many, one too few or two in
  // another order fails as well. Only the recorded statements are added to the text; the expected
  // ones stand at the call.
  if (got != want)
    for (const WideString& g : got) text += "\n       got: " + ToUtf8(g);
  Check(got == want, text);
}

// Amounts are given as raw units of a ten-thousandth: Money(12345000) is 1234.5 and Money(5) is
// 0.0005.
Currency Money(std::int64_t tenThousandths) { return Currency::FromRaw(tenThousandths); }

// ---------------------------------------------------------------- the library
template <class F>
F Proc(HMODULE lib, const char* name) {
  // The cast goes through void (*)(), the neutral function type that compilers accept between
  // unrelated signatures without a warning. A name the library does not export gives null here,
  // which Complete() reports later.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(lib, name)));
}

// The length is passed along, so the text is not cut at a null character inside it. The caller
// owns the result and releases it with SysFreeString, as Lookup and main do.
zplat::BSTR Bstr(const WideString& s) {
  return zplat::SysAllocStringLen(s.data(), static_cast<std::uint32_t>(s.size()));
}

// The loaded library and its five entry points. There is no destructor: main calls FreeLibrary
// itself, because the managers, the registered classes and the factory's services have to go
// first, in that order.
struct Library {
  HMODULE Module = nullptr;
  ZdgxhlSetAppHandleFn SetAppHandle = nullptr;
  ZdgxhlSetServiceFactoryFn SetServiceFactory = nullptr;
  ZdgxhlServicesInitFn ServicesInit = nullptr;
  ZdgxhlServicesFinalFn ServicesFinal = nullptr;
  ZdgxhlGetServiceClassFn GetServiceClass = nullptr;

  // Returns true as soon as the module is loaded, even if an export was not found; Complete() must
  // be asked before the pointers are called.
  bool Load(const char* path) {
    Module = LoadLibraryA(path);
    if (!Module) return false;
    SetAppHandle = Proc<ZdgxhlSetAppHandleFn>(Module, "SetAppHandle_50F165E61988");
    SetServiceFactory = Proc<ZdgxhlSetServiceFactoryFn>(Module, "SetServiceFactory_50F165E61988");
    ServicesInit = Proc<ZdgxhlServicesInitFn>(Module, "ServicesInit_50F165E61988");
    ServicesFinal = Proc<ZdgxhlServicesFinalFn>(Module, "ServicesFinal_50F165E61988");
    GetServiceClass = Proc<ZdgxhlGetServiceClassFn>(Module, "GetServiceClass_50F165E61988");
    return true;
  }
  bool Complete() const {
    return SetAppHandle && SetServiceFactory && ServicesInit && ServicesFinal && GetServiceClass;
  }

  // The class registered under a name, and the error text of the lookup.
  const TServiceClass* Lookup(const WideString& name, WideString& error) {
    zplat::BSTR n = Bstr(name);
    // The error argument goes in with a text already in it. A successful lookup has to clear it,
    // which main verifies with error.empty(); starting with an empty string would not show the
    // difference.
    zplat::BSTR e = Bstr(u"earlier text");
    const TServiceClass* cls = GetServiceClass(n, &e);
    // The string is passed by address, so the library may have replaced it or set it to null. The
    // text is copied out by its stored length, and whatever the variable holds afterwards is what
    // gets freed below.
    error = e ? WideString(e, zplat::SysStringLen(e)) : WideString();
    zplat::SysFreeString(n);
    zplat::SysFreeString(e);
    return cls;
  }

  // A manager as a host makes one: class by its key, instance, interface.
  template <class I>
  IntfPtr<I> Create() {
    // The key of a manager's class is the text form of its interface's IID, so the interface type
    // alone picks the class. An unknown key or a class without a creator gives null; main tests
    // all four managers before any scenario uses them.
    WideString error;
    const TServiceClass* cls = Lookup(GUIDToString(I::IID), error);
    if (!cls || !cls->Create) return nullptr;
    return IntfPtr<IInterface>::Adopt(cls->Create()).template As<I>();
  }
};

// ---------------------------------------------------------------- the host
struct Host {
  WideString Root, Data, Work;
  // The objects are kept under their concrete types, because the checks read what they recorded
  // (statements, requests, counters), while the library reaches them only through the interfaces
  // set in Global.
  IntfPtr<zsmoke::RecordingFactory> Factory;
  IntfPtr<zhost::GlobalAccess> Global;
  IntfPtr<zsmoke::RecordingDatabase> Db;
  IntfPtr<zsmoke::BaseFuncs> Base;
  IntfPtr<zsmoke::UIService> UI;
  IntfPtr<zhost::ScriptedNetManager> Net;
};

WideString TempRoot() {
  wchar_t buf[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH, buf);
  // GetTempPathW returns the length without the terminating null, so the text is built from
  // exactly that many characters. If the call fails, n is 0 and the folder becomes relative to the
  // current directory.
  WideString temp(reinterpret_cast<const char16_t*>(buf), n);
  if (!temp.empty() && temp.back() != u'\\') temp += u'\\';
  // The process id keeps runs at the same time apart. The result ends in a backslash, and
  // SetUpHost appends names to it without adding a separator.
  return temp + u"zdgxhl-smoke-" + FromUtf8(std::to_string(GetCurrentProcessId())) + u"\\";
}

// The work folder has a Chinese name, so that wide file names run through the
// library's file writing and the XML reader. The receive folder of the
// scripted network is plain ASCII: that host unit names its folders in
// narrow text.
void SetUpHost(Host& h) {
  h.Root = TempRoot();
  // Data and Work end in a backslash too. CheckRegistrationDownload relies on that when it cuts
  // h.Work.size() characters off a path to get the bare file name.
  h.Data = h.Root + u"data\\";
  h.Work = h.Root + u"工作\\";
  // With an error code the file system calls do not throw. The code is not looked at, so a folder
  // that could not be made shows up only in the later checks.
  std::error_code ec;
  std::filesystem::remove_all(zplat::NativePath(h.Root), ec);  // what a failed run with this process id kept
  std::filesystem::create_directories(zplat::NativePath(h.Data), ec);
  std::filesystem::create_directories(zplat::NativePath(h.Work), ec);
  // The company list's column description (read by the host's column object).
  zsmoke::WriteFileBytes(h.Data + u"ZDGXHLQYXX.dat",
                         "NSRSBH|\xE7\xBA\xB3\xE7\xA8\x8E\xE4\xBA\xBA\xE8\xAF\x86\xE5\x88\xAB\xE5\x8F\xB7|1|20\r\n");

  h.Factory = New<zsmoke::RecordingFactory>();
  h.Factory->Debug().SetActive(false);  // no trace lines; errors are still logged
  h.Db = New<zsmoke::RecordingDatabase>();
  h.Base = New<zsmoke::BaseFuncs>(h.Work);
  h.UI = New<zsmoke::UIService>();
  h.Net = zhost::NewScriptedNetManager(ToUtf8(h.Root) + "recv");
  h.Global = New<zhost::GlobalAccess>();
  h.Global->SetDBMechanism(IntfPtr<IDBMechanism>(h.Db.get()));
  h.Global->SetBaseFuncs(IntfPtr<IBaseFuncs>(h.Base.get()));
  h.Global->SetUIService(IntfPtr<IUIService>(h.UI.get()));
  h.Global->SetNetManager(IntfPtr<INetManager>(h.Net.get()));
  h.Global->SetFileService(NewAs<IFileService, zsmoke::FileService>(h.Work));
  h.Global->SetCurrentKjywr(NewAs<ICurrentKjywr, zsmoke::CurrentKjywr>());
  h.Global->SetCurrentPeriod(NewAs<ICurrentPeriod, zsmoke::CurrentPeriod>());
  h.Global->SetSubAppInfo(NewAs<ISubAppInfo, zsmoke::SubAppInfo>(h.Data, h.Work));
  h.Global->SetSysConfig(NewAs<ISysConfig, zsmoke::SysConfig>());
  h.Global->SetCryptParamSource([] { return WideString(u"smoke-crypt-parameter"); });

  zsmoke::RecordingFactory& f = *h.Factory;
  // Services are registered under the IID by which they are asked for, as one shared instance
  // each. The column object below is registered as a creator instead, so each call of it makes a
  // new one.
  f.RegisterService(IGlobalAccess::IID, static_cast<IGlobalAccess*>(h.Global.get()));
  f.RegisterService(ICodeDict::IID, NewAs<ICodeDict, zsmoke::CodeDict>().get());
  f.RegisterService(IDKDJManager::IID, NewAs<IDKDJManager, zsmoke::DKDJManager>().get());
  f.AddCreator(GUIDToString(IColumnInfos::IID), [] { return NewAs<IInterface, zhost::ColumnInfos>(); });
}

// The company register: two companies of agent 7 (the first with an income
// summary, so that it cannot be deleted) and one of another agent.
void SeedDatabase(zsmoke::RecordingDatabase& db) {
  zsmoke::RecordingDatabase::Table companies;
  // The cells of every row are texts in exactly this order, 23 to a row. A cell left out would
  // shift the following ones into the wrong columns.
  companies.Columns = {u"QYID",   u"KJYWRID", u"NSRSBH", u"QYMC",     u"ZGSWJG",     u"ZGSWJGMC", u"DJXH", u"LXDZ",
                       u"LXDH",   u"YZBM",    u"DZXX",   u"CWFZR",    u"FRDB",       u"HYDM",     u"HYMC", u"JJLX",
                       u"JJLXMC", u"BSRXM",   u"XSJGDM", u"DWLSGXDM", u"ZGSWSKFJDM", u"SSGLYDM",  u"SFHGT"};
  // The scenarios lean on particular cells. Company 2 has XSJGDM X1 and SFHGT 1, so that the
  // refresh can show the first emptied and the second kept. Company 3 has a quote in its name and
  // belongs to agent 8, so it must not appear in the list of agent 7.
  companies.Rows = {
      {u"1",
       u"7",
       u"91310000MA1K000001",
       u"上海甲乙科技股份有限公司",
       u"13101000000",
       u"国家税务总局上海市税务局",
       u"10113101000011111111",
       u"上海市浦东新区1号",
       u"021-1111111",
       u"200120",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"0"},
      {u"2",
       u"7",
       u"91440300MA5F000003",
       u"丙丁控股有限公司",
       u"14403000000",
       u"国家税务总局深圳市税务局",
       u"10114403000012345678",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"X1",
       u"",
       u"",
       u"",
       u"1"},
      {u"3",
       u"8",
       u"91110000MA00000005",
       u"庚辛'实业有限公司",
       u"11101000000",
       u"国家税务总局北京市税务局",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"",
       u"0"},
  };
  db.Seed(u"ZDGXHLQYXXB", companies);
  zsmoke::RecordingDatabase::Table summaries;
  summaries.Columns = {u"WYID", u"KJYWRID", u"QYID", u"SDYF", u"SRE"};
  // Only company 1 has a summary. The deletion report's \"one of two deleted\" follows from this
  // row; a summary for company 2 would change the expected statements and the report.
  summaries.Rows = {{u"SMK00000001", u"7", u"1", u"202406", u"1000.00"}};
  db.Seed(u"ZDGXHLSBHZB", summaries);
}

// ---------------------------------------------------------------- scenarios
const WideString kKeys[] = {u"{1452DABD-7D83-4B4F-BA9B-F64B8CCA73AD}", u"{37CC718E-3BB6-45EA-8398-20A764F9FA91}",
                            u"{C80ED850-A574-4EE2-B84B-EEB2459A828C}", u"{10E34BFF-9B7C-47D4-9EB8-F86F0A77A14D}"};

void CheckPropertyText(IZDGXHLQYXXMgr& companies, IZDGXHLTaxMgr& tax) {
  IntfPtr<IZDGXHLQYXXItem> c;
  companies.NewItem(c);
  WideString text, error;
  // The error text is emptied before each assignment, so a message left by an earlier refusal
  // cannot satisfy the next check.
  auto set = [&](IBusinessObject& o, const char16_t* name, const char16_t* value) {
    error.clear();
    return o.SetPropTextByName(name, value, error);
  };
  auto get = [&](IBusinessObject& o, const char16_t* name) {
    o.GetPropTextByName(name, text);
    return text;
  };
  // The pair 12.5 and 13.5 is needed to pin the rounding down: cutting off the fraction would also
  // give 12 for the first, and rounding halves up would also give 14 for the second. Only halves
  // to even gives 12 and 14.
  Check(set(*c, u"QYID", u"12.5") && get(*c, u"QYID") == u"12", "integer text 12.5 stores 12 (halves to even)");
  Check(set(*c, u"QYID", u"13.5") && get(*c, u"QYID") == u"14", "integer text 13.5 stores 14");
  // 2147483648 is 2 to the 31st, one more than a 32-bit signed integer holds. It is a well-formed
  // number and so gets the range message, while abc below gets the format message.
  Check(!set(*c, u"QYID", u"2147483648"), "integer text 2147483648 is refused");
  CheckEq(error, u"给[TZDGXHLQYXXItem.QYID]属性赋值异常，[2147483648]数据过大或者过小。", "  with the range message");
  CheckEq(get(*c, u"QYID"), u"14", "  and the property keeps its value");
  Check(!set(*c, u"QYID", u"abc"), "integer text abc is refused");
  CheckEq(error, u"给[TZDGXHLQYXXItem.QYID]属性赋值异常，[abc]不是正确的整型数据格式。", "  with the format message");
  Check(set(*c, u"SFHGT", u"TRUE") && c->GetSFHGT() && get(*c, u"SFHGT") == u"1", "Boolean TRUE stores true, read 1");
  Check(set(*c, u"SFHGT", u"false") && !c->GetSFHGT() && get(*c, u"SFHGT") == u"0", "Boolean false stores false");
  Check(set(*c, u"SFHGT", u"1") && c->GetSFHGT(), "Boolean 1 stores true");
  Check(!set(*c, u"SFHGT", u"yes"), "Boolean yes is refused");
  CheckEq(error, u"给[TZDGXHLQYXXItem.SFHGT]属性赋值异常，[yes]不是正确的布尔数据格式。", "  with the format message");
  // The text 2 reads as a number but is neither 0 nor 1, so the refusal speaks of the range; yes
  // above is no number at all and gets the format message.
  Check(!set(*c, u"SFHGT", u"2"), "Boolean 2 is refused");
  CheckEq(error, u"给[TZDGXHLQYXXItem.SFHGT]属性赋值异常，[2]数据过大或者过小。", "  with the range message");
  CheckEq(c->GetPropKindByName(u"NOSUCH"), -1, "no kind for an unknown property");

  IntfPtr<IZDGXHLTaxSummaryItem> s;
  tax.NewSummaryItem(s);
  // The currency sign and the thousands comma are accepted on input but do not come back: the text
  // read is 1234.50, with two decimals and no separators.
  Check(set(*s, u"SRE", u"￥1,234.50"), "money text ￥1,234.50 is accepted");
  CheckEq(s->GetSRE(), Money(12345000), "  and stores 1234.5");
  CheckEq(get(*s, u"SRE"), u"1234.50", "  read back as 1234.50");
  // This runs after 1234.50 was stored, so it shows that an empty text overwrites the amount with
  // 0 and does not leave the old one standing.
  Check(set(*s, u"SRE", u"") && get(*s, u"SRE") == u"0.00", "empty money text stores 0");
}

// One summary serves all the steps, and each setter's value stays until it is set again. A step
// added in the middle has to consider what the steps before it left, such as the rate of 20.
void CheckCalcTax(IZDGXHLTaxMgr& tax) {
  IntfPtr<IZDGXHLTaxSummaryItem> s;
  tax.NewSummaryItem(s);
  CheckEq(s->GetKJYWRID(), 7, "a new summary belongs to the current agent");
  CheckEq(s->GetSDYF(), u"202406", "  and the current income month");

  s->SetSRE(Currency::FromInt(1000));
  s->SetSL(Currency::FromInt(20));
  CheckEq(s->CalcTax(), 0, "CalcTax of income 1000 at 20 %");
  CheckEq(s->GetYNSSDE(), Money(10000000), "  taxable income 1000");
  CheckEq(s->GetYNSE(), Money(2000000), "  tax 200");
  CheckEq(s->GetSJYNSE(), Money(2000000), "  tax payable 200");
  CheckEq(s->GetKCJJCXMHJ(), Money(0), "  no deduction");

  // 100 - 80 - 30 would be -10; the taxable income is held at 0 and the tax with it. The deduction
  // total is still the full donation of 30, and the exemption of 80 is not part of it. The rate is
  // still 20 from the step before.
  s->SetSRE(Currency::FromInt(100));
  s->SetMSSD(Currency::FromInt(80));
  s->SetZYKCJZE(Currency::FromInt(30));
  CheckEq(s->CalcTax(), 0, "CalcTax with exemption and donation above the income");
  CheckEq(s->GetYNSSDE(), Money(0), "  taxable income 0");
  CheckEq(s->GetYNSE(), Money(0), "  tax 0");
  CheckEq(s->GetKCJJCXMHJ(), Money(300000), "  deduction 30");

  // Exemption and donation must be cleared, or they would still be taken off the new income. With
  // both at 0, raw 1000100 is 100.01, and 20 % of it is 20.002, raw 200020.
  s->SetMSSD(Money(0));
  s->SetZYKCJZE(Money(0));
  s->SetSRE(Money(1000100));
  s->CalcTax();
  CheckEq(s->GetYNSE(), Money(200020), "income 100.01 at 20 % gives 20.0020");
  // 10 % of 0.0005 is 0.00005, exactly half of the smallest unit. Rounding up would give raw 1;
  // the even neighbour is 0.
  s->SetSRE(Money(5));
  s->SetSL(Currency::FromInt(10));
  s->CalcTax();
  CheckEq(s->GetYNSE(), Money(0), "0.0005 at 10 % rounds half to even: 0.0000");

  // 123 is a tax the calculation would not give for an income of 0. Finding it unchanged
  // afterwards shows that the refused call returned before writing any result.
  s->SetYNSE(Money(123));
  s->SetSRE(Money(0));
  CheckEq(s->CalcTax(), -1, "CalcTax of income 0 is refused");
  CheckEq(s->GetYNSE(), Money(123), "  and changes nothing");

  IntfPtr<IZDGXHLTaxDetailItem> d;
  tax.NewDetailItem(d);
  CheckEq(d->GetSL(), Currency::FromInt(20), "a new detail has rate 20");
  d->SetSRE(Currency::FromInt(1000));
  Check(d->CalcTax() == 0 && d->GetYNSE() == Money(2000000), "CalcTax of a detail: 1000 at 20 % gives 200");
}

void CheckDeclarationStatus(IZDGXHLDeclareMgr& declarations) {
  IntfPtr<IZDGXHLDeclareInfo> info;
  declarations.NewDeclareInfo(info);
  Check(info != nullptr, "NewDeclareInfo");
  if (!info) return;
  Check(info->GetZFFKBZ() == -2 && info->GetSBCS() == 1 && info->GetXZCS() == 0,
        "a new declaration: ZFFKBZ -2, SBCS 1, XZCS 0");
  CheckEq(info->GetBBZT(), u"未申报", "  reads 未申报");
  CheckEq(info->GetKJYF(), u"202407", "  for the current withholding month");

  // The four status fields a declaration's text depends on, and the text expected for them.
  struct Case {
    std::int32_t SBBZ, SBFKBZ, KKFKBZ, ZFFKBZ;
    const char16_t* Text;
  };
  // Rows that differ in one field show which one decides. With 2, 3, 0 a ZFFKBZ of -2 reads as
  // declared but not deducted, while 1 or 2 turns the text to the voiding. Combinations without a
  // text of their own, such as KKFKBZ 6 or SBFKBZ 1, must read as empty.
  const Case cases[] = {
      {3, 4, 0, -2, u"已作废"},
      {2, 4, 0, -2, u"申报失败"},
      {1, 0, 0, -2, u"未申报"},
      {2, 5, 0, -2, u"申报处理中"},
      {2, 6, 0, -2, u"未申报"},
      {2, 3, 0, -2, u"申报成功,未扣款"},
      {2, 3, 1, -2, u"申报成功,扣款成功"},
      {2, 3, 3, -2, u"申报成功,无需扣款"},
      {2, 3, 6, -2, u""},
      {2, 3, 0, 1, u"申报成功,作废成功"},
      {2, 3, 0, 2, u"作废处理中"},
      {2, 0, 0, -2, u"已申报未反馈"},
      {2, 1, 0, -2, u""},
  };
  for (const Case& c : cases) {
    // The same declaration is used for every row, so all four fields are set each time; one left
    // out would carry over its value from the previous row.
    info->SetSBBZ(c.SBBZ);
    info->SetSBFKBZ(c.SBFKBZ);
    info->SetKKFKBZ(c.KKFKBZ);
    info->SetZFFKBZ(c.ZFFKBZ);
    CheckEq(info->GetBBZT(), c.Text,
            "BBZT of SBBZ " + std::to_string(c.SBBZ) + ", SBFKBZ " + std::to_string(c.SBFKBZ) + ", KKFKBZ " +
                std::to_string(c.KKFKBZ) + ", ZFFKBZ " + std::to_string(c.ZFFKBZ));
  }
  // The last row of the table reads as empty, which could not be told from a failed read. SBFKBZ 0
  // gives a text again, with KKFKBZ 0 and ZFFKBZ -2 still set from that row.
  info->SetSBBZ(2);
  info->SetSBFKBZ(0);
  WideString text;
  info->GetPropTextByName(u"BBZT", text);
  CheckEq(text, u"已申报未反馈", "BBZT through the property text");
}

// An empty text counts as no digits, so the caller does not need to test for it separately.
bool IsDigits(const WideString& s) {
  for (char16_t c : s)
    if (c < u'0' || c > u'9') return false;
  return !s.empty();
}

// The counter of a WYSBH: 17 digits of a date and time (yyyymmddhhnnsszzz).
bool IsStamp17(const WideString& s) {
  // Length and digits are tested first because num depends on them: substr needs the positions to
  // exist and stoi throws on a text without digits. In 20240715102030123 the parts are month 07 at
  // 4, day 15 at 6, hour 10 at 8, minute 20 at 10 and second 30 at 12. Year and milliseconds may
  // be any digits, and the day is not matched to its month.
  if (s.size() != 17 || !IsDigits(s)) return false;
  auto num = [&](std::size_t at, std::size_t len) { return std::stoi(ToUtf8(s.substr(at, len))); };
  return num(4, 2) >= 1 && num(4, 2) <= 12 && num(6, 2) >= 1 && num(6, 2) <= 31 && num(8, 2) < 24 && num(10, 2) < 60 &&
         num(12, 2) < 60;
}

void CheckNewWYSBH(IZDGXHLDeclareMgr& declarations) {
  IntfPtr<IZDGXHLDeclareInfo> info;
  declarations.NewDeclareInfo(info);
  if (!info) return;
  info->SetSWJGDM(u"13101000000");
  WideString first, second;
  // Made before SBLX and SBCS are set, so the number has to carry a new declaration's own values,
  // 0 and 1, hence the ending _0_01. The second call follows after they became 1 and 2.
  declarations.NewWYSBH(info.get(), first);
  info->SetSBLX(1);
  info->SetSBCS(2);
  declarations.NewWYSBH(info.get(), second);
  const WideString prefix = u"SB0603_13101000000_";
  // The prefix has 19 characters and the stamp 17, so cut is 36. The remaining five are the type
  // and the count with their underscores.
  const std::size_t cut = prefix.size() + 17;
  Check(first.size() == cut + 5 && first.compare(0, prefix.size(), prefix) == 0 &&
            IsStamp17(first.substr(prefix.size(), 17)) && first.substr(cut) == u"_0_01",
        "NewWYSBH: SB0603_<SWJGDM>_<time stamp>_<SBLX>_<SBCS> (" + ToUtf8(first) + ")");
  Check(second.size() == cut + 5 && second.substr(cut) == u"_1_02",
        "  the type and the two-digit count of the version");
  // Up to cut both texts have the same length and differ only in digits, so comparing them as text
  // orders them as numbers. The calls follow each other closely, and the second must be greater
  // even if both fall into the same millisecond.
  Check(second.size() == first.size() && second.substr(0, cut) > first.substr(0, cut), "  a later number is greater");
}

// The bureau's reply documents.
const char kReplyHead[] = "<?xml version=\"1.0\" encoding=\"GBK\"?><SB_HEAD><FHM>0</FHM></SB_HEAD>";

// Several details come back in the expected INSERT: the blanks around NSRBM_NEW are gone, A&amp;B
// has become A&B, and as there is no HYMC the industry name is looked up from HY 6620. The text is
// converted to GBK to agree with the encoding its declaration names.
std::string RegistrationPayloadGbk() {
  const std::string utf8 =
      "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n"
      "<QYXXLIST><SB_KJYWRJBXX><BTXX/><JCXX><ROW NSRBM_NEW=\" 91440300MA5F000009 \" KJYWRMC=\"深圳戊己股份有限公司\" "
      "SB_KJYWRJBXX_SWJGBM=\"14403000000\" SB_KJYWRJBXX_SWJGMC=\"国家税务总局深圳市税务局\" "
      "DJXH=\"10114403000098765432\" KJYWRDZ=\"深圳市南山区科技园1号A&amp;B座\" LXDH=\"0755-12345678\" "
      "YZBM=\"518000\" DZXX=\"tax@example.com\" CWFZR=\"张三\" FRXM=\"李四\" HY=\"6620\" JJLX=\"159\" "
      "JJLXMC=\"其他股份有限公司\" BSRXM=\"王五\" DWLSGX_DM=\"90\" ZGSWSKFJ_DM=\"14403050000\" "
      "SSGLY_DM=\"14403050012\"/></JCXX></SB_KJYWRJBXX></QYXXLIST>";
  return zplat::Utf8ToGbk(utf8);
}

// Unlike the registration payload, ROW stands directly under SB_KJYWRJBXX without a JCXX around
// it, and HYMC is given. The name given here is the one stored, not the one the dictionary has for
// 6620. The percent sign in the company name has to pass unchanged into the statement and the
// report.
const char kRefreshPayloadUtf8[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<QYXXLIST><SB_KJYWRJBXX><BTXX/><ROW NSRBM_NEW=\"91440300MA5F000003\" KJYWRMC=\"丙丁100%控股股份有限公司\" "
    "SB_KJYWRJBXX_SWJGBM=\"14403000000\" SB_KJYWRJBXX_SWJGMC=\"国家税务总局深圳市税务局\" "
    "DJXH=\"10114403000012345678\" LXDH=\"0755-87654321\" HY=\"6620\" "
    "HYMC=\"资本市场服务\"/></SB_KJYWRJBXX></QYXXLIST>";

void CheckRegistrationDownload(Host& h, IZDGXHLQYXXMgr& companies) {
  h.Db->ClearRecords();
  int pumped = 0;
  zplat::AppSetProcessMessages([&pumped] { ++pumped; });
  // The company data travel inside qyjbxx.zip, next to a head file of its own; the reply's head
  // lies outside the archive as well. The refresh scenario sends its company document unpacked
  // instead.
  const std::string zip =
      zsmoke::WriteStoredZip({{"qyjbxx.xml", RegistrationPayloadGbk()}, {"SB_HEAD.xml", kReplyHead}});
  h.Net->PushFiles(
      {{u"SB_HEAD.xml", kReplyHead}, {u"qyjbxx.zip", zip}, {u"qyxgxx.xml", "<?xml version=\"1.0\"?><QYXGXX/>"}});
  // The null item means there is no loaded company to refresh, so the result is stored with an
  // INSERT. CheckLoadAndRefresh passes an item and gets an UPDATE.
  std::int32_t result = companies.DownloadQYXX(u"91440300MA5F000009", u"10114403000098765432", nullptr, {});
  IntfPtr<zdgxhl::IErrorInfo> error;  // windows.h has an IErrorInfo of its own
  companies.ErrorInfo(error);
  WideString errorText;
  error->GetErrorText(errorText);
  // The callback holds a reference to the local counter, so it has to be removed before this
  // function returns; otherwise a later download would write to a variable that no longer exists.
  zplat::AppSetProcessMessages(nullptr);
  CheckEq(result, 0, "DownloadQYXX of a new company" + (result == 0 ? std::string() : " (" + ToUtf8(errorText) + ")"));
  CheckEq(pumped, 2, "  the library let the host process pending messages twice (the host's routine)");

  const auto& requests = h.Net->Requests();
  Check(requests.size() == 1 && requests[0].ServiceCode == u"6002", "  one exchange with service 6002");
  // The checks below index the first request, and an index into an empty list is undefined. The
  // same reason stands behind the return after the check of the attached file.
  if (requests.size() != 1) return;
  const auto& r = requests[0];
  // The comparison covers names, values and order. The fixed RequestTime can match only because
  // the library takes the time from the host and not from the machine's clock.
  const std::vector<zhost::HttpHead::Value> head = {{u"KJYWRBM", u"91440300MA5F000009"},
                                                    {u"RequestFlag", u"N"},
                                                    {u"DJXH", u"10114403000098765432"},
                                                    {u"RequestTime", u"2024-07-15 10:20:30"},
                                                    {u"AppValue", u"ZDGXHL"},
                                                    {u"FileVersion", u"1.0.0"},
                                                    {u"OptionA", u""},
                                                    {u"OptionB", u""},
                                                    {u"OptionC", u""},
                                                    {u"ModeFlag", u"1"}};
  Check(r.Head == head, "  the head values in their order");
  Check(r.Files.size() == 1 && r.LocalNames.size() == 1, "  one file attached");
  if (r.Files.size() != 1 || r.LocalNames.size() != 1) return;
  const WideString local = r.LocalNames[0];
  Check(local.compare(0, h.Work.size(), h.Work) == 0 && local.size() > 4 && local.substr(local.size() - 4) == u".xml",
        "  the request document lies in the (Chinese-named) work folder: " + ToUtf8(local));
  // Takes off the folder in front and the four characters of .xml at the end, leaving the bare
  // name: a document abc.xml in the work folder is expected to be attached as abc.zip.
  const WideString base = local.substr(h.Work.size(), local.size() - h.Work.size() - 4);
  CheckEq(r.Files[0].Name, base + u".zip", "  and travels under its name with .zip");
  // The attached file is called .zip, yet its bytes are compared with the plain XML text: under
  // this host the packing leaves the content readable. FFYF is the current withholding month,
  // 202407, not the income month.
  CheckEq(r.Files[0].Bytes,
          std::string("<?xml version=\"1.0\" encoding=\"GBK\" ?><DZSBB><QQKJYWRXX><BTXX KJYWRBM=\"91440300MA5F000009\" "
                      "KJYWRMC=\"\" SWDJZH=\"\" FFYF=\"202407\" QQRQ=\"\" WJLX=\"25\" FILEVERSION=\"1.0.0\" />"
                      "</QQKJYWRXX></DZSBB>"),
          "  the request document");
  Check(h.Base->Decryptions() == 1 && h.Base->Unzips() == 1, "  qyjbxx.zip decrypted and unpacked");

  // QYID is not among the columns of the INSERT. XSJGDM, which the payload lacks, is written as an
  // empty text and SFHGT as 0.
  const std::vector<WideString> commands = {
      u"INSERT INTO ZDGXHLQYXXB(KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, DJXH, LXDZ, LXDH, YZBM, DZXX, CWFZR, FRDB, "
      u"HYDM, HYMC, JJLX, JJLXMC, BSRXM, XSJGDM, DWLSGXDM, ZGSWSKFJDM, SSGLYDM, SFHGT) VALUES(7, "
      u"'91440300MA5F000009', '深圳戊己股份有限公司', '14403000000', '国家税务总局深圳市税务局', "
      u"'10114403000098765432', '深圳市南山区科技园1号A&B座', '0755-12345678', '518000', 'tax@example.com', '张三', "
      u"'李四', '6620', '货币金融服务', '159', '其他股份有限公司', '王五', '', '90', '14403050000', '14403050012', 0)"};
  CheckStatements(h.Db->Commands(), commands,
                  "  the INSERT of the GBK payload's row (trimmed, entity read, industry name from the dictionary)");
  // A depth of 0 means that every transaction begun was also ended. One left open here would
  // disturb the counts of the following scenarios.
  Check(h.Db->Depth() == 0 && h.Db->Commits() == 2 && h.Db->Rollbacks() == 0,
        "  the download's and the insert's transactions committed");
}

// Loads the agent's companies, refreshes the second one from a plain UTF-8
// reply document and returns the list.
IntfPtr<IZDGXHLQYXXItems> CheckLoadAndRefresh(Host& h, IZDGXHLQYXXMgr& companies) {
  h.Db->ClearRecords();
  IntfPtr<IZDGXHLQYXXItems> items;
  CheckEq(companies.LoadObjects(items, nullptr, nullptr), 0, "LoadObjects");
  CheckStatements(h.Db->Queries(), {u"SELECT * FROM ZDGXHLQYXXB WHERE KJYWRID = 7"},
                  "  one SELECT for the current agent");
  // Two companies are expected although the download before inserted a third for agent 7: the
  // recording database keeps the statement but does not change its rows. On any other count the
  // function returns early, and main then skips the deletion.
  if (!items || items->GetCount() != 2) {
    Check(false, "  two companies of the agent");
    return items;
  }
  IntfPtr<IZDGXHLQYXXItem> second;
  // The index counts from 0, so this is the company with QYID 2.
  items->GetItems(1, second);
  Check(second->GetQYID() == 2 && second->GetSFHGT() && second->GetXSJGDM() == u"X1",
        "  the rows' texts in the records (QYID 2, stock connect, XSJGDM X1)");
  // This company belongs to agent 8 and is still found, so the search by name is not limited to
  // the current agent. An undoubled quote would end the SQL literal in the middle of the name.
  Check(companies.IsCompanyExistByNSRMC(u"庚辛'实业有限公司"), "a name with a quote is found (SQL literal)");

  h.Db->ClearRecords();
  h.Net->PushFiles({{u"SB_HEAD.xml", kReplyHead}, {u"qyxx_6002.xml", kRefreshPayloadUtf8}});
  // Passing the loaded record makes this a refresh: the row is updated by the record's QYID and
  // the record itself takes the new values, which is what the last check reads.
  CheckEq(companies.DownloadQYXX(second->GetNSRSBH(), second->GetDJXH(), second.get(), {}), 0,
          "DownloadQYXX refreshing a loaded company from a UTF-8 reply document");
  // Every attribute missing from the reply is written as an empty text, so the X1 seeded in XSJGDM
  // is lost. KJYWRID and SFHGT are not in the SET list and keep their values in the table.
  const std::vector<WideString> commands = {
      u"UPDATE ZDGXHLQYXXB SET NSRSBH = '91440300MA5F000003', QYMC = '丙丁100%控股股份有限公司', "
      u"ZGSWJG = '14403000000', ZGSWJGMC = '国家税务总局深圳市税务局', DJXH = '10114403000012345678', LXDZ = '', "
      u"LXDH = '0755-87654321', YZBM = '', DZXX = '', CWFZR = '', FRDB = '', HYDM = '6620', HYMC = '资本市场服务', "
      u"JJLX = '', JJLXMC = '', BSRXM = '', XSJGDM = '', DWLSGXDM = '', ZGSWSKFJDM = '', SSGLYDM = '' WHERE QYID = 2"};
  CheckStatements(h.Db->Commands(), commands, "  the UPDATE by the loaded QYID");
  Check(second->GetQYID() == 2 && second->GetSFHGT() && second->GetKJYWRID() == 7 && second->GetXSJGDM().empty(),
        "  the record keeps QYID and SFHGT, takes the agent and empties XSJGDM");
  return items;
}

void CheckDeletionReport(Host& h, IZDGXHLQYXXMgr& companies, IZDGXHLQYXXItems* items) {
  h.Db->ClearRecords();
  // The result is 0 although one of the two companies stays. Which ones were deleted can be
  // learned only from the report file.
  CheckEq(companies.SaveObjects(items, kSaveTypeDelete, nullptr), 0, "SaveObjects deleting both companies");
  CheckStatements(h.Db->Queries(),
                  {u"SELECT * FROM ZDGXHLSBHZB WHERE QYID = 1 AND KJYWRID = 7",
                   u"SELECT * FROM ZDGXHLSBHZB WHERE QYID = 2 AND KJYWRID = 7"},
                  "  each company's summaries looked up");
  CheckStatements(h.Db->Commands(), {u"delete from ZDGXHLQYXXB where KJYWRID=7 and QYID = 2 "},
                  "  only the company without summaries deleted");
  IntfPtr<zdgxhl::IErrorInfo> error;  // windows.h has an IErrorInfo of its own
  companies.ErrorInfo(error);
  WideString fileName;
  error->GetErrorText(fileName);
  // After this successful call the error object carries no message: code 2 marks its text as the
  // name of the report file, which is read from disk below.
  CheckEq(error->GetErrorCode(), 2, "  the report file goes out as code 2");
  Check(fileName.compare(0, h.Work.size(), h.Work) == 0 && fileName.size() > 5 &&
            fileName.substr(fileName.size() - 5) == u".~tmp",
        "  a .~tmp file of the host: " + ToUtf8(fileName));
  std::string bytes;
  Check(zsmoke::ReadFileBytes(fileName, bytes), "  the report file can be read");
  const std::string rule = "===================================================\r\n";
  // The second company appears under the name the refresh gave it, not the seeded one, so this
  // scenario depends on CheckLoadAndRefresh having run on the same records.
  const std::string report = rule + "删除上市公司登记信息\r\n" + rule +
                             "\r\n上市公司[上海甲乙科技股份有限公司]不能删除，因为存在股息红利所得扣缴报告表数据"
                             "\r\n上市公司[丙丁100%控股股份有限公司]删除成功！\r\n" +
                             rule + "共选择了[2]家上市公司，其中[1]家被成功删除。\r\n" + rule;
  // The expected text goes through the same conversion layer, so a fault common to both sides
  // would go unnoticed here. The check after it compares the title with bytes written out by hand.
  CheckEq(bytes, zplat::Utf8ToGbk(report), "  the report's text in GBK");
  // "删除上市公司登记信息" in GBK, independently of the code-page conversions here.
  const std::string title = "\xC9\xBE\xB3\xFD\xC9\xCF\xCA\xD0\xB9\xAB\xCB\xBE\xB5\xC7\xBC\xC7\xD0\xC5\xCF\xA2";
  // The rule line is plain ASCII and as long in GBK as in the source, so its size is also the byte
  // position where the title starts.
  Check(bytes.compare(rule.size(), title.size(), title) == 0, "  its title as GBK bytes");
}

// A reply document with a document type declaration (here an external
// entity) is refused before anything is read from it.
void CheckRefusedDoctype(Host& h, IZDGXHLQYXXMgr& companies) {
  h.Db->ClearRecords();
  // The count is taken beforehand, and the last check asks for exactly one more, whatever earlier
  // scenarios added.
  const int rollbacks = h.Db->Rollbacks();
  const char payload[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE QYXXLIST [<!ENTITY x SYSTEM "
      "\"file:///C:/windows/win.ini\">]>"
      "<QYXXLIST><SB_KJYWRJBXX><BTXX/><ROW NSRBM_NEW=\"&x;\" KJYWRMC=\"X\"/></SB_KJYWRJBXX></QYXXLIST>";
  h.Net->PushFiles({{u"SB_HEAD.xml", kReplyHead}, {u"qyxx_6002.xml", payload}});
  CheckEq(companies.DownloadQYXX(u"91440300MA5F000011", u"10114403000000000011", nullptr, {}), -1,
          "DownloadQYXX of a reply document with a DOCTYPE fails");
  IntfPtr<zdgxhl::IErrorInfo> error;
  companies.ErrorInfo(error);
  WideString text;
  error->GetErrorText(text);
  Check(error->GetErrorCode() == 1 && text == u"解析企业信息文件失败。", "  as an unreadable company file (code 1)");
  // The caller gets only the general message that the file could not be read. That the DOCTYPE was
  // the reason, and not some other fault in the document, can be seen only in the log.
  bool logged = false;
  for (const WideString& line : h.Factory->Debug().Errors())
    if (line.find(u"DOCTYPE") != WideString::npos) logged = true;
  Check(logged, "  the reader's reason is logged");
  Check(h.Db->Commands().empty() && h.Db->Rollbacks() == rollbacks + 1 && h.Db->Depth() == 0,
        "  nothing stored, the transaction rolled back");
}

}  // namespace

int main(int argc, char** argv) {
  const char* dll = argc > 1 ? argv[1] : "zdgxhl.dll";
  // Declared outside the session's block, so the host's objects outlive the session and the
  // library and are still there for the log output and the clean-up at the end.
  Host h;
  SetUpHost(h);
  SeedDatabase(*h.Db);
  // The application object's window before the library sets the host's.
  const zplat::HWND before = 0x1001;
  const zplat::HWND window = reinterpret_cast<zplat::HWND>(GetDesktopWindow());
  zplat::AppSetHandle(before);
  {
    zhost::HostSession session(IntfPtr<zhost::ServiceFactory>(h.Factory.get()));
    Library lib;
    Check(lib.Load(dll), "LoadLibrary of the service library");
    if (!lib.Module) return 1;
    Check(lib.Complete(), "the five exports by their undecorated names");
    if (!lib.Complete()) return 1;

    WideString error;
    // Run before ServicesInit, it shows that the class found later comes from the registration and
    // that the lookup copes with nothing registered. The same check is repeated after
    // ServicesFinal.
    Check(lib.Lookup(kKeys[0], error) == nullptr, "no class before ServicesInit");
    CheckEq(error, kKeys[0] + u"服务不存在或尚未注册！", "  with the not-registered message");

    lib.SetAppHandle(window);
    CheckEq(zplat::AppGetHandle(), window, "SetAppHandle sets the application's window");
    // No factory is handed over. The classes still turn up in h.Factory below, so the library has
    // found the factory by way of the session's window class.
    lib.SetServiceFactory(nullptr);
    zplat::BSTR params = Bstr(u"MODE=1;SERVICEDLL=C:\\zdgxhl\\zdgxhl.dll");
    lib.ServicesInit(params);
    zplat::SysFreeString(params);

    std::vector<WideString> registered;
    // The list is held beyond the loop and asked again after ServicesFinal, where it must be
    // empty.
    IntfPtr<INamedClassList> reg = h.Factory->ServiceClasses();
    for (std::int32_t i = 0; i < reg->GetCount(); ++i) {
      WideString n;
      reg->GetName(i, n);
      registered.push_back(n);
    }
    Check(registered == std::vector<WideString>(std::begin(kKeys), std::end(kKeys)),
          "ServicesInit registers the four managers in their order");
    for (const WideString& key : kKeys) {
      const TServiceClass* cls = lib.Lookup(key, error);
      Check(cls && cls->Size == sizeof(TServiceClass) && cls->Create && error.empty(),
            "  " + ToUtf8(key) + " answers its lookup (" + (cls && cls->ClassName ? cls->ClassName : "?") + ")");
    }

    {
      // The managers and the company list live only in this inner block. Their code is in the
      // library, so the last references must be released before ServicesFinal and FreeLibrary; a
      // release after unloading would call code that is gone.
      IntfPtr<IZDGXHLQYXXMgr> companies = lib.Create<IZDGXHLQYXXMgr>();
      IntfPtr<IZDGXHLTaxMgr> tax = lib.Create<IZDGXHLTaxMgr>();
      IntfPtr<IZDGXHLDeclareMgr> declarations = lib.Create<IZDGXHLDeclareMgr>();
      IntfPtr<IZDGXHLTaxHZMgr> summaryData = lib.Create<IZDGXHLTaxHZMgr>();
      Check(companies && tax && declarations && summaryData, "the four managers answer their interfaces");
      if (companies && tax && declarations && summaryData) {
        CheckEq(summaryData->Initialize(), 0, "the summary-data manager initialises");
        CheckPropertyText(*companies, *tax);
        CheckCalcTax(*tax);
        CheckDeclarationStatus(*declarations);
        CheckNewWYSBH(*declarations);
        CheckRegistrationDownload(h, *companies);
        IntfPtr<IZDGXHLQYXXItems> items = CheckLoadAndRefresh(h, *companies);
        if (items && items->GetCount() == 2) CheckDeletionReport(h, *companies, items.get());
        // This has to stand before the DOCTYPE scenario, which makes the library log an error on
        // purpose. A new scenario that provokes errors belongs after it.
        CheckEq(static_cast<std::int32_t>(h.Factory->Debug().Errors().size()), 0, "the library logged no error so far");
        CheckRefusedDoctype(h, *companies);
      }
    }

    lib.ServicesFinal();
    Check(reg->GetCount() == 0, "ServicesFinal unregisters every class");
    Check(h.Factory->Unregistered() == std::vector<WideString>(std::rbegin(kKeys), std::rend(kKeys)),
          "  in reverse order");
    Check(lib.Lookup(kKeys[0], error) == nullptr && error == kKeys[0] + u"服务不存在或尚未注册！",
          "  and a lookup finds nothing again");
    h.Factory->EndServices();  // the library's cache variables and services go before the library
    Check(FreeLibrary(lib.Module) != 0, "FreeLibrary");
    CheckEq(zplat::AppGetHandle(), before, "  restores the application's window");
  }

  if (g_failures > 0) {
    // Printed after the library is gone, from the host's own copy of the log. On failure the
    // folder is kept too, so that the request documents and the report can be looked at.
    for (const WideString& line : h.Factory->Debug().Errors()) std::printf("  log: %s\n", ToUtf8(line).c_str());
    std::printf("  files kept in %s\n", ToUtf8(h.Root).c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(zplat::NativePath(h.Root), ec);
  }
  h.Global->Clear();
  std::printf("%d failed\n", g_failures);
  // 0 means that all checks passed. The two early returns above give 1 instead, since without the
  // library or its exports nothing else can be run.
  return g_failures;
}
