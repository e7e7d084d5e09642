// The host's update of the agent's registration details ("办税信息更新"):
// for one registration number (DJXH) the bureau's registration data is
// fetched (service 6002, requester code "123", the DZSBB request of the
// company download) and kept in ZDGXHLFJXXB, where the network declaration
// finds it without a download of its own.
#pragma once

#include <string>

#include "session.h"

namespace zapp {

// False with the reason (the bureau's or the network's text included).
bool FetchRegistrationDetails(Session& s, const std::string& djxh, std::string* error);
// The time of the stored details of the registration, empty when none.
std::string RegistrationDetailsTime(Session& s, const std::string& djxh);

}  // namespace zapp
