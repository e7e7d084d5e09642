// The host's global access object (IGlobalAccess): the one object through
// which the library reaches every other host service. The host fills it with
// its services; a getter answers nil for a service the host has none of.
// GetCryptParam answers the crypt parameter from the configuration; it is a
// secret and never logged.
#pragma once

#include <functional>

#include "f_ComImpl.h"
#include "f_GlobalAccessIntf.h"

namespace zhost {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;

// Plain holder without logic of its own: a getter assigns the stored pointer to the caller's
// variable and a setter replaces it. Nothing here locks, so setting and getting from different
// threads needs ordering by the caller.
class GlobalAccess : public zdgxhl::TInterfacedImpl<zdgxhl::IGlobalAccess> {
 public:
  // The caller's variable is overwritten even when the member is nil, so an old pointer in it does
  // not survive the call.
  void STDCALL GetDBMechanism(IntfPtr<zdgxhl::IDBMechanism>& s) override { s = db_; }
  void STDCALL GetUIService(IntfPtr<zdgxhl::IUIService>& s) override { s = ui_; }
  void STDCALL GetExcelService(IntfPtr<zdgxhl::IExcelService>& s) override { s = excel_; }
  void STDCALL GetBaseFuncs(IntfPtr<zdgxhl::IBaseFuncs>& s) override { s = baseFuncs_; }
  void STDCALL GetFileService(IntfPtr<zdgxhl::IFileService>& s) override { s = files_; }
  void STDCALL GetPrintService(IntfPtr<zdgxhl::IPrintService>& s) override { s = print_; }
  void STDCALL GetCurrentKjywr(IntfPtr<zdgxhl::ICurrentKjywr>& s) override { s = kjywr_; }
  void STDCALL GetSubAppInfo(IntfPtr<zdgxhl::ISubAppInfo>& s) override { s = subApp_; }
  void STDCALL GetSysConfig(IntfPtr<zdgxhl::ISysConfig>& s) override { s = sysConfig_; }
  void STDCALL GetCurrentPeriod(IntfPtr<zdgxhl::ICurrentPeriod>& s) override { s = period_; }
  void STDCALL GetNetManager(IntfPtr<zdgxhl::INetManager>& s) override { s = net_; }
  void STDCALL GetCAManager(IntfPtr<zdgxhl::ICAManager>& s) override { s = ca_; }
  void STDCALL GetTaxMLService(IntfPtr<zdgxhl::ITaxMLService>& s) override { s = taxML_; }
  // Calls the source each time instead of keeping the text, so a changed configuration shows at
  // the next call.
  void STDCALL GetCryptParam(WideString& param) override;

  // Setting nil withdraws a service for later getter calls; pointers already handed out are not
  // affected.
  void SetDBMechanism(IntfPtr<zdgxhl::IDBMechanism> s) { db_ = std::move(s); }
  void SetUIService(IntfPtr<zdgxhl::IUIService> s) { ui_ = std::move(s); }
  void SetExcelService(IntfPtr<zdgxhl::IExcelService> s) { excel_ = std::move(s); }
  void SetBaseFuncs(IntfPtr<zdgxhl::IBaseFuncs> s) { baseFuncs_ = std::move(s); }
  void SetFileService(IntfPtr<zdgxhl::IFileService> s) { files_ = std::move(s); }
  void SetPrintService(IntfPtr<zdgxhl::IPrintService> s) { print_ = std::move(s); }
  void SetCurrentKjywr(IntfPtr<zdgxhl::ICurrentKjywr> s) { kjywr_ = std::move(s); }
  void SetSubAppInfo(IntfPtr<zdgxhl::ISubAppInfo> s) { subApp_ = std::move(s); }
  void SetSysConfig(IntfPtr<zdgxhl::ISysConfig> s) { sysConfig_ = std::move(s); }
  void SetCurrentPeriod(IntfPtr<zdgxhl::ICurrentPeriod> s) { period_ = std::move(s); }
  void SetNetManager(IntfPtr<zdgxhl::INetManager> s) { net_ = std::move(s); }
  void SetCAManager(IntfPtr<zdgxhl::ICAManager> s) { ca_ = std::move(s); }
  void SetTaxMLService(IntfPtr<zdgxhl::ITaxMLService> s) { taxML_ = std::move(s); }
  // An empty function is allowed and makes GetCryptParam answer empty text.
  void SetCryptParamSource(std::function<WideString()> source) { crypt_ = std::move(source); }
  // Drops every service (the host is closing).
  void Clear();

 private:
  // HostEnvironment keeps its own pointers to some of these services, such as the database, so
  // Clear ends only this object's hold on them. A service added here needs its Reset in Clear too,
  // or it stays held after closing.
  IntfPtr<zdgxhl::IDBMechanism> db_;
  IntfPtr<zdgxhl::IUIService> ui_;
  IntfPtr<zdgxhl::IExcelService> excel_;
  IntfPtr<zdgxhl::IBaseFuncs> baseFuncs_;
  IntfPtr<zdgxhl::IFileService> files_;
  IntfPtr<zdgxhl::IPrintService> print_;
  IntfPtr<zdgxhl::ICurrentKjywr> kjywr_;
  IntfPtr<zdgxhl::ISubAppInfo> subApp_;
  IntfPtr<zdgxhl::ISysConfig> sysConfig_;
  IntfPtr<zdgxhl::ICurrentPeriod> period_;
  IntfPtr<zdgxhl::INetManager> net_;
  IntfPtr<zdgxhl::ICAManager> ca_;
  IntfPtr<zdgxhl::ITaxMLService> taxML_;
  // Setting this to nullptr in Clear also destroys whatever the function has captured.
  std::function<WideString()> crypt_;
};

}  // namespace zhost
