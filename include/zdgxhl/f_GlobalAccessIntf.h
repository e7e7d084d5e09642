// Global access: the one host object through which the library reaches every
// other host service. Implemented by the host; the library obtains it with
// the accessor GetGlobalAccess (factory look-up by IID, weakly cached).
//
// Contract: each getter delivers the host's current instance of the service
// (the same object on every call while the host keeps it), or nil when the
// host has none; the library tests what it gets. The services stay the
// host's: the library never keeps them beyond its use. GetCryptParam gives the
// parameter for IBaseFuncs.DecryptFile; it is a secret and is never logged.
#pragma once

#include "f_Base.h"
#include "f_BaseFuncIntf.h"
#include "f_CAManagerIntf.h"
#include "f_DBIntf.h"
#include "f_ExcelIntf.h"
#include "f_FileServiceIntf.h"
#include "f_KjywrIntf.h"
#include "f_NetMgrIntf.h"
#include "f_PrintIntf.h"
#include "f_SubAppIntf.h"
#include "f_SysConfigIntf.h"
#include "f_TaxMLIntf.h"
#include "f_UIServiceIntf.h"

namespace zdgxhl {

// Implemented by the host: the services it offers the library.
struct IGlobalAccess : IInterface {
  static constexpr GUID IID = MakeGUID("{5C139B2E-E55D-406F-918F-31B4A9740291}");
  using Parent = IInterface;
  // out: the host's service, the same object on every call; nil when the
  // host does not offer it (the library's accessors then raise a failure
  // that the operation's frame reports, or give nil for an optional one).
  virtual void STDCALL GetDBMechanism(IntfPtr<IDBMechanism>& service) = 0;
  virtual void STDCALL GetUIService(IntfPtr<IUIService>& service) = 0;
  virtual void STDCALL GetExcelService(IntfPtr<IExcelService>& service) = 0;
  virtual void STDCALL GetBaseFuncs(IntfPtr<IBaseFuncs>& service) = 0;
  virtual void STDCALL GetFileService(IntfPtr<IFileService>& service) = 0;
  virtual void STDCALL GetPrintService(IntfPtr<IPrintService>& service) = 0;
  virtual void STDCALL GetCurrentKjywr(IntfPtr<ICurrentKjywr>& service) = 0;
  virtual void STDCALL GetSubAppInfo(IntfPtr<ISubAppInfo>& service) = 0;
  virtual void STDCALL GetSysConfig(IntfPtr<ISysConfig>& service) = 0;
  virtual void STDCALL GetCurrentPeriod(IntfPtr<ICurrentPeriod>& service) = 0;
  virtual void STDCALL GetNetManager(IntfPtr<INetManager>& service) = 0;
  virtual void STDCALL GetCAManager(IntfPtr<ICAManager>& service) = 0;
  virtual void STDCALL GetTaxMLService(IntfPtr<ITaxMLService>& service) = 0;
  // out: the parameter the packages are encrypted with; empty when the host
  // has none to give.
  virtual void STDCALL GetCryptParam(WideString& param) = 0;
};

}  // namespace zdgxhl
