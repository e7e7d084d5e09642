// Supplementary company information: the agent's registration details per
// registration sequence number DJXH, kept in ZDGXHLFJXXB and fetched from the
// bureau when missing or older than 30 days.
//
// One manager serves the whole library: GetZDGXHLFJXXMgr creates it on first
// use and hands every caller the same instance; the library releases it when
// its services end (ReleaseZDGXHLFJXXMgr, also for tests that start afresh).
#pragma once

#include "f_BusinessObject.h"
#include "f_CommonImpl.h"
#include "f_CompanyRecord.h"
#include "f_Status.h"
#include "f_ZDGXHLFJXXIntf.h"

namespace zdgxhl {

// ---------------------------------------------------------------- record
class TZDGXHLFJXXItem : public TCompanyRegistrationFields<IZDGXHLFJXXItem> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLFJXXItem, TBusinessObject)
 public:
  TDateTime FGXSJ = 0;

  TDateTime STDCALL GetGXSJ() override { return FGXSJ; }
  void STDCALL SetGXSJ(TDateTime v) override { FGXSJ = v; }
};

// ---------------------------------------------------------------- collection
class TZDGXHLFJXXItems : public TItemsImpl<IZDGXHLFJXXItems> {
 public:
  void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLFJXXItem>& item) override;
  void STDCALL SetItems(std::int32_t index, IZDGXHLFJXXItem* item) override;
  std::int32_t STDCALL IndexOfDJXH(const WideString& djxh) override;
  void STDCALL ItemByDJXH(const WideString& djxh, IntfPtr<IZDGXHLFJXXItem>& item) override;
};

// ---------------------------------------------------------------- manager
inline constexpr char16_t kTextMissingRegistration[] =
    u"系统缺失关键参数，请尝试在【系统设置>>申报管理>>办税信息更新】功能中重新下载办税信息后重试。";
// A record counts as fresh for this many days after its GXSJ.
constexpr int kFJXXFreshDays = 30;
// A refreshed record whose row is no longer in the table.
inline constexpr char16_t kTextRecordGone[] = u"办税信息记录已不在数据库中，更新未保存。";
// The requester code of the registration-data request.
inline constexpr char16_t kFJXXRequesterCode[] = u"123";

class TZDGXHLFJXXMgr : public TBusinessObjectImpl<IZDGXHLFJXXMgr> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLFJXXMgr, TBusinessObject)
 public:
  TZDGXHLFJXXMgr();

  void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) override { info = FErrorInfo; }
  void STDCALL GetItemBYDJXH(const WideString& djxh, IntfPtr<IZDGXHLFJXXItem>& item) override;
  void STDCALL GetItemByDJXHWithoutDownload(const WideString& djxh, IntfPtr<IZDGXHLFJXXItem>& item) override;

  // Internal steps, public for the tests: their failure is for the calling
  // operation to report (f_Status.h).
  TStatus LoadObjects();
  TStatus SaveObject(IZDGXHLFJXXItem* item);
  TStatus DownLoadFJXX(IntfPtr<IZDGXHLFJXXItem>& item, const WideString& djxh);
  TStatus DoBuildRequest_HQQYJBXX(const WideString& fileName);

 private:
  // Loads the current agent's records unless they are loaded already.
  TStatus EnsureLoaded();

  IntfPtr<IErrorInfo> FErrorInfo;
  bool FLoaded = false;
  IntfPtr<TZDGXHLFJXXItems> FItems;
  std::int32_t FLoadedKJYWRID = 0;  // the agent whose records FItems holds
};

// The library-wide manager (created on first use).
IntfPtr<IZDGXHLFJXXMgr> GetZDGXHLFJXXMgr();
// Releases it; the next GetZDGXHLFJXXMgr creates a fresh one.
void ReleaseZDGXHLFJXXMgr();

}  // namespace zdgxhl
