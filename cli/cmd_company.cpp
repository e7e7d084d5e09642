// The listed-company register: download, add, list, refresh, delete, export, print.
#include <unistd.h>

#include <functional>
#include <iostream>
#include <set>

#include "cmd_common.h"
#include "commands.h"
#include "registration.h"
#include "f_KjywrIntf.h"

namespace cli {

using namespace zdgxhl;

namespace {

// The choice among several companies the bureau sends for one registration:
// --choice the first time; then, or without it, a prompt on a terminal; no
// choice otherwise. Without a choice the download fails; the chooser has
// said why and what to do (Declined), so the library's "registration failed,
// check what you filled in" would only mislead.
struct Chooser {
  // Must be set before the download starts, because Run writes all its output through it.
  Session* S = nullptr;
  // Counted from 1 like the "#" column of the candidates; 0 means that --choice was not given.
  int Choice = 0;
  // Counts how often the library asks during one download. The table and --choice serve the first
  // time only, so a repeated question goes to the prompt or is declined instead of getting the
  // same answer again.
  int Calls = 0;
  // Set once Run has ended without a selection and printed its own error. CompanyDownload reads it
  // to avoid a second, misleading report.
  bool Declined = false;

  // The library calls this through TSelectKjywrEvent, with the Chooser's address as self. An empty
  // `selected` on return means that no company was chosen.
  static void STDCALL Select(void* self, IKjywrInfoList* list, IntfPtr<IKjywrInfo>& selected) {
    selected.Reset();
    auto* c = static_cast<Chooser*>(self);
    try {
      c->Run(list, selected);
    } catch (...) {
      // No exception may leave this callback, as the caller is the library. Whatever Run had
      // stored by then is dropped, so a failure counts as no choice; Declined may still be false,
      // and then the usual error report applies.
      selected.Reset();
    }
  }

  // Lists the candidates, takes a number from --choice or from the prompt, and either fills
  // `selected` or sets Declined and says why. A null list counts as zero companies, so no number
  // can be in range.
  void Run(IKjywrInfoList* list, IntfPtr<IKjywrInfo>& selected) {
    const std::int32_t n = list ? list->GetCount() : 0;
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;
    for (std::int32_t i = 0; i < n; ++i) {
      IntfPtr<IKjywrInfo> info;
      list->GetItem(i, info);
      // A missing entry gets no row, but the numbering still follows the list: if the second of
      // three is missing, the rows are 1 and 3, and choosing 3 still reads index 2.
      if (!info) continue;
      rows.push_back({{"#", std::to_string(i + 1)},
                      {"KJYWRMC", U8(info->GetKJYWRMC())},
                      {"FRXM", U8(info->GetFRXM())},
                      {"LXDH", U8(info->GetLXDH())},
                      {"JJLXMC", U8(info->GetJJLXMC())},
                      {"SWJGMC", U8(info->GetSWJGMC())}});
    }
    Output& out = S->Out();
    // The counter is raised here, before the test of --choice below, so it is 1 throughout the
    // first call.
    if (++Calls == 1) {
      out.Message("the bureau sends " + std::to_string(n) + " companies for this registration:");
      out.Rows("candidates", rows);
    }
    int pick = 0;
    bool asked = false;
    if (Calls == 1 && Choice > 0) {
      // A number from --choice is final: when it is out of range the person is not prompted but
      // gets the error below.
      pick = Choice;
    } else if (::isatty(0) == 1 && ::isatty(2) == 1 && !out.Json()) {
      // The question goes to standard error and the answer comes from standard input, so both must
      // be terminals. With JSON output there is no prompt at all.
      asked = true;
      std::cerr << "choose 1-" << n << " (empty: none): " << std::flush;
      std::string line;
      // An empty line, text without a leading number or the end of the input all leave 0, which
      // means no choice.
      if (std::getline(std::cin, line)) pick = std::atoi(line.c_str());
    }
    // The number shown counts from 1 and the list from 0: with three companies, 3 reads index 2,
    // while 4 and 0 fall through to the errors.
    if (pick >= 1 && pick <= n) {
      list->GetItem(pick - 1, selected);
      return;
    }
    Declined = true;
    const std::string range = "1-" + std::to_string(n);
    // Three ways to end here: a number out of range, a prompt answered with nothing usable, and no
    // way to ask at all. Only the last one points to --choice.
    if (pick != 0)
      out.Error("there is no company " + std::to_string(pick) + " to choose (" + range +
                "); nothing was registered");
    else if (asked)
      out.Error("no company chosen; nothing was registered");
    else
      out.Error("choose one of the companies with --choice N (" + range + ") and run the download again; " +
                "nothing was registered");
  }
};

// Finds companies by QYID in a loaded register. It goes on after an unknown QYID so that each of
// them is reported in one run; callers must therefore test *ok, since the result still holds the
// ones that were found.
std::vector<IntfPtr<IZDGXHLQYXXItem>> Pick(Session& s, IZDGXHLQYXXItems* all, const std::vector<int>& qyids,
                                           bool* ok) {
  *ok = true;
  std::vector<IntfPtr<IZDGXHLQYXXItem>> r;
  std::set<int> seen;
  for (int id : qyids) {
    // A repeated QYID is used once, in the order of its first mention: 7, 7, 3 gives 7 and 3. This
    // also keeps the number in the delete question right.
    if (!seen.insert(id).second) continue;
    IntfPtr<IZDGXHLQYXXItem> item;
    all->ItemByQYID(id, item);
    if (!item) {
      s.Out().Error("the agent has no company with QYID " + std::to_string(id));
      *ok = false;
      continue;
    }
    r.push_back(item);
  }
  return r;
}

// Puts chosen companies into a new collection of the manager, the form in which its save and
// update calls take them.
IntfPtr<IZDGXHLQYXXItems> Collection(IZDGXHLQYXXMgr* mgr, const std::vector<IntfPtr<IZDGXHLQYXXItem>>& items) {
  IntfPtr<IZDGXHLQYXXItems> c;
  mgr->NewItems(c);
  for (const auto& i : items) c->Add(i.get());
  return c;
}

// The further properties NAME=VALUE of --set; the database's keys are
// refused, and the stock-connect flag when the company is registered
// already (it stays as registered).
bool SetFurther(Session& s, IZDGXHLQYXXItem& item, const std::vector<std::string>& sets, bool registered) {
  // Stops at the first bad entry. Earlier entries are then already set on the item, but only in
  // memory: both callers return without saving.
  for (const std::string& set : sets) {
    // Only the first "=" separates, so the value may hold others: "LXDZ=a=b" sets LXDZ to "a=b".
    // "LXDZ=" passes an empty value on, and "=x" is refused for want of a name.
    const std::size_t eq = set.find('=');
    if (eq == std::string::npos || eq == 0) {
      s.Out().Error("--set takes NAME=VALUE: " + set);
      return false;
    }
    const std::string name = set.substr(0, eq);
    if (name == "QYID" || name == "KJYWRID") {
      s.Out().Error(name + " is given by the database and the current agent");
      return false;
    }
    if (registered && name == "SFHGT") {
      s.Out().Error("the stock-connect flag stays as the company was registered (delete it and add it anew)");
      return false;
    }
    // This gives a note only; the number is still set by the next step.
    if (name == "NSRSBH") NoteUnlikeTaxpayerNumber(s, set.substr(eq + 1));
    if (!SetProp(s, item, name, set.substr(eq + 1))) return false;
  }
  return true;
}

// The code from the manager's error information, or 0 when it hands out none.
std::int32_t ErrorCode(IZDGXHLQYXXMgr* mgr) {
  IntfPtr<IErrorInfo> e;
  mgr->ErrorInfo(e);
  return e ? e->GetErrorCode() : 0;
}

// Raw passes on plain pointers without owning them, so `items` has to stay alive until Records
// returns.
void ShowCompanies(Session& s, const std::vector<IntfPtr<IZDGXHLQYXXItem>>& items) {
  s.Out().Records("companies", Raw(items), CompanyColumns());
}

}  // namespace

// Registers a company from the bureau or refreshes the one already held. The register is loaded
// twice: before the download to find an existing entry, and afterwards to show what was really
// stored.
int CompanyDownload(Session& s, const CompanyDownloadOptions& o) {
  if (o.Nsrsbh.empty() || o.Djxh.empty()) {
    s.Out().Error("--nsrsbh and --djxh are required");
    return kExitUsage;
  }
  // A number that goes to the bureau must have the right form, so this stops the command, whereas
  // add and edit only print a note.
  if (!TaxpayerNumberChecked(s, "--nsrsbh", o.Nsrsbh)) return kExitUsage;
  IZDGXHLQYXXMgr* mgr = s.Company();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLQYXXItems> all = LoadCompanies(s);
  if (!all) return kExitFailure;
  // A company already in the register is refreshed instead of added twice.
  IntfPtr<IZDGXHLQYXXItem> existing;
  // The flag is the one CompanyAdd fills from --hgt: with false, a stock-connect company of the
  // same number is not taken for this one. When nothing is found, `existing` stays null and is
  // passed on as such to the download.
  all->ItemByNSRSBH(W(o.Nsrsbh), false, existing);
  if (existing) s.Out().Message("the company is registered (QYID " + std::to_string(existing->GetQYID()) +
                                "); its data is refreshed from the bureau");
  // The event below holds this object's address, so it must live until DownloadQYXX has returned.
  Chooser chooser;
  chooser.S = &s;
  chooser.Choice = o.Choice;
  TSelectKjywrEvent onSelect{&Chooser::Select, &chooser};
  // Has to come before the download, because ErrorCode and Outcome look at the manager's error
  // information right after it.
  s.Clear(mgr);
  const bool done = Session::Done(mgr->DownloadQYXX(W(o.Nsrsbh), W(o.Djxh), existing.get(), onSelect));
  // Silent only when the chooser has spoken and the error really is "nothing selected". A download
  // that failed with another code still goes through Outcome and is reported there.
  if (!done && chooser.Declined && ErrorCode(mgr) == kErrNothingSelected) return kExitFailure;
  if (!s.Outcome(mgr, done, "the company download")) return kExitFailure;
  all = LoadCompanies(s);
  if (!all) return kExitFailure;
  std::vector<IntfPtr<IZDGXHLQYXXItem>> shown;
  // Either number is enough for a match, so more than one company may be shown, for instance two
  // entries with the same taxpayer number.
  for (const auto& c : ItemsOf<IZDGXHLQYXXItem>(all.get()))
    if (U8(c->GetDJXH()) == o.Djxh || U8(c->GetNSRSBH()) == o.Nsrsbh) shown.push_back(c);
  ShowCompanies(s, shown);
  return kExitOk;
}

namespace {

// The company manager and the register, after a note on a number typed in
// that does not look like a taxpayer number; nil after telling why.
IntfPtr<IZDGXHLQYXXItems> OpenRegister(Session& s, const std::string& nsrsbh, IZDGXHLQYXXMgr*& mgr) {
  NoteUnlikeTaxpayerNumber(s, nsrsbh);
  // The caller gets the manager through the reference. It needs to test the returned collection
  // only, which is null both when the manager is missing and when the loading fails.
  mgr = s.Company();
  if (!mgr) return nullptr;
  return LoadCompanies(s);
}

// Stores one company (added or changed, as saveType says) and shows it as
// the register holds it afterwards (found there by `find`).
int StoreCompany(Session& s, IZDGXHLQYXXMgr* mgr, const IntfPtr<IZDGXHLQYXXItem>& item, const char16_t* saveType,
                 const std::string& what, const std::string& done,
                 const std::function<IntfPtr<IZDGXHLQYXXItem>(IZDGXHLQYXXItems&)>& find) {
  // The manager saves collections, so even a single company goes in as a batch of one.
  IntfPtr<IZDGXHLQYXXItems> batch = Collection(mgr, {item});
  if (!s.Run(mgr, what, [&] { return mgr->SaveObjects(batch.get(), saveType, s.Progress().get()); }))
    return kExitFailure;
  // Loaded again after the save, so that the table shows the register's state and not the item
  // held in memory.
  IntfPtr<IZDGXHLQYXXItems> all = LoadCompanies(s);
  if (!all) return kExitFailure;
  IntfPtr<IZDGXHLQYXXItem> stored = find(*all);
  s.Out().Message(done);
  // A company that `find` does not locate is left out of the output; the save has succeeded by
  // then, so the status stays kExitOk.
  if (stored) ShowCompanies(s, {stored});
  return kExitOk;
}

}  // namespace

// Adds a company typed in by hand, without asking the bureau for its data. All checks, including
// the one for a twin, come before the save.
int CompanyAdd(Session& s, const CompanyAddOptions& o) {
  // A stock-connect company without a number is recognised by its name, which is why the name is
  // required in every case.
  if (o.Nsrsbh.empty() && !o.Hgt) {
    s.Out().Error("--nsrsbh is required (only a stock-connect company may go without it)");
    return kExitUsage;
  }
  if (o.Name.empty()) {
    s.Out().Error("--name is required");
    return kExitUsage;
  }
  IZDGXHLQYXXMgr* mgr = nullptr;
  IntfPtr<IZDGXHLQYXXItems> all = OpenRegister(s, o.Nsrsbh, mgr);
  if (!all) return kExitFailure;
  IntfPtr<IZDGXHLQYXXItem> twin;
  // The search stays within one kind: the same number may stand in the register once as an
  // ordinary company and once as a stock-connect one.
  if (!o.Nsrsbh.empty()) all->ItemByNSRSBH(W(o.Nsrsbh), o.Hgt, twin);
  // Only stock-connect companies are also compared by name. Two ordinary companies may share a
  // name as long as their numbers differ.
  if (!twin && o.Hgt) all->ItemByQYMC(W(o.Name), true, twin);
  if (twin) {
    s.Out().Error("the company is registered already (QYID " + std::to_string(twin->GetQYID()) + ")");
    return kExitFailure;
  }
  IntfPtr<IZDGXHLQYXXItem> item;
  mgr->NewItem(item);
  // The chain stops at the first property that cannot be set. Options left out are set as empty
  // text here, whereas CompanyEdit skips them.
  bool good = SetProp(s, *item, "NSRSBH", o.Nsrsbh) && SetProp(s, *item, "QYMC", o.Name) &&
              SetProp(s, *item, "ZGSWJG", o.Swjgdm) && SetProp(s, *item, "ZGSWJGMC", o.Swjgmc) &&
              SetProp(s, *item, "DJXH", o.Djxh);
  // Set before the --set entries, so an SFHGT given there has the last word on a new company.
  item->SetSFHGT(o.Hgt);
  if (!good || !SetFurther(s, *item, o.Sets, false)) return kExitUsage;
  // The new QYID is not known here, so the stored company is looked up by its number and, failing
  // that, by its name within the same kind.
  return StoreCompany(s, mgr, item, kSaveTypeInsert, "storing the company", "company added", [&](IZDGXHLQYXXItems& now) {
    IntfPtr<IZDGXHLQYXXItem> stored;
    if (!o.Nsrsbh.empty()) now.ItemByNSRSBH(W(o.Nsrsbh), o.Hgt, stored);
    if (!stored) now.ItemByQYMC(W(o.Name), o.Hgt, stored);
    return stored;
  });
}

// Changes only the fields given. An empty option counts as not given, so a field can be emptied
// only through --set, as in "LXDZ=".
int CompanyEdit(Session& s, const CompanyEditOptions& o) {
  if (o.Nsrsbh.empty() && o.Name.empty() && o.Swjgdm.empty() && o.Swjgmc.empty() && o.Djxh.empty() && o.Sets.empty()) {
    s.Out().Error("give what changes: --nsrsbh, --name, --swjgdm, --swjgmc, --djxh or --set");
    return kExitUsage;
  }
  IZDGXHLQYXXMgr* mgr = nullptr;
  IntfPtr<IZDGXHLQYXXItems> all = OpenRegister(s, o.Nsrsbh, mgr);
  if (!all) return kExitFailure;
  bool found = true;
  std::vector<IntfPtr<IZDGXHLQYXXItem>> picked = Pick(s, all.get(), {o.Qyid}, &found);
  if (!found || picked.empty()) return kExitFailure;
  // This is the same object that `all` holds, not a copy, so the changes below show up in the
  // collection too.
  IntfPtr<IZDGXHLQYXXItem> item = picked.front();
  bool good = (o.Nsrsbh.empty() || SetProp(s, *item, "NSRSBH", o.Nsrsbh)) &&
              (o.Name.empty() || SetProp(s, *item, "QYMC", o.Name)) &&
              (o.Swjgdm.empty() || SetProp(s, *item, "ZGSWJG", o.Swjgdm)) &&
              (o.Swjgmc.empty() || SetProp(s, *item, "ZGSWJGMC", o.Swjgmc)) &&
              (o.Djxh.empty() || SetProp(s, *item, "DJXH", o.Djxh));
  if (!good || !SetFurther(s, *item, o.Sets, true)) return kExitUsage;
  // Tested after every change, because a --set entry such as "QYMC=" can empty what the options
  // left alone.
  if (U8(item->GetQYMC()).empty() || (U8(item->GetNSRSBH()).empty() && !item->GetSFHGT())) {
    s.Out().Error("a company keeps its name, and its taxpayer number unless it is a stock-connect company");
    return kExitUsage;
  }
  // Another company of the register with the same number (or, for
  // stock-connect income, the same name).
  for (const auto& c : ItemsOf<IZDGXHLQYXXItem>(all.get())) {
    // The changed company is itself in `all` with its new values and would match itself, so its
    // own QYID is skipped.
    if (c->GetQYID() == item->GetQYID() || c->GetSFHGT() != item->GetSFHGT()) continue;
    // Empty numbers are not compared: two stock-connect companies without a number clash only when
    // their names are equal.
    if ((!item->GetNSRSBH().empty() && c->GetNSRSBH() == item->GetNSRSBH()) ||
        (item->GetSFHGT() && c->GetQYMC() == item->GetQYMC())) {
      s.Out().Error("the company is registered already (QYID " + std::to_string(c->GetQYID()) + ")");
      return kExitFailure;
    }
  }
  // The QYID survives the edit, so the lookup works even when both number and name have changed.
  return StoreCompany(s, mgr, item, kSaveTypeUpdate, "changing the company", "company changed",
                      [&](IZDGXHLQYXXItems& now) {
                        IntfPtr<IZDGXHLQYXXItem> stored;
                        now.ItemByQYID(o.Qyid, stored);
                        return stored;
                      });
}

int CompanyList(Session& s, const CompanyFilter& f) {
  IZDGXHLQYXXMgr* mgr = s.Company();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLQYXXCondition> cond;
  mgr->NewCondition(cond);
  cond->SetSWJGDM(W(f.Swjgdm));
  cond->SetSWJGMC(W(f.Swjgmc));
  cond->SetCXQYMC(W(f.Name));
  // The condition narrows the listing; the other commands leave it out and get every company of
  // the agent.
  IntfPtr<IZDGXHLQYXXItems> items = LoadCompanies(s, cond.get());
  if (!items) return kExitFailure;
  ShowCompanies(s, ItemsOf<IZDGXHLQYXXItem>(items.get()));
  return kExitOk;
}

int CompanyRefresh(Session& s, const std::vector<int>& qyids) {
  IZDGXHLQYXXMgr* mgr = s.Company();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLQYXXItems> all = LoadCompanies(s);
  if (!all) return kExitFailure;
  std::vector<IntfPtr<IZDGXHLQYXXItem>> chosen;
  // No QYID means the whole register. With QYIDs given, a single unknown one stops the command
  // before any company is refreshed.
  if (qyids.empty()) {
    chosen = ItemsOf<IZDGXHLQYXXItem>(all.get());
  } else {
    bool ok = true;
    chosen = Pick(s, all.get(), qyids, &ok);
    if (!ok) return kExitFailure;
  }
  // Stock-connect companies are not the bureau's registrations; they stay as they are.
  std::vector<IntfPtr<IZDGXHLQYXXItem>> downloadable;
  // The filter also covers companies named by QYID, which then drop out without a message of their
  // own unless nothing is left.
  for (const auto& c : chosen)
    if (!c->GetSFHGT() && !c->GetDJXH().empty()) downloadable.push_back(c);
  if (downloadable.empty()) {
    s.Out().Message("no company to refresh (stock-connect companies and companies without DJXH are not refreshed)");
    return kExitOk;
  }
  IntfPtr<IZDGXHLQYXXItems> batch = Collection(mgr, downloadable);
  if (!s.Run(mgr, "refreshing the companies", [&] { return mgr->UpdateQYXX(batch.get(), s.Progress().get()); }))
    return kExitFailure;
  all = LoadCompanies(s);
  if (!all) return kExitFailure;
  std::vector<IntfPtr<IZDGXHLQYXXItem>> shown;
  // Looks up each refreshed company in the newly loaded register, as the objects in `downloadable`
  // come from the earlier load.
  for (const auto& c : downloadable) {
    IntfPtr<IZDGXHLQYXXItem> now;
    all->ItemByQYID(c->GetQYID(), now);
    if (now) shown.push_back(now);
  }
  ShowCompanies(s, shown);
  return kExitOk;
}

int CompanyDelete(Session& s, const std::vector<int>& qyids) {
  if (qyids.empty()) {
    s.Out().Error("name the companies to delete by QYID");
    return kExitUsage;
  }
  IZDGXHLQYXXMgr* mgr = s.Company();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLQYXXItems> all = LoadCompanies(s);
  if (!all) return kExitFailure;
  bool found = true;
  std::vector<IntfPtr<IZDGXHLQYXXItem>> chosen = Pick(s, all.get(), qyids, &found);
  if (!found) return kExitFailure;
  // Pick has already dropped duplicates and stopped on unknown QYIDs, so the number asked about is
  // the number that goes into the batch.
  if (!Confirmed(s, "删除 " + std::to_string(chosen.size()) + " 家上市公司？")) {
    s.Out().Error("nothing deleted");
    return kExitFailure;
  }
  IntfPtr<IZDGXHLQYXXItems> batch = Collection(mgr, chosen);
  if (!s.Run(mgr, "deleting the companies",
             [&] { return mgr->SaveObjects(batch.get(), kSaveTypeDelete, s.Progress().get()); }))
    return kExitFailure;
  // The register refuses a company that has income (its report says so): a
  // company still there was not deleted.
  all = LoadCompanies(s);
  // Without the new listing nobody can tell which companies are gone, so this counts as a failure
  // too.
  if (!all) return kExitFailure;
  std::string kept;
  for (const auto& c : chosen) {
    IntfPtr<IZDGXHLQYXXItem> still;
    all->ItemByQYID(c->GetQYID(), still);
    if (still) kept += (kept.empty() ? "" : ", ") + std::to_string(c->GetQYID());
  }
  // A partial deletion is a failure: if one of three companies is kept, the other two are gone,
  // its QYID is printed and the status is kExitFailure.
  if (kept.empty()) return kExitOk;
  s.Out().Error("not deleted: QYID " + kept);
  return kExitFailure;
}

int CompanyExport(Session& s, const std::string& file) {
  std::string target;
  int status = kExitOk;
  // The file name is checked before the manager is opened; `status` tells a usage error from an
  // ordinary failure.
  if (!ExportTarget(s, file, target, &status)) return status;
  IZDGXHLQYXXMgr* mgr = s.Company();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLQYXXItems> all = LoadCompanies(s);
  if (!all) return kExitFailure;
  IntfPtr<IFileCell> cell = NewAs<IFileCell, FileCell>(W(target), kFileTypeSpreadsheet,
                                                       IntfPtr<IInterface>(static_cast<IInterface*>(all.get())));
  if (!s.Run(mgr, "the export", [&] { return mgr->ExportObjects(cell.get(), s.Progress().get()); }))
    return kExitFailure;
  s.Out().Value("file", target, "file");
  return kExitOk;
}

int CompanyPrint(Session& s, bool preview) {
  IZDGXHLQYXXMgr* mgr = s.Company();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLQYXXItems> all = LoadCompanies(s);
  if (!all) return kExitFailure;
  IntfPtr<IPrintRequest> request = NewAs<IPrintRequest, PrintRequest>(
      preview ? PrintRequest::kModePreview : PrintRequest::kModePrint,
      IntfPtr<IInterface>(static_cast<IInterface*>(all.get())));
  // Has to precede PrintObjects, since the name is meant for the next print.
  s.NameNextPrint("上市公司登记信息");
  if (!s.Run(mgr, "printing", [&] { return mgr->PrintObjects(request.get(), s.Progress().get()); }))
    return kExitFailure;
  ShowPrinted(s, preview);
  return kExitOk;
}

// CLI11 fills the options while parsing, after this function has returned. Each callback therefore
// captures its holder from Keep by value, so that the options are still there when the command
// runs.
void RegisterCompanyCommands(const Registry& r) {
  CLI::App* co = r.Group(&r.App, "company", "the register of listed companies");
  auto dl = Keep<CompanyDownloadOptions>();
  CLI::App* c = r.Sub(co, "download", "register a company with its data from the bureau");
  c->add_option("--nsrsbh", dl->Nsrsbh, "the company's taxpayer identification number")->required();
  c->add_option("--djxh", dl->Djxh, "its registration sequence number")->required();
  c->add_option("--choice", dl->Choice, "which company to take when the bureau sends several (1, 2, ...)")
      ->check(CLI::PositiveNumber);
  c->callback(r.Run([dl](Session& s) { return CompanyDownload(s, *dl); }));

  // The fields of a company that add and edit take; the name's option is
  // returned (add requires it).
  auto fields = [](CLI::App* c, auto& o) {
    // A generic lambda, because add and edit use different option types; both must have these five
    // field names.
    c->add_option("--nsrsbh", o.Nsrsbh, "taxpayer identification number");
    CLI::Option* name = c->add_option("--name", o.Name, "company name");
    c->add_option("--swjgdm", o.Swjgdm, "competent tax authority code");
    c->add_option("--swjgmc", o.Swjgmc, "competent tax authority name");
    c->add_option("--djxh", o.Djxh, "registration sequence number");
    return name;
  };
  const char* const setHelp = "a further property NAME=VALUE (LXDZ, LXDH, FRDB, ...)";

  auto add = Keep<CompanyAddOptions>();
  c = r.Sub(co, "add", "register a company by hand");
  // The number is not marked as required here, as that depends on --hgt; CompanyAdd checks it.
  fields(c, *add)->required();
  c->add_flag("--hgt", add->Hgt, "a company of stock-connect income");
  c->add_option("--set", add->Sets, setHelp);
  c->callback(r.Run([add](Session& s) { return CompanyAdd(s, *add); }));

  auto edit = Keep<CompanyEditOptions>();
  c = r.Sub(co, "edit", "change a company of the register (the fields given)");
  c->add_option("qyid", edit->Qyid, "QYID of the company")->required();
  fields(c, *edit);
  c->add_option("--set", edit->Sets, setHelp);
  c->callback(r.Run([edit](Session& s) { return CompanyEdit(s, *edit); }));

  auto f = Keep<CompanyFilter>();
  c = r.Sub(co, "list", "list the companies");
  c->add_option("--swjgdm", f->Swjgdm, "tax authority code (equal)");
  c->add_option("--swjgmc", f->Swjgmc, "part of the tax authority name");
  c->add_option("--name", f->Name, "part of the company name");
  c->callback(r.Run([f](Session& s) { return CompanyList(s, *f); }));

  auto ids = Keep<std::vector<int>>();
  c = r.Sub(co, "refresh", "refresh companies from the bureau (all, or the QYIDs given)");
  // Left optional, because an empty list means all companies to CompanyRefresh; delete requires at
  // least one instead.
  c->add_option("qyid", *ids, "QYID of a company");
  c->callback(r.Run([ids](Session& s) { return CompanyRefresh(s, *ids); }));

  auto del = Keep<std::vector<int>>();
  c = r.Sub(co, "delete", "delete companies without income");
  c->add_option("qyid", *del, "QYID of a company")->required();
  c->callback(r.Run([del](Session& s) { return CompanyDelete(s, *del); }));

  auto file = Keep<std::string>();
  c = r.Sub(co, "export", "export the companies to a spreadsheet");
  c->add_option("file", *file, "the spreadsheet to write")->required();
  c->callback(r.Run([file](Session& s) { return CompanyExport(s, *file); }));

  auto preview = Keep<bool>();
  c = r.Sub(co, "print", "print the companies (a PDF in the data folder's output/)");
  c->add_flag("--preview", *preview, "preview instead of printing");
  c->callback(r.Run([preview](Session& s) { return CompanyPrint(s, *preview); }));
}

}  // namespace cli
