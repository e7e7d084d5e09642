// Before declarations are made from the month's summary data: every row can
// be carried by the register and the agent's registrations. Stock-connect
// rows need their company in the register as a stock-connect company and the
// agent's stock-connect registration; ordinary rows the agent's registration
// at their tax authority. Without them the library would make a declaration
// with an empty tax authority that the bureau refuses.
#pragma once

#include "session.h"

namespace zapp {

// False after telling the person each thing missing and the command that adds it.
bool CheckSummaryRegistrations(Session& s);

}  // namespace zapp
