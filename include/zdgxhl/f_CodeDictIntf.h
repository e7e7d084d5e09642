// The host's code dictionary: code tables and the agent's registrations.
// Implemented by the host (code tables and registrations live in its data
// folder); reached through the accessor GetCodeDict.
//
// A code table maps the host's own key of an entry (for example the
// identity-document type a taxpayer record carries, an income item "0701", a
// country or an industry code) to the bureau's code and to the display name.
// Lookups never fail: an unknown key or code gives an empty text.
//
// The agent-registration dictionary holds the current withholding agent's
// registrations, one per competent tax authority, each with its registration
// sequence number (DJXH), and the registration used for stock-connect income.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

// Every look-up answers empty text for a key (or code) the table lacks.
struct IDictTable : IInterface {
  static constexpr GUID IID = MakeGUID("{7E8C61E3-F8F1-4D51-859E-00FB23178CEC}");
  using Parent = IInterface;
  virtual WideString STDCALL NameOf(const WideString& key) = 0;
  virtual WideString STDCALL CodeOf(const WideString& key) = 0;
  // The reverse of CodeOf: the host's key of the entry with the bureau code.
  virtual WideString STDCALL KeyOfCode(const WideString& code) = 0;
};

// The income-item table carries two further bureau codes per item.
struct IIncomeItemTable : IDictTable {
  static constexpr GUID IID = MakeGUID("{6AB03183-5ADE-4FB4-9620-7D5BC38A23B2}");
  using Parent = IDictTable;
  virtual WideString STDCALL SDXMCodeOf(const WideString& key) = 0;  // income-item code
  virtual WideString STDCALL ZSPMCodeOf(const WideString& key) = 0;  // levy-item code
};

struct IZDGXHLFJXXCodeDict : IInterface {
  static constexpr GUID IID = MakeGUID("{26702663-DC5E-47FC-A8F4-4DBFAB3529E8}");
  using Parent = IInterface;
  // The registration for stock-connect income.
  virtual WideString STDCALL GetHGTDJXH() = 0;
  // The registration at a competent tax authority (by its code).
  virtual WideString STDCALL GetDJXHBySWJGDM(const WideString& swjgdm) = 0;
  virtual WideString STDCALL GetSWJGDMByDJXH(const WideString& djxh) = 0;
  virtual WideString STDCALL GetSWJGMCByDJXH(const WideString& djxh) = 0;
  // The agent's registrations as the host keeps them; empty when the host
  // has none (the registration data must then be downloaded again).
  virtual WideString STDCALL GetRegistrationText() = 0;
};

// out: the host's table, the same object on every call; nil when the host
// keeps no such table.
struct ICodeDict : IInterface {
  static constexpr GUID IID = MakeGUID("{5E66734C-D7F6-412E-BB11-75A736E78733}");
  using Parent = IInterface;
  virtual void STDCALL GetIDTypeTable(IntfPtr<IDictTable>& table) = 0;
  virtual void STDCALL GetIncomeItemTable(IntfPtr<IIncomeItemTable>& table) = 0;
  virtual void STDCALL GetCountryTable(IntfPtr<IDictTable>& table) = 0;
  virtual void STDCALL GetIndustryTable(IntfPtr<IDictTable>& table) = 0;
  virtual void STDCALL GetFJXXCodeDict(IntfPtr<IZDGXHLFJXXCodeDict>& dict) = 0;
};

}  // namespace zdgxhl
