/*
 * Loads the month's summary rows and the company register through their managers and checks the
 * rows against the register and the agent's registrations in the configuration. Two lookups are
 * built first, the stock-connect standing by company number and the set of ordinary tax
 * authorities, and one pass over the rows then uses them. The pass goes on after a finding, so one
 * run tells of everything missing, and a null list counts as empty.
 */
#include "summary_checks.h"

#include <map>
#include <set>

namespace zapp {

using namespace zdgxhl;

bool CheckSummaryRegistrations(Session& s) {
  IZDGXHLTaxHZMgr* mgr = s.Summary();
  IZDGXHLQYXXMgr* companies = s.Company();
  if (!mgr || !companies) return false;
  IntfPtr<IZDGXHLTaxHZItems> items;
  if (!s.Run(mgr, "loading the summary data", [&] { return mgr->LoadDetailData(items, nullptr, nullptr); }))
    return false;
  IntfPtr<IZDGXHLQYXXItems> register_;
  if (!s.Run(companies, "loading the companies", [&] { return companies->LoadObjects(register_, nullptr, nullptr); }))
    return false;
  std::map<std::string, bool> hgtByNsrsbh;  // company number -> stock-connect in the register
  for (std::int32_t i = 0, n = register_ ? register_->GetCount() : 0; i < n; ++i) {
    IntfPtr<IZDGXHLQYXXItem> c;
    register_->GetItems(i, c);
    if (!c) continue;
    // A number listed twice counts as stock-connect when either entry is: operator[] starts it at
    // false and the OR never takes a true back.
    bool& hgt = hgtByNsrsbh[U8(c->GetNSRSBH())];
    hgt = hgt || c->GetSFHGT();
  }
  bool agentHgt = false;
  std::set<std::string> offices;
  for (const zhost::Registration& r : s.Config().Registrations) {
    agentHgt = agentHgt || r.SFHGT;
    if (!r.SFHGT) offices.insert(r.SWJGDM);
  }
  bool good = true, hgtRows = false;
  std::set<std::string> toldOffices;
  for (std::int32_t i = 0, n = items ? items->GetCount() : 0; i < n; ++i) {
    IntfPtr<IZDGXHLTaxHZItem> item;
    items->GetItems(i, item);
    if (!item) continue;
    const std::string nsrsbh = U8(item->GetSSGSNSRSBH()), name = U8(item->GetSSGSMC());
    if (item->GetSFHGT() == 1) {
      hgtRows = true;
      auto c = hgtByNsrsbh.find(nsrsbh);
      if (c == hgtByNsrsbh.end() || !c->second) {
        s.Out().Error("the summary data " + U8(item->GetHZBH()) + " is stock-connect income of " + name + " (" +
                      nsrsbh + "), which the register " +
                      (c == hgtByNsrsbh.end() ? std::string("does not hold") : std::string("holds as an ordinary company")) +
                      ": register it with `zdgxhl company add --hgt --nsrsbh " + nsrsbh + " --name ...`");
        good = false;
      }
    } else {
      const std::string office = U8(item->GetZGSWJGDM());
      // insert().second is true only the first time, so forty rows of one unregistered authority
      // give one message; good is already false by then.
      if (!offices.count(office) && toldOffices.insert(office).second) {
        s.Out().Error("the summary data " + U8(item->GetHZBH()) + " (" + name + ") belongs to the tax authority " +
                      (office.empty() ? std::string("(none given)") : office) +
                      ", where the agent has no registration: add it with `zdgxhl agent registration add --swjgdm " +
                      (office.empty() ? std::string("CODE") : office) + " --swjgmc ... --djxh ...`");
        good = false;
      }
    }
  }
  // Asked after the loop, because it matters only when a stock-connect row turned up, and is then
  // told once.
  if (hgtRows && !agentHgt) {
    s.Out().Error("the summary data holds stock-connect income, but the agent has no stock-connect registration: add "
                  "it with `zdgxhl agent registration add --hgt --swjgdm ... --swjgmc ... --djxh ...`");
    good = false;
  }
  return good;
}

}  // namespace zapp
