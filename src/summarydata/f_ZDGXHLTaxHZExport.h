// Export and print of summary-data items: the two operations of
// TZDGXHLTaxHZMgr that work with the host's spreadsheet and print services.
// The manager forwards its interface operations here, inside their operation
// frame ("TZDGXHLTaxHZMgr.ExprotObjects", "TZDGXHLTaxHZMgr.PrintHZItemObjects":
// a raised failure is logged and set as error 1 with "异常:", result -1).
#pragma once

#include <cstdint>

#include "f_ZDGXHLTaxHZMgrIntf.h"

namespace zdgxhl {

class TZDGXHLTaxHZMgr;

// Writes the items into a copy of the export template saved as fileName; the
// declarations supply the status column.
std::int32_t DoExprotObjects(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItems* items,
                             const WideString& fileName, IProgressView* progress);
// Prints the items through the host's printer.
std::int32_t DoPrintHZItemObjects(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItems* items,
                                  IProgressView* progress);

}  // namespace zdgxhl
