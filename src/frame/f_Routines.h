// The shared routines of every manager, in one include: wide text
// (f_WideText.h), SQL text (f_SqlFormat.h), host messages and log
// (f_HostLog.h), the operation frame (f_OpFrame.h), date parsing
// (f_DateParse.h), whole files (f_TextFiles.h) and Base64 (f_Base64.h).
#pragma once

#include "f_Base.h"
#include "f_Base64.h"
#include "f_CommonIntf.h"
#include "f_DateParse.h"
#include "f_Errors.h"
#include "f_HostLog.h"
#include "f_OpFrame.h"
#include "f_ResultCodes.h"
#include "f_SqlFormat.h"
#include "f_TextFiles.h"
#include "f_WideText.h"
