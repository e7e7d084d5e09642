// The small host services of the Windows smoke host. The reference host's
// services stand on SQLite, libzip and OpenSSL, which the cross build does
// not have; these stand on nothing but the SDK headers and the platform
// layer, and answer only what the smoke scenarios call:
//
// - RecordingDatabase: tables of texts seeded by the test. A query
//   "SELECT * FROM <table> [WHERE <column> = <value> [AND ...]]" (a value is a
//   number or an SQL string literal) is answered from them; every other
//   SELECT is refused. INSERT, UPDATE and DELETE are accepted and recorded,
//   not applied. Transactions nest and are counted.
// - BaseFuncs: unique names, temporary names in the work folder, stored-zip
//   packing and unpacking, and DecryptFile as a plain copy (the smoke host
//   prepares its reply archive unencrypted).
// - The agent, the period, the sub-application's folders, the system
//   configuration, the file service, the user interface (silent progress
//   views, every confirmation answered "OK"), the code dictionary with a
//   one-entry industry table, and an agent-information manager without a
//   current agent.
// - RecordingFactory: the reference host's factory, whose service registry
//   also records the names it deletes (the order of unregistration).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/host_core.h"
#include "f_BaseFuncIntf.h"
#include "f_CodeDictIntf.h"
#include "f_ComImpl.h"
#include "f_DBIntf.h"
#include "f_FileServiceIntf.h"
#include "f_KjywrIntf.h"
#include "f_SubAppIntf.h"
#include "f_SysConfigIntf.h"
#include "f_UIServiceIntf.h"

namespace zsmoke {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;

// ---------------------------------------------------------------- database
class RecordingDatabase : public zdgxhl::TInterfacedImpl<zdgxhl::IDBMechanism> {
 public:
  struct Table {
    std::vector<WideString> Columns;
    std::vector<std::vector<WideString>> Rows;  // texts in column order
  };
  struct Result {
    std::vector<WideString> Columns;
    std::vector<std::vector<WideString>> Rows;
  };

  void STDCALL CreateQuery(std::int32_t kind, IntfPtr<zdgxhl::IDBQuery>& query) override;
  void STDCALL CreateCommand(std::int32_t kind, IntfPtr<zdgxhl::IDBCommand>& command) override;
  bool STDCALL BeginTrans() override;
  bool STDCALL CommitTrans() override;
  bool STDCALL RollbackTrans() override;

  void Seed(const WideString& name, Table table) { tables_[name] = std::move(table); }
  // False when the statement is not a SELECT this database understands.
  bool Select(const WideString& sql, Result& result);
  void RecordCommand(const WideString& sql) { commands_.push_back(sql); }

  const std::vector<WideString>& Queries() const { return queries_; }
  const std::vector<WideString>& Commands() const { return commands_; }
  const std::vector<WideString>& Refused() const { return refused_; }
  int Depth() const { return depth_; }
  int Commits() const { return commits_; }
  int Rollbacks() const { return rollbacks_; }
  void ClearRecords();

 private:
  std::map<WideString, Table> tables_;
  std::vector<WideString> queries_, commands_, refused_;
  int depth_ = 0, commits_ = 0, rollbacks_ = 0;
};

// ---------------------------------------------------------------- base functions
class BaseFuncs : public zdgxhl::TInterfacedImpl<zdgxhl::IBaseFuncs> {
 public:
  // workDir: full name ending with "\\"; temporary names are made there.
  explicit BaseFuncs(WideString workDir) : workDir_(std::move(workDir)) {}
  bool STDCALL ZipFiles(const WideString& fileNames, const WideString& zipName) override;
  bool STDCALL UnzipFile(const WideString& archive, const WideString& targetDir, WideString& fileNames) override;
  bool STDCALL DecryptFile(const WideString& source, const WideString& target, std::int32_t mode,
                           const WideString& cryptParam) override;
  bool STDCALL EncryptFile(const WideString& source, const WideString& target, std::int32_t mode,
                           const WideString& cryptParam) override;
  WideString STDCALL NewUniqueId() override;
  WideString STDCALL NewUniqueName() override;
  WideString STDCALL NewTempFileName(const WideString& extension) override;
  WideString STDCALL GetNowText() override { return u"2024-07-15 10:20:30"; }
  WideString STDCALL GetRequestDate() override { return u"2024-07-15"; }
  zdgxhl::TDate STDCALL FirstDayOfMonth(const WideString& month) override;
  zdgxhl::TDate STDCALL LastDayOfMonth(const WideString& month) override;
  std::int32_t STDCALL BoolToInt(bool value) override { return value ? 1 : 0; }
  WideString STDCALL BoolToText(bool value) override { return value ? u"是" : u"否"; }
  bool STDCALL TextToBool(const WideString& text) override { return text == u"1" || text == u"是"; }
  bool STDCALL IsNumeric(const WideString& text) override;
  WideString STDCALL FormatNumber(double value, std::int32_t decimals) override;
  WideString STDCALL XmlEscape(const WideString& text) override;
  WideString STDCALL XmlUnescape(const WideString& text) override;
  WideString STDCALL ExtractField(const WideString& text, std::int32_t index, char16_t separator) override;
  void STDCALL SetParamValue(WideString& params, const WideString& name, const WideString& value) override;
  // No print in the smoke scenarios: no data set.
  void STDCALL CreateDataSet(IntfPtr<zdgxhl::IDataSet>& dataSet) override { dataSet = nullptr; }

  int Decryptions() const { return decryptions_; }
  int Unzips() const { return unzips_; }

 private:
  WideString workDir_;
  std::uint32_t counter_ = 0;
  int decryptions_ = 0, unzips_ = 0;
};

// ---------------------------------------------------------------- agent, period, folders, configuration
class CurrentKjywr : public zdgxhl::TInterfacedImpl<zdgxhl::ICurrentKjywr> {
 public:
  std::int32_t STDCALL GetKJYWRID() override { return 7; }
  WideString STDCALL GetNSRSBH() override { return u"91310000132200821H"; }
  WideString STDCALL GetNSRMC() override { return u"上海示例证券登记服务有限公司"; }
  WideString STDCALL GetSWDJZH() override { return u"310000132200821"; }
  WideString STDCALL GetSWJGDM() override { return u"13101000000"; }
  WideString STDCALL GetSWJGMC() override { return u"国家税务总局上海市税务局"; }
  bool STDCALL GetSSHYBZ() override { return false; }
  WideString STDCALL GetBTFDWBH() override { return u""; }
  WideString STDCALL GetDZBSZHH() override { return u""; }
};

class CurrentPeriod : public zdgxhl::TInterfacedImpl<zdgxhl::ICurrentPeriod> {
 public:
  WideString STDCALL GetSDYF() override { return u"202406"; }
  WideString STDCALL GetKJYF() override { return u"202407"; }
};

class SubAppInfo : public zdgxhl::TInterfacedImpl<zdgxhl::ISubAppInfo> {
 public:
  SubAppInfo(WideString dataDir, WideString workDir) : data_(std::move(dataDir)), work_(std::move(workDir)) {}
  WideString STDCALL GetDataDir() override { return data_; }
  WideString STDCALL GetWorkDir() override { return work_; }
  WideString STDCALL GetTemplateDir() override { return data_; }
  WideString STDCALL GetReportDir() override { return data_; }
  WideString STDCALL GetFileVersion() override { return u"1.0.0"; }
  WideString STDCALL GetAppValue() override { return u"ZDGXHL"; }

 private:
  WideString data_, work_;
};

class SysConfig : public zdgxhl::TInterfacedImpl<zdgxhl::ISysConfig> {
 public:
  WideString STDCALL GetDeclareTranId() override { return u"SKSS.SBZS.SB0603.KJYWR.SB"; }
  WideString STDCALL GetDeclareChannelId() override { return u"ZDGXHL"; }
  WideString STDCALL GetInvalidTranId() override { return u"SKSS.SBZS.SB0603.KJYWR.ZF"; }
  WideString STDCALL GetInvalidChannelId() override { return u"ZDGXHL"; }
  bool STDCALL GetSmallTaxNoDeduction() override { return true; }
  WideString STDCALL GetChannelPassword() override { return u"7093"; }
  WideString STDCALL GetDataNamespace() override { return u"http://www.example.org/taxml"; }
  WideString STDCALL GetServiceNamespace() override { return u"http://www.example.org/service"; }
};

// Temporary names "<work folder><prefix><counter, 4 digits><extension>".
class FileService : public zdgxhl::TInterfacedImpl<zdgxhl::IFileService> {
 public:
  explicit FileService(WideString workDir) : workDir_(std::move(workDir)) {}
  WideString STDCALL MakeTempFileName(const WideString& prefix, const WideString& extension) override;

 private:
  WideString workDir_;
  std::uint32_t counter_ = 0;
};

// ---------------------------------------------------------------- user interface
class UIService : public zdgxhl::TInterfacedImpl<zdgxhl::IUIService> {
 public:
  void STDCALL GetProgressView(IntfPtr<zdgxhl::IProgressView>& view) override;
  std::int32_t STDCALL Confirm(const WideString& text, std::int32_t flags) override;
  void STDCALL ShowMessage(const WideString& text, const WideString& caption, std::int32_t flags) override;
  const std::vector<WideString>& Messages() const { return messages_; }

 private:
  std::vector<WideString> messages_;
};

// ---------------------------------------------------------------- code dictionary, agent information
class CodeDict : public zdgxhl::TInterfacedImpl<zdgxhl::ICodeDict> {
 public:
  CodeDict();
  void STDCALL GetIDTypeTable(IntfPtr<zdgxhl::IDictTable>& table) override { table = empty_; }
  void STDCALL GetIncomeItemTable(IntfPtr<zdgxhl::IIncomeItemTable>& table) override { table = nullptr; }
  void STDCALL GetCountryTable(IntfPtr<zdgxhl::IDictTable>& table) override { table = empty_; }
  void STDCALL GetIndustryTable(IntfPtr<zdgxhl::IDictTable>& table) override { table = industry_; }
  void STDCALL GetFJXXCodeDict(IntfPtr<zdgxhl::IZDGXHLFJXXCodeDict>& dict) override { dict = nullptr; }

 private:
  IntfPtr<zdgxhl::IDictTable> empty_, industry_;
};

class DKDJManager : public zdgxhl::TInterfacedImpl<zdgxhl::IDKDJManager> {
 public:
  void STDCALL GetCurrentKjywrInfo(std::int32_t, IntfPtr<zdgxhl::IKjywrInfo>& info) override { info = nullptr; }
};

// ---------------------------------------------------------------- factory
class RecordingFactory : public zhost::ServiceFactory {
 public:
  void STDCALL GetListService(IntfPtr<zdgxhl::IListService>& service) override;
  // Names deleted from the service registry, in order.
  const std::vector<WideString>& Unregistered() const { return unregistered_; }

 private:
  std::vector<WideString> unregistered_;
  IntfPtr<zdgxhl::IListService> lists_;
};

// ---------------------------------------------------------------- files
bool WriteFileBytes(const WideString& name, const std::string& bytes);
bool ReadFileBytes(const WideString& name, std::string& bytes);

}  // namespace zsmoke
