// Export of the company list to its spreadsheet template and printing through
// the host's report printer: the whole ExportObjects and PrintObjects
// operations of the company manager, frame included.
#pragma once

#include <cstdint>

#include "f_FileServiceIntf.h"
#include "f_PrintIntf.h"
#include "f_ProgressViewIntf.h"

namespace zdgxhl {

class TZDGXHLQYXXMgr;

std::int32_t DoExportObjects(TZDGXHLQYXXMgr& mgr, IFileCell* file, IProgressView* progress);
std::int32_t DoPrintObjects(TZDGXHLQYXXMgr& mgr, IPrintRequest* request, IProgressView* progress);

}  // namespace zdgxhl
