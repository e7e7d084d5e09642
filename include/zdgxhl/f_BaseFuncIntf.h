// The host's base functions: packaging, decryption, unique names, the small
// conversions every document writer needs, and the in-memory data set that
// printing takes. Implemented by the host.
//
// Contract:
// - ZipFiles, UnzipFile, DecryptFile and EncryptFile report failure by their
//   result (false), never by an exception. UnzipFile refuses entries that
//   would land outside the target folder (absolute names, "..", links) and
//   returns the full names of the extracted files, each followed by CR LF.
// - DecryptFile/EncryptFile take the mode (0) and the crypt parameter that
//   IGlobalAccess.GetCryptParam gives; the bureau encrypts with the same
//   scheme. The parameter is a secret: it is never logged.
// - NewUniqueId, NewUniqueName and NewTempFileName return texts that do not
//   repeat within a run and are usable in file names; NewTempFileName gives a
//   full name in the host's temporary folder with the extension given
//   (".~tmp"), the file not yet existing.
// - FirstDayOfMonth/LastDayOfMonth take a month "yyyymm" and return that day
//   (time 0); an unreadable month gives 0.
// - SetParamValue adds or replaces "name=value" in a parameter string of pairs
//   separated by ";", keeping the order of first setting.
// - ExtractField returns the field at a 0-based index of a text split at the
//   separator character, empty when there is none.
// - The exact texts of GetNowText, GetRequestDate, BoolToText, FormatNumber
//   and the character set of XmlEscape are the host's; XmlEscape's result is
//   valid XML element content and XmlUnescape reverses it.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

// Field type codes of IDataSet.AddField.
enum TDataSetFieldType : std::int32_t {
  dftString = 1,  // text of the given size
  dftInteger = 3,
  dftFloat = 6,   // floating point
  dftBCD = 8,     // fixed-point decimal; the size is the number of decimals
};

// An in-memory table, built by the library and handed to the print service:
// AddField for each field, CreateTable, then Append / Set... / Post per row.
// The read-back operations serve the print service and tests.
struct IDataSet : IInterface {
  static constexpr GUID IID = MakeGUID("{772AC88A-95E4-4325-9A9F-A42CC3A3EA35}");
  using Parent = IInterface;
  virtual void STDCALL AddField(const WideString& name, std::int32_t fieldType, std::int32_t size, bool required) = 0;
  virtual bool STDCALL CreateTable() = 0;
  virtual void STDCALL Append() = 0;
  // By field name; a name the table lacks is ignored.
  virtual void STDCALL SetText(const WideString& field, const WideString& text) = 0;
  virtual void STDCALL SetFloat(const WideString& field, double value) = 0;
  virtual void STDCALL Post() = 0;
  // Read-back: fields in the order added, rows in the order posted.
  virtual std::int32_t STDCALL GetFieldCount() = 0;
  virtual WideString STDCALL GetFieldName(std::int32_t index) = 0;
  virtual std::int32_t STDCALL GetFieldType(std::int32_t index) = 0;
  virtual std::int32_t STDCALL GetFieldSize(std::int32_t index) = 0;
  virtual std::int32_t STDCALL GetRecordCount() = 0;
  virtual WideString STDCALL GetValueText(std::int32_t record, std::int32_t field) = 0;
  virtual double STDCALL GetValueFloat(std::int32_t record, std::int32_t field) = 0;
};

struct IBaseFuncs : IInterface {
  static constexpr GUID IID = MakeGUID("{465ED2C9-CF06-4C49-9234-B8EDB06EAF98}");
  using Parent = IInterface;
  // Packaging and encryption.
  virtual bool STDCALL ZipFiles(const WideString& fileNames, const WideString& zipName) = 0;  // names each + CR LF
  // out: fileNames, the extracted files; empty when the archive was refused.
  virtual bool STDCALL UnzipFile(const WideString& archive, const WideString& targetDir, WideString& fileNames) = 0;
  virtual bool STDCALL DecryptFile(const WideString& source, const WideString& target, std::int32_t mode,
                                   const WideString& cryptParam) = 0;
  virtual bool STDCALL EncryptFile(const WideString& source, const WideString& target, std::int32_t mode,
                                   const WideString& cryptParam) = 0;
  // Unique texts.
  virtual WideString STDCALL NewUniqueId() = 0;
  virtual WideString STDCALL NewUniqueName() = 0;
  virtual WideString STDCALL NewTempFileName(const WideString& extension) = 0;
  // Dates.
  virtual WideString STDCALL GetNowText() = 0;
  virtual WideString STDCALL GetRequestDate() = 0;
  virtual TDate STDCALL FirstDayOfMonth(const WideString& month) = 0;
  virtual TDate STDCALL LastDayOfMonth(const WideString& month) = 0;
  // Conversions.
  virtual std::int32_t STDCALL BoolToInt(bool value) = 0;
  virtual WideString STDCALL BoolToText(bool value) = 0;
  virtual bool STDCALL TextToBool(const WideString& text) = 0;
  virtual bool STDCALL IsNumeric(const WideString& text) = 0;
  virtual WideString STDCALL FormatNumber(double value, std::int32_t decimals) = 0;
  virtual WideString STDCALL XmlEscape(const WideString& text) = 0;
  virtual WideString STDCALL XmlUnescape(const WideString& text) = 0;
  virtual WideString STDCALL ExtractField(const WideString& text, std::int32_t index, char16_t separator) = 0;
  // params (in/out): a "name=value;" list; name's pair gets value (added at
  // the end when absent). It cannot fail: params always holds the new list.
  virtual void STDCALL SetParamValue(WideString& params, const WideString& name, const WideString& value) = 0;
  // The in-memory table for printing. out: a new, empty data set; nil only
  // when the host has none to give.
  virtual void STDCALL CreateDataSet(IntfPtr<IDataSet>& dataSet) = 0;
};

}  // namespace zdgxhl
