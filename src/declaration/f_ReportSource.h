// Where both declaring managers' withholding reports start (the declaration
// manager's f_ZDGXHLDeclareReport.cpp, the summary-data manager's
// f_ZDGXHLTaxHZReport.cpp): the declaration being packaged, the host's base
// routines and the current agent, and the parts of the report's layout that do
// not depend on where the rows come from.
#pragma once

#include <cstdint>
#include <utility>

#include "f_Accessors.h"
#include "f_Errors.h"
#include "f_KJBGBDocument.h"
#include "f_SubAppIntf.h"
#include "f_Texts.h"

namespace zdgxhl {

template <class Info>
struct TReportSource {
  IntfPtr<Info> Declaration;         // the manager's FDeclareInfo
  IntfPtr<IBaseFuncs> Funcs;
  IntfPtr<ICurrentKjywr> Agent;
  std::int32_t KJYWRID = 0;
  WideString SDYF;
  IntfPtr<IZDGXHLFJXXItem> FJXX;     // the declaration's supplementary record

  // The layout under operation with the work folder's fileName and the head:
  // the declaration's supplementary record, authority, the period of its
  // month, sblx and the agent's industry flag. TotalsSQL and WriteRows are
  // the caller's. The head points at FJXX: the source outlives the layout.
  TReportLayout Layout(const char16_t* operation, const WideString& fileName, TAcceptingAuthority authority,
                     std::int32_t sblx) const {
    TReportLayout layout;
    layout.Operation = operation;
    layout.FileName = GetSubAppInfo()->GetWorkDir() + fileName;
    layout.Head.FJXX = FJXX.get();
    layout.Head.Authority = std::move(authority);
    layout.Head.Period = PeriodOf(*Funcs, SDYF);
    layout.Head.SBLX = sblx;
    layout.Head.SSHYBZ = Agent->GetSSHYBZ();
    return layout;
  }
};

// The source of the report of declaration (a manager's FDeclareInfo); raises
// when there is no declaration being packaged or no current agent.
template <class Info>
TReportSource<Info> ReportSourceOf(const IntfPtr<Info>& declaration) {
  TReportSource<Info> source;
  source.Declaration = declaration;
  if (!source.Declaration) throw EFailure(kDeclarationMissingText);
  source.Funcs = GetBaseFuncs();
  source.Agent = GetCurrentKjywr();
  if (!source.Agent) throw EFailure(kNoCurrentAgentText);
  source.KJYWRID = source.Agent->GetKJYWRID();
  source.SDYF = source.Declaration->GetSDYF();
  source.FJXX = source.Declaration->GetFJXXItem();
  return source;
}

}  // namespace zdgxhl
