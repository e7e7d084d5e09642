// The demo: a whole month's cycle against an embedded bureau on a free
// loopback port, for both kinds of declaration. Every step is a command of
// zdgxhl run in this process on one session; what it leaves (database,
// documents, exports, PDFs) stays in the output folder.
//
// The bureau's scenario: an agent with two ordinary registrations and one for
// stock-connect income; three listed companies (one whose registration the
// bureau answers with two records, so the person chooses); the first
// declaration of the second company refused, its second still processing
// once, the stock-connect declaration accepted without deduction and then
// voided, the first company's accepted with deduction and amended; the
// bureau's summary data of the month for two companies.
#include <filesystem>
#include <fstream>

#include "bureau_server.h"
#include "cmd_common.h"
#include "commands.h"
#include "registration.h"
#include "f_ExcelIntf.h"
#include "zplatform.h"

namespace cli {

namespace fs = std::filesystem;
using namespace zdgxhl;

namespace {

// Its presence is what permits PrepareFolder to delete a folder's contents, so the name must not
// be one that other folders are likely to hold.
constexpr const char* kMarker = ".zdgxhl-demo";

// Plain pointers to string literals, which live as long as the program. The texts are pasted into
// JSON without escaping, so they must not contain quotes or backslashes.
struct Party {
  const char* Nsrsbh;
  const char* Name;
  const char* Swjgdm;
  const char* Swjgmc;
  const char* Djxh;
};
// Djxh is empty here because the agent is known to the bureau once per registration; Scenario
// pairs this number with the Djxh of each kReg entry.
const Party kAgent{"913100007777777771", "示例扣缴股份有限公司", "13100000000", "上海市税务局", ""};
// The registrations leave number and name empty: Scenario takes the number from kAgent and
// AgentRow takes the name from there.
const Party kRegHuangpu{"", "", "13101000000", "黄浦区税务局", "10113101000000000001"};
const Party kRegPudong{"", "", "13115000000", "浦东新区税务局", "10113115000000000001"};
const Party kRegHgt{"", "", "13100000000", "上海市税务局", "10113100000000000009"};
const Party kBank{"91310000132210000A", "示例银行股份有限公司", "13101000000", "黄浦区税务局", "10113101000000100001"};
const Party kMotor{"91310000132260000B", "示例汽车集团股份有限公司", "13115000000", "浦东新区税务局",
                   "10113115000000200002"};
// Not among the scenario's taxpayers and without a Djxh, so it cannot be fetched like the other
// two companies; the demo adds it by hand.
const Party kHolding{"91440300708460000C", "示例控股有限公司", "13100000000", "上海市税务局", ""};

// The agent's own data is the same in each row and only the tax authority varies. ZGSWSKFJ_DM is
// derived from the authority's code, its first 8 characters followed by 100: 13101000000 gives
// 13101000100.
std::string AgentRow(const Party& reg) {
  return std::string(R"({"KJYWRMC": ")") + kAgent.Name + R"(", "SB_KJYWRJBXX_SWJGBM": ")" + reg.Swjgdm +
         R"(", "SB_KJYWRJBXX_SWJGMC": ")" + reg.Swjgmc +
         R"(", "KJYWRDZ": "上海市浦东新区示例路1号", "LXDH": "021-00000000", "FRXM": "张三", "HY": "6620",
            "JJLX": "160", "JJLXMC": "股份有限公司", "BSRXM": "李四", "DWLSGX_DM": "10",
            "ZGSWSKFJ_DM": ")" + std::string(reg.Swjgdm).substr(0, 8) + R"(100", "SSGLY_DM": "24400001"})";
}

// Puts the bureau's whole script together as JSON text, by plain concatenation. sdyf must be the
// month the session is later set to, or the summary rows would belong to another month than the
// one downloaded.
std::string Scenario(const std::string& sdyf) {
  // extra is inserted just before the closing brace, so it has to start with a comma. A listed
  // company is passed as both owner and reg, because it carries its own Djxh.
  auto taxpayer = [](const Party& owner, const Party& reg, const std::string& row, const std::string& extra = {}) {
    return std::string(R"({"nsrsbh": ")") + owner.Nsrsbh + R"(", "djxh": ")" + reg.Djxh + R"(", "row": )" + row +
           extra + "}";
  };
  auto companyRow = [](const Party& c) {
    return std::string(R"({"KJYWRMC": ")") + c.Name + R"(", "SB_KJYWRJBXX_SWJGBM": ")" + c.Swjgdm +
           R"(", "SB_KJYWRJBXX_SWJGMC": ")" + c.Swjgmc + R"(", "FRXM": "王五", "LXDH": "021-11111111",
              "JJLXMC": "股份有限公司"})";
  };
  std::string s = "{\n\"taxpayers\": [\n";
  s += taxpayer(kAgent, kRegHuangpu, AgentRow(kRegHuangpu)) + ",\n";
  s += taxpayer(kAgent, kRegPudong, AgentRow(kRegPudong)) + ",\n";
  s += taxpayer(kAgent, kRegHgt, AgentRow(kRegHgt)) + ",\n";
  s += taxpayer(kBank, kBank, companyRow(kBank)) + ",\n";
  // The company's own row and this one alternative make the two records between which the download
  // step has to choose.
  s += taxpayer(kMotor, kMotor, companyRow(kMotor),
                std::string(R"(, "alternatives": [{"KJYWRMC": ")") + kMotor.Name +
                    R"(", "SB_KJYWRJBXX_SWJGBM": "13104000000", "SB_KJYWRJBXX_SWJGMC": "徐汇区税务局"}])");
  s += "\n],\n";
  // The declarations part is tied to the order of steps in Demo. For kMotor, nth 1 is the first
  // submission, which is refused, and nth 2 is the one made by "declare it again", which stays in
  // processing for one feedback. Submitting that company once more in between would shift these
  // counts, and the step titles would no longer match what happens.
  s += std::string(R"("summary_data": [{"agent": ")") + kAgent.Nsrsbh + R"(", "sdyf": ")" + sdyf + R"(", "rows": [
  {"hzsjbh": "HZ)" + sdyf + R"(0001", "ssgsnsrsbh": ")" + kBank.Nsrsbh + R"(", "ssgsnsrmc": ")" + kBank.Name +
       R"(", "sfhgt": 0, "sre": "30000", "sl": "0.2"},
  {"hzsjbh": "HZ)" + sdyf + R"(0002", "ssgsnsrsbh": ")" + kHolding.Nsrsbh + R"(", "ssgsnsrmc": ")" +
       kHolding.Name + R"(", "sfhgt": 1, "sre": "8000", "sl": "0.2"}]}],
"declarations": [
  {"match": {"ssgsnsrsbh": ")" + kMotor.Nsrsbh + R"(", "kind": "detail", "sblx": 0, "nth": 1}, "outcome": "refused",
   "message": "明细数据有误，请核对后重新申报"},
  {"match": {"ssgsnsrsbh": ")" + kMotor.Nsrsbh + R"(", "kind": "detail", "sblx": 0, "nth": 2}, "processing": 1},
  {"match": {"sfhgt": 1, "kind": "detail"}, "deduction": "none", "invalidation": {"sfcg": 1, "message": "作废成功"}},
  {"match": {"ssgsnsrsbh": ")" + kBank.Nsrsbh + R"(", "kind": "detail"}, "deduction": {"sfcg": 1, "message": "扣款成功"}}
]
}
)";
  return s;
}

// A path that does not exist counts as empty. If the folder's contents cannot be read, is_empty
// yields false, so the folder is treated as occupied and refused.
bool Empty(const fs::path& p) {
  std::error_code ec;
  return !fs::exists(p, ec) || fs::is_empty(p, ec);
}

// A folder of an earlier demo is emptied; any other folder that is not empty
// is left alone and refused.
bool PrepareFolder(const fs::path& dir, Output& out) {
  std::error_code ec;
  // The marker has to be looked for first: a folder left by the demo is never empty, so the test
  // below would refuse it.
  if (fs::exists(dir / kMarker, ec)) {
    for (auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
  } else if (!Empty(dir)) {
    out.Error("the folder " + dir.string() + " is not empty and was not made by the demo; choose another one");
    return false;
  }
  fs::create_directories(dir, ec);
  // Written again on each run, because emptying the folder removed the old marker along with the
  // rest. It goes in before any other file, so a run that breaks off early still leaves a folder
  // the next one may empty.
  std::ofstream(dir / kMarker) << "made by `zdgxhl demo`; the next demo run empties this folder\n";
  return fs::is_directory(dir, ec);
}

// The month's import spreadsheet, filled into a copy of the import template.
bool WriteImportFile(Session& s, const std::string& file) {
  IntfPtr<IExcelService> excel;
  s.Env().Global().GetExcelService(excel);
  // The file name is appended directly, so the Template folder has to end with a separator.
  const std::string tpl = s.Env().Folders().Template + "上市公司股息红利收入导入模板.xlsx";
  if (!excel || !excel->Open(W(tpl))) {
    s.Out().Error("cannot open the import template " + tpl);
    return false;
  }
  IntfPtr<IExcelWorkbook> book;
  excel->GetWorkbook(book);
  IntfPtr<IExcelSheet> sheet;
  if (book) book->GetSheet(0, sheet);
  // Covers a missing workbook as well, since sheet is then never filled.
  if (!sheet) return false;
  // NSRSBH, QYMC, SRE, MSSD, ZYKCJZE, BZ, 是否沪港通
  const std::vector<std::vector<std::string>> rows = {
      {kBank.Nsrsbh, kBank.Name, "10000", "", "", "2024年度分红", "否"},
      {kMotor.Nsrsbh, kMotor.Name, "50000", "1000", "", "", "否"},
      {"", kHolding.Name, "20000", "", "", "港股通分红", "是"},
  };
  // SetCellText takes the column first and then the row, and r + 1 leaves row 0 as the template
  // has it. The 50000 of kMotor is r = 1, c = 2 and so goes to column 2, row 2. The row for
  // kHolding leaves the number blank and gives only the name.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      sheet->SetCellText(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r + 1), W(rows[r][c]));
  const bool ok = excel->SaveAs(W(file));
  // The error text is read before Reset below, which follows on success and failure alike.
  if (!ok) s.Out().Error("cannot write " + file + ": " + U8(excel->GetLastError()));
  excel->Reset();
  return ok;
}

// The latest stored declaration of the month for a company's tax authority
// (or the stock-connect one).
std::string FindDeclaration(Session& s, const char* swjgdm, bool hgt) {
  // Yields an empty string when there is no manager, the load fails or nothing matches. The caller
  // puts the result into a Selection as it is.
  IZDGXHLDeclareMgr* mgr = s.Declare();
  if (!mgr) return {};
  IntfPtr<IZDGXHLDeclareInfos> infos;
  if (mgr->LoadDeclareInfos(infos, W(s.Config().SDYF), nullptr) != kResultOk) return {};
  // The first match in the manager's order wins. Temporary groups are passed over, as they are not
  // stored declarations. For stock-connect income the tax authority is ignored: a call with
  // 13100000000 and true accepts any stored declaration whose SFHGT is set.
  for (const auto& d : ItemsOf<IZDGXHLDeclareInfo>(infos.get()))
    if (!d->GetIsTemp() && d->GetSFHGT() == hgt && (hgt || U8(d->GetSWJGDM()) == swjgdm)) return U8(d->GetWYID());
  return {};
}

// The flag is part of the lookup, so a number alone does not identify a company. 0 means that the
// list could not be loaded or the company is not in it.
int QyidOf(Session& s, const Party& c, bool hgt) {
  IntfPtr<IZDGXHLQYXXItems> all = LoadCompanies(s);
  IntfPtr<IZDGXHLQYXXItem> item;
  if (all) all->ItemByNSRSBH(W(c.Nsrsbh), hgt, item);
  return item ? item->GetQYID() : 0;
}

// Finds the month's first income summary that belongs to the company. A summary may come without a
// company object, hence the test before its id is read. An empty string covers both a failed load
// and no match.
std::string SummaryOf(Session& s, int qyid) {
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return {};
  IntfPtr<IZDGXHLQueryCondition> cond;
  mgr->NewQueryCondition(cond);
  cond->SetSDYF(W(s.Config().SDYF));
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  if (mgr->LoadSummaryObjects(items, cond.get(), nullptr) != kResultOk) return {};
  for (const auto& i : ItemsOf<IZDGXHLTaxSummaryItem>(items.get()))
    if (i->GetQYXXItem() && i->GetQYXXItem()->GetQYID() == qyid) return U8(i->GetWYID());
  return {};
}

}  // namespace

// Prepares the folders, starts the bureau, runs the steps on one session and then sums up. Trouble
// before the session is open ends the demo at once; after that a failing step is only noted and
// the rest still run, so one run shows everything that does not work.
int Demo(const GlobalOptions& global, const DemoOptions& o, Output& out) {
  const fs::path root = fs::path(FullPath(o.Out));
  if (!PrepareFolder(root, out)) return kExitFailure;
  GlobalOptions g = global;
  // By default the data lies inside root, which has just been prepared. A folder named by the user
  // lies elsewhere and goes through the same marker test on the next line, so one with other
  // contents is refused and not emptied.
  g.Data = global.DataGiven ? FullPath(global.Data) : (root / "data").string();
  if (global.DataGiven && !PrepareFolder(g.Data, out)) return kExitFailure;
  g.Yes = true;  // the demo answers its own questions
  g.CreateFolder = true;
  const fs::path exports = root / "exports";
  std::error_code ec;
  fs::create_directories(exports, ec);

  // The period: last month's income, withheld this month.
  const zhost::HostConfig defaults = zhost::DefaultConfig(zplat::Now());
  // These two values feed both the bureau's scenario and the "set the period" step, which keeps
  // the two sides on the same month.
  const std::string sdyf = defaults.SDYF, kjyf = defaults.KJYF;

  out.Step("starting the bureau simulator on a free loopback port");
  bureau::BureauSettings settings;
  settings.DataDir = (root / "bureau").string();
  fs::create_directories(settings.DataDir, ec);
  const std::string scenario = Scenario(sdyf);
  // This copy is for the reader of the output folder; the server is built from the string in
  // memory.
  std::ofstream(root / "bureau" / "scenario.json") << scenario;
  // Declared outside the try block because the constructor or the parsing of the scenario may
  // throw, while the server has to live until the end of the demo.
  std::unique_ptr<bureau::BureauServer> server;
  try {
    server = std::make_unique<bureau::BureauServer>(settings, bureau::Scenario::FromText(scenario));
  } catch (const std::exception& e) {
    out.Error(std::string("the bureau cannot start: ") + e.what());
    return kExitFailure;
  }
  std::string error;
  // Port 0 lets the system pick a free one. The actual address is therefore known only from Url()
  // after the start, and the set-up step takes it from there.
  if (!server->Start("127.0.0.1", 0, &error)) {
    out.Error("the bureau cannot start: " + error);
    return kExitFailure;
  }
  out.Value("bureau", server->Url(), "bureau");

  std::vector<std::string> failed, unavailable;
  {
    // The session lives in a block of its own so that it is gone before server->Stop() below;
    // nothing in it can then still be using the bureau.
    Session s(g, out);
    s.WriteAs("zdgxhl demo");
    if (!s.Open()) return kExitFailure;
    // rc starts as failure, so a step that throws is counted as failed without further handling.
    // The unavailable flag is cleared before each step, or one such step would mark all that
    // follow.
    auto step = [&](const std::string& title, const std::function<int()>& run) {
      out.Step(title);
      out.ResetUnavailable();
      int rc = kExitFailure;
      try {
        rc = run();
      } catch (const std::exception& e) {
        out.Error(std::string("unexpected failure: ") + e.what());
      }
      // Tested before rc, because an unavailable operation may also return a failure code. Such a
      // step goes only into the unavailable list and does not make the demo fail.
      if (out.SawUnavailable()) {
        unavailable.push_back(title);
        out.Message("-> this operation is not available in this build yet; the demo goes on");
      } else if (rc != kExitOk) {
        failed.push_back(title);
        out.Message("-> this step did not succeed; the demo goes on");
      }
    };
    // The id is looked up each time this is called, inside the step that needs it, since the
    // declarations come into being only as the earlier steps run.
    auto declaration = [&](const char* swjgdm, bool hgt) { return Selection{{FindDeclaration(s, swjgdm, hgt)}, false}; };

    // ---- set-up
    step("set up the agent", [&] {
      return Init(s, InitOptions{kAgent.Nsrsbh, kAgent.Name, kAgent.Swjgdm, kAgent.Swjgmc, "", server->Url()});
    });
    step("set the period", [&] { return PeriodSet(s, PeriodOptions{sdyf, kjyf}); });
    step("add the agent's registrations (their details come from the bureau)", [&] {
      // Each registration is added only if the one before succeeded, so rc tells of the first
      // failure. The last one sets the fourth field, Hgt, to true for stock-connect income.
      int rc = RegistrationAdd(s, RegistrationOptions{kRegHuangpu.Swjgdm, kRegHuangpu.Swjgmc, kRegHuangpu.Djxh});
      if (rc == kExitOk)
        rc = RegistrationAdd(s, RegistrationOptions{kRegPudong.Swjgdm, kRegPudong.Swjgmc, kRegPudong.Djxh});
      if (rc == kExitOk)
        rc = RegistrationAdd(s, RegistrationOptions{kRegHgt.Swjgdm, kRegHgt.Swjgmc, kRegHgt.Djxh, true});
      return rc;
    });

    // ---- companies
    step("register a listed company from the bureau", [&] {
      return CompanyDownload(s, CompanyDownloadOptions{kBank.Nsrsbh, kBank.Djxh});
    });
    step("register a company the bureau answers with two records (choose the first)", [&] {
      // The third field is the 1-based choice; 1 takes the first of the records offered.
      return CompanyDownload(s, CompanyDownloadOptions{kMotor.Nsrsbh, kMotor.Djxh, 1});
    });
    step("register a stock-connect company by hand", [&] {
      CompanyAddOptions c;
      c.Nsrsbh = kHolding.Nsrsbh;
      c.Name = kHolding.Name;
      c.Swjgdm = kHolding.Swjgdm;
      c.Swjgmc = kHolding.Swjgmc;
      c.Hgt = true;
      return CompanyAdd(s, c);
    });
    step("list the companies", [&] { return CompanyList(s, {}); });

    // ---- income
    const std::string importFile = (exports / "income_import.xlsx").string();
    step("import the month's income from a spreadsheet", [&] {
      // The file is made in the same step that reads it, so if writing fails the import is not
      // tried.
      if (!WriteImportFile(s, importFile)) return kExitFailure;
      return IncomeImport(s, IncomeImportOptions{importFile});
    });
    step("record the bank's shareholders", [&] {
      // The summary exists only after the import step, which is why its id is looked up here and
      // not earlier.
      const std::string summary = SummaryOf(s, QyidOf(s, kBank, false));
      DetailAddOptions d;
      d.Summary = summary;
      d.Xm = "张三";
      d.Zzlx = "01";
      d.Zzhm = "310101198001010011";
      // This 6000 and the 4000 below add up to the 10000 imported for the bank. Change one and the
      // shareholders no longer account for the whole sum.
      d.Sre = "6000";
      int rc = IncomeDetailAdd(s, d);
      if (rc != kExitOk) return rc;
      // d is used again, so the summary and the document type carry over and only what differs is
      // set.
      d.Xm = "李四";
      d.Zzhm = "310101198502020022";
      d.Sre = "4000";
      return IncomeDetailAdd(s, d);
    });
    step("list the month's income", [&] { return IncomeList(s, {}); });

    // ---- declarations of the income
    step("list the declarations (temporary groups of the month's income)",
         [&] { return DeclareList(s, DeclareListOptions{}); });
    step("declare every group", [&] { return DeclareSubmit(s, Selection{{}, true}); });
    step("feedback: accepted with deduction, refused, accepted without deduction",
         [&] { return DeclareFeedback(s, Selection{{}, true}); });
    step("the refused declaration's income is free again", [&] { return DeclareList(s, DeclareListOptions{}); });
    step("declare it again", [&] { return DeclareSubmit(s, Selection{{}, true}); });
    // Two feedback steps are needed because the scenario keeps the second submission in processing
    // for one round: this one finds it pending and the next one gets the answer.
    step("feedback: still processing", [&] { return DeclareFeedback(s, Selection{{}, true}); });
    step("feedback: accepted", [&] { return DeclareFeedback(s, Selection{{}, true}); });
    step("invalidate the stock-connect declaration",
         [&] { return DeclareInvalidate(s, declaration(kHolding.Swjgdm, true)); });
    step("feedback: the invalidation", [&] { return DeclareFeedback(s, declaration(kHolding.Swjgdm, true)); });
    step("amend the bank's declaration", [&] { return DeclareAmend(s, declaration(kBank.Swjgdm, false)); });
    // The same lookup as in the step before, made again after the amendment has been stored, so
    // its result depends on the order in which the manager returns declarations.
    step("declare the amendment", [&] { return DeclareSubmit(s, declaration(kBank.Swjgdm, false)); });
    step("feedback: the amendment", [&] { return DeclareFeedback(s, declaration(kBank.Swjgdm, false)); });
    step("the month's declarations", [&] { return DeclareList(s, DeclareListOptions{}); });

    // ---- the bureau's summary data
    step("download the bureau's summary data", [&] { return SummaryDownload(s); });
    // Has to follow the download, as the declarations are made from the downloaded rows.
    step("make the summary-data declarations", [&] { return SummaryCreate(s); });
    step("declare them", [&] { return SummaryDeclare(s, Selection{{}, true}); });
    step("feedback on them", [&] { return SummaryFeedback(s, Selection{{}, true}); });
    step("the summary data and its declarations", [&] { return SummaryList(s, {}); });

    // ---- exports and prints
    step("export the companies", [&] { return CompanyExport(s, (exports / "companies.xlsx").string()); });
    step("export the month's income", [&] { return IncomeExport(s, (exports / "income.xlsx").string(), {}); });
    step("export the summary data", [&] { return SummaryExport(s, (exports / "summary_data.xlsx").string()); });
    step("print the companies", [&] { return CompanyPrint(s, true); });
    step("print the month's income", [&] { return IncomePrint(s, true, {}); });
    step("print the summary data", [&] { return SummaryPrint(s); });

    // Still inside the session's block, because the paths are read from its environment.
    out.Step("what the demo left");
    out.Value("database", s.Env().DatabasePath(), "database");
    out.Value("documents", s.Env().Folders().Work, "documents sent and received");
    out.Value("received", s.Env().Folders().Receive, "bureau answers");
    out.Value("exports", exports.string(), "exports");
    out.Value("pdfs", s.Env().Folders().Output, "PDFs");
    out.Value("bureau_state", (root / "bureau" / "bureau.db").string(), "the bureau's state");
  }
  server->Stop();

  if (!unavailable.empty()) {
    out.Message("steps whose operation is not available in this build yet:");
    for (const std::string& t : unavailable) out.Message("  - " + t);
  }
  // Only failed steps decide the exit code. A run with unavailable steps and no failed ones ends
  // as a success, with a different closing message.
  if (!failed.empty()) {
    for (const std::string& t : failed) out.Error("the step did not succeed: " + t);
    return kExitFailure;
  }
  out.Message(unavailable.empty() ? "the month's cycle is complete" : "the demo ran every available step");
  return kExitOk;
}

void RegisterDemoCommand(const Registry& r) {
  auto demo = Keep<DemoOptions>();
  CLI::App* dm = r.Sub(&r.App, "demo", "a whole month's cycle against an embedded bureau on loopback");
  dm->add_option("--out", demo->Out, "folder for everything the demo leaves (database, documents, exports, PDFs)");
  // Pointers are kept so that the callback sees the global options as they stand after parsing,
  // not as they are now. Both objects must outlive the callback.
  const GlobalOptions* g = &r.Global;
  Output* out = &r.Out;
  dm->callback(r.RunAlone([demo, g, out] { return Demo(*g, *demo, *out); }));
}

}  // namespace cli
