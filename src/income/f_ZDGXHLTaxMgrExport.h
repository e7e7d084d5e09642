// The spreadsheet import and the export and print of income summaries: the
// three operations of TZDGXHLTaxMgr that work with the host's spreadsheet and
// print services. The manager forwards its interface operations here; each
// runs its own operation frame and reports through the manager's ErrorInfo.
#pragma once

#include <cstdint>

#include "f_ZDGXHLTaxMgrIntf.h"

namespace zdgxhl {

class TZDGXHLTaxMgr;

// Appends the summaries read from the spreadsheet to items (created when nil).
std::int32_t DoImportSummaryObjects(TZDGXHLTaxMgr& mgr, IntfPtr<IZDGXHLTaxSummaryItems>& items, IFileCell* file,
                                    IProgressView* progress);
// Writes the file's collection of summaries into a copy of the template.
std::int32_t DoExportSummaryObjects(TZDGXHLTaxMgr& mgr, IFileCell* file, IProgressView* progress);
// Prints the request's collection of summaries through the host's printer.
std::int32_t DoPrintSummaryObjects(TZDGXHLTaxMgr& mgr, IPrintRequest* request, IProgressView* progress);

}  // namespace zdgxhl
