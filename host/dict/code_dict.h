// The host's code dictionary (ICodeDict): code tables read from the files
// shipped in the host's data ("codes/*.txt"), and the agent-registration
// dictionary answered from the configuration's registrations.
//
// Code-table file: UTF-8, one entry per line "key|code|name" (the income-item
// table adds "|sdxm code|levy-item code"); blank lines and "#" lines are
// skipped. Lookups never fail: an unknown key or code gives empty text; keys
// and codes compare exactly after surrounding blanks are removed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "f_CodeDictIntf.h"
#include "f_ComImpl.h"

namespace zhost {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;

struct DictEntry {
  std::string Key, Code, Name, SDXMCode, ZSPMCode;  // UTF-8
};

// False with "file:line: reason" in *error.
bool LoadCodeTable(const std::string& path, std::vector<DictEntry>& entries, std::string* error);

class DictTable : public zdgxhl::TInterfacedImpl<zdgxhl::IIncomeItemTable> {
 public:
  explicit DictTable(std::vector<DictEntry> entries) : entries_(std::move(entries)) {}
  WideString STDCALL NameOf(const WideString& key) override;
  WideString STDCALL CodeOf(const WideString& key) override;
  WideString STDCALL KeyOfCode(const WideString& code) override;
  WideString STDCALL SDXMCodeOf(const WideString& key) override;
  WideString STDCALL ZSPMCodeOf(const WideString& key) override;
  const std::vector<DictEntry>& Entries() const { return entries_; }

 private:
  const DictEntry* Find(const WideString& key) const;
  std::vector<DictEntry> entries_;
};

// Registrations come from a provider so that a change of the configuration is
// seen at the next lookup.
class FJXXCodeDict : public zdgxhl::TInterfacedImpl<zdgxhl::IZDGXHLFJXXCodeDict> {
 public:
  using Provider = std::function<std::vector<Registration>()>;
  explicit FJXXCodeDict(Provider provider) : provider_(std::move(provider)) {}
  WideString STDCALL GetHGTDJXH() override;
  WideString STDCALL GetDJXHBySWJGDM(const WideString& swjgdm) override;
  WideString STDCALL GetSWJGDMByDJXH(const WideString& djxh) override;
  WideString STDCALL GetSWJGMCByDJXH(const WideString& djxh) override;
  // One line per registration: "DJXH=..;SWJGDM=..;SWJGMC=..;SFHGT=0|1" + CR LF.
  WideString STDCALL GetRegistrationText() override;

 private:
  std::vector<Registration> Regs() const;
  Provider provider_;
};

class CodeDict : public zdgxhl::TInterfacedImpl<zdgxhl::ICodeDict> {
 public:
  CodeDict(IntfPtr<DictTable> idTypes, IntfPtr<DictTable> incomeItems, IntfPtr<DictTable> countries,
           IntfPtr<DictTable> industries, IntfPtr<FJXXCodeDict> fjxx);
  void STDCALL GetIDTypeTable(IntfPtr<zdgxhl::IDictTable>& table) override;
  void STDCALL GetIncomeItemTable(IntfPtr<zdgxhl::IIncomeItemTable>& table) override;
  void STDCALL GetCountryTable(IntfPtr<zdgxhl::IDictTable>& table) override;
  void STDCALL GetIndustryTable(IntfPtr<zdgxhl::IDictTable>& table) override;
  void STDCALL GetFJXXCodeDict(IntfPtr<zdgxhl::IZDGXHLFJXXCodeDict>& dict) override;

 private:
  IntfPtr<DictTable> idTypes_, incomeItems_, countries_, industries_;
  IntfPtr<FJXXCodeDict> fjxx_;
};

// The four tables from "<hostDataDir>/codes/": id_types.txt, income_items.txt,
// countries.txt, industries.txt. Nil with *error when a file is missing or bad.
IntfPtr<CodeDict> NewCodeDict(const std::string& hostDataDir, FJXXCodeDict::Provider registrations,
                              std::string* error = nullptr);

}  // namespace zhost
