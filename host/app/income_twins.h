// Income read from a file that is already there: a row the same as income
// the month holds and no declaration has yet (same company, stock-connect
// flag, month, amounts, rate and note), or as an earlier row of the same
// file. Storing either again would double the month's tax.
#pragma once

#include <cstddef>
#include <vector>

#include "f_ZDGXHLTaxMgrIntf.h"

namespace zapp {

struct ImportSplit {
  std::vector<std::size_t> Store;         // indexes into the rows read
  std::vector<std::size_t> AlreadyThere;  // the same as undeclared stored income
  std::vector<std::size_t> Repeated;      // the same as an earlier row of the file
};

// `stored`: the agent's income; only undeclared summaries count.
ImportSplit SplitImport(const std::vector<zdgxhl::IZDGXHLTaxSummaryItem*>& read,
                        const std::vector<zdgxhl::IZDGXHLTaxSummaryItem*>& stored);

}  // namespace zapp
