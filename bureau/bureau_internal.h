// Helpers shared by the bureau's service handlers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bureau_core.h"

namespace bureau::detail {

Answer Refuse(int code, std::string reason);

// The head values must be exactly these names in this order.
bool HeadIs(const Exchange& x, const std::vector<std::string>& names, std::string& why);
std::string HeadValue(const Exchange& x, const std::string& name);

// "QSRQ=20200201;ZZRQ=20200229;..." -> map; false on a pair without "=".
bool ParseParams(const std::string& text, std::map<std::string, std::string>& out);

// A GBK request document of the DZSBB family: DZSBB / <inner> / BTXX with
// its seven attributes in order. Returns the BTXX attributes.
bool ReadRequestEnvelope(const std::string& gbk, const std::string& inner, std::map<std::string, std::string>& btxx,
                         std::string& why);

// First and last day of a month "yyyymm" as "yyyy-MM-dd" and "YYYYMMDD".
std::string FirstDay(const std::string& month, bool dashes);
std::string LastDay(const std::string& month, bool dashes);

// Replaces the value of the envelope's Password expand by "***".
std::string MaskPassword(const std::string& envelope);

}  // namespace bureau::detail
