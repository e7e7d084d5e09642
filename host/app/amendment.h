// Income bound to a declaration is fixed, except while the declaration is an
// amendment not sent yet: the amendment's own figures can still be put
// right. After such a change the declaration's totals are computed again from
// its income, as loading a declaration computes them.
#pragma once

#include <string>

#include "session.h"

namespace zapp {

// "" when the summary may change; otherwise why not.
std::string WhyIncomeIsFixed(Session& s, zdgxhl::IZDGXHLTaxSummaryItem& summary);

// The totals of the declaration `sbwyid` computed again and stored; false
// after telling why.
bool RecomputeDeclaration(Session& s, const std::string& sbwyid);

}  // namespace zapp
