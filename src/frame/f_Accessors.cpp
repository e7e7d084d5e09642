#include "f_Accessors.h"

#include "f_AccessorCore.h"
#include "f_Texts.h"
#include "f_ZDGXHLQYXXIntf.h"
#include "f_ZDGXHLTaxMgrIntf.h"

namespace zdgxhl {

namespace {
IInterface* g_globalAccess = nullptr;
IInterface* g_codeDict = nullptr;
IInterface* g_kjywrInfoManager = nullptr;
IInterface* g_dkdjManager = nullptr;
IInterface* g_qyxxMgr = nullptr;
IInterface* g_dataTransManager = nullptr;
IInterface* g_taxNsrManager = nullptr;
IInterface* g_czyManager = nullptr;

template <class I>
IntfPtr<I> Required(IntfPtr<I> p, const char16_t* what) {
  if (!p) throw EFailure(WideString(u"宿主未提供") + what + u"。");
  return p;
}
}  // namespace

IntfPtr<IGlobalAccess> GetGlobalAccess() { return AccessService<IGlobalAccess>(g_globalAccess, u"创建全局访问接口失败！"); }
IntfPtr<ICodeDict> GetCodeDict() { return AccessService<ICodeDict>(g_codeDict, u"创建编码字典访问接口失败！"); }
IntfPtr<IKjywrInfoManager> GetKjywrInfoManager() {
  return AccessServiceCaught<IKjywrInfoManager>(g_kjywrInfoManager, u"创建扣缴义务人信息管理接口失败！",
                                                u"[TKjywrInfoManager]");
}
IntfPtr<IDKDJManager> GetDKDJManager() {
  return AccessServiceCaught<IDKDJManager>(g_dkdjManager, u"创建打扣代缴系统管理接口失败！", u"[DKDJManager]");
}
IntfPtr<IZDGXHLQYXXMgr> GetZDGXHLQYXXMgr() {
  return AccessServiceCaught<IZDGXHLQYXXMgr>(g_qyxxMgr, u"创建工具箱系统管理接口失败！", u"[ZDGXHLQYXXMgr]");
}
IntfPtr<IZDGXHLTaxMgr> GetDataTransManager() {
  return AccessServiceCaught<IZDGXHLTaxMgr>(g_dataTransManager, u"创建中登股息红利明细管理接口失败！",
                                            u"[DataTransManager]");
}
IntfPtr<ITaxNsrManager> GetTaxNsrManager() {
  return AccessServiceCaught<ITaxNsrManager>(g_taxNsrManager, u"创建纳税人管理接口失败！", u"[TaxNsrManager]");
}
IntfPtr<ICZYManager> GetCZYManager() {
  return AccessServiceCaught<ICZYManager>(g_czyManager, u"创建操作员信息管理单元出错。", u"[ICZYManager]");
}

#define ZDGXHL_GA_SHORTCUT(Intf, Getter, What)   \
  IntfPtr<Intf> Getter() {                       \
    IntfPtr<Intf> r;                             \
    GetGlobalAccess()->Getter(r);                \
    return Required(std::move(r), What);         \
  }

ZDGXHL_GA_SHORTCUT(IDBMechanism, GetDBMechanism, u"数据访问服务")
ZDGXHL_GA_SHORTCUT(IUIService, GetUIService, u"界面服务")
ZDGXHL_GA_SHORTCUT(IExcelService, GetExcelService, u"电子表格服务")
ZDGXHL_GA_SHORTCUT(IBaseFuncs, GetBaseFuncs, u"基础函数服务")
ZDGXHL_GA_SHORTCUT(IFileService, GetFileService, u"文件服务")
ZDGXHL_GA_SHORTCUT(IPrintService, GetPrintService, u"打印服务")
ZDGXHL_GA_SHORTCUT(ISubAppInfo, GetSubAppInfo, u"子应用信息")
ZDGXHL_GA_SHORTCUT(ISysConfig, GetSysConfig, u"系统配置")
ZDGXHL_GA_SHORTCUT(ICurrentPeriod, GetCurrentPeriod, u"当前所属期")
ZDGXHL_GA_SHORTCUT(INetManager, GetNetManager, u"网络服务")
ZDGXHL_GA_SHORTCUT(ICAManager, GetCAManager, u"证书管理服务")
ZDGXHL_GA_SHORTCUT(ITaxMLService, GetTaxMLService, u"税务报文服务")
#undef ZDGXHL_GA_SHORTCUT

IntfPtr<ICurrentKjywr> GetCurrentKjywr() {
  IntfPtr<ICurrentKjywr> r;
  try {
    IntfPtr<IGlobalAccess> ga = GetGlobalAccess();
    if (ga) ga->GetCurrentKjywr(r);
  } catch (...) {
    r.Reset();
  }
  return r;
}

WideString GetCryptParam() {
  WideString p;
  GetGlobalAccess()->GetCryptParam(p);
  return p;
}

#define ZDGXHL_CD_SHORTCUT(Intf, Getter, What) \
  IntfPtr<Intf> Getter() {                     \
    IntfPtr<Intf> r;                           \
    GetCodeDict()->Getter(r);                  \
    return Required(std::move(r), What);       \
  }

ZDGXHL_CD_SHORTCUT(IDictTable, GetIDTypeTable, u"证件类型代码表")
ZDGXHL_CD_SHORTCUT(IIncomeItemTable, GetIncomeItemTable, u"所得项目代码表")
ZDGXHL_CD_SHORTCUT(IDictTable, GetCountryTable, u"国家代码表")
ZDGXHL_CD_SHORTCUT(IDictTable, GetIndustryTable, u"行业代码表")
ZDGXHL_CD_SHORTCUT(IZDGXHLFJXXCodeDict, GetFJXXCodeDict, u"登记信息字典")
#undef ZDGXHL_CD_SHORTCUT

std::int32_t CurrentKJYWRID() {
  IntfPtr<ICurrentKjywr> k = GetCurrentKjywr();
  if (!k) throw EFailure(kNoCurrentAgentText);
  return k->GetKJYWRID();
}

}  // namespace zdgxhl
