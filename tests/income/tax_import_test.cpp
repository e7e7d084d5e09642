// The row checks of the income import at their boundaries: one CSV row per
// case, each either taken, taken with the donation warning or refused with
// its reason in the report.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "f_ComImpl.h"
#include "f_Routines.h"
#include "f_ZDGXHLTaxMgrImpl.h"
#include "test_host.h"

using namespace zdgxhl;

namespace {

// Stands in for the host's file object. It offers a path and the spreadsheet type but leaves the
// data reference empty in GetData, so the rows can reach the import only through the file on disk.
class ImportFile : public TInterfacedImpl<IFileCell> {
 public:
  explicit ImportFile(WideString name) : name_(std::move(name)) {}
  WideString STDCALL GetFileName() override { return name_; }
  std::int32_t STDCALL GetFileType() override { return kFileTypeSpreadsheet; }
  void STDCALL GetData(IntfPtr<IInterface>& data) override { data.Reset(); }

 private:
  WideString name_;
};

enum class Outcome { Taken, Warned, Refused };

struct RowCase {
  const char* Name;
  const char* SRE;
  const char* MSSD;
  const char* ZYKCJZE;
  const char* HGT;
  Outcome Expect;
  // Null for a taken row, whose branch in the check loop does not read it.
  const char* Reason;  // the report's text for a warned or refused row
};

// Just the opening words of the warning: the check compares as many bytes as this text has, so the
// rest of the message may vary.
constexpr const char* kDonation = "项目[准予扣除的捐赠额]只有当纳税人";

TEST(IncomeImportRows, ChecksHoldAtTheirBoundaries) {
  const RowCase cases[] = {
      {"smallest income", "0.0001", "", "", "否", Outcome::Taken, nullptr},
      {"income zero", "0", "", "", "否", Outcome::Refused, "项目[收入额]不能为零，请检查"},
      {"income below zero", "-0.0001", "", "", "否", Outcome::Refused, "项目[收入额]不能小于零"},
      {"exempt equal to income", "100", "100", "", "否", Outcome::Taken, nullptr},
      {"exempt just above income", "100", "100.0001", "", "否", Outcome::Refused, "[免税所得]不能大于[收入额]"},
      {"exempt below zero", "100", "-0.0001", "", "否", Outcome::Refused, "项目[免税所得]不能小于零"},
      {"donation below zero", "100", "", "-0.0001", "否", Outcome::Refused, "项目[准予扣除捐赠额]不能小于零"},
      {"donation at 30 percent", "100", "", "30", "否", Outcome::Taken, nullptr},
      {"donation just above 30 percent", "100", "", "30.0001", "否", Outcome::Warned, kDonation},
      // 30 percent of 99.9999 is 29.99997: the last four-decimal value below it, and the first above
      {"donation at the limit after exempt", "100", "0.0001", "29.9999", "否", Outcome::Taken, nullptr},
      {"donation just above after exempt", "100", "0.0001", "30", "否", Outcome::Warned, kDonation},
      {"stock-connect flag neither yes nor no", "100", "", "", "是否", Outcome::Refused,
       "项目[是否沪港通]只能选择[是]和[否]。"},
      {"income not a number", "1O0", "", "", "否", Outcome::Refused, "项目[收入额]不是数字，请检查"},
  };
  ztest::TestHost host;
  host.Exec("INSERT INTO ZDGXHLQYXXB (KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, SFHGT) VALUES "
            "(1, 'N1', '甲', '13101150000', '浦东', 0)");
  const std::string path = host.Folder() + "rows.csv";
  {
    // The inner block closes the stream, so the buffered rows are on disk before the import opens
    // the file.
    std::ofstream out(path, std::ios::binary);
    out << "上市公司纳税人识别号,上市公司名称,收入额,免税所得,准予扣除的捐赠额,备注,是否沪港通\n";
    for (const RowCase& c : cases)
      out << "N1,甲," << c.SRE << "," << c.MSSD << "," << c.ZYKCJZE << "," << c.Name << "," << c.HGT << "\n";
  }
  IntfPtr<TZDGXHLTaxMgr> mgr = New<TZDGXHLTaxMgr>();
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  mgr->NewSummaryItems(items);
  IntfPtr<IFileCell> file = NewAs<IFileCell, ImportFile>(W(path));
  // The import returns 0 although the file holds refused rows; they show up in the report, not in
  // the result.
  ASSERT_EQ(mgr->ImportSummaryObjects(items, file.get(), nullptr), 0);
  IntfPtr<IErrorInfo> error;
  mgr->ErrorInfo(error);
  // With this code the error text is the name of the report file rather than a message.
  ASSERT_EQ(error->GetErrorCode(), kErrReportFile);
  WideString reportFile;
  error->GetErrorText(reportFile);
  AnsiString bytes;
  LoadTextFromFile(reportFile, bytes);
  const std::string report = U8(FromAnsi(bytes));

  std::size_t taken = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const RowCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    const std::string label = "行:" + std::to_string(i + 2) + " ";
    const std::size_t at = report.find(label);
    if (c.Expect == Outcome::Taken) {
      EXPECT_EQ(at, std::string::npos) << report;
    } else {
      ASSERT_NE(at, std::string::npos) << report;
      EXPECT_EQ(report.compare(at + label.size(), std::string(c.Reason).size(), c.Reason), 0) << report.substr(at, 200);
    }
    // Refused rows leave no item, so positions in the collection do not follow the cases. The case
    // name, written into the remark column, identifies the row instead.
    bool listed = false;
    for (std::int32_t k = 0; k < items->GetCount(); ++k) {
      IntfPtr<IZDGXHLTaxSummaryItem> s;
      items->GetItems(k, s);
      listed = listed || U8(s->GetBZ()) == c.Name;
    }
    // A warned row must be listed just like a taken one.
    EXPECT_EQ(listed, c.Expect != Outcome::Refused);
    taken += c.Expect != Outcome::Refused;
  }
  // The loop above would not notice an extra or doubled item; the total does.
  EXPECT_EQ(static_cast<std::size_t>(items->GetCount()), taken);
}

}  // namespace
