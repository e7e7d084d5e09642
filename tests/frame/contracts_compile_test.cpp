// The host contract headers compile together and carry the identifiers the
// host registers its services under.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "f_BaseFuncIntf.h"
#include "f_CAManagerIntf.h"
#include "f_CodeDictIntf.h"
#include "f_DBIntf.h"
#include "f_ExcelIntf.h"
#include "f_FileServiceIntf.h"
#include "f_GlobalAccessIntf.h"
#include "f_KjywrIntf.h"
#include "f_NetMgrIntf.h"
#include "f_PrintIntf.h"
#include "f_SubAppIntf.h"
#include "f_SysConfigIntf.h"
#include "f_TaxMLIntf.h"
#include "f_UIServiceIntf.h"

namespace zdgxhl {
namespace {

// These checks run in the compiler, so a changed identifier stops the build before a test can
// start. The text is spelled out a second time on purpose: an edit to an IID in a header must be
// matched here.
static_assert(IGlobalAccess::IID == MakeGUID("{5C139B2E-E55D-406F-918F-31B4A9740291}"));
static_assert(ICodeDict::IID == MakeGUID("{5E66734C-D7F6-412E-BB11-75A736E78733}"));
static_assert(IKjywrInfoManager::IID == MakeGUID("{B87C6B38-FDDC-4316-9C4F-FBF0D438FEB0}"));
static_assert(IDKDJManager::IID == MakeGUID("{0D711BC9-FEB6-4550-BCF1-40AB1FDAAFE9}"));
static_assert(ITaxNsrManager::IID == MakeGUID("{523BB025-5142-4072-9513-CB89218CAE6A}"));
static_assert(ICZYManager::IID == MakeGUID("{847FD422-DE46-450E-AED2-368BF7E2837E}"));
// Compares the Parent alias alone, for the exact type; the base class the interface really derives
// from is not looked at.
static_assert(std::is_same_v<IIncomeItemTable::Parent, IDictTable>);

// A QueryInterface must never hand out one host service as another.
TEST(HostContracts, IdentifiersAreDistinct) {
  // The list is kept by hand. An interface missing from it is not compared with the others, so a
  // new contract needs its IID added here.
  const GUID ids[] = {
      IDBValue::IID,        IDBFields::IID,       IDBFieldDef::IID,       IDBFieldDefs::IID,   IDBQuery::IID,
      IDBCommand::IID,      IDBMechanism::IID,    IHttpHead::IID,         INetFile::IID,       INetFiles::IID,
      INetRequest::IID,     INetManager::IID,     IDataSet::IID,          IBaseFuncs::IID,     ISysConfig::IID,
      IDictTable::IID,      IIncomeItemTable::IID, IZDGXHLFJXXCodeDict::IID, ICodeDict::IID,   IUIService::IID,
      IExcelCell::IID,      IExcelSheet::IID,     IExcelWorkbook::IID,    IExcelService::IID,  IPrintRequest::IID,
      IPrintService::IID,   IFileCell::IID,       IFileService::IID,      ISubAppInfo::IID,    ICurrentKjywr::IID,
      ICurrentPeriod::IID,  IKjywrInfo::IID,      IKjywrInfoList::IID,    IKjywrInfoManager::IID,
      IDKDJManager::IID,    ITaxNsrManager::IID,  ICZYManager::IID,       ICAManager::IID,     ITaxMLService::IID,
      IGlobalAccess::IID,   IInterface::IID,      IErrorInfo::IID,        IProgressView::IID,  IWideStrings::IID,
  };
  // std::set needs an ordering, which the tuple supplies field by field, so the identifier is
  // split into integers that together keep all 128 bits.
  std::set<std::tuple<std::uint32_t, std::uint16_t, std::uint16_t, std::uint64_t>> seen;
  for (const GUID& g : ids) {
    std::uint64_t tail = 0;
    // Packs the eight bytes with the first one highest: the IID ending in 918F-31B4A9740291 gives
    // 0x918F31B4A9740291. The shift binds tighter than the bitwise or.
    for (std::uint8_t b : g.Data4) tail = tail << 8 | b;
    // insert reports false in second when the key is already present. EXPECT lets the loop go on,
    // so one run shows each repeat.
    EXPECT_TRUE(seen.insert({g.Data1, g.Data2, g.Data3, tail}).second) << "duplicate identifier";
  }
}

}  // namespace
}  // namespace zdgxhl
