// A withholding agent's month through the zdgxhl command against the bureau
// simulator: set-up, companies, income, the declarations with every kind of
// feedback, invalidation and amendment; the bureau's summary data and its
// declarations; exports and prints. Each step is checked in the command's
// database and in what the bureau received.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/host_core.h"
#include "e2e_support.h"
#include "excel/excel_service.h"

namespace e2e {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// An empty part is found in any text, so an expected text that came out empty would make the check
// pass without testing anything.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The month's import spreadsheet written into a copy of the import template.
void WriteImport(const std::string& data, const std::string& file, const std::vector<std::vector<std::string>>& rows) {
  auto excel = zhost::NewExcelService();
  // ASSERT_ macros return from the function they stand in, which is why this helper returns void.
  // A failure here ends the helper but not the test that called it.
  ASSERT_TRUE(excel->Open(zhost::FromUtf8(data + "/template/上市公司股息红利收入导入模板.xlsx")))
      << zhost::ToUtf8(excel->GetLastError());
  zdgxhl::IntfPtr<zdgxhl::IExcelWorkbook> book;
  excel->GetWorkbook(book);
  zdgxhl::IntfPtr<zdgxhl::IExcelSheet> sheet;
  book->GetSheet(0, sheet);
  // Row r of the data goes to sheet row r + 1, which leaves row 0 for the template's headings.
  // SetCellText takes the column first, then the row, both counted from zero. The fourth record (r
  // = 3) lands in sheet row 4, which the import report, counting from one, calls 行:5.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      sheet->SetCellText(static_cast<int>(c), static_cast<int>(r + 1), zhost::FromUtf8(rows[r][c]));
  ASSERT_TRUE(excel->SaveAs(zhost::FromUtf8(file)));
}

// Every cell text of a spreadsheet's first sheet.
std::vector<std::string> Cells(const std::string& file) {
  std::vector<std::string> cells;
  auto excel = zhost::NewExcelService();
  // A file that does not open gives an empty list instead of a failure here; the caller's HasCell
  // check is what then fails.
  if (!excel->Open(zhost::FromUtf8(file))) return cells;
  zdgxhl::IntfPtr<zdgxhl::IExcelWorkbook> book;
  excel->GetWorkbook(book);
  zdgxhl::IntfPtr<zdgxhl::IExcelSheet> sheet;
  // Without a workbook the sheet stays null as well, so the one check below covers both cases.
  if (book) book->GetSheet(0, sheet);
  if (!sheet) return cells;
  for (int r = 0; r < sheet->RowCount(); ++r)
    for (int c = 0; c < sheet->ColCount(); ++c) cells.push_back(zhost::ToUtf8(sheet->GetCellText(c, r)));
  return cells;
}

// Compares whole cells, unlike Contains: a cell holding the text among other words does not count.
bool HasCell(const std::vector<std::string>& cells, const std::string& text) {
  return std::find(cells.begin(), cells.end(), text) != cells.end();
}

// Lists the PDF files directly inside the folder. With the error code a folder that cannot be
// opened gives an empty list rather than an exception, so the caller's count check reports it. The
// paths are sorted because a directory is read in no fixed order.
std::vector<std::string> Pdfs(const std::string& folder) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".pdf") r.push_back(e.path().string());
  std::sort(r.begin(), r.end());
  return r;
}

std::string Head(const std::string& file, std::size_t n) {
  std::ifstream f(file, std::ios::binary);
  std::string s(n, '\0');
  // A file shorter than n, or one that did not open, reads fewer bytes; gcount cuts the buffer to
  // what really came, so no padding zeros end up in the result.
  f.read(s.data(), static_cast<std::streamsize>(n));
  return s.substr(0, static_cast<std::size_t>(f.gcount()));
}

// The record of a JSON array whose member `key` has `value`.
bureau::JsonValue Find(const bureau::JsonValue& list, const std::string& key, const std::string& value) {
  // The first match wins, so the key and value have to single out one record. Without a match the
  // caller gets a default-built value.
  for (const auto& item : list.Items())
    if (item[key].Text() == value) return item;
  return {};
}

// One story told in blocks that share the database and the ids bank, motor and hgt. A block starts
// from the state the one before it left, so they cannot be reordered or run alone: the amendment,
// for instance, needs the bank's declaration to have been accepted first.
TEST_F(Month, DetailedDeclarationsFromSetUpToAmendment) {
  StartBureau();
  SetUpAgent();
  {
    SCOPED_TRACE("agent set-up: the registration details come from the bureau");
    // The order by DJXH fixes which registration stands at fj[0] and fj[1], which are compared
    // field by field below.
    Rows fj = Local("SELECT DJXH, NSRSBH, QYMC, ZGSWJG FROM ZDGXHLFJXXB ORDER BY DJXH");
    ASSERT_EQ(fj.size(), 3u);
    EXPECT_EQ(fj[0], (std::vector<std::string>{kHgt.Djxh, kAgent, kAgentName, kHgt.Swjgdm}));
    EXPECT_EQ(fj[1], (std::vector<std::string>{kHuangpu.Djxh, kAgent, kAgentName, kHuangpu.Swjgdm}));
    EXPECT_EQ(Bureau("SELECT COUNT(*) FROM exchanges WHERE service = '6002' AND result = 0")[0][0], "3");
  }
  {
    SCOPED_TRACE("a registration of another taxpayer is refused and not kept");
    Outcome r = Cli({"agent", "registration", "add", "--swjgdm", kBank.Swjgdm, "--swjgmc", kBank.Swjgmc, "--djxh",
                 kBank.Djxh});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "belongs to the taxpayer " + kBank.Nsrsbh)) << r.Err;
    EXPECT_EQ(Json({"agent", "registration", "list"})["registrations"].Items().size(), 3u);
  }
  {
    SCOPED_TRACE("several companies for one registration: no choice stores nothing");
    // The command is run without --choice on purpose. The candidates are expected on standard
    // output, the request to choose on standard error.
    Outcome r = Cli({"company", "download", "--nsrsbh", kMotor.Nsrsbh, "--djxh", kMotor.Djxh});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Out, "徐汇区税务局") && Contains(r.Out, "浦东新区税务局")) << r.Out;
    EXPECT_TRUE(Contains(r.Err, "choose one of the companies with --choice N (1-2)")) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "单位注册失败")) << r.Err;
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLQYXXB"), "0");
  }
  // Has to come after the block above, which expects the company table to be still empty.
  RegisterCompanies();
  {
    SCOPED_TRACE("companies: the chosen second record, the stock-connect one by hand");
    Rows c = Local("SELECT NSRSBH, ZGSWJG, ZGSWJGMC, DJXH, SFHGT FROM ZDGXHLQYXXB ORDER BY NSRSBH");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0], (std::vector<std::string>{kBank.Nsrsbh, kBank.Swjgdm, kBank.Swjgmc, kBank.Djxh, "0"}));
    EXPECT_EQ(c[1], (std::vector<std::string>{kMotor.Nsrsbh, kMotor.Swjgdm, kMotor.Swjgmc, kMotor.Djxh, "0"}));
    // The third row is the stock-connect company; just its flag is compared here.
    EXPECT_EQ(c[2][4], "1");
  }

  const std::string import = scratch_ / "income.xlsx";
  // The third row leaves the taxpayer number empty and gives the company's name alone, and is
  // still expected to be accepted. The fourth has a number that no registered company carries, so
  // it is the one refused.
  WriteImport(Data(), import,
              {{kBank.Nsrsbh, kBank.Name, "10000", "", "", "", "否"},
               {kMotor.Nsrsbh, kMotor.Name, "50000", "1000", "", "", "否"},
               {"", kHolding.Name, "20000", "", "", "港股通", "是"},
               {"91310000999999999Z", "未登记公司", "500", "", "", "", "否"}});
  {
    SCOPED_TRACE("income import: the report names the refused row, the others are stored");
    Outcome r = Cli({"--json", "income", "import", import});
    EXPECT_EQ(r.Status, 3) << "a refused row makes the import a partial one\n" << r.Err;
    bureau::JsonValue j = r.Json();
    const std::string report = j["report"].Text();
    EXPECT_TRUE(Contains(report, "行:5 [上市公司信息登记]表中不存在纳税人识别号为[91310000999999999Z]的企业")) << report;
    EXPECT_TRUE(Contains(report, "共读取[4]条信息，其中[3]条信息正确，可以导入。")) << report;
    EXPECT_TRUE(Contains(report, "共处理3条记录，其中：新增成功3条。")) << report;
    Rows s = Local("SELECT SDYF, printf('%.2f', SRE), printf('%.2f', YNSE), SBWYID FROM ZDGXHLSBHZB ORDER BY SRE");
    // The tax is 20% of the income less the exempt part: 10000 gives 2000, 20000 gives 4000, and
    // (50000 - 1000) * 0.2 = 9800. The empty SBWYID shows that the row belongs to no declaration
    // yet.
    EXPECT_EQ(s, (Rows{{kSdyf, "10000.00", "2000.00", ""}, {kSdyf, "20000.00", "4000.00", ""},
                       {kSdyf, "50000.00", "9800.00", ""}}));
  }
  {
    SCOPED_TRACE("the bank's shareholders: the summary carries the sums of its details");
    for (const auto& [name, id, sre] : {std::tuple{"张三", "310101198001010011", "6000"},
                                        std::tuple{"李四", "310101198502020022", "4500"}}) {
      Outcome r = Cli({"income", "detail", "add", "--summary", SummaryOf(kBank), "--xm", name, "--zzlx", "01", "--zzhm",
                   id, "--sre", sre});
      ASSERT_EQ(r.Status, 0) << r.Err;
    }
    // The sum of the details replaces the imported figure rather than adding to it: 6000 + 4500 =
    // 10500, not 20500.
    EXPECT_EQ(LocalText("SELECT printf('%.2f', SRE) FROM ZDGXHLSBHZB WHERE WYID = '" + SummaryOf(kBank) + "'"),
              "10500.00");
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBMXB"), "2");
  }

  // Taken before anything is submitted. The ids read from this listing stay in use for the rest of
  // the test.
  bureau::JsonValue listed = Json({"declare", "list"})["declarations"];
  {
    SCOPED_TRACE("declaration listing: one temporary group per tax authority and stock-connect flag");
    ASSERT_EQ(listed.Items().size(), 3u);
    for (const auto& d : listed.Items()) EXPECT_EQ(d["IsTemp"].Text(), "true");
    EXPECT_EQ(Find(listed, "SWJGDM", kBank.Swjgdm)["SRE"].Text(), "10500.00");
    EXPECT_EQ(Find(listed, "SWJGDM", kMotor.Swjgdm)["SRE"].Text(), "50000.00");
    EXPECT_EQ(Find(listed, "SFHGT", "true")["SRE"].Text(), "20000.00");
    // The groups exist in the listing alone: no declaration row is written until one is submitted.
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBXXB"), "0");
  }
  // Submitting stores the declaration under the id its temporary group was listed with, which is
  // why the lookups by WYID below find it.
  const std::string bank = Find(listed, "SWJGDM", kBank.Swjgdm)["WYID"].Text();
  const std::string motor = Find(listed, "SWJGDM", kMotor.Swjgdm)["WYID"].Text();
  const std::string hgt = Find(listed, "SFHGT", "true")["WYID"].Text();
  // Reads the newest version (highest SBCS) and joins its flags as SBBZ, SBFKBZ, KKFKBZ, a slash,
  // then ZFFKBZ. So "231/-2" means SBBZ 2, SBFKBZ 3, KKFKBZ 1 and ZFFKBZ -2. "gone" means that no
  // row is left under the id.
  auto state = [&](const std::string& wyid) {
    Rows r = Local("SELECT SBBZ, SBFKBZ, KKFKBZ, ZFFKBZ FROM ZDGXHLSBXXB WHERE WYID = '" + wyid +
                   "' ORDER BY SBCS DESC LIMIT 1");
    return r.empty() ? std::string("gone") : r[0][0] + r[0][1] + r[0][2] + "/" + r[0][3];
  };
  // Also follows the newest version, so the result for the same id changes once an amendment
  // exists.
  auto wysbh = [&](const std::string& wyid) {
    return LocalText("SELECT WYSBH FROM ZDGXHLSBXXB WHERE WYID = '" + wyid + "' ORDER BY SBCS DESC LIMIT 1");
  };

  {
    SCOPED_TRACE("submit every group: locked, sent, the bureau has the three declarations");
    Outcome r = Cli({"declare", "submit", "--all"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    for (const std::string& w : {bank, motor, hgt}) EXPECT_EQ(state(w), "250/-2") << w;
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE SBWYID = ''"), "0");
    Rows got = Bureau("SELECT wysbh, kind, sblx, row_count FROM declarations ORDER BY id");
    ASSERT_EQ(got.size(), 3u);
    // Kind and sblx are joined before comparing: "detail" followed by 0, which is a first
    // declaration; the amendment further down arrives with 1.
    for (const auto& g : got) EXPECT_EQ(g[1] + g[2], "detail0");
    // The two rows are the two shareholder details added to the bank's summary above.
    EXPECT_EQ(Bureau("SELECT row_count FROM declarations WHERE wysbh = '" + wysbh(bank) + "'")[0][0], "2");
  }
  {
    SCOPED_TRACE("feedback: accepted with deduction; the refused first declaration is freed; accepted without");
    bureau::JsonValue j = Json({"declare", "feedback", "--all"});
    EXPECT_TRUE(Contains(j["report"].Text(), "扣款成功")) << j["report"].Text();
    // Feedback turns SBFKBZ from 5 to 3. KKFKBZ becomes 1 here but stays 0 for the stock-connect
    // declaration, and the invalidation blocks below depend on that difference.
    EXPECT_EQ(state(bank), "231/-2");
    EXPECT_EQ(state(motor), "gone");
    // The declaration's row is removed and the income's SBWYID is emptied again; without the
    // second step the income could not be grouped and declared anew.
    EXPECT_EQ(LocalText("SELECT SBWYID FROM ZDGXHLSBHZB WHERE WYID = '" + SummaryOf(kMotor) + "'"), "");
    EXPECT_EQ(state(hgt), "230/-2");
  }
  {
    SCOPED_TRACE("the freed income is a temporary group again; declared again it is processed, then accepted");
    bureau::JsonValue again = Json({"declare", "list"})["declarations"];
    bureau::JsonValue m = Find(again, "SWJGDM", kMotor.Swjgdm);
    EXPECT_EQ(m["IsTemp"].Text(), "true");
    Outcome r = Cli({"declare", "submit", m["WYID"].Text()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The id comes from the new listing, not from motor, because the declaration stored under the
    // old one is gone.
    const std::string motor2 = m["WYID"].Text();
    EXPECT_EQ(state(motor2), "250/-2");
    bureau::JsonValue j = Json({"declare", "feedback", motor2});
    EXPECT_TRUE(Contains(j["report"].Text(), "局端数据处理中")) << j["report"].Text();
    EXPECT_EQ(state(motor2), "250/-2");
    // The first query was answered with "still processing" and changed nothing, so the same
    // command is run again; this time the state moves on.
    Json({"declare", "feedback", motor2});
    EXPECT_EQ(state(motor2), "231/-2");
  }
  {
    SCOPED_TRACE("a deducted declaration cannot be invalidated; nothing goes to the bureau");
    // The bank's KKFKBZ is 1 by now, and that is what sets it apart from the stock-connect
    // declaration, whose invalidation succeeds in the next block.
    Outcome r = Cli({"declare", "invalidate", bank});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "cannot be invalidated")) << r.Err;
    EXPECT_EQ(Bureau("SELECT COUNT(*) FROM exchanges WHERE service = '6047'")[0][0], "0");
  }
  {
    SCOPED_TRACE("invalidation of the stock-connect declaration and its feedback");
    Outcome r = Cli({"declare", "invalidate", hgt});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Just the part after the slash changes: -2 before, 2 once the request is sent, 1 after the
    // feedback. The declaration's own flags stay at 230.
    EXPECT_EQ(state(hgt), "230/2");
    const std::string zfpch = LocalText("SELECT ZFPCH FROM ZDGXHLSBXXB WHERE WYID = '" + hgt + "'");
    Rows inv = Bureau("SELECT wysbh, zfpch FROM invalidations");
    ASSERT_EQ(inv.size(), 1u);
    // The bureau must have received the same two identifiers that are stored locally.
    EXPECT_EQ(inv[0], (std::vector<std::string>{wysbh(hgt), zfpch}));
    Json({"declare", "feedback", hgt});
    EXPECT_EQ(state(hgt), "230/1");
    EXPECT_EQ(LocalText("SELECT ZFFKXX FROM ZDGXHLSBXXB WHERE WYID = '" + hgt + "'"), "作废成功");
  }
  {
    SCOPED_TRACE("amendment: a second version, declared as an amendment and accepted");
    // Kept before amending, since wysbh reads the newest version and would afterwards return the
    // amendment's number.
    const std::string first = wysbh(bank);
    Outcome r = Cli({"declare", "amend", bank});
    ASSERT_EQ(r.Status, 0) << r.Err;
    Rows versions = Local("SELECT SBCS, SBLX, SBBZ FROM ZDGXHLSBXXB WHERE WYID = '" + bank + "' ORDER BY SBCS");
    // The first version stays as it was sent; the second is added beside it with SBLX 1 and SBBZ
    // 0, waiting to be submitted.
    EXPECT_EQ(versions, (Rows{{"1", "0", "2"}, {"2", "1", "0"}}));
    r = Cli({"declare", "submit", bank});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(wysbh(bank), first);
    EXPECT_EQ(Bureau("SELECT sblx, kind FROM declarations WHERE wysbh = '" + wysbh(bank) + "'"),
              (Rows{{"1", "detail"}}));
    Json({"declare", "feedback", bank});
    EXPECT_EQ(state(bank), "231/-2");
    EXPECT_EQ(Bureau("SELECT COUNT(*) FROM exchanges WHERE service = '6012' AND result = 0")[0][0], "5");
  }
  {
    SCOPED_TRACE("exports and prints of the month's income and companies");
    const std::string out = scratch_ / "income-export.xlsx";
    Outcome r = Cli({"income", "export", out});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Three rows for three income summaries: neither the bank's second version nor the invalidated
    // declaration changes the count.
    EXPECT_TRUE(Contains(r.Out, "成功导出3条信息。")) << r.Out;
    std::vector<std::string> cells = Cells(out);
    EXPECT_TRUE(HasCell(cells, kBank.Name) && HasCell(cells, kHolding.Name));
    const std::string companies = scratch_ / "companies.xlsx";
    r = Cli({"company", "export", companies});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(HasCell(Cells(companies), kMotor.Nsrsbh));
    ASSERT_EQ(Cli({"income", "print"}).Status, 0);
    ASSERT_EQ(Cli({"company", "print", "--preview"}).Status, 0);
    std::vector<std::string> pdfs = Pdfs(Data() + "/output");
    // One file from each print command; --preview writes a PDF as well.
    ASSERT_EQ(pdfs.size(), 2u);
    for (const std::string& p : pdfs) EXPECT_EQ(Head(p, 5), "%PDF-") << p;
  }
}

// Follows the bureau's own rows through download, creation, declaration and feedback. No income is
// ever entered by hand or imported, which the last block relies on.
TEST_F(Month, SummaryDataFromDownloadToFeedback) {
  StartBureau();
  SetUpAgent();
  RegisterCompanies();
  {
    SCOPED_TRACE("download: the bureau's rows of the month, nothing declared yet");
    bureau::JsonValue j = Json({"summary", "download"});
    ASSERT_EQ(j["items"].Items().size(), 2u);
    EXPECT_EQ(Find(j["items"], "HZBH", "HZ2015080001")["SRE"].Text(), "30000.00");
    EXPECT_EQ(Find(j["items"], "HZBH", "HZ2015080001")["BBZT"].Text(), "未申报");
    Rows mx = Local("SELECT HZBH, SSGSNSRSBH, SFHGT FROM ZDGXHL_MXB ORDER BY HZBH");
    EXPECT_EQ(mx, (Rows{{"HZ2015080001", kBank.Nsrsbh, "0"}, {"HZ2015080002", kHolding.Nsrsbh, "1"}}));
    EXPECT_EQ(Bureau("SELECT COUNT(*) FROM exchanges WHERE service = '6075' AND result = 0")[0][0], "1");
  }
  {
    SCOPED_TRACE("creation: one declaration for the tax authority, one for stock-connect income");
    bureau::JsonValue j = Json({"summary", "create"});
    ASSERT_EQ(j["declarations"].Items().size(), 2u);
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHL_SBB WHERE SBBZ = 0 AND SDYF = '" + kSdyf + "'"), "2");
    // Creating the declarations does not change the status of the items; they count as undeclared
    // until feedback has come.
    EXPECT_EQ(Json({"summary", "list", "--status", "未申报"})["items"].Items().size(), 2u);
  }
  {
    SCOPED_TRACE("declaration: the bureau receives both as summary-data declarations");
    Outcome r = Cli({"summary", "declare", "--all"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHL_SBB WHERE SBBZ = 2 AND SBFKBZ = 5"), "2");
    Rows got = Bureau("SELECT kind, total_sre FROM declarations ORDER BY total_sre");
    // The totals are compared as text, so "30000.00" sorts before "8000.00"; as numbers they would
    // come the other way round.
    EXPECT_EQ(got, (Rows{{"summary", "30000.00"}, {"summary", "8000.00"}}));
  }
  {
    SCOPED_TRACE("feedback: both accepted");
    bureau::JsonValue j = Json({"summary", "feedback", "--all"});
    EXPECT_TRUE(Contains(j["report"].Text(), "申报成功")) << j["report"].Text();
    // SBFKBZ goes from 5, set when the declaration was sent, to 3.
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHL_SBB WHERE SBFKBZ = 3"), "2");
    EXPECT_EQ(Json({"summary", "list", "--status", "申报成功"})["items"].Items().size(), 2u);
    // Nothing is declared twice.
    Outcome again = Cli({"summary", "declare", "--all"});
    // Having nothing left to declare is not an error, so the exit status is 0.
    EXPECT_EQ(again.Status, 0);
    EXPECT_TRUE(Contains(again.Out, "no summary-data declaration to declare")) << again.Out;
  }
  {
    SCOPED_TRACE("export and print of the summary data");
    const std::string out = scratch_ / "summary.xlsx";
    Outcome r = Cli({"summary", "export", out});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Contains(r.Out, "成功导出2条数据。")) << r.Out;
    EXPECT_TRUE(HasCell(Cells(out), kBank.Name));
    ASSERT_EQ(Cli({"summary", "print"}).Status, 0);
    std::vector<std::string> pdfs = Pdfs(Data() + "/output");
    // The spreadsheet export went to the scratch folder, so the print just made is the single PDF
    // here.
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(Head(pdfs[0], 5), "%PDF-");
  }
  {
    SCOPED_TRACE("an export of no income is refused with the library's text and writes nothing");
    const std::string out = scratch_ / "empty.xlsx";
    // The downloaded summary data does not count as income for this command, so it finds nothing
    // to export although the month has declarations.
    Outcome r = Cli({"income", "export", out});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "没有可处理的数据！")) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace e2e
