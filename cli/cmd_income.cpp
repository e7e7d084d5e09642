// Income: summaries (one per listed company and month) and their details.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "app/amendment.h"
#include "cmd_common.h"
#include "commands.h"
#include "registration.h"
#include "db/schema.h"
#include "dict/code_dict.h"

namespace cli {

using namespace zdgxhl;

namespace {

// Gives the month to query by. AllMonths wins over a given Sdyf and yields an empty string, which
// LoadSummaries passes on as the month and IncomePrint turns into its own wording. Otherwise an
// empty Sdyf falls back to the configured month: with 202403 configured, no option gives 202403
// and --sdyf 202401 gives 202401.
std::string Month(Session& s, const IncomeFilter& f) {
  if (f.AllMonths) return {};
  return f.Sdyf.empty() ? s.Config().SDYF : f.Sdyf;
}

// The summaries of the filter (nil after telling why).
IntfPtr<IZDGXHLTaxSummaryItems> LoadSummaries(Session& s, const IncomeFilter& f) {
  // Nil means that the load failed and is different from a list with no items, so callers test the
  // pointer first and the count afterwards.
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return {};
  IntfPtr<IZDGXHLQueryCondition> cond;
  mgr->NewQueryCondition(cond);
  cond->SetSDYF(W(Month(s, f)));
  cond->SetName(W(f.Name));
  cond->SetSWJGDM(W(f.Swjgdm));
  cond->SetSWJGMC(W(f.Swjgmc));
  // No SBWYID is set on this condition. Switching off the skipping of an empty one makes the
  // emptiness itself a condition, which narrows the list to summaries without a declaration.
  if (f.Undeclared) cond->SetIgnoreEmptyStrSBWYID(false);
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  // The lambda captures by reference, so items is filled in this frame while Run makes the call
  // and reports a failure under the given wording.
  if (!s.Run(mgr, "loading the income summaries",
             [&] { return mgr->LoadSummaryObjects(items, cond.get(), s.Progress().get()); }))
    return {};
  return items;
}

// Filter for lookups by WYID. A WYID says nothing of the month, so a search kept to the configured
// month would miss summaries of other months.
IncomeFilter AllMonths() {
  IncomeFilter f;
  f.AllMonths = true;
  return f;
}

// Shared output of the commands that show summaries, so that they print the same columns and
// extras. Raw hands out plain pointers; the vector of the caller keeps the items alive during the
// call.
void ShowSummaries(Session& s, const std::vector<IntfPtr<IZDGXHLTaxSummaryItem>>& items) {
  s.Out().Records("summaries", Raw(items), SummaryColumns(), SummaryExtras());
}

// What is wrong with the amounts of a summary or detail, in the words of
// the amount: negative income, exempt income or donation below zero, or no
// income at all.
std::string AmountProblem(IBusinessObject& r) {
  // The amounts are read as property text through IBusinessObject, which lets one function serve
  // summaries and details alike. The values are tested in a fixed order and the first problem
  // found is returned: an income of -5 with an exempt income of -1 reports the income.
  Currency sre, mssd, zykcjze;
  Currency::TryParse(PropText(r, u"SRE"), sre);
  Currency::TryParse(PropText(r, u"MSSD"), mssd);
  Currency::TryParse(PropText(r, u"ZYKCJZE"), zykcjze);
  if (sre < Currency{}) return "the income (--sre " + PropText(r, u"SRE") + ") is negative; income is above zero";
  if (sre == Currency{}) return "the income (--sre) is zero; income is above zero";
  if (mssd < Currency{}) return "the tax-exempt income (--mssd " + PropText(r, u"MSSD") + ") is negative";
  if (zykcjze < Currency{}) return "the deductible donation (--zykcjze " + PropText(r, u"ZYKCJZE") + ") is negative";
  return {};
}

// Whether the amounts of a summary or detail hold together (what
// AmountProblem checks, exempt income not above the income, and a tax that
// computes); says what does not.
template <class Item>
bool AmountsHold(Session& s, Item& item) {
  // The order matters for the message: a negative or zero amount is named with its own option
  // before the comparison and the tax calculation get to see it. All three steps only look at the
  // item in memory, so callers run them after the setters and before saving.
  if (const std::string why = AmountProblem(item); !why.empty()) {
    s.Out().Error(why);
    return false;
  }
  // Equal amounts pass: an income of 1000 may be wholly exempt with 1000, while 1000.01 is
  // refused.
  if (item.GetMSSD() > item.GetSRE()) {
    s.Out().Error("[免税所得]不能大于[收入额]");
    return false;
  }
  // Any result other than 0 counts as a failure and stops the command before anything is stored.
  if (item.CalcTax() != 0) {
    s.Out().Error("the tax cannot be computed: the income must be above zero, exempt income and donation not negative");
    return false;
  }
  return true;
}

// The identity-document types of the host's code table.
const std::vector<zhost::DictEntry>& IdTypes() {
  // Read once per process, at the first call, and kept until exit. A change to the table file is
  // therefore seen only by the next run. The reference returned stays valid because the vector is
  // static.
  static const std::vector<zhost::DictEntry> types = [] {
    std::vector<zhost::DictEntry> entries;
    zhost::LoadCodeTable(zhost::DefaultHostDataDir() + "/codes/id_types.txt", entries, nullptr);
    return entries;
  }();
  return types;
}

}  // namespace

// Joins the table as "code name, code name". It serves the help text of --zzlx as well as the
// error for an unknown type, so registering the commands already reads the code table, before any
// command runs.
std::string IdTypeList() {
  std::string list;
  for (const zhost::DictEntry& e : IdTypes()) list += (list.empty() ? "" : ", ") + e.Key + " " + e.Name;
  return list;
}

// Accepts either the code or the name of a type and rewrites the argument to the code. Without a
// match the argument stays as it was and the result is false. Callers must go on with the
// rewritten value, since IncomeDetailAdd compares it with the ZZLX of stored details.
bool IdTypeKey(std::string& type) {
  for (const zhost::DictEntry& e : IdTypes())
    if (type == e.Key || type == e.Name) {
      type = e.Key;
      return true;
    }
  return false;
}

namespace {

// Digits after the decimal point that are not trailing zeros ("10.500" 1).
std::size_t Decimals(const std::string& value) {
  // Positions do the counting. In "10.500" the point is at 2 and the last character other than 0
  // is at 3, giving 1. In "10.00" that last character is the point itself, so the result is 0;
  // "0.125" gives 4 - 1 = 3.
  const std::size_t dot = value.find('.');
  if (dot == std::string::npos) return 0;
  const std::size_t last = value.find_last_not_of('0');
  return last == std::string::npos || last <= dot ? 0 : last - dot;
}

// An amount option, empty or a decimal number; money is to the fen (two
// decimals): a third decimal would be rounded away unseen.
bool CheckAmount(Session& s, const std::string& name, const std::string& value, bool money = true) {
  // An option left out passes here; whether it may be missing is decided by the command.
  if (value.empty()) return true;
  if (!IsAmount(value)) {
    s.Out().Error(name + " must be an amount: " + value);
    return false;
  }
  // Trailing zeros do not count, so 12.340 is accepted and 12.345 refused. This runs after
  // IsAmount, so Decimals sees only text that already passed as an amount.
  if (money && Decimals(value) > 2) {
    s.Out().Error(name + " has more than two decimals: " + value + " (amounts are in yuan, to the fen)");
    return false;
  }
  return true;
}

// The amounts of a summary given on the command line, each empty or an amount.
bool CheckAmounts(Session& s, const std::string& sre, const std::string& mssd, const std::string& zykcjze,
                  const std::string& sl) {
  // Stops at the first bad option, so one error is printed per call. The rate is a percentage and
  // no money, hence the false: it may have more than two decimals.
  return CheckAmount(s, "--sre", sre) && CheckAmount(s, "--mssd", mssd) && CheckAmount(s, "--zykcjze", zykcjze) &&
         CheckAmount(s, "--sl", sl, false);
}

// The summary WYID as stored now; nil when it is not there or the list cannot be read.
IntfPtr<IZDGXHLTaxSummaryItem> StoredSummary(Session& s, const std::string& wyid) {
  // Reads the list afresh instead of reusing an object, since saving details or a declaration can
  // change the stored sums. A summary that is not found gets no message here; callers fall back to
  // the object they hold.
  IntfPtr<IZDGXHLTaxSummaryItem> summary;
  IntfPtr<IZDGXHLTaxSummaryItems> all = LoadSummaries(s, AllMonths());
  if (all) all->ItemByWYID(W(wyid), summary);
  return summary;
}

// The summary WYID when its income may still change; nil once the person has
// been told why not (no such summary, or its income is declared).
IntfPtr<IZDGXHLTaxSummaryItem> ChangeableSummary(Session& s, const std::string& wyid) {
  // Gatekeeper for edits and for adding or deleting details. The summary returned may still carry
  // an SBWYID, when WhyIncomeIsFixed has no objection; callers then have to recompute that
  // declaration after saving.
  IntfPtr<IZDGXHLTaxSummaryItems> all = LoadSummaries(s, AllMonths());
  if (!all) return {};
  IntfPtr<IZDGXHLTaxSummaryItem> summary;
  all->ItemByWYID(W(wyid), summary);
  if (!summary) {
    s.Out().Error("the agent has no income summary " + wyid);
    return {};
  }
  if (const std::string why = zapp::WhyIncomeIsFixed(s, *summary); !why.empty()) {
    s.Out().Error(why);
    return {};
  }
  return summary;
}

// Saves a batch of summaries; the save report reaches the person.
bool SaveSummaries(Session& s, IZDGXHLTaxMgr* mgr, const std::vector<IntfPtr<IZDGXHLTaxSummaryItem>>& items,
                   const char16_t* saveType, const std::string& what) {
  // Everything goes to the library in one call, and saveType decides whether the batch is
  // inserted, updated or deleted. A true result does not prove that each item was handled:
  // IncomeDelete reads the list again to find out.
  IntfPtr<IZDGXHLTaxSummaryItems> batch;
  mgr->NewSummaryItems(batch);
  for (const auto& i : items) batch->Add(i.get());
  return s.Run(mgr, what, [&] { return mgr->SaveSummaryObjects(batch.get(), saveType, s.Progress().get()); });
}

// Income a company already has in the same month is worth a word before it
// is stored a second time.
void NoteTwins(Session& s, const std::vector<IntfPtr<IZDGXHLTaxSummaryItem>>& fresh) {
  // Must run before the new summaries are saved, or each would find itself in the list and be
  // reported as its own twin. All months are loaded because the new income may be of any month. If
  // the list cannot be read, the note is dropped and the save still goes ahead.
  IntfPtr<IZDGXHLTaxSummaryItems> stored = LoadSummaries(s, AllMonths());
  if (!stored) return;
  // company and month -> the first summary stored for them
  std::map<std::pair<std::int32_t, WideString>, WideString> held;
  // emplace does not overwrite an existing key. With two stored summaries for company 7 in 202403,
  // the WYID of the first one stays and is the one named in the note. Summaries without a company
  // are left out.
  for (const auto& old : ItemsOf<IZDGXHLTaxSummaryItem>(stored.get()))
    if (IntfPtr<IZDGXHLQYXXItem> oc = old->GetQYXXItem()) held.emplace(std::make_pair(oc->GetQYID(), old->GetSDYF()), old->GetWYID());
  for (const auto& f : fresh) {
    // Only a note is written; nothing is removed from the batch and the caller is not stopped.
    IntfPtr<IZDGXHLQYXXItem> c = f->GetQYXXItem();
    if (!c) continue;
    auto it = held.find(std::make_pair(c->GetQYID(), f->GetSDYF()));
    if (it != held.end())
      s.Out().Note(U8(c->GetQYMC()) + " has income of " + U8(f->GetSDYF()) + " already (WYID " + U8(it->second) + ")");
  }
}

}  // namespace

// Checks the text of the options first, then the company, then the finished item, and stores last.
// Mistakes in the options end with kExitUsage, a missing company or a failed save with
// kExitFailure.
int IncomeAdd(Session& s, const IncomeAddOptions& o) {
  if (o.Sre.empty()) {
    s.Out().Error("--sre is required");
    return kExitUsage;
  }
  if (!CheckAmounts(s, o.Sre, o.Mssd, o.Zykcjze, o.Sl)) return kExitUsage;
  // The option has a month check at parsing too; this one also covers a caller that fills
  // IncomeAddOptions in code.
  if (!o.Sdyf.empty() && !zhost::IsMonthText(o.Sdyf)) {
    s.Out().Error("--sdyf must be a month yyyymm");
    return kExitUsage;
  }
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLQYXXItems> companies = LoadCompanies(s);
  if (!companies) return kExitFailure;
  IntfPtr<IZDGXHLQYXXItem> company;
  // QYID is looked up in the loaded companies because the summary takes the company object, not
  // its number.
  companies->ItemByQYID(o.Company, company);
  if (!company) {
    s.Out().Error("the agent has no company with QYID " + std::to_string(o.Company) + " (see `zdgxhl company list`)");
    return kExitFailure;
  }
  IntfPtr<IZDGXHLTaxSummaryItem> item;
  mgr->NewSummaryItem(item);
  item->SetQYXXItem(company.get());
  // The || chain stops at the first property that is refused. Amounts left out are set to 0 and
  // the rate to 20 explicitly. The month is set only when given; otherwise the item keeps the one
  // it came with from NewSummaryItem.
  if (!SetProp(s, *item, "SRE", o.Sre) || !SetProp(s, *item, "MSSD", o.Mssd.empty() ? "0" : o.Mssd) ||
      !SetProp(s, *item, "ZYKCJZE", o.Zykcjze.empty() ? "0" : o.Zykcjze) ||
      !SetProp(s, *item, "SL", o.Sl.empty() ? "20" : o.Sl) || !SetProp(s, *item, "BZ", o.Bz) ||
      (!o.Sdyf.empty() && !SetProp(s, *item, "SDYF", o.Sdyf)))
    return kExitUsage;
  if (!AmountsHold(s, *item)) return kExitUsage;
  // Last step before the insert, so that the note speaks of income stored earlier.
  NoteTwins(s, {item});
  if (!SaveSummaries(s, mgr, {item}, kSaveTypeInsert, "storing the income")) return kExitFailure;
  // The item has its WYID filled in by a successful insert, if at all, so the lookup comes after
  // the save. Without a WYID, or when the reload finds nothing, the item in memory is shown
  // instead.
  IntfPtr<IZDGXHLTaxSummaryItem> stored = item->GetWYID().empty() ? nullptr : StoredSummary(s, U8(item->GetWYID()));
  ShowSummaries(s, {stored ? stored : item});
  return kExitOk;
}

// Adds one person to an existing summary. The summary is fetched first, because its WYID, month
// and declaration drive the duplicate check, the default period and the recomputation at the end.
int IncomeDetailAdd(Session& s, const DetailAddOptions& o) {
  if (o.Summary.empty() || o.Xm.empty() || o.Zzlx.empty() || o.Zzhm.empty() || o.Sre.empty()) {
    s.Out().Error("--summary, --xm, --zzlx, --zzhm and --sre are required");
    return kExitUsage;
  }
  if (!CheckAmounts(s, o.Sre, o.Mssd, o.Zykcjze, o.Sl)) return kExitUsage;
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLTaxSummaryItem> summary = ChangeableSummary(s, o.Summary);
  if (!summary) return kExitFailure;
  // Works on a copy because IdTypeKey rewrites its argument and the options are const; the error
  // below can still quote what was typed.
  std::string zzlx = o.Zzlx;
  if (!IdTypeKey(zzlx)) {
    s.Out().Error("--zzlx " + o.Zzlx + " is no identity-document type; use a code of the table: " + IdTypeList());
    return kExitUsage;
  }
  // One person appears once in a summary: a second detail of the same
  // document would count the income twice.
  {
    // In a query for details, the WYID of the condition is that of the summary, not of a detail.
    // If this load fails the command ends, since a duplicate could not be ruled out.
    IntfPtr<IZDGXHLQueryCondition> cond;
    mgr->NewQueryCondition(cond);
    cond->SetWYID(summary->GetWYID());
    IntfPtr<IZDGXHLTaxDetailItems> existing;
    if (!s.Run(mgr, "loading the details",
               [&] { return mgr->LoadDetailObjects(existing, cond.get(), s.Progress().get()); }))
      return kExitFailure;
    for (const auto& e : ItemsOf<IZDGXHLTaxDetailItem>(existing.get()))
      if (PropText(*e, u"ZZLX") == zzlx && PropText(*e, u"ZZHM") == o.Zzhm) {
        s.Out().Error("the summary " + o.Summary + " has a detail of " + PropText(*e, u"XM") + " with the document " +
                      zzlx + " " + o.Zzhm + " already (WYID " + PropText(*e, u"WYID") + ")");
        return kExitFailure;
      }
  }
  const std::string sdyf = U8(summary->GetSDYF());
  IBaseFuncs& base = s.Env().BaseFuncs();
  IntfPtr<IZDGXHLTaxDetailItem> d;
  mgr->NewDetailItem(d);
  // HZWYID ties the detail to its summary, and the month is copied from there too; the command
  // offers no option for another month.
  d->SetHZWYID(summary->GetWYID());
  d->SetSDYF(summary->GetSDYF());
  // Default period: the whole month of the summary, for 202402 from 1 to 29 February 2024. These
  // are set before the options so that --qsrq or --zzrq can replace either end on its own.
  d->SetQSRQ(base.FirstDayOfMonth(W(sdyf)));
  d->SetZZRQ(base.LastDayOfMonth(W(sdyf)));
  // As in IncomeAdd, exempt income and donation left out become 0. The rate differs: without --sl
  // the property is not touched and the detail keeps the rate it was created with.
  if (!SetProp(s, *d, "XM", o.Xm) || !SetProp(s, *d, "ZZLX", zzlx) || !SetProp(s, *d, "ZZHM", o.Zzhm) ||
      !SetProp(s, *d, "SDXM", o.Sdxm) || !SetProp(s, *d, "SRE", o.Sre) ||
      !SetProp(s, *d, "MSSD", o.Mssd.empty() ? "0" : o.Mssd) ||
      !SetProp(s, *d, "ZYKCJZE", o.Zykcjze.empty() ? "0" : o.Zykcjze) || (!o.Sl.empty() && !SetProp(s, *d, "SL", o.Sl)) ||
      !SetProp(s, *d, "BZ", o.Bz) || (!o.Qsrq.empty() && !SetProp(s, *d, "QSRQ", o.Qsrq)) ||
      (!o.Zzrq.empty() && !SetProp(s, *d, "ZZRQ", o.Zzrq)))
    return kExitUsage;
  // Checks this detail alone; the sums of the summary play no part.
  if (!AmountsHold(s, *d)) return kExitUsage;
  IntfPtr<IZDGXHLTaxDetailItems> batch;
  mgr->NewDetailItems(batch);
  batch->Add(d.get());
  if (!s.Run(mgr, "storing the detail",
             [&] { return mgr->SaveDetailObjects(batch.get(), kSaveTypeInsert, s.Progress().get()); }))
    return kExitFailure;
  // A declaration that holds the summary was computed from the old sums, so it is computed again
  // once the detail is stored. The order is fixed: earlier, the new detail would not be counted. A
  // failure here ends the command with the detail already saved.
  if (!summary->GetSBWYID().empty() && !zapp::RecomputeDeclaration(s, U8(summary->GetSBWYID()))) return kExitFailure;
  s.Out().Records("details", {d.get()}, DetailColumns());
  // The summary now carries the sums of its details.
  if (IntfPtr<IZDGXHLTaxSummaryItem> fresh = StoredSummary(s, o.Summary)) summary = fresh;
  ShowSummaries(s, {summary});
  return kExitOk;
}

// Read-only, so it does not go through ChangeableSummary: details of income that is already fixed
// can be listed too.
int IncomeDetailList(Session& s, const std::string& summary) {
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLQueryCondition> cond;
  mgr->NewQueryCondition(cond);
  // The WYID here names the summary whose details are wanted.
  cond->SetWYID(W(summary));
  IntfPtr<IZDGXHLTaxDetailItems> items;
  if (!s.Run(mgr, "loading the details", [&] { return mgr->LoadDetailObjects(items, cond.get(), s.Progress().get()); }))
    return kExitFailure;
  s.Out().Records("details", Raw(ItemsOf<IZDGXHLTaxDetailItem>(items.get())), DetailColumns());
  return kExitOk;
}

// All or nothing up to the confirmation: every WYID is matched against the details of this one
// summary, and a single unknown one stops the command before the question is asked. A detail of
// another summary is therefore not deleted by mistake.
int IncomeDetailDelete(Session& s, const std::string& summaryId, const std::vector<std::string>& wyids) {
  if (summaryId.empty() || wyids.empty()) {
    s.Out().Error("name the summary with --summary and the details to delete by WYID");
    return kExitUsage;
  }
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLTaxSummaryItem> summary = ChangeableSummary(s, summaryId);
  if (!summary) return kExitFailure;
  IntfPtr<IZDGXHLQueryCondition> cond;
  mgr->NewQueryCondition(cond);
  cond->SetWYID(summary->GetWYID());
  IntfPtr<IZDGXHLTaxDetailItems> details;
  if (!s.Run(mgr, "loading the details",
             [&] { return mgr->LoadDetailObjects(details, cond.get(), s.Progress().get()); }))
    return kExitFailure;
  // Only details loaded for this summary can be chosen; the vector holds references that keep them
  // alive while the batch is put together.
  std::vector<IntfPtr<IZDGXHLTaxDetailItem>> present = ItemsOf<IZDGXHLTaxDetailItem>(details.get());
  IntfPtr<IZDGXHLTaxDetailItems> batch;
  mgr->NewDetailItems(batch);
  std::set<std::string> seen;
  bool good = true;
  int chosen = 0;
  for (const std::string& id : wyids) {
    // A WYID given twice is taken once. For A, B, A the batch and the count in the question both
    // come to 2.
    if (!seen.insert(id).second) continue;
    auto it = std::find_if(present.begin(), present.end(), [&](const auto& d) { return PropText(*d, u"WYID") == id; });
    if (it == present.end()) {
      s.Out().Error("the summary " + summaryId + " has no detail " + id + " (see `zdgxhl income detail list --summary " +
                    summaryId + "`)");
      good = false;
      // Goes on after an unknown WYID so that all of them are reported in one run.
      continue;
    }
    batch->Add(it->get());
    ++chosen;
  }
  if (!good) return kExitFailure;
  if (!Confirmed(s, "删除 " + std::to_string(chosen) + " 条明细？")) {
    s.Out().Error("nothing deleted");
    return kExitFailure;
  }
  if (!s.Run(mgr, "deleting the details",
             [&] { return mgr->SaveDetailObjects(batch.get(), kSaveTypeDelete, s.Progress().get()); }))
    return kExitFailure;
  // Runs after the delete, so that the declaration is computed without the removed details. The
  // summary object was loaded before the delete, but its SBWYID is all that is needed from it
  // here.
  if (!summary->GetSBWYID().empty() && !zapp::RecomputeDeclaration(s, U8(summary->GetSBWYID()))) return kExitFailure;
  s.Out().Message(std::to_string(chosen) + " detail(s) deleted");
  if (IntfPtr<IZDGXHLTaxSummaryItem> fresh = StoredSummary(s, summaryId)) summary = fresh;
  ShowSummaries(s, {summary});
  return kExitOk;
}

// The list is printed even when empty; the hint about the month comes after it and does not change
// the exit code.
int IncomeList(Session& s, const IncomeFilter& f) {
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries(s, f);
  if (!items) return kExitFailure;
  ShowSummaries(s, ItemsOf<IZDGXHLTaxSummaryItem>(items.get()));
  // An empty list of another month than the current one is often a mistyped month.
  if (items->GetCount() == 0 && !f.AllMonths && !f.Sdyf.empty() && f.Sdyf != s.Config().SDYF)
    s.Out().Line("no income of " + f.Sdyf + " is stored; the current income month is " + s.Config().SDYF +
                 " (--all-months lists every month)");
  return kExitOk;
}

int IncomeEdit(Session& s, const IncomeEditOptions& o) {
  // An empty amount means "leave as it is". For remarks an empty text is a valid new value, so
  // BzGiven tells --bz "" (clear them) from no --bz at all.
  if (o.Sre.empty() && o.Mssd.empty() && o.Zykcjze.empty() && o.Sl.empty() && !o.BzGiven) {
    s.Out().Error("give what changes: --sre, --mssd, --zykcjze, --sl or --bz");
    return kExitUsage;
  }
  if (!CheckAmounts(s, o.Sre, o.Mssd, o.Zykcjze, o.Sl)) return kExitUsage;
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLTaxSummaryItem> item = ChangeableSummary(s, o.Wyid);
  if (!item) return kExitFailure;
  // Changes the loaded object in memory only; until SaveSummaries runs, a return leaves the stored
  // summary untouched.
  if ((!o.Sre.empty() && !SetProp(s, *item, "SRE", o.Sre)) || (!o.Mssd.empty() && !SetProp(s, *item, "MSSD", o.Mssd)) ||
      (!o.Zykcjze.empty() && !SetProp(s, *item, "ZYKCJZE", o.Zykcjze)) ||
      (!o.Sl.empty() && !SetProp(s, *item, "SL", o.Sl)) || (o.BzGiven && !SetProp(s, *item, "BZ", o.Bz)))
    return kExitUsage;
  // Judges the merged item, not just the new values. With a stored income of 1000, --mssd 1200
  // alone is refused, while --sre 1500 --mssd 1200 passes this comparison.
  if (!AmountsHold(s, *item)) return kExitUsage;
  if (!SaveSummaries(s, mgr, {item}, kSaveTypeUpdate, "storing the income")) return kExitFailure;
  // The new figures must be stored before the declaration is recomputed from them.
  if (!item->GetSBWYID().empty() && !zapp::RecomputeDeclaration(s, U8(item->GetSBWYID()))) return kExitFailure;
  IntfPtr<IZDGXHLTaxSummaryItem> stored = StoredSummary(s, o.Wyid);
  ShowSummaries(s, {stored ? stored : item});
  return kExitOk;
}

// Validates every WYID before asking, deletes in one batch, recomputes the declarations concerned,
// and finally reads the list again to see what is really gone.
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
  // Repeated WYIDs are skipped, and the loop runs to the end so that every problem is reported.
  // One bad WYID keeps the whole batch from being deleted.
  for (const std::string& id : wyids) {
    if (!seen.insert(id).second) continue;
    IntfPtr<IZDGXHLTaxSummaryItem> item;
    all->ItemByWYID(W(id), item);
    if (!item) {
      s.Out().Error("the agent has no income summary " + id);
      good = false;
    } else if (const std::string why = zapp::WhyIncomeIsFixed(s, *item); !why.empty()) {
      // A sent declaration would lose figures it was built from.
      s.Out().Error(why);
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
  if (!SaveSummaries(s, mgr, chosen, kSaveTypeDelete, "deleting the income")) return kExitFailure;
  // Several summaries can belong to one declaration; the set makes sure that each is recomputed
  // once. Three deleted summaries with SBWYID X, X and none lead to a single call. The deleted
  // items can still be read because chosen holds references to them.
  std::set<std::string> amended;
  for (const auto& c : chosen)
    if (!c->GetSBWYID().empty()) amended.insert(U8(c->GetSBWYID()));
  for (const std::string& a : amended)
    if (!zapp::RecomputeDeclaration(s, a)) return kExitFailure;
  // A summary still there was refused by the library (its report says why).
  all = LoadSummaries(s, AllMonths());
  if (!all) return kExitFailure;
  std::string kept;
  // Looks for each chosen WYID in the fresh list. Those still present are named together and turn
  // the result into a failure, although the others are deleted and the save itself reported
  // success.
  for (const auto& c : chosen) {
    IntfPtr<IZDGXHLTaxSummaryItem> still;
    all->ItemByWYID(c->GetWYID(), still);
    if (still) kept += (kept.empty() ? "" : ", ") + U8(c->GetWYID());
  }
  if (kept.empty()) return kExitOk;
  s.Out().Error("not deleted: " + kept);
  return kExitFailure;
}

int IncomeExport(Session& s, const std::string& file, const IncomeFilter& f) {
  std::string target;
  int status = kExitOk;
  // The target is settled before anything is loaded. When ExportTarget says no, the exit code it
  // left in status is the result of the command.
  if (!ExportTarget(s, file, target, &status)) return status;
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries(s, f);
  if (!items) return kExitFailure;
  // The cell carries both the target path and the list to write, so the manager needs no other
  // argument. The cast names the IInterface base, which is the type the cell takes.
  IntfPtr<IFileCell> cell = NewAs<IFileCell, FileCell>(W(target), kFileTypeSpreadsheet,
                                                       IntfPtr<IInterface>(static_cast<IInterface*>(items.get())));
  if (!s.Run(mgr, "the export", [&] { return mgr->ExportSummaryObjects(cell.get(), s.Progress().get()); }))
    return kExitFailure;
  s.Out().Value("file", target, "file");
  return kExitOk;
}

int IncomePrint(Session& s, bool preview, const IncomeFilter& f) {
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries(s, f);
  if (!items) return kExitFailure;
  // Preview and print share this path and differ only in the mode of the request and in what
  // ShowPrinted is told.
  IntfPtr<IPrintRequest> request = NewAs<IPrintRequest, PrintRequest>(
      preview ? PrintRequest::kModePreview : PrintRequest::kModePrint,
      IntfPtr<IInterface>(static_cast<IInterface*>(items.get())));
  const std::string month = Month(s, f);
  // The name applies to the next print and so has to be set before Run. A month gives
  // 扣缴报告表_202403; with --all-months the month is empty and a fixed wording takes its place.
  s.NameNextPrint("扣缴报告表_" + (month.empty() ? std::string("全部月份") : month));
  if (!s.Run(mgr, "printing", [&] { return mgr->PrintSummaryObjects(request.get(), s.Progress().get()); }))
    return kExitFailure;
  ShowPrinted(s, preview);
  return kExitOk;
}

// Parsing writes into the option objects long after this function has returned. They are therefore
// created with Keep and captured by the callbacks, never plain locals. c is reused for one
// subcommand after another, so options must be added before it is pointed at the next.
void RegisterIncomeCommands(const Registry& r) {
  CLI::App* in = r.Group(&r.App, "income", "income summaries and details");
  // Binds the filter options to the filter passed in. The reference must outlive registration,
  // which is why list, export and print each hand over a kept filter of their own; sharing one
  // would tie their settings together.
  auto addFilter = [](CLI::App* c, IncomeFilter& f) {
    c->add_option("--sdyf", f.Sdyf, "income month yyyymm (default: the current one)")->check(MonthCheck());
    c->add_flag("--all-months", f.AllMonths, "every month");
    c->add_option("--name", f.Name, "part of the company name");
    c->add_option("--swjgdm", f.Swjgdm, "the company's tax authority code");
    c->add_option("--swjgmc", f.Swjgmc, "part of the company's tax authority name");
    c->add_flag("--undeclared", f.Undeclared, "only income no declaration holds");
  };
  auto imp = Keep<IncomeImportOptions>();
  CLI::App* c = r.Sub(in, "import", "import income summaries from a spreadsheet of the import template");
  c->add_option("file", imp->File, "the spreadsheet (xlsx, xls, ods, csv)")->required()->check(CLI::ExistingFile);
  c->add_flag("--dry-run", imp->DryRun, "check and report only");
  c->add_flag("--append", imp->Append,
              "store rows the month already holds undeclared (or that the file repeats) all the same");
  c->callback(r.Run([imp](Session& s) { return IncomeImport(s, *imp); }));

  auto add = Keep<IncomeAddOptions>();
  c = r.Sub(in, "add", "add an income summary");
  c->add_option("--company", add->Company, "QYID of the company")->required();
  c->add_option("--sre", add->Sre, "income amount")->required();
  c->add_option("--mssd", add->Mssd, "tax-exempt income");
  c->add_option("--zykcjze", add->Zykcjze, "deductible donation");
  c->add_option("--sl", add->Sl, "tax rate in percent (default 20)");
  c->add_option("--bz", add->Bz, "remarks");
  c->add_option("--sdyf", add->Sdyf, "income month (default: the current one)")->check(MonthCheck());
  c->callback(r.Run([add](Session& s) { return IncomeAdd(s, *add); }));

  CLI::App* detail = r.Group(in, "detail", "shareholders' income details of a summary");
  auto d = Keep<DetailAddOptions>();
  c = r.Sub(detail, "add", "add a shareholder's income to a summary");
  c->add_option("--summary", d->Summary, "WYID of the income summary")->required();
  c->add_option("--xm", d->Xm, "the person's name")->required();
  // The list of types is built into the help text here, at registration. IncomeDetailAdd accepts a
  // name from it as well as a code.
  c->add_option("--zzlx", d->Zzlx, "identity document type: " + IdTypeList())->required();
  c->add_option("--zzhm", d->Zzhm, "identity document number")->required();
  c->add_option("--sre", d->Sre, "income amount")->required();
  c->add_option("--mssd", d->Mssd, "tax-exempt income");
  c->add_option("--zykcjze", d->Zykcjze, "deductible donation");
  c->add_option("--sl", d->Sl, "tax rate in percent (default 20)");
  c->add_option("--qsrq", d->Qsrq, "start of the income period yyyy-mm-dd (default: the month's first day)");
  c->add_option("--zzrq", d->Zzrq, "end of the income period yyyy-mm-dd (default: the month's last day)");
  c->add_option("--sdxm", d->Sdxm, "income item (default 0701)");
  c->add_option("--bz", d->Bz, "remarks");
  c->callback(r.Run([d](Session& s) { return IncomeDetailAdd(s, *d); }));
  auto which = Keep<std::string>();
  c = r.Sub(detail, "list", "list the details of a summary");
  c->add_option("--summary", *which, "WYID of the income summary")->required();
  c->callback(r.Run([which](Session& s) { return IncomeDetailList(s, *which); }));
  // The summary and the WYIDs are separate kept objects, and the callback captures both so that
  // they are still there when it runs.
  auto delSummary = Keep<std::string>();
  auto delIds = Keep<std::vector<std::string>>();
  c = r.Sub(detail, "delete", "delete shareholders' details of a summary (its sums follow)");
  c->add_option("--summary", *delSummary, "WYID of the income summary")->required();
  c->add_option("wyid", *delIds, "WYID of a detail")->required();
  c->callback(r.Run([delSummary, delIds](Session& s) { return IncomeDetailDelete(s, *delSummary, *delIds); }));

  auto lf = Keep<IncomeFilter>();
  c = r.Sub(in, "list", "list income summaries");
  addFilter(c, *lf);
  c->callback(r.Run([lf](Session& s) { return IncomeList(s, *lf); }));

  auto ed = Keep<IncomeEditOptions>();
  c = r.Sub(in, "edit", "change the figures of an income summary (an amendment's until it is sent)");
  c->add_option("wyid", ed->Wyid, "WYID of the summary")->required();
  c->add_option("--sre", ed->Sre, "income amount");
  c->add_option("--mssd", ed->Mssd, "tax-exempt income");
  c->add_option("--zykcjze", ed->Zykcjze, "deductible donation");
  c->add_option("--sl", ed->Sl, "tax rate in percent");
  // each runs only when --bz occurs on the command line, even with an empty value. That sets
  // BzGiven, without which IncomeEdit could not tell clearing the remarks from leaving them alone.
  c->add_option("--bz", ed->Bz, "remarks")->each([ed](const std::string&) { ed->BzGiven = true; });
  c->callback(r.Run([ed](Session& s) { return IncomeEdit(s, *ed); }));

  auto del = Keep<std::vector<std::string>>();
  c = r.Sub(in, "delete", "delete income summaries (and their details)");
  c->add_option("wyid", *del, "WYID of a summary")->required();
  c->callback(r.Run([del](Session& s) { return IncomeDelete(s, *del); }));

  auto ef = Keep<IncomeFilter>();
  // Captured together with the filter; the path is checked by ExportTarget when the command runs,
  // not while parsing.
  auto file = Keep<std::string>();
  c = r.Sub(in, "export", "export income summaries to the withholding report template");
  c->add_option("file", *file, "the spreadsheet to write")->required();
  addFilter(c, *ef);
  c->callback(r.Run([file, ef](Session& s) { return IncomeExport(s, *file, *ef); }));

  auto pf = Keep<IncomeFilter>();
  auto preview = Keep<bool>();
  c = r.Sub(in, "print", "print income summaries (a PDF in output/)");
  c->add_flag("--preview", *preview, "preview instead of printing");
  addFilter(c, *pf);
  c->callback(r.Run([preview, pf](Session& s) { return IncomePrint(s, *preview, *pf); }));
}

}  // namespace cli
