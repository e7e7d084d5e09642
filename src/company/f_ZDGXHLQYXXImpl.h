// The listed-company register: the company record, its collection with the
// look-ups, the query condition, and the company manager.
//
// The manager's persistence (load, the three save routines, the look-ups)
// lives in f_ZDGXHLQYXXImpl.cpp; the bureau download in
// f_ZDGXHLQYXXDownload.cpp; export and print in f_ZDGXHLQYXXExport.cpp.
#pragma once

#include <vector>

#include "f_BusinessObject.h"
#include "f_CommonImpl.h"
#include "f_CompanyRecord.h"
#include "f_DBIntf.h"
#include "f_ResultCodes.h"
#include "f_Status.h"
#include "f_Texts.h"
#include "f_ZDGXHLQYXXIntf.h"
#include "zplatform.h"

namespace zdgxhl {

// ---------------------------------------------------------------- record
class TZDGXHLQYXXItem : public TCompanyRegistrationFields<IZDGXHLQYXXItem> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLQYXXItem, TBusinessObject)
 public:
  bool FSFHGT = false;

  bool STDCALL GetSFHGT() override { return FSFHGT; }
  void STDCALL SetSFHGT(bool v) override { FSFHGT = v; }
};

// ---------------------------------------------------------------- collection
class TZDGXHLQYXXItems : public TItemsImpl<IZDGXHLQYXXItems> {
 public:
  void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLQYXXItem>& item) override;
  void STDCALL SetItems(std::int32_t index, IZDGXHLQYXXItem* item) override;
  std::int32_t STDCALL IndexOfQYID(std::int32_t qyid) override;
  void STDCALL ItemByQYID(std::int32_t qyid, IntfPtr<IZDGXHLQYXXItem>& item) override;
  std::int32_t STDCALL IndexOfNSRSBH(const WideString& nsrsbh, bool sfhgt) override;
  void STDCALL ItemByNSRSBH(const WideString& nsrsbh, bool sfhgt, IntfPtr<IZDGXHLQYXXItem>& item) override;
  std::int32_t STDCALL IndexOfQYMC(const WideString& qymc, bool sfhgt) override;
  void STDCALL ItemByQYMC(const WideString& qymc, bool sfhgt, IntfPtr<IZDGXHLQYXXItem>& item) override;

  // The company record at the index: nil out of range; raises EIntfCastError
  // for an entry that is not a company record.
  IntfPtr<IZDGXHLQYXXItem> Record(std::int32_t index) const { return ItemAs<IZDGXHLQYXXItem>(index); }
};

// Entry i of any company collection as a company record: nil out of range;
// raises EIntfCastError for an entry that is not a company record.
IntfPtr<IZDGXHLQYXXItem> CompanyAt(IZDGXHLQYXXItems* items, std::int32_t index);

// ---------------------------------------------------------------- condition
class TZDGXHLQYXXCondition : public TBusinessObjectImpl<IZDGXHLQYXXCondition> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLQYXXCondition, TBusinessObject)
 public:
  WideString FSWJGDM, FSWJGMC, FCXQYMC, FSBZT;

  WideString STDCALL GetSWJGDM() override { return FSWJGDM; }
  WideString STDCALL GetSWJGMC() override { return FSWJGMC; }
  WideString STDCALL GetCXQYMC() override { return FCXQYMC; }
  void STDCALL SetSWJGDM(const WideString& v) override { FSWJGDM = v; }
  void STDCALL SetSWJGMC(const WideString& v) override { FSWJGMC = v; }
  void STDCALL SetCXQYMC(const WideString& v) override { FCXQYMC = v; }
  WideString STDCALL GetSBZT() override { return FSBZT; }
  void STDCALL SetSBZT(const WideString& v) override { FSBZT = v; }
};

// ---------------------------------------------------------------- error codes and texts
inline constexpr char16_t kTextNoBureauReply[] = u"没有可处理的企业税务局信息。";
inline constexpr char16_t kTextSeveralWithoutCallback[] = u"系统异常，请联系服务提供商（40000-00000）！";
inline constexpr char16_t kTextNothingSelected[] = u"单位注册失败，请检查填写信息。";
inline constexpr char16_t kTextNoCollection[] = u"数据集为空";
inline constexpr char16_t kTextEmptyCompanyList[] = u"企业列表没有数据。";
inline constexpr char16_t kColumnInfoFile[] = u"ZDGXHLQYXX.dat";

// ---------------------------------------------------------------- manager
class TZDGXHLQYXXMgr : public TBusinessObjectImpl<IZDGXHLQYXXMgr> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLQYXXMgr, TBusinessObject)
 public:
  TZDGXHLQYXXMgr();

  void STDCALL NewItem(IntfPtr<IZDGXHLQYXXItem>& item) override;
  void STDCALL NewItems(IntfPtr<IZDGXHLQYXXItems>& items) override;
  std::int32_t STDCALL DownloadQYXX(const WideString& nsrsbh, const WideString& djxh, IZDGXHLQYXXItem* item,
                                    const TSelectKjywrEvent& onSelect) override;
  std::int32_t STDCALL LoadObjects(IntfPtr<IZDGXHLQYXXItems>& items, IZDGXHLQYXXCondition* condition,
                                   IProgressView* progress) override;
  std::int32_t STDCALL SaveObjects(IZDGXHLQYXXItems* items, const WideString& saveType,
                                   IProgressView* progress) override;
  std::int32_t STDCALL ExportObjects(IFileCell* file, IProgressView* progress) override;
  std::int32_t STDCALL PrintObjects(IPrintRequest* request, IProgressView* progress) override;
  void STDCALL ColumnInfos(IntfPtr<IColumnInfos>& infos) override { infos = FColumnInfos; }
  void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) override { info = FErrorInfo; }
  bool STDCALL IsCompanyExistByNSRSBH(const WideString& nsrsbh) override;
  bool STDCALL IsCompanyExistByNSRMC(const WideString& qymc) override;
  void STDCALL NewCondition(IntfPtr<IZDGXHLQYXXCondition>& condition) override;
  std::int32_t STDCALL GetSWJGMCList(IntfPtr<IWideStrings>& list) override;
  std::int32_t STDCALL UpdateQYXX(IZDGXHLQYXXItems* items, IProgressView* progress) override;

  // For the export and print unit.
  IErrorInfo* Errors() const { return FErrorInfo.get(); }
  IColumnInfos* Columns() const { return FColumnInfos.get(); }

 private:
  // Loads the column descriptions from the data folder's file.
  TStatus DoInitColumnInfos();
  // The save steps of SaveObjects. The delete gives the file of its report,
  // or, when the report could not be written after the commit, the reason in
  // unwritten (only logged: the deletion stands).
  TStatus DoSaveObject_insert(IZDGXHLQYXXItems* items, IProgressView* progress);
  TStatus DoSaveObject_update(IZDGXHLQYXXItems* items, IProgressView* progress);
  TStatus DoSaveObject_delete(IZDGXHLQYXXItems* items, IProgressView* progress, WideString& reportFile,
                              TStatus& unwritten);
  // Whether the query sql finds a row; a refused query is only logged.
  TStatus IsCompanyExist(const char16_t* operation, const WideString& sql, bool& found);
  IDBQuery& Query();
  IDBCommand& Command();

  // The bureau download (f_ZDGXHLQYXXDownload.cpp).
  TStatus DoBuildRequest_HQQYJBXX(const WideString& fileName);
  TStatus DoGetKjywrFile(std::vector<WideString>& received, IProgressView* progress);
  TStatus DoLoadKjywrPackage(const std::vector<WideString>& received, IProgressView* progress,
                             zplat::XmlDocument& document, zplat::XmlNode& company);
  TStatus DoSaveKjywrInfos(const std::vector<WideString>& received, IZDGXHLQYXXItem* item, IProgressView* progress);
  TStatus ZDGXHLQYXXItemFromXML(IZDGXHLQYXXItem* item, const zplat::XmlNode& row);

  IntfPtr<IColumnInfos> FColumnInfos;
  IntfPtr<IErrorInfo> FErrorInfo;
  IntfPtr<IDBQuery> FQuery;
  IntfPtr<IDBCommand> FCommand;
  // The running download.
  WideString FNSRSBH;
  WideString FDJXH;
  TSelectKjywrEvent FOnSelect;
};

// The distinct tax authority names of the current agent's companies, each
// that is not blank appended to list (in/out, appended to as read). A refused
// query is only logged, under operation.
TStatus LoadTaxAuthorityNames(IDBQuery& query, const char16_t* operation, IWideStrings& list);

}  // namespace zdgxhl
