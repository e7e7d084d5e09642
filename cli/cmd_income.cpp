// Income: summaries (one per listed company and month) and their details.
#include <filesystem>
#include <set>

#include "cmd_common.h"
#include "commands.h"

namespace cli {

using namespace zdgxhl;

namespace {

std::string Month(Session& s, const IncomeFilter& f) {
  if (f.AllMonths) return {};
  return f.Sdyf.empty() ? s.Config().SDYF : f.Sdyf;
}

// The summaries of the filter (nil after telling why).
IntfPtr<IZDGXHLTaxSummaryItems> LoadSummaries(Session& s, const IncomeFilter& f) {
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return {};
  IntfPtr<IZDGXHLQueryCondition> cond;
  mgr->NewQueryCondition(cond);
  cond->SetSDYF(W(Month(s, f)));
  cond->SetName(W(f.Name));
  cond->SetSWJGDM(W(f.Swjgdm));
  cond->SetSWJGMC(W(f.Swjgmc));
  if (f.Undeclared) cond->SetIgnoreEmptyStrSBWYID(false);
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  s.Clear(mgr);
  const bool ok = mgr->LoadSummaryObjects(items, cond.get(), s.Progress().get()) == 0;
  if (!s.Outcome(mgr, ok, "loading the income summaries")) return {};
  return items;
}

IncomeFilter AllMonths() {
  IncomeFilter f;
  f.AllMonths = true;
  return f;
}

void ShowSummaries(Session& s, const std::vector<IntfPtr<IZDGXHLTaxSummaryItem>>& items) {
  s.Out().Records("summaries", Raw(items), SummaryColumns(), SummaryExtras());
}

bool CheckAmount(Session& s, const std::string& name, const std::string& value) {
  if (value.empty() || IsAmount(value)) return true;
  s.Out().Error(name + " must be an amount: " + value);
  return false;
}

// Saves a batch of summaries; the save report reaches the person.
bool SaveSummaries(Session& s, IZDGXHLTaxMgr* mgr, const std::vector<IntfPtr<IZDGXHLTaxSummaryItem>>& items,
                   const char16_t* saveType, const std::string& what) {
  IntfPtr<IZDGXHLTaxSummaryItems> batch;
  mgr->NewSummaryItems(batch);
  for (const auto& i : items) batch->Add(i.get());
  s.Clear(mgr);
  const bool ok = mgr->SaveSummaryObjects(batch.get(), saveType, s.Progress().get()) == 0;
  return s.Outcome(mgr, ok, what);
}

// Income a company already has in the same month is worth a word before it
// is stored a second time.
void NoteTwins(Session& s, const std::vector<IntfPtr<IZDGXHLTaxSummaryItem>>& fresh) {
  IntfPtr<IZDGXHLTaxSummaryItems> stored = LoadSummaries(s, AllMonths());
  if (!stored) return;
  for (const auto& f : fresh) {
    IntfPtr<IZDGXHLQYXXItem> c = f->GetQYXXItem();
    if (!c) continue;
    for (const auto& old : ItemsOf<IZDGXHLTaxSummaryItem>(stored.get())) {
      IntfPtr<IZDGXHLQYXXItem> oc = old->GetQYXXItem();
      if (oc && oc->GetQYID() == c->GetQYID() && old->GetSDYF() == f->GetSDYF()) {
        s.Out().Message("note: " + U8(c->GetQYMC()) + " has income of " + U8(f->GetSDYF()) + " already (WYID " +
                        U8(old->GetWYID()) + ")");
        break;
      }
    }
  }
}

}  // namespace

int IncomeImport(Session& s, const IncomeImportOptions& o) {
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  const std::string file = FullPath(o.File);
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  mgr->NewSummaryItems(items);
  IntfPtr<IFileCell> cell = NewAs<IFileCell, FileCell>(W(file), kFileTypeSpreadsheet, IntfPtr<IInterface>());
  s.Clear(mgr);
  const bool ok = mgr->ImportSummaryObjects(items, cell.get(), s.Progress().get()) == 0;
  if (!s.Outcome(mgr, ok, "the import")) return kExitFailure;
  std::vector<IntfPtr<IZDGXHLTaxSummaryItem>> read = ItemsOf<IZDGXHLTaxSummaryItem>(items.get());
  ShowSummaries(s, read);
  if (read.empty()) {
    s.Out().Message("no income to store");
    return kExitOk;
  }
  NoteTwins(s, read);
  if (o.DryRun) {
    s.Out().Message("--dry-run: nothing stored");
    return kExitOk;
  }
  if (!Confirmed(s, "保存导入的 " + std::to_string(read.size()) + " 条收入信息？")) {
    s.Out().Error("nothing stored");
    return kExitFailure;
  }
  return SaveSummaries(s, mgr, read, kSaveTypeInsert, "storing the imported income") ? kExitOk : kExitFailure;
}

int IncomeAdd(Session& s, const IncomeAddOptions& o) {
  if (o.Sre.empty()) {
    s.Out().Error("--sre is required");
    return kExitUsage;
  }
  if (!CheckAmount(s, "--sre", o.Sre) || !CheckAmount(s, "--mssd", o.Mssd) ||
      !CheckAmount(s, "--zykcjze", o.Zykcjze) || !CheckAmount(s, "--sl", o.Sl))
    return kExitUsage;
  if (!o.Sdyf.empty() && !zhost::IsMonthText(o.Sdyf)) {
    s.Out().Error("--sdyf must be a month yyyymm");
    return kExitUsage;
  }
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLQYXXItems> companies = LoadCompanies(s);
  if (!companies) return kExitFailure;
  IntfPtr<IZDGXHLQYXXItem> company;
  companies->ItemByQYID(o.Company, company);
  if (!company) {
    s.Out().Error("the agent has no company with QYID " + std::to_string(o.Company) + " (see `zdgxhl company list`)");
    return kExitFailure;
  }
  IntfPtr<IZDGXHLTaxSummaryItem> item;
  mgr->NewSummaryItem(item);
  item->SetQYXXItem(company.get());
  if (!SetProp(s, *item, "SRE", o.Sre) || !SetProp(s, *item, "MSSD", o.Mssd.empty() ? "0" : o.Mssd) ||
      !SetProp(s, *item, "ZYKCJZE", o.Zykcjze.empty() ? "0" : o.Zykcjze) ||
      !SetProp(s, *item, "SL", o.Sl.empty() ? "20" : o.Sl) || !SetProp(s, *item, "BZ", o.Bz) ||
      (!o.Sdyf.empty() && !SetProp(s, *item, "SDYF", o.Sdyf)))
    return kExitUsage;
  if (item->GetMSSD() > item->GetSRE()) {
    s.Out().Error("[免税所得]不能大于[收入额]");
    return kExitUsage;
  }
  if (item->CalcTax() != 0) {
    s.Out().Error("the tax cannot be computed: the income must be above zero, exempt income and donation not negative");
    return kExitUsage;
  }
  NoteTwins(s, {item});
  if (!SaveSummaries(s, mgr, {item}, kSaveTypeInsert, "storing the income")) return kExitFailure;
  IntfPtr<IZDGXHLTaxSummaryItems> all = LoadSummaries(s, AllMonths());
  IntfPtr<IZDGXHLTaxSummaryItem> stored;
  if (all && !item->GetWYID().empty()) all->ItemByWYID(item->GetWYID(), stored);
  ShowSummaries(s, {stored ? stored : item});
  return kExitOk;
}

int IncomeDetailAdd(Session& s, const DetailAddOptions& o) {
  if (o.Summary.empty() || o.Xm.empty() || o.Zzlx.empty() || o.Zzhm.empty() || o.Sre.empty()) {
    s.Out().Error("--summary, --xm, --zzlx, --zzhm and --sre are required");
    return kExitUsage;
  }
  if (!CheckAmount(s, "--sre", o.Sre) || !CheckAmount(s, "--mssd", o.Mssd) ||
      !CheckAmount(s, "--zykcjze", o.Zykcjze) || !CheckAmount(s, "--sl", o.Sl))
    return kExitUsage;
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLTaxSummaryItems> all = LoadSummaries(s, AllMonths());
  if (!all) return kExitFailure;
  IntfPtr<IZDGXHLTaxSummaryItem> summary;
  all->ItemByWYID(W(o.Summary), summary);
  if (!summary) {
    s.Out().Error("the agent has no income summary " + o.Summary);
    return kExitFailure;
  }
  if (!summary->GetSBWYID().empty()) {
    s.Out().Error("the income summary " + o.Summary + " belongs to the declaration " + U8(summary->GetSBWYID()) +
                  " and cannot change");
    return kExitFailure;
  }
  const std::string sdyf = U8(summary->GetSDYF());
  IBaseFuncs& base = s.Env().BaseFuncs();
  IntfPtr<IZDGXHLTaxDetailItem> d;
  mgr->NewDetailItem(d);
  d->SetHZWYID(summary->GetWYID());
  d->SetSDYF(summary->GetSDYF());
  d->SetQSRQ(base.FirstDayOfMonth(W(sdyf)));
  d->SetZZRQ(base.LastDayOfMonth(W(sdyf)));
  if (!SetProp(s, *d, "XM", o.Xm) || !SetProp(s, *d, "ZZLX", o.Zzlx) || !SetProp(s, *d, "ZZHM", o.Zzhm) ||
      !SetProp(s, *d, "SDXM", o.Sdxm) || !SetProp(s, *d, "SRE", o.Sre) ||
      !SetProp(s, *d, "MSSD", o.Mssd.empty() ? "0" : o.Mssd) ||
      !SetProp(s, *d, "ZYKCJZE", o.Zykcjze.empty() ? "0" : o.Zykcjze) || (!o.Sl.empty() && !SetProp(s, *d, "SL", o.Sl)) ||
      !SetProp(s, *d, "BZ", o.Bz) || (!o.Qsrq.empty() && !SetProp(s, *d, "QSRQ", o.Qsrq)) ||
      (!o.Zzrq.empty() && !SetProp(s, *d, "ZZRQ", o.Zzrq)))
    return kExitUsage;
  if (d->GetMSSD() > d->GetSRE()) {
    s.Out().Error("[免税所得]不能大于[收入额]");
    return kExitUsage;
  }
  if (d->CalcTax() != 0) {
    s.Out().Error("the tax cannot be computed: the income must be above zero, exempt income and donation not negative");
    return kExitUsage;
  }
  IntfPtr<IZDGXHLTaxDetailItems> batch;
  mgr->NewDetailItems(batch);
  batch->Add(d.get());
  s.Clear(mgr);
  const bool ok = mgr->SaveDetailObjects(batch.get(), kSaveTypeInsert, s.Progress().get()) == 0;
  if (!s.Outcome(mgr, ok, "storing the detail")) return kExitFailure;
  s.Out().Records("details", {d.get()}, DetailColumns());
  // The summary now carries the sums of its details.
  all = LoadSummaries(s, AllMonths());
  if (all) all->ItemByWYID(W(o.Summary), summary);
  if (summary) ShowSummaries(s, {summary});
  return kExitOk;
}

int IncomeDetailList(Session& s, const std::string& summary) {
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLQueryCondition> cond;
  mgr->NewQueryCondition(cond);
  cond->SetWYID(W(summary));
  IntfPtr<IZDGXHLTaxDetailItems> items;
  s.Clear(mgr);
  const bool ok = mgr->LoadDetailObjects(items, cond.get(), s.Progress().get()) == 0;
  if (!s.Outcome(mgr, ok, "loading the details")) return kExitFailure;
  s.Out().Records("details", Raw(ItemsOf<IZDGXHLTaxDetailItem>(items.get())), DetailColumns());
  return kExitOk;
}

int IncomeList(Session& s, const IncomeFilter& f) {
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries(s, f);
  if (!items) return kExitFailure;
  ShowSummaries(s, ItemsOf<IZDGXHLTaxSummaryItem>(items.get()));
  return kExitOk;
}

int IncomeDelete(Session& s, const std::vector<std::string>& wyids) {
  if (wyids.empty()) {
    s.Out().Error("name the income summaries to delete by WYID");
    return kExitUsage;
  }
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLTaxSummaryItems> all = LoadSummaries(s, AllMonths());
  if (!all) return kExitFailure;
  std::vector<IntfPtr<IZDGXHLTaxSummaryItem>> chosen;
  std::set<std::string> seen;
  bool good = true;
  for (const std::string& id : wyids) {
    if (!seen.insert(id).second) continue;
    IntfPtr<IZDGXHLTaxSummaryItem> item;
    all->ItemByWYID(W(id), item);
    if (!item) {
      s.Out().Error("the agent has no income summary " + id);
      good = false;
    } else if (!item->GetSBWYID().empty()) {
      // Its declaration would lose figures it was built from.
      s.Out().Error("the income summary " + id + " belongs to the declaration " + U8(item->GetSBWYID()) +
                    " and cannot be deleted");
      good = false;
    } else {
      chosen.push_back(item);
    }
  }
  if (!good) return kExitFailure;
  if (!Confirmed(s, "删除 " + std::to_string(chosen.size()) + " 条收入信息及其明细？")) {
    s.Out().Error("nothing deleted");
    return kExitFailure;
  }
  return SaveSummaries(s, mgr, chosen, kSaveTypeDelete, "deleting the income") ? kExitOk : kExitFailure;
}

int IncomeExport(Session& s, const std::string& file, const IncomeFilter& f) {
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries(s, f);
  if (!items) return kExitFailure;
  IntfPtr<IFileCell> cell = NewAs<IFileCell, FileCell>(W(FullPath(file)), kFileTypeSpreadsheet,
                                                       IntfPtr<IInterface>(static_cast<IInterface*>(items.get())));
  s.Clear(mgr);
  const bool ok = mgr->ExportSummaryObjects(cell.get(), s.Progress().get()) == 0;
  if (!s.Outcome(mgr, ok, "the export")) return kExitFailure;
  s.Out().Value("file", FullPath(file), "file");
  return kExitOk;
}

int IncomePrint(Session& s, bool preview, const IncomeFilter& f) {
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries(s, f);
  if (!items) return kExitFailure;
  IntfPtr<IPrintRequest> request = NewAs<IPrintRequest, PrintRequest>(
      preview ? PrintRequest::kModePreview : PrintRequest::kModePrint,
      IntfPtr<IInterface>(static_cast<IInterface*>(items.get())));
  s.Clear(mgr);
  const bool ok = mgr->PrintSummaryObjects(request.get(), s.Progress().get()) == 0;
  return s.Outcome(mgr, ok, "printing") ? kExitOk : kExitFailure;
}

}  // namespace cli
