/*
 * Hands the host's services to the rest of the library as typed interface pointers. The global
 * access, the code dictionary and the managers go through AccessService, which fills a
 * module-global slot on first use. The shortcuts ask one of the first two for a narrower service
 * on every call and keep no copy of it. A nil answer to a shortcut becomes a raised failure, while
 * the current agent and the caught managers may come back nil, so their callers must test.
 * CreateManagerStatements builds on the database shortcut.
 */
#include "f_Accessors.h"

#include "f_AccessorCore.h"
#include "f_Texts.h"
#include "f_ZDGXHLQYXXIntf.h"
#include "f_ZDGXHLTaxMgrIntf.h"

namespace zdgxhl {

namespace {
// The slots need static storage: AccessServiceRaw gives their addresses to the host and to the
// unload list, which may clear them later. They hold no reference, and a slot that has been nulled
// makes the next getter call fetch the service again.
IInterface* g_globalAccess = nullptr;
IInterface* g_codeDict = nullptr;
IInterface* g_kjywrInfoManager = nullptr;
IInterface* g_dkdjManager = nullptr;
IInterface* g_qyxxMgr = nullptr;
IInterface* g_dataTransManager = nullptr;
IInterface* g_taxNsrManager = nullptr;
IInterface* g_czyManager = nullptr;

// A nil INetManager, for example, raises "宿主未提供网络服务。".
template <class I>
IntfPtr<I> Required(IntfPtr<I> p, const char16_t* what) {
  if (!p) throw EFailure(WideString(u"宿主未提供") + what + u"。");
  return p;
}
}  // namespace

IntfPtr<IGlobalAccess> GetGlobalAccess() { return AccessService<IGlobalAccess>(g_globalAccess, u"创建全局访问接口失败！"); }
IntfPtr<ICodeDict> GetCodeDict() { return AccessService<ICodeDict>(g_codeDict, u"创建编码字典访问接口失败！"); }
// A manager the host may lack: when it cannot be had, Text is the failure's
// message, logged after Tag, and the getter gives nil (AccessServiceCaught).
#define ZDGXHL_CAUGHT_SERVICE(Intf, Getter, Slot, Text, Tag) \
  IntfPtr<Intf> Getter() { return AccessServiceCaught<Intf>(Slot, Text, Tag); }

// The slot is filled only after success, so a failed call is tried again, and logged again, the
// next time.
ZDGXHL_CAUGHT_SERVICE(IKjywrInfoManager, GetKjywrInfoManager, g_kjywrInfoManager, u"创建扣缴义务人信息管理接口失败！",
                      u"[TKjywrInfoManager]")
ZDGXHL_CAUGHT_SERVICE(IDKDJManager, GetDKDJManager, g_dkdjManager, u"创建打扣代缴系统管理接口失败！", u"[DKDJManager]")
ZDGXHL_CAUGHT_SERVICE(IZDGXHLQYXXMgr, GetZDGXHLQYXXMgr, g_qyxxMgr, kNoCompanyMgrText, u"[ZDGXHLQYXXMgr]")
ZDGXHL_CAUGHT_SERVICE(IZDGXHLTaxMgr, GetDataTransManager, g_dataTransManager, u"创建中登股息红利明细管理接口失败！",
                      u"[DataTransManager]")
ZDGXHL_CAUGHT_SERVICE(ITaxNsrManager, GetTaxNsrManager, g_taxNsrManager, u"创建纳税人管理接口失败！",
                      u"[TaxNsrManager]")
ZDGXHL_CAUGHT_SERVICE(ICZYManager, GetCZYManager, g_czyManager, u"创建操作员信息管理单元出错。", u"[ICZYManager]")
#undef ZDGXHL_CAUGHT_SERVICE

// A shortcut: the getter of the same name on what Source() gives, required.
#define ZDGXHL_SHORTCUT(Source, Intf, Getter, What) \
  IntfPtr<Intf> Getter() {                          \
    IntfPtr<Intf> r;                                \
    Source()->Getter(r);                            \
    return Required(std::move(r), What);            \
  }

ZDGXHL_SHORTCUT(GetGlobalAccess, IDBMechanism, GetDBMechanism, u"数据访问服务")
ZDGXHL_SHORTCUT(GetGlobalAccess, IUIService, GetUIService, u"界面服务")
ZDGXHL_SHORTCUT(GetGlobalAccess, IExcelService, GetExcelService, u"电子表格服务")
ZDGXHL_SHORTCUT(GetGlobalAccess, IBaseFuncs, GetBaseFuncs, u"基础函数服务")
ZDGXHL_SHORTCUT(GetGlobalAccess, IFileService, GetFileService, u"文件服务")
ZDGXHL_SHORTCUT(GetGlobalAccess, IPrintService, GetPrintService, u"打印服务")
ZDGXHL_SHORTCUT(GetGlobalAccess, ISubAppInfo, GetSubAppInfo, u"子应用信息")
ZDGXHL_SHORTCUT(GetGlobalAccess, ISysConfig, GetSysConfig, u"系统配置")
ZDGXHL_SHORTCUT(GetGlobalAccess, ICurrentPeriod, GetCurrentPeriod, u"当前所属期")
ZDGXHL_SHORTCUT(GetGlobalAccess, INetManager, GetNetManager, u"网络服务")
ZDGXHL_SHORTCUT(GetGlobalAccess, ICAManager, GetCAManager, u"证书管理服务")
ZDGXHL_SHORTCUT(GetGlobalAccess, ITaxMLService, GetTaxMLService, u"税务报文服务")

IntfPtr<ICurrentKjywr> GetCurrentKjywr() {
  // Written out instead of using the shortcut macro, because nil is a valid answer here and must
  // not raise.
  IntfPtr<ICurrentKjywr> r;
  try {
    IntfPtr<IGlobalAccess> ga = GetGlobalAccess();
    if (ga) ga->GetCurrentKjywr(r);
  } catch (...) {
    // No global access at hand (no host yet): there is no current agent.
    r.Reset();
  }
  return r;
}

WideString GetCryptParam() {
  WideString p;
  GetGlobalAccess()->GetCryptParam(p);
  return p;
}

ZDGXHL_SHORTCUT(GetCodeDict, IDictTable, GetIDTypeTable, u"证件类型代码表")
ZDGXHL_SHORTCUT(GetCodeDict, IIncomeItemTable, GetIncomeItemTable, u"所得项目代码表")
ZDGXHL_SHORTCUT(GetCodeDict, IDictTable, GetCountryTable, u"国家代码表")
ZDGXHL_SHORTCUT(GetCodeDict, IDictTable, GetIndustryTable, u"行业代码表")
ZDGXHL_SHORTCUT(GetCodeDict, IZDGXHLFJXXCodeDict, GetFJXXCodeDict, u"登记信息字典")
#undef ZDGXHL_SHORTCUT

std::int32_t CurrentKJYWRID() {
  // GetCurrentKjywr swallows its failures, so a missing host and a missing agent both end in this
  // same message.
  IntfPtr<ICurrentKjywr> k = GetCurrentKjywr();
  if (!k) throw EFailure(kNoCurrentAgentText);
  return k->GetKJYWRID();
}

void CreateManagerStatements(std::initializer_list<IntfPtr<IDBQuery>*> queries,
                             std::initializer_list<IntfPtr<IDBCommand>*> commands) {
  // With two queries and one command, a failure on the command also empties the two queries
  // already made. The failure itself is neither passed on nor logged here.
  try {
    IntfPtr<IDBMechanism> db = GetDBMechanism();
    for (IntfPtr<IDBQuery>* q : queries) db->CreateQuery(0, *q);
    for (IntfPtr<IDBCommand>* c : commands) db->CreateCommand(0, *c);
  } catch (...) {
    // No host database yet: every statement stays empty, so that none is
    // half made; an operation that needs one fails through its frame.
    for (IntfPtr<IDBQuery>* q : queries) q->Reset();
    for (IntfPtr<IDBCommand>* c : commands) c->Reset();
  }
}

}  // namespace zdgxhl
