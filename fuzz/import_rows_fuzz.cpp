// Spreadsheet import rows: the user's file (CSV text in UTF-8 or GBK, or an
// xlsx, ods or legacy xls workbook, told apart by its content as the host
// does) read by the host's spreadsheet service and checked row by row by
// ImportSummaryObjects against a register of three companies; then the rows
// read are stored with SaveSummaryObjects.
//
// Input: the file's bytes. Invariants: a failed import sets error
// information; every imported summary names a registered company and has a
// positive income not below its tax-exempt part; a successful store keeps
// exactly the imported summaries, a failed one no more than were given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "f_FileServiceIntf.h"
#include "f_Routines.h"
#include "f_SaveTypes.h"
#include "f_ZDGXHLTaxMgrImpl.h"
#include "fuzz_support.h"

using namespace zdgxhl;

namespace {

class FileCell : public TInterfacedImpl<IFileCell> {
 public:
  explicit FileCell(WideString name) : name_(std::move(name)) {}
  WideString STDCALL GetFileName() override { return name_; }
  std::int32_t STDCALL GetFileType() override { return kFileTypeSpreadsheet; }
  void STDCALL GetData(IntfPtr<IInterface>& data) override { data.Reset(); }

 private:
  WideString name_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zfuzz::FuzzHost& host = zfuzz::FuzzHost::BeginRun();
  host.Restore("three registrations", [](zfuzz::FuzzHost& h) {
    h.Exec(
        "DELETE FROM ZDGXHLQYXXB; DELETE FROM ZDGXHLSBHZB;"
        "INSERT INTO ZDGXHLQYXXB (KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, SFHGT) VALUES "
        "(1, '91310000132245769X', '浦发银行', '13101150000', '国家税务总局上海市浦东新区税务局', 0),"
        "(1, '91440300279583285R', '招商银行', '13101150000', '国家税务总局上海市浦东新区税务局', 0),"
        "(1, '91440300279583285R', '招商银行', '13100000000', '国家税务总局上海市税务局', 1);");
  });
  const std::string file = host.Folders().Work + "收入导入.csv";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  // One manager per host: making one loads the company register, which the
  // import loads again anyway.
  static IntfPtr<TZDGXHLTaxMgr> kept;
  if (!kept) {
    kept = New<TZDGXHLTaxMgr>();
    host.OnRenew([] { kept.Reset(); });
  }
  TZDGXHLTaxMgr* mgr = kept.get();
  IntfPtr<IErrorInfo> error;
  mgr->ErrorInfo(error);
  error->Clear();
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  mgr->NewSummaryItems(items);
  IntfPtr<IFileCell> cell = NewAs<IFileCell, FileCell>(zhost::FromUtf8(file));
  const std::int32_t imported = mgr->ImportSummaryObjects(items, cell.get(), nullptr);
  ZFUZZ_CHECK(imported == 0 || imported == -1, "ImportSummaryObjects answered " + std::to_string(imported));
  if (imported != 0) ZFUZZ_CHECK(error->GetErrorCode() != 0, "a failed import without error information");
  const std::int32_t count = items->GetCount();
  if (std::getenv("ZFUZZ_VERBOSE")) std::fprintf(stderr, "import: %d, %d summaries\n", imported, count);
  for (std::int32_t i = 0; i < count; ++i) {
    IntfPtr<IZDGXHLTaxSummaryItem> s;
    items->GetItems(i, s);
    ZFUZZ_CHECK(s && s->GetQYXXItem(), "an imported summary without its company");
    ZFUZZ_CHECK(s->GetSRE() > Currency(), "an imported summary without a positive income");
    ZFUZZ_CHECK(!(s->GetMSSD() > s->GetSRE()), "an imported summary whose tax-exempt part exceeds the income");
  }
  if (count > 0) {
    const std::int32_t stored = mgr->SaveSummaryObjects(items.get(), kSaveTypeInsert, nullptr);
    const std::int64_t rows = host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBHZB");
    if (stored == 0)
      ZFUZZ_CHECK(rows == count, "stored " + std::to_string(rows) + " of " + std::to_string(count) + " summaries");
    else
      ZFUZZ_CHECK(rows <= count, "a failed store left more rows than summaries");
  }
  host.EndRun();
  return 0;
}
