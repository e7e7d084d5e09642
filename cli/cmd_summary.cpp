// Bureau summary data: download, declarations made from it, their
// submission and feedback, export and print.
#include <set>

#include "app/summary_checks.h"
#include "cmd_common.h"
#include "commands.h"
#include "registration.h"

namespace cli {

using namespace zdgxhl;

namespace {

using HzInfo = IntfPtr<IZDGXHLHZDeclareInfo>;
using HzItem = IntfPtr<IZDGXHLTaxHZItem>;

// An empty pointer stands for a failed run, even if the manager had already put something into
// infos, so callers test the pointer and nothing else.
IntfPtr<IZDGXHLHZDeclareInfos> LoadDeclarations(Session& s, IZDGXHLTaxHZMgr* mgr) {
  IntfPtr<IZDGXHLHZDeclareInfos> infos;
  if (!s.Run(mgr, "loading the summary-data declarations", [&] { return mgr->LoadDeclareData(infos); })) return {};
  return infos;
}

// The condition object comes from the company manager, although it is the summary manager's load
// that takes it. The three filter texts are set even when empty; callers that want the whole month
// pass {}. As with LoadDeclarations, an empty pointer means failure, while a month without rows is
// a valid list with count 0.
IntfPtr<IZDGXHLTaxHZItems> LoadItems(Session& s, IZDGXHLTaxHZMgr* mgr, const SummaryFilter& f) {
  IntfPtr<IZDGXHLQYXXCondition> cond;
  if (IZDGXHLQYXXMgr* company = s.Company()) company->NewCondition(cond);
  if (cond) {
    cond->SetSBZT(W(f.Status));
    cond->SetSWJGMC(W(f.Swjgmc));
    cond->SetCXQYMC(W(f.Name));
  }
  IntfPtr<IZDGXHLTaxHZItems> items;
  if (!s.Run(mgr, "loading the summary data",
             [&] { return mgr->LoadDetailData(items, cond.get(), s.Progress().get()); }))
    return {};
  return items;
}

void ShowDeclarations(Session& s, const std::vector<HzInfo>& infos) {
  s.Out().Records("declarations", Raw(infos), SummaryDataDeclarationColumns());
}

// infos may be null, as SummaryDownload passes it on unchecked. No lookup is made then and each
// row shows 未申报, the same text as for an item that has no declaration.
void ShowItems(Session& s, IZDGXHLTaxHZMgr* mgr, IZDGXHLHZDeclareInfos* infos, const std::vector<HzItem>& items) {
  // The status of an item is its declaration's.
  auto status = [mgr, infos](IBusinessObject& r) {
    // An object that does not yield the item interface leaves item empty and falls through to 未申报
    // instead of being dereferenced.
    IntfPtr<IZDGXHLTaxHZItem> item = IntfPtr<IBusinessObject>(&r).As<IZDGXHLTaxHZItem>();
    HzInfo d;
    if (item && infos) mgr->GetDeclareInfoByHZDetail(infos, item.get(), d);
    return d ? U8(d->GetBBZT()) : std::string("未申报");
  };
  std::vector<Column> columns = SummaryDataItemColumns();
  // BBZT is not taken from the item's own columns but added here with the status lookup, and the
  // same lambda feeds the extra record field below, so that both forms of output agree.
  Column statusColumn{Label("BBZT"), status};
  statusColumn.Name = "BBZT";
  columns.push_back(statusColumn);
  s.Out().Records("items", Raw(items), columns, [status](IBusinessObject& r) {
    return std::vector<std::pair<std::string, std::string>>{{"BBZT", JsonString(status(r))}};
  });
}

// The two modes treat an unsuitable declaration differently. With All, those that fail `can` are
// passed over silently and the result is still true. With ids, each unknown or unsuitable one is
// reported and the result is false, but the loop goes on, so the user sees the problems of all ids
// in one run. On false, out may already hold the good ones; callers must drop it and send nothing.
bool Select(Session& s, IZDGXHLTaxHZMgr* mgr, const Selection& sel, bool (IZDGXHLHZDeclareInfo::*can)(),
            const std::string& verb, std::vector<HzInfo>& out, IntfPtr<IZDGXHLHZDeclareInfos>& listed) {
  listed = LoadDeclarations(s, mgr);
  if (!listed) return false;
  if (sel.All) {
    for (const HzInfo& d : ItemsOf<IZDGXHLHZDeclareInfo>(listed.get()))
      if (((*d).*can)()) out.push_back(d);
    return true;
  }
  bool good = true;
  std::set<std::string> seen;
  for (const std::string& id : sel.Ids) {
    // insert().second is false for an id seen before, so the ids A, A, B put A into out once and a
    // complaint about A appears once.
    if (!seen.insert(id).second) continue;
    HzInfo d;
    // The lookup's own result is not used; d staying empty is the sign that the id is not in the
    // month's list.
    listed->ItemByWYSBH(W(id), d);
    if (!d) {
      s.Out().Error("there is no summary-data declaration " + id + " this month (see `zdgxhl summary list`)");
      good = false;
    } else if (!((*d).*can)()) {
      s.Out().Error("the summary-data declaration " + id + " (" + U8(d->GetBBZT()) + ") cannot be " + verb);
      good = false;
    } else {
      out.push_back(d);
    }
  }
  return good;
}

// Just one of the two forms must be given. Callers check this before they ask for the manager, so
// that a mistake in the command line ends with the usage code and not with a general failure.
bool Usable(Session& s, const Selection& sel) {
  if (sel.Ids.empty() && !sel.All) {
    s.Out().Error("name the declarations by WYSBH, or give --all");
    return false;
  }
  if (!sel.Ids.empty() && sel.All) {
    s.Out().Error("give either WYSBHs or --all");
    return false;
  }
  return true;
}

// The manager makes the container, and the chosen objects themselves are handed to it. Callers
// keep their vector, because they read results and numbers from it after the exchange.
IntfPtr<IZDGXHLHZDeclareInfos> Batch(IZDGXHLTaxHZMgr* mgr, const std::vector<HzInfo>& infos) {
  IntfPtr<IZDGXHLHZDeclareInfos> c;
  mgr->NewHZDeclareInfos(c);
  for (const HzInfo& d : infos) c->Add(d.get());
  return c;
}

// The month's declarations as stored now, those of `ids` only when given.
void ShowStored(Session& s, IZDGXHLTaxHZMgr* mgr, const std::vector<HzInfo>& chosen) {
  IntfPtr<IZDGXHLHZDeclareInfos> now = LoadDeclarations(s, mgr);
  // A failed reload shows no table and has no say in the exit code, which the caller has worked
  // out from the exchange itself.
  if (!now) return;
  std::vector<HzInfo> shown;
  for (const HzInfo& d : chosen) {
    HzInfo stored;
    now->ItemByWYSBH(d->GetWYSBH(), stored);
    // A declaration missing from the reloaded list is shown as it is in memory, so the table has
    // one row for each chosen declaration.
    shown.push_back(stored ? stored : d);
  }
  ShowDeclarations(s, shown);
}

}  // namespace

int SummaryDownload(Session& s) {
  IZDGXHLTaxHZMgr* mgr = s.Summary();
  if (!mgr) return kExitFailure;
  // A download replaces what the month holds: a destructive step.
  IntfPtr<IZDGXHLTaxHZItems> held = LoadItems(s, mgr, {});
  // A failed load must stop here. Taken as an empty month, it would skip the question below and
  // let the download replace rows the user was not told of.
  if (!held) return kExitFailure;
  // With a count of 0 there is nothing to lose and the question is not asked, as && stops at the
  // first test.
  if (held->GetCount() > 0 &&
      !Confirmed(s, "下载将替换本月已有的 " + std::to_string(held->GetCount()) + " 条汇总数据，继续？")) {
    s.Out().Error("nothing downloaded");
    return kExitFailure;
  }
  IntfPtr<IZDGXHLTaxHZItems> items;
  if (!s.Run(mgr, "the summary-data download", [&] { return mgr->DownLoadHZXX(items, s.Progress().get()); }))
    return kExitFailure;
  std::vector<HzItem> got = ItemsOf<IZDGXHLTaxHZItem>(items.get());
  s.Out().Message("the bureau's summary data of " + s.Config().SDYF + ": " + std::to_string(got.size()) + " rows");
  // Loaded after the download to fill the status column. The result is not checked because the
  // rows are already in; without it ShowItems still lists them.
  IntfPtr<IZDGXHLHZDeclareInfos> infos = LoadDeclarations(s, mgr);
  ShowItems(s, mgr, infos.get(), got);
  return kExitOk;
}

int SummaryCreate(Session& s) {
  IZDGXHLTaxHZMgr* mgr = s.Summary();
  if (!mgr) return kExitFailure;
  // Checked before anything is created, so a failed check leaves the month's declarations as they
  // were.
  if (!zapp::CheckSummaryRegistrations(s)) return kExitFailure;
  IntfPtr<IZDGXHLHZDeclareInfos> infos;
  if (!s.Run(mgr, "creating the summary-data declarations",
             [&] { return mgr->CreateDeclareData(infos, s.Progress().get()); }))
    return kExitFailure;
  ShowDeclarations(s, ItemsOf<IZDGXHLHZDeclareInfo>(infos.get()));
  return kExitOk;
}

// Both lists are loaded before the first line is printed, so a failed load leaves no half listing.
// The filter narrows the items only; the declarations are shown in full, and they also supply the
// items' status.
int SummaryList(Session& s, const SummaryFilter& f) {
  IZDGXHLTaxHZMgr* mgr = s.Summary();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLHZDeclareInfos> infos = LoadDeclarations(s, mgr);
  if (!infos) return kExitFailure;
  IntfPtr<IZDGXHLTaxHZItems> items = LoadItems(s, mgr, f);
  if (!items) return kExitFailure;
  s.Out().Line("declarations of " + s.Config().SDYF + ":");
  ShowDeclarations(s, ItemsOf<IZDGXHLHZDeclareInfo>(infos.get()));
  s.Out().Line("summary data:");
  ShowItems(s, mgr, infos.get(), ItemsOf<IZDGXHLTaxHZItem>(items.get()));
  return kExitOk;
}

int SummaryDeclare(Session& s, const Selection& sel) {
  if (!Usable(s, sel)) return kExitUsage;
  IZDGXHLTaxHZMgr* mgr = s.Summary();
  if (!mgr) return kExitFailure;
  std::vector<HzInfo> chosen;
  IntfPtr<IZDGXHLHZDeclareInfos> listed;
  if (!Select(s, mgr, sel, &IZDGXHLHZDeclareInfo::CanDeclare, "declared", chosen, listed)) return kExitFailure;
  // Only --all can lead here: with ids, Select either returns false or has chosen at least one.
  // Having nothing to do counts as success.
  if (chosen.empty()) {
    s.Out().Message("no summary-data declaration to declare");
    return kExitOk;
  }
  IntfPtr<IZDGXHLHZDeclareInfos> batch = Batch(mgr, chosen);
  bool ok = s.Run(mgr, "the declaration", [&] { return mgr->Declare(batch.get(), s.Progress().get()); });
  // The outcome is read per declaration even when the run failed, since part of the batch may have
  // gone out. If two of three were sent, the third sets ok to false and the command fails although
  // the run itself succeeded.
  for (const HzInfo& d : chosen) {
    const bool sent = d->IsDeclared();
    s.Out().Message("declaration " + U8(d->GetWYSBH()) + (sent ? ": sent to the bureau" : ": not declared"));
    if (!sent) ok = false;
  }
  ShowStored(s, mgr, chosen);
  return ok ? kExitOk : kExitFailure;
}

int SummaryFeedback(Session& s, const Selection& sel) {
  if (!Usable(s, sel)) return kExitUsage;
  IZDGXHLTaxHZMgr* mgr = s.Summary();
  if (!mgr) return kExitFailure;
  std::vector<HzInfo> chosen;
  IntfPtr<IZDGXHLHZDeclareInfos> listed;
  // The text completes Select's message, which then reads "... cannot be asked for feedback (it is
  // not declared)".
  if (!Select(s, mgr, sel, &IZDGXHLHZDeclareInfo::IsDeclared, "asked for feedback (it is not declared)", chosen,
              listed))
    return kExitFailure;
  if (chosen.empty()) {
    s.Out().Message("no summary-data declaration awaits feedback");
    return kExitOk;
  }
  IntfPtr<IZDGXHLHZDeclareInfos> batch = Batch(mgr, chosen);
  bool ok = false;
  const bool shown = s.Run(
      mgr, "the feedback", [&] { return mgr->FeedBack(batch.get(), s.Progress().get()); }, &ok);
  // The bureau's word on numbers it never received is not lost.
  const std::string reason = s.LastBureauReason();
  // The case is recognised by a phrase inside the bureau's text, so this depends on that exact
  // wording. It is looked for only when ok is set, and it turns an otherwise good feedback into a
  // failure exit.
  const bool unknown = ok && reason.find("税局没有记录") != std::string::npos;
  if (unknown) s.Out().Error("the bureau: " + reason + " (the declarations it has no record of never arrived there)");
  ShowStored(s, mgr, chosen);
  return ok && shown && !unknown ? kExitOk : kExitFailure;
}

int SummaryExport(Session& s, const std::string& file) {
  std::string target;
  int status = kExitOk;
  // When ExportTarget returns false the command ends with whatever it left in status; that starts
  // as success, so ending early need not be an error.
  if (!ExportTarget(s, file, target, &status)) return status;
  IZDGXHLTaxHZMgr* mgr = s.Summary();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLHZDeclareInfos> infos = LoadDeclarations(s, mgr);
  if (!infos) return kExitFailure;
  IntfPtr<IZDGXHLTaxHZItems> items = LoadItems(s, mgr, {});
  if (!items) return kExitFailure;
  if (!s.Run(mgr, "the export",
             [&] { return mgr->ExprotObjects(infos.get(), items.get(), W(target), s.Progress().get()); }))
    return kExitFailure;
  s.Out().Value("file", target, "file");
  return kExitOk;
}

int SummaryPrint(Session& s) {
  IZDGXHLTaxHZMgr* mgr = s.Summary();
  if (!mgr) return kExitFailure;
  IntfPtr<IZDGXHLHZDeclareInfos> infos = LoadDeclarations(s, mgr);
  if (!infos) return kExitFailure;
  IntfPtr<IZDGXHLTaxHZItems> items = LoadItems(s, mgr, {});
  if (!items) return kExitFailure;
  // Must come before the run, because the name applies to the next print.
  s.NameNextPrint("汇总数据_" + s.Config().SDYF);
  if (!s.Run(mgr, "printing", [&] { return mgr->PrintHZItemObjects(infos.get(), items.get(), s.Progress().get()); }))
    return kExitFailure;
  ShowPrinted(s, false);
  return kExitOk;
}

void RegisterSummaryCommands(const Registry& r) {
  CLI::App* su = r.Group(&r.App, "summary", "the bureau's summary data of the month and its declarations");
  r.Sub(su, "download", "download the month's summary data (replaces the month's earlier download)")
      ->callback(r.Run([](Session& s) { return SummaryDownload(s); }));
  r.Sub(su, "create", "make the month's declarations from the summary data")->callback(r.Run([](Session& s) {
    return SummaryCreate(s);
  }));
  // The parser writes into the fields of *f after this function has returned, so the object has to
  // outlive it. The callback holds f and reads the fields only when the command runs.
  auto f = Keep<SummaryFilter>();
  CLI::App* c = r.Sub(su, "list", "the month's declarations and summary data");
  c->add_option("--status", f->Status, "only items whose declaration has this status text (e.g. 未申报)");
  c->add_option("--swjgmc", f->Swjgmc, "part of the tax authority name");
  c->add_option("--name", f->Name, "part of the company name");
  c->callback(r.Run([f](Session& s) { return SummaryList(s, *f); }));
  for (auto [name, help, fn] : {std::tuple{"declare", "declare to the bureau", &SummaryDeclare},
                                std::tuple{"feedback", "fetch and apply the bureau's feedback", &SummaryFeedback}}) {
    // Made inside the loop so that declare and feedback each have their own ids and flag. Neither
    // option is marked as required, since Usable judges the combination.
    auto sel = Keep<Selection>();
    CLI::App* sc = r.Sub(su, name, help);
    sc->add_option("wysbh", sel->Ids, "WYSBH of a declaration");
    sc->add_flag("--all", sel->All, "every declaration it applies to");
    // A plain copy, because a structured binding such as fn cannot be captured by a lambda before
    // C++20.
    auto f2 = fn;
    sc->callback(r.Run([sel, f2](Session& s) { return f2(s, *sel); }));
  }
  auto file = Keep<std::string>();
  c = r.Sub(su, "export", "export the summary data to a spreadsheet");
  c->add_option("file", *file, "the spreadsheet to write")->required();
  c->callback(r.Run([file](Session& s) { return SummaryExport(s, *file); }));
  r.Sub(su, "print", "print the summary data (a PDF in output/)")->callback(r.Run([](Session& s) {
    return SummaryPrint(s);
  }));
}

}  // namespace cli
