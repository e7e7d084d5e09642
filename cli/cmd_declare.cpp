// Declarations: listing (stored versions and the temporary groups of the
// month's unassigned income), submission, feedback, invalidation, amendment.
#include <functional>
#include <set>

#include "cmd_common.h"
#include "commands.h"
#include "registration.h"

namespace cli {

using namespace zdgxhl;

namespace {

using Info = IntfPtr<IZDGXHLDeclareInfo>;

// An empty month loads the declarations of all months, as --all-months does. On failure the result
// is null and s.Run has dealt with the report, so callers just return.
IntfPtr<IZDGXHLDeclareInfos> Load(Session& s, IZDGXHLDeclareMgr* mgr, const std::string& sdyf) {
  IntfPtr<IZDGXHLDeclareInfos> infos;
  if (!s.Run(mgr, "loading the declarations",
             [&] { return mgr->LoadDeclareInfos(infos, W(sdyf), s.Progress().get()); }))
    return {};
  return infos;
}

void Show(Session& s, const std::vector<Info>& infos) {
  s.Out().Records("declarations", Raw(infos), DeclarationColumns());
}

// Gives the WYID with the office and the status in brackets, for example "W1 (office，沪港通，status)";
// the middle part appears for stock-connect income only.
std::string Describe(IZDGXHLDeclareInfo& d) {
  return U8(d.GetWYID()) + " (" + U8(d.GetSWJGMC()) + (d.GetSFHGT() ? "，沪港通" : "") + "，" + U8(d.GetBBZT()) + ")";
}

// The declarations named (by WYID) or, with --all, every one of the listing
// that the test admits. Named ones the test refuses stop the command.
bool Select(Session& s, IZDGXHLDeclareMgr* mgr, const Selection& sel, const std::string& listMonth,
            const std::function<bool(IZDGXHLDeclareInfo&)>& can, const std::string& verb, std::vector<Info>& out) {
  // The month limits what --all can reach. Callers pass an empty one to search every month.
  IntfPtr<IZDGXHLDeclareInfos> listed = Load(s, mgr, listMonth);
  if (!listed) return false;
  if (sel.All) {
    // With --all, declarations that fail the test are passed over in silence, and an empty result
    // is still a success; the caller handles it through Nothing.
    for (const Info& d : ItemsOf<IZDGXHLDeclareInfo>(listed.get()))
      if (can(*d)) out.push_back(d);
    return true;
  }
  bool good = true;
  std::set<std::string> seen;
  for (const std::string& id : sel.Ids) {
    // A WYID given twice is taken once, so the batch never holds the same declaration twice by
    // name.
    if (!seen.insert(id).second) continue;
    Info d;
    listed->ItemByWYID(W(id), d);
    // The listing may cover one month only, so a WYID it lacks is looked up through the manager as
    // well. This lets submit take a declaration of another month when it is named.
    if (!d) mgr->GetDeclareInfoByWYID(W(id), d);
    if (!d) {
      s.Out().Error("there is no declaration " + id + " (see `zdgxhl declare list`)");
      // The loop goes on so that each bad WYID is reported in one run. `out` may then hold the
      // good ones, but callers must not use it once the result is false.
      good = false;
    } else if (!can(*d)) {
      s.Out().Error("the declaration " + Describe(*d) + " cannot be " + verb);
      good = false;
    } else {
      out.push_back(d);
    }
  }
  return good;
}

// Collects the declarations in the manager's own collection type, which its operations take even
// for a single one.
IntfPtr<IZDGXHLDeclareInfos> Batch(IZDGXHLDeclareMgr* mgr, const std::vector<Info>& infos) {
  IntfPtr<IZDGXHLDeclareInfos> c;
  mgr->NewDeclareInfos(c);
  for (const Info& d : infos) c->Add(d.get());
  return c;
}

// The stored latest version of each declaration after an operation.
void ShowStored(Session& s, IZDGXHLDeclareMgr* mgr, const std::vector<Info>& infos) {
  std::vector<Info> now;
  std::set<std::string> seen;
  for (const Info& d : infos) {
    const std::string id = U8(d->GetWYID());
    if (!seen.insert(id).second) continue;
    Info stored;
    // Fetched again by WYID, since the objects in `infos` were loaded before the operation. One
    // that is no longer stored gets a message instead of a row.
    mgr->GetDeclareInfoByWYID(d->GetWYID(), stored);
    if (stored)
      now.push_back(stored);
    else
      s.Out().Message("the declaration " + id + " is not stored (its income is free for a new declaration)");
  }
  Show(s, now);
}

// A selection names declarations or asks for all of them, not both.
bool Usable(Session& s, const Selection& sel, bool allowAll) {
  // Commands without an --all option pass allowAll as false, and their Selection keeps All unset,
  // so for them only the first test matters.
  if (sel.Ids.empty() && !sel.All) {
    s.Out().Error(allowAll ? "name the declarations by WYID, or give --all" : "name the declarations by WYID");
    return false;
  }
  if (!sel.Ids.empty() && sel.All) {
    s.Out().Error("give either WYIDs or --all");
    return false;
  }
  return true;
}

// True means there is nothing to do, and the caller ends with kExitOk. Only --all can lead here,
// because a named declaration that is refused already makes Select fail.
bool Nothing(Session& s, const std::vector<Info>& chosen, const std::string& what) {
  if (!chosen.empty()) return false;
  s.Out().Message("no declaration " + what);
  return true;
}

// Sent, with nothing from the bureau yet.
bool AwaitsAnswer(IZDGXHLDeclareInfo& d) {
  return d.IsDeclared() && (d.GetSBFKBZ() == kSBFKBZNone || d.GetSBFKBZ() == kSBFKBZProcessing);
}

// How many declaration numbers of a feedback request the bureau says it has
// no record of ("反馈 0 份，1 个申报编号税局没有记录"); 0 when it says nothing of it.
int NoRecordCount(const std::string& reason) {
  // The number stands right before this text. In the example above, the search stops at the space
  // after "1", the loop steps back over that one digit, and the result is 1.
  static const std::string kMark = " 个申报编号税局没有记录";
  const std::size_t at = reason.find(kMark);
  if (at == std::string::npos) return 0;
  std::size_t b = at;
  while (b > 0 && reason[b - 1] >= '0' && reason[b - 1] <= '9') --b;
  // No digit before the text gives 0. The bytes of a Chinese character or comma in UTF-8 are never
  // ASCII digits, so the loop cannot run into them.
  return b == at ? 0 : std::stoi(reason.substr(b, at - b));
}

// After a feedback request for `asked`: the declarations the bureau has no
// record of (asking for each one alone when its answer does not tell which).
// The bureau's answer reaches the person when it tells of any.
std::vector<Info> WithoutRecord(Session& s, IZDGXHLDeclareMgr* mgr, const std::vector<Info>& asked);


// Reads each declaration again after the feedback and keeps those still unanswered. The result
// holds newly fetched objects, so callers compare them with their own by WYID.
std::vector<Info> StillWaiting(IZDGXHLDeclareMgr* mgr, const std::vector<Info>& asked) {
  std::vector<Info> r;
  std::set<std::string> seen;
  for (const Info& d : asked) {
    if (!seen.insert(U8(d->GetWYID())).second) continue;
    Info stored;
    mgr->GetDeclareInfoByWYID(d->GetWYID(), stored);
    if (stored && AwaitsAnswer(*stored)) r.push_back(stored);
  }
  return r;
}

std::vector<Info> WithoutRecord(Session& s, IZDGXHLDeclareMgr* mgr, const std::vector<Info>& asked) {
  // This must be read before any further request, as it is the bureau's answer to the feedback
  // just made.
  const std::string reason = s.LastBureauReason();
  const int unknown = NoRecordCount(reason);
  if (unknown == 0) return {};
  s.Out().Message("the bureau: " + reason);
  std::vector<Info> waiting = StillWaiting(mgr, asked);
  // When the numbers agree, the waiting ones are exactly those without a record. With three asked,
  // two still waiting and a count of 2, both are returned; with a count of 1 it is unclear which,
  // so each is asked alone.
  if (static_cast<int>(waiting.size()) == unknown) return waiting;
  std::vector<Info> r;
  for (const Info& d : waiting) {
    IntfPtr<IZDGXHLDeclareInfos> one = Batch(mgr, {d});
    s.Clear(mgr);
    // A batch of one makes the answer unambiguous: a count of 1 can only mean this declaration.
    const bool ok = mgr->Feedback(one.get(), s.Progress().get()) == kResultOk;
    s.Settle(mgr, ok);
    if (NoRecordCount(s.LastBureauReason()) == 1) r.push_back(d);
  }
  return r;
}

// The agent's registration a declaration travels under, as the code
// dictionary finds it: the stock-connect one for stock-connect income, one at
// the declaration's tax authority otherwise.
bool HasRegistrationFor(Session& s, IZDGXHLDeclareInfo& d) {
  // Ordinary income needs a registration with the same office code. For stock-connect income the
  // office is not compared, and one registration with the flag is enough.
  const std::string office = U8(d.GetSWJGDM());
  for (const zhost::Registration& r : s.Config().Registrations)
    if (d.GetSFHGT() ? r.SFHGT : r.SWJGDM == office) return true;
  return false;
}

// The library's text for a declaration whose registration details are
// missing begins so ("key parameters missing: update the details ...").
constexpr const char16_t* kMissingDetailsText = u"系统缺失关键参数";

// A declaration the library refused for want of registration details where
// the agent has no registration at all for it.
bool MissesItsRegistration(Session& s, IZDGXHLDeclareInfo& d, IErrorInfo* e) {
  // False when there is no error information or when a fitting registration exists; in the latter
  // case the library's advice to update the details is left to stand.
  if (!e || HasRegistrationFor(s, d)) return false;
  WideString text;
  e->GetErrorText(text);
  return text.find(kMissingDetailsText) != WideString::npos;
}

// A declaration refused for want of a registration: the library's text sends
// the person to update the details, which cannot help when there is none.
void TellMissingRegistration(Session& s, IZDGXHLDeclareInfo& d) {
  // Does nothing when a registration exists, so it may be called for any declaration that was not
  // sent.
  if (HasRegistrationFor(s, d)) return;
  const std::string office = U8(d.GetSWJGDM());
  if (d.GetSFHGT())
    s.Out().Error("the declaration " + Describe(d) +
                  " holds stock-connect income, but the agent has no stock-connect registration: add it with "
                  "`zdgxhl agent registration add --hgt --swjgdm ... --swjgmc ... --djxh ...`, then declare again");
  else
    s.Out().Error("the agent has no registration at the tax authority " + U8(d.GetSWJGMC()) + " (" + office +
                  ") of the declaration " + U8(d.GetWYID()) + ": add it with `zdgxhl agent registration add --swjgdm " +
                  office + " --swjgmc " + U8(d.GetSWJGMC()) + " --djxh ...`, then declare again");
}

void TellWithoutRecord(Session& s, const std::vector<Info>& unknown) {
  // Names the release command for each declaration; nothing is changed here, and the income stays
  // bound until that command runs.
  for (const Info& d : unknown)
    s.Out().Error("the bureau has no record of the declaration " + Describe(*d) +
                  ": it never arrived there. `zdgxhl declare release " + U8(d->GetWYID()) +
                  "` frees its income for a new declaration");
}

}  // namespace

int DeclareList(Session& s, const DeclareListOptions& o) {
  if (!o.Sdyf.empty() && !zhost::IsMonthText(o.Sdyf)) {
    s.Out().Error("--sdyf must be a month yyyymm");
    return kExitUsage;
  }
  IZDGXHLDeclareMgr* mgr = s.Declare();
  if (!mgr) return kExitFailure;
  // --all-months wins over --sdyf, and without either the configured month is used. A malformed
  // --sdyf is refused above even when --all-months is given.
  const std::string month = o.AllMonths ? std::string() : o.Sdyf.empty() ? s.Config().SDYF : o.Sdyf;
  IntfPtr<IZDGXHLDeclareInfos> infos = Load(s, mgr, month);
  if (!infos) return kExitFailure;
  Show(s, ItemsOf<IZDGXHLDeclareInfo>(infos.get()));
  return kExitOk;
}

// Sends the chosen declarations in one batch and then reports on each one by itself. The exit
// status is kExitOk only if the batch and every declaration in it went through.
int DeclareSubmit(Session& s, const Selection& sel) {
  if (!Usable(s, sel, true)) return kExitUsage;
  IZDGXHLDeclareMgr* mgr = s.Declare();
  if (!mgr) return kExitFailure;
  std::vector<Info> chosen;
  // With --all, only the configured month is submitted; WYIDs may name other months.
  if (!Select(s, mgr, sel, s.Config().SDYF, [](IZDGXHLDeclareInfo& d) { return d.CanDeclare(); }, "declared",
              chosen))
    return kExitFailure;
  if (Nothing(s, chosen, "to declare")) return kExitOk;
  IntfPtr<IZDGXHLDeclareInfos> batch = Batch(mgr, chosen);
  s.Clear(mgr);
  bool ok = mgr->Declare(batch.get(), s.Progress().get()) == kResultOk;
  // The manager's information repeats the last declaration's; each
  // declaration tells its own outcome.
  IntfPtr<IErrorInfo> last;
  // Has to be read before Outcome, so that a text which a declaration repeats can be removed
  // first.
  mgr->ErrorInfo(last);
  const std::int32_t lastCode = last ? last->GetErrorCode() : kErrNone;
  WideString lastText;
  if (last) last->GetErrorText(lastText);
  bool repeated = false;
  // Compares code and text with every chosen declaration. One match is enough to clear the
  // manager's copy, so Outcome does not print what SettleInfo prints again below.
  for (const Info& d : chosen) {
    IntfPtr<IErrorInfo> e;
    d->ErrorInfo(e);
    WideString t;
    if (e) e->GetErrorText(t);
    if (e && e->GetErrorCode() == lastCode && t == lastText) repeated = true;
  }
  if (repeated && last) last->Clear();
  ok = s.Outcome(mgr, ok, "the declaration");
  for (const Info& d : chosen) {
    // Taken from the declaration's own state, not from the result of the batch: in a batch of two,
    // one may be sent and the other not.
    const bool sent = d->GetSBBZ() == kSBBZDeclared;
    s.Out().Message("declaration " + U8(d->GetWYID()) + (sent ? ": sent to the bureau" : ": not declared"));
    IntfPtr<IErrorInfo> e;
    d->ErrorInfo(e);
    if (!sent && MissesItsRegistration(s, *d, e.get())) {
      // The library's text would send the person to update details there are none of.
      TellMissingRegistration(s, *d);
      ok = false;
      // Skips SettleInfo, which would otherwise handle the library's text; the message about the
      // missing registration takes its place.
      continue;
    }
    // SettleInfo stands first so that it also runs for a declaration that was not sent. `ok` can
    // only turn false in this loop, so a later success does not hide an earlier failure.
    if (!s.SettleInfo(e.get(), sent) || !sent) ok = false;
    // Reached when the refusal had another text; the hint still appears if the agent has no
    // fitting registration.
    if (!sent) TellMissingRegistration(s, *d);
  }
  ShowStored(s, mgr, chosen);
  return ok ? kExitOk : kExitFailure;
}

int DeclareFeedback(Session& s, const Selection& sel) {
  if (!Usable(s, sel, true)) return kExitUsage;
  IZDGXHLDeclareMgr* mgr = s.Declare();
  if (!mgr) return kExitFailure;
  // --all: every declared one with something still to come.
  auto waiting = [&](IZDGXHLDeclareInfo& d) {
    // A named declaration only has to be declared, so its feedback can be fetched again at will.
    // The finer test below is for --all.
    if (!d.IsDeclared()) return false;
    if (!sel.All) return true;
    // An accepted declaration still counts while its deduction is open, but not once its deduction
    // has another state. A pending invalidation counts whatever the other two say.
    const std::int32_t fk = d.GetSBFKBZ(), kk = d.GetKKFKBZ();
    return fk == kSBFKBZNone || fk == kSBFKBZProcessing || d.GetZFFKBZ() == kZFFKBZPending ||
           (fk == kSBFKBZAccepted && (kk == kKKFKBZNotDeducted || kk == kKKFKBZProcessing));
  };
  std::vector<Info> chosen;
  if (!Select(s, mgr, sel, std::string(), waiting, "asked for feedback (it is not declared)", chosen))
    return kExitFailure;
  if (Nothing(s, chosen, "awaits feedback")) return kExitOk;
  IntfPtr<IZDGXHLDeclareInfos> batch = Batch(mgr, chosen);
  bool ok = false;
  // Two results are kept apart: `ok` tells whether the request itself went through, `shown` is
  // what Run returns. Both are needed for kExitOk.
  const bool shown = s.Run(
      mgr, "the feedback", [&] { return mgr->Feedback(batch.get(), s.Progress().get()); }, &ok);
  // The bureau's reason is looked at only after a request that went through. It must happen before
  // ShowStored, as WithoutRecord may send further requests that change what is stored.
  const std::vector<Info> unknown = ok ? WithoutRecord(s, mgr, chosen) : std::vector<Info>();
  TellWithoutRecord(s, unknown);
  ShowStored(s, mgr, chosen);
  // A declaration unknown to the bureau makes the command fail although the request succeeded,
  // because the person has to act on it.
  return ok && shown && unknown.empty() ? kExitOk : kExitFailure;
}

int DeclareRelease(Session& s, const Selection& sel) {
  if (!Usable(s, sel, false)) return kExitUsage;
  IZDGXHLDeclareMgr* mgr = s.Declare();
  // Both managers are needed: one stores the declaration, the other the income summaries that
  // point to it.
  IZDGXHLTaxMgr* tax = s.Tax();
  if (!mgr || !tax) return kExitFailure;
  std::vector<Info> chosen;
  if (!Select(s, mgr, sel, std::string(), [](IZDGXHLDeclareInfo& d) { return AwaitsAnswer(d); },
              "released (only a sent declaration without the bureau's answer can be)", chosen))
    return kExitFailure;
  if (Nothing(s, chosen, "to release")) return kExitOk;
  // Only what the bureau itself says it has no record of is released: the
  // bureau is asked first.
  IntfPtr<IZDGXHLDeclareInfos> batch = Batch(mgr, chosen);
  bool asked = false;
  // The return value of Run is not used; `asked` alone decides. If the request fails, the list
  // stays empty and nothing is released.
  s.Run(
      mgr, "asking the bureau", [&] { return mgr->Feedback(batch.get(), s.Progress().get()); }, &asked);
  const std::vector<Info> unknown = asked ? WithoutRecord(s, mgr, chosen) : std::vector<Info>();
  // Compared by WYID, because `unknown` holds newly fetched objects and not the ones in `chosen`.
  std::set<std::string> free;
  for (const Info& d : unknown) free.insert(U8(d->GetWYID()));
  bool good = true;
  for (const Info& d : chosen)
    if (!free.count(U8(d->GetWYID()))) {
      s.Out().Error("the declaration " + U8(d->GetWYID()) +
                    " is not released: the bureau did not say it has no record of it (see `zdgxhl declare list`)");
      // The others go on: if the bureau has no record of A but does not say so of B, then A is
      // released, B is reported and the status is kExitFailure.
      good = false;
    }
  // Comes before the question, so nobody is asked to confirm the release of nothing.
  if (unknown.empty()) return kExitFailure;
  if (!Confirmed(s, "释放 " + std::to_string(unknown.size()) + " 张税局没有记录的申报表（其收入可重新申报）？")) {
    s.Out().Error("nothing released");
    return kExitFailure;
  }
  for (const Info& d : unknown) {
    // The undo of a failed exchange: not declared any more, the income
    // free, and a first declaration's row gone (an amendment keeps its row).
    IntfPtr<IZDGXHLTaxSummaryItems> summaries;
    // Taken before the first save, while the declaration still has its summaries; they are needed
    // below to undo the link.
    d->SummaryItems(summaries);
    const std::int32_t count = summaries ? summaries->GetCount() : 0;
    // The steps run in a fixed order: the declaration is saved as rolled back, then its summaries
    // are detached, and only then is its row deleted. If the summaries cannot be saved, the row is
    // still there.
    d->SetSBFKBZ(kSBFKBZNone);
    d->SetSBBZ(kSBBZRolledBack);
    IntfPtr<IZDGXHLDeclareInfos> one = Batch(mgr, {d});
    s.Clear(mgr);
    bool ok = mgr->SaveDeclareInfos(one.get(), kSaveTypeUpdate, nullptr) == kResultOk;
    s.Clear(mgr);
    // An amendment stops after the first save: it keeps its row and its summaries and can be
    // declared again.
    if (ok && d->GetSBLX() == kSBLXNormal) {
      // Clears the link in memory only; SaveSummaryObjects below stores it.
      for (const auto& item : ItemsOf<IZDGXHLTaxSummaryItem>(summaries.get())) item->SetSBWYID(W(""));
      s.Clear(tax);
      // With no summaries there is nothing to save, and the row can be deleted at once.
      ok = count == 0 || tax->SaveSummaryObjects(summaries.get(), kSaveTypeUpdate, nullptr) == kResultOk;
      s.Clear(tax);
      if (ok) {
        ok = mgr->SaveDeclareInfos(one.get(), kSaveTypeDelete, nullptr) == kResultOk;
        s.Clear(mgr);
      }
    }
    // A failure concerns this declaration alone. The loop goes on with the next one, and the exit
    // status remembers it.
    if (!ok) {
      s.Out().Error("the declaration " + U8(d->GetWYID()) + " could not be released (the error log may tell more)");
      good = false;
      continue;
    }
    s.Out().Message("released the declaration " + U8(d->GetWYID()) + ": the bureau has no record of it; " +
                    (d->GetSBLX() == kSBLXNormal ? "its " + std::to_string(count) +
                                                       " income summaries are free for a new declaration"
                                                 : std::string("the amendment can be declared again")));
  }
  // For a first declaration that was released this prints that it is not stored any more, while an
  // amendment appears with its new state.
  ShowStored(s, mgr, unknown);
  return good ? kExitOk : kExitFailure;
}

int DeclareInvalidate(Session& s, const Selection& sel) {
  if (!Usable(s, sel, false)) return kExitUsage;
  IZDGXHLDeclareMgr* mgr = s.Declare();
  if (!mgr) return kExitFailure;
  std::vector<Info> chosen;
  if (!Select(s, mgr, sel, std::string(), [](IZDGXHLDeclareInfo& d) { return d.CanInvalidDeclare(); },
              "invalidated (it must be accepted, not deducted, and no invalidation pending)", chosen))
    return kExitFailure;
  if (Nothing(s, chosen, "to invalidate")) return kExitOk;
  // Asked after the selection has passed its test, so the number is that of the declarations
  // really sent for invalidation.
  if (!Confirmed(s, "作废 " + std::to_string(chosen.size()) + " 张已申报的申报表？")) {
    s.Out().Error("nothing invalidated");
    return kExitFailure;
  }
  IntfPtr<IZDGXHLDeclareInfos> batch = Batch(mgr, chosen);
  bool ok = false;
  const bool shown = s.Run(
      mgr, "the invalidation", [&] { return mgr->InvalidDeclare(batch.get()); }, &ok);
  // A request that went through does not void anything yet, so the table below may still show the
  // old state until feedback is fetched.
  if (ok) s.Out().Message("the invalidation request is sent; its answer comes with the next feedback");
  ShowStored(s, mgr, chosen);
  return ok && shown ? kExitOk : kExitFailure;
}

// Makes new versions without sending them, and therefore asks no question first, unlike
// invalidation.
int DeclareAmend(Session& s, const Selection& sel) {
  if (!Usable(s, sel, false)) return kExitUsage;
  IZDGXHLDeclareMgr* mgr = s.Declare();
  if (!mgr) return kExitFailure;
  std::vector<Info> chosen;
  if (!Select(s, mgr, sel, std::string(), [](IZDGXHLDeclareInfo& d) { return d.CanAmendDeclare(); },
              "amended (it must be accepted, with no invalidation pending)", chosen))
    return kExitFailure;
  if (Nothing(s, chosen, "to amend")) return kExitOk;
  IntfPtr<IZDGXHLDeclareInfos> batch = Batch(mgr, chosen);
  bool ok = false;
  const bool shown = s.Run(
      mgr, "the amendment", [&] { return mgr->AmendDeclare(batch.get(), s.Progress().get()); }, &ok);
  if (ok) s.Out().Message("the new versions can be declared with `zdgxhl declare submit`");
  // Looks the declarations up by WYID again, so the table comes from the store and not from the
  // versions that were selected.
  ShowStored(s, mgr, chosen);
  return ok && shown ? kExitOk : kExitFailure;
}

void RegisterDeclareCommands(const Registry& r) {
  CLI::App* de = r.Group(&r.App, "declare", "monthly declarations to the bureau");
  auto lo = Keep<DeclareListOptions>();
  CLI::App* c = r.Sub(de, "list", "the declarations and the temporary groups of undeclared income");
  c->add_option("--sdyf", lo->Sdyf, "income month yyyymm (default: the current one)")->check(MonthCheck());
  c->add_flag("--all-months", lo->AllMonths, "every month");
  c->callback(r.Run([lo](Session& s) { return DeclareList(s, *lo); }));
  // The commands below differ only in name, help, function and --all, so one lambda builds them.
  // It uses `r` by reference during this call only; the callback itself keeps copies of `sel` and
  // `f`.
  auto addSel = [&r, de](const std::string& name, const std::string& help, int (*f)(Session&, const Selection&),
                         bool all) {
    auto sel = Keep<Selection>();
    CLI::App* sc = r.Sub(de, name, help);
    sc->add_option("wyid", sel->Ids, "WYID of a declaration");
    // Without this flag All keeps its initial value, and Usable then insists on WYIDs. The last
    // argument must therefore agree with the allowAll that the command's function passes.
    if (all) sc->add_flag("--all", sel->All, "every declaration it applies to");
    sc->callback(r.Run([sel, f](Session& s) { return f(s, *sel); }));
  };
  addSel("submit", "declare to the bureau", &DeclareSubmit, true);
  addSel("feedback", "fetch and apply the bureau's feedback", &DeclareFeedback, true);
  addSel("invalidate", "ask the bureau to void accepted declarations", &DeclareInvalidate, false);
  addSel("amend", "make the next version of accepted declarations", &DeclareAmend, false);
  addSel("release", "free sent declarations the bureau has no record of (it is asked first)", &DeclareRelease, false);
}

}  // namespace cli
