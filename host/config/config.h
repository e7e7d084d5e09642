// The host's configuration: one UTF-8 file "zdgxhl.conf" in the data folder.
//
// Format: "[section]" lines and "KEY = value" lines; blank lines and lines
// starting with "#" or ";" are skipped; values run to the end of the line
// (surrounding blanks removed). Sections and keys are fixed (see FormatConfig
// for the full list); "[registration]" may appear once per registration of
// the agent at a tax authority. A file with an unknown section or key, a line
// that is neither, a value of the wrong kind, a key given twice in a section
// or bytes that are not UTF-8 is refused with the line number and the reason
// ("line 7: KJYWRID: not an integer: x").
//
// Secrets (the envelope channel password, the crypt parameter) are settings
// like any other; the host never logs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zhost {

constexpr const char* kConfigFileName = "zdgxhl.conf";
constexpr const char* kDefaultChannelPassword = "7093";
// The parameter of the bureau's package encryption; the bureau's default is the same.
constexpr const char* kDefaultCryptParam = "zdgxhl-bureau-package-key";
constexpr const char* kDefaultDataSpecNamespace = "http://www.chinatax.gov.cn/dataspec/";
constexpr const char* kDefaultServiceSpecNamespace = "http://www.chinatax.gov.cn/servicespec/";
constexpr const char* kDefaultDeclareTranId = "SWZJ.HXZG.SB.ZDGXHLSBXXBC";
constexpr const char* kDefaultDeclareChannelId = "ZDGXHL.KJ";
constexpr const char* kDefaultInvalidTranId = "SWZJ.HXZG.SB.ZDGXHLSBZF";
constexpr const char* kDefaultInvalidChannelId = "ZDGXHL.KJ";
constexpr const char* kDefaultBureauAddress = "http://127.0.0.1:8600";

// One registration of the agent at a competent tax authority.
struct Registration {
  std::string SWJGDM, SWJGMC, DJXH;
  bool SFHGT = false;  // the registration used for stock-connect income
  bool operator==(const Registration&) const = default;
};

struct HostConfig {
  // [agent]: the current withholding agent.
  std::int32_t KJYWRID = 1;
  std::string NSRSBH, NSRMC, SWJGDM, SWJGMC, SWDJZH, BTFDWBH, DZBSZHH;
  bool SSHYBZ = false;
  // [registration] sections.
  std::vector<Registration> Registrations;
  // [period]: months "yyyymm".
  std::string SDYF, KJYF;
  // [envelope]
  std::string DeclareTranId = kDefaultDeclareTranId, DeclareChannelId = kDefaultDeclareChannelId;
  std::string InvalidTranId = kDefaultInvalidTranId, InvalidChannelId = kDefaultInvalidChannelId;
  std::string ChannelPassword = kDefaultChannelPassword;
  std::string CryptParam = kDefaultCryptParam;
  // [rules]
  bool SmallTaxNoDeduction = true;
  // [taxml]
  std::string DataSpecNamespace = kDefaultDataSpecNamespace;
  std::string ServiceSpecNamespace = kDefaultServiceSpecNamespace;
  // [bureau]
  std::string BureauAddress = kDefaultBureauAddress;
  std::int32_t ConnectTimeoutMs = 10000, ReadTimeoutMs = 60000;
  // [application]
  std::string FileVersion = "1.0.0", AppValue = "ZDGXHL";
  // [log]: "error" (error log only) or "trace" (error log and trace file).
  std::string LogLevel = "error";

  bool operator==(const HostConfig&) const = default;
};

// Defaults of a new data folder: the period is the previous month (income)
// and the current month (withholding) of the given day count.
HostConfig DefaultConfig(double now);

// "line N: reason" in *error on refusal; out is untouched then.
bool ParseConfig(const std::string& text, HostConfig& out, std::string* error);
std::string FormatConfig(const HostConfig& config);

bool LoadConfigFile(const std::string& path, HostConfig& out, std::string* error);
// Written to a temporary name and renamed, so a failure never leaves half a file.
bool SaveConfigFile(const std::string& path, const HostConfig& config, std::string* error);

// Settings one by one, named "section.Key" (any letter case): every section
// but the registrations (kept with `agent registration`).
struct SettingEntry {
  std::string Name;     // "bureau.Address"
  std::string Value;    // its text as in the file
  bool Secret = false;  // the channel password and the crypt parameter: never shown
};
std::vector<SettingEntry> ListSettings(const HostConfig& config);
// False with *error: an unknown name (the names are listed), or a value of
// the wrong kind ("bureau.ConnectTimeoutMs: not an integer: x").
bool SetSetting(HostConfig& config, const std::string& name, const std::string& value, std::string* error);

// A month "yyyymm" (years 1900-9999, months 01-12).
bool IsMonthText(const std::string& text);

}  // namespace zhost
