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
#include "f_ZDGXHLFJXXIntf.h"

namespace zdgxhl {

// ---------------------------------------------------------------- record
class TZDGXHLFJXXItem : public TBusinessObjectImpl<IZDGXHLFJXXItem> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLFJXXItem, TBusinessObject)
 public:
  std::int32_t FKJYWRID = 0;
  std::int32_t FQYID = 0;
  WideString FNSRSBH, FQYMC, FZGSWJG, FZGSWJGMC, FDJXH, FLXDZ, FLXDH, FYZBM, FDZXX, FCWFZR, FFRDB, FHYDM, FHYMC,
      FJJLX, FJJLXMC, FBSRXM, FXSJGDM, FDWLSGXDM, FZGSWSKFJDM, FSSGLYDM;
  TDateTime FGXSJ = 0;

  std::int32_t STDCALL GetKJYWRID() override { return FKJYWRID; }
  std::int32_t STDCALL GetQYID() override { return FQYID; }
  WideString STDCALL GetNSRSBH() override { return FNSRSBH; }
  WideString STDCALL GetQYMC() override { return FQYMC; }
  WideString STDCALL GetZGSWJG() override { return FZGSWJG; }
  WideString STDCALL GetZGSWJGMC() override { return FZGSWJGMC; }
  WideString STDCALL GetDJXH() override { return FDJXH; }
  WideString STDCALL GetLXDZ() override { return FLXDZ; }
  WideString STDCALL GetLXDH() override { return FLXDH; }
  WideString STDCALL GetYZBM() override { return FYZBM; }
  WideString STDCALL GetDZXX() override { return FDZXX; }
  WideString STDCALL GetCWFZR() override { return FCWFZR; }
  WideString STDCALL GetFRDB() override { return FFRDB; }
  WideString STDCALL GetHYDM() override { return FHYDM; }
  WideString STDCALL GetHYMC() override { return FHYMC; }
  WideString STDCALL GetJJLX() override { return FJJLX; }
  WideString STDCALL GetJJLXMC() override { return FJJLXMC; }
  WideString STDCALL GetBSRXM() override { return FBSRXM; }
  WideString STDCALL GetXSJGDM() override { return FXSJGDM; }
  WideString STDCALL GetDWLSGXDM() override { return FDWLSGXDM; }
  WideString STDCALL GetZGSWSKFJDM() override { return FZGSWSKFJDM; }
  WideString STDCALL GetSSGLYDM() override { return FSSGLYDM; }
  TDateTime STDCALL GetGXSJ() override { return FGXSJ; }
  void STDCALL SetKJYWRID(std::int32_t v) override { FKJYWRID = v; }
  void STDCALL SetQYID(std::int32_t v) override { FQYID = v; }
  void STDCALL SetNSRSBH(const WideString& v) override { FNSRSBH = v; }
  void STDCALL SetQYMC(const WideString& v) override { FQYMC = v; }
  void STDCALL SetZGSWJG(const WideString& v) override { FZGSWJG = v; }
  void STDCALL SetZGSWJGMC(const WideString& v) override { FZGSWJGMC = v; }
  void STDCALL SetDJXH(const WideString& v) override { FDJXH = v; }
  void STDCALL SetLXDZ(const WideString& v) override { FLXDZ = v; }
  void STDCALL SetLXDH(const WideString& v) override { FLXDH = v; }
  void STDCALL SetYZBM(const WideString& v) override { FYZBM = v; }
  void STDCALL SetDZXX(const WideString& v) override { FDZXX = v; }
  void STDCALL SetCWFZR(const WideString& v) override { FCWFZR = v; }
  void STDCALL SetFRDB(const WideString& v) override { FFRDB = v; }
  void STDCALL SetHYDM(const WideString& v) override { FHYDM = v; }
  void STDCALL SetHYMC(const WideString& v) override { FHYMC = v; }
  void STDCALL SetJJLX(const WideString& v) override { FJJLX = v; }
  void STDCALL SetJJLXMC(const WideString& v) override { FJJLXMC = v; }
  void STDCALL SetBSRXM(const WideString& v) override { FBSRXM = v; }
  void STDCALL SetXSJGDM(const WideString& v) override { FXSJGDM = v; }
  void STDCALL SetDWLSGXDM(const WideString& v) override { FDWLSGXDM = v; }
  void STDCALL SetZGSWSKFJDM(const WideString& v) override { FZGSWSKFJDM = v; }
  void STDCALL SetSSGLYDM(const WideString& v) override { FSSGLYDM = v; }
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
// The requester code of the registration-data request.
inline constexpr char16_t kFJXXRequesterCode[] = u"123";

class TZDGXHLFJXXMgr : public TBusinessObjectImpl<IZDGXHLFJXXMgr> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLFJXXMgr, TBusinessObject)
 public:
  TZDGXHLFJXXMgr();

  void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) override { info = FErrorInfo; }
  void STDCALL GetItemBYDJXH(const WideString& djxh, IntfPtr<IZDGXHLFJXXItem>& item) override;
  void STDCALL GetItemByDJXHWithoutDownload(const WideString& djxh, IntfPtr<IZDGXHLFJXXItem>& item) override;

  // Internal operations, public for the tests.
  bool LoadObjects();
  bool SaveObject(IZDGXHLFJXXItem* item);
  bool DownLoadFJXX(IntfPtr<IZDGXHLFJXXItem>& item, const WideString& djxh);
  std::int32_t DoBuildRequest_HQQYJBXX(const WideString& fileName);

 private:
  // Loads the current agent's records unless they are loaded already.
  bool EnsureLoaded();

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
