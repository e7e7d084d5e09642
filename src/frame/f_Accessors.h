// Accessors of the host services and of the library's own managers as the
// host hands them out. Each fetches its service on first use, creates it when
// the host has none, and keeps it in a weak cache the host may clear.
//
// GetGlobalAccess and GetCodeDict let a failure propagate to the calling
// operation; the others log their tag and the message and return nil.
#pragma once

#include <initializer_list>

#include "f_Base.h"
#include "f_CodeDictIntf.h"
#include "f_GlobalAccessIntf.h"
#include "f_KjywrIntf.h"

namespace zdgxhl {

struct IZDGXHLQYXXMgr;
struct IZDGXHLTaxMgr;

IntfPtr<IGlobalAccess> GetGlobalAccess();
IntfPtr<ICodeDict> GetCodeDict();
IntfPtr<IKjywrInfoManager> GetKjywrInfoManager();
IntfPtr<IDKDJManager> GetDKDJManager();
IntfPtr<IZDGXHLQYXXMgr> GetZDGXHLQYXXMgr();
IntfPtr<IZDGXHLTaxMgr> GetDataTransManager();
IntfPtr<ITaxNsrManager> GetTaxNsrManager();
IntfPtr<ICZYManager> GetCZYManager();

// Shortcuts: GetGlobalAccess, then the getter. A host service that the host
// does not give raises a failure naming it, so that callers never hold nil.
IntfPtr<IDBMechanism> GetDBMechanism();
IntfPtr<IUIService> GetUIService();
IntfPtr<IExcelService> GetExcelService();
IntfPtr<IBaseFuncs> GetBaseFuncs();
IntfPtr<IFileService> GetFileService();
IntfPtr<IPrintService> GetPrintService();
IntfPtr<ICurrentKjywr> GetCurrentKjywr();  // nil when no global access is at hand
IntfPtr<ISubAppInfo> GetSubAppInfo();
IntfPtr<ISysConfig> GetSysConfig();
IntfPtr<ICurrentPeriod> GetCurrentPeriod();
IntfPtr<INetManager> GetNetManager();
IntfPtr<ICAManager> GetCAManager();
IntfPtr<ITaxMLService> GetTaxMLService();
WideString GetCryptParam();

IntfPtr<IDictTable> GetIDTypeTable();
IntfPtr<IIncomeItemTable> GetIncomeItemTable();
IntfPtr<IDictTable> GetCountryTable();
IntfPtr<IDictTable> GetIndustryTable();
IntfPtr<IZDGXHLFJXXCodeDict> GetFJXXCodeDict();

// The current agent's local identifier (raises when there is no agent).
std::int32_t CurrentKJYWRID();

// The statements a manager keeps for its life, made when the manager is: each
// query and command named is created from the host's database. Without a
// host database (no host yet, or it refuses) all of them are left empty, and
// an operation that needs one fails through its frame when it runs.
void CreateManagerStatements(std::initializer_list<IntfPtr<IDBQuery>*> queries,
                             std::initializer_list<IntfPtr<IDBCommand>*> commands);

}  // namespace zdgxhl
