// Export of the company list into a copy of its spreadsheet template, and its
// print through the host's report printer with a data set whose fields come
// from the manager's column description.
#include "f_Texts.h"
#include "f_ZDGXHLQYXXExport.h"

#include "f_Accessors.h"
#include "f_CommonImpl.h"
#include "f_ListExport.h"
#include "f_Routines.h"
#include "f_ServiceLibrary.h"
#include "f_ZDGXHLQYXXImpl.h"
#include "zplatform.h"

namespace zdgxhl {

namespace {

constexpr char16_t kOpExport[] = u"TZDGXHLQYXXMgr.ExportObjects";
constexpr char16_t kOpDoExport[] = u"TZDGXHLQYXXMgr.DoExportObjects";
constexpr char16_t kOpPrint[] = u"TZDGXHLQYXXMgr.PrintObjects";
constexpr char16_t kOpDataSet[] = u"TZDGXHLQYXXMgr.DoCreatePrintDataSet";
constexpr char16_t kOpParams[] = u"TZDGXHLQYXXMgr.DoSetPrintParams";

constexpr char16_t kExportTemplate[] = u"上市公司信息登记导出模板.xls";
constexpr char16_t kReportDefinition[] = u"nsrjcxxNJXX.rav";
constexpr char16_t kReportTemplate[] = u"rpt_ZDGXHLQYXX.xml";

// Columns of this kind become decimal fields in the print data set, and all others become text
// fields.
constexpr std::int32_t kDecimalColumnKind = 3;

// The company collection a file object or a print request carries: nil when
// it carries nothing; another kind of object fails the cast.
IntfPtr<IZDGXHLQYXXItems> CompaniesOf(const IntfPtr<IInterface>& data) {
  if (!data) return nullptr;
  IntfPtr<IZDGXHLQYXXItems> items = data.As<IZDGXHLQYXXItems>();
  if (!items) throw EIntfCastError(u"数据不是上市公司信息集合。");
  return items;
}

// A missing collection counts as an empty one, which lets the export and the print treat both as
// having no data.
std::int32_t CountOf(IZDGXHLQYXXItems* items) { return items ? items->GetCount() : 0; }

// Used by both the export and the print, so the flag reads the same in either.
WideString FlagText(bool sfhgt) { return sfhgt ? u"是" : u"否"; }

// Picks the name by the company's flag: true takes it from hgtName, false takes the record's own
// ZGSWJGMC. The caller makes one hgtName before its loop and uses it for all rows.
WideString AuthorityName(IZDGXHLQYXXItem& company, THGTAuthorityName& hgtName) {
  return company.GetSFHGT() ? hgtName.Get() : company.GetZGSWJGMC();
}

// The export step, with a frame of its own; written receives the number of
// companies written.
TStatus DoExportObjectsImpl(TZDGXHLQYXXMgr& mgr, IFileCell* file, IProgressView& view, std::int32_t& written) {
  // Set once the view has been started. A failure before that, such as a template that does not
  // open, must not finish a view that was never started.
  bool started = false;
  // The frame catches every failure, so the view is finished after it.
  TStatus result = RunStep(TOpFrame{kOpDoExport, mgr.Errors()}, [&]() -> TStatus {
    IntfPtr<IZDGXHLQYXXItems> items;
    if (file) {
      IntfPtr<IInterface> data;
      file->GetData(data);
      items = CompaniesOf(data);
    }
    const std::int32_t n = CountOf(items.get());
    // Stands ahead of the Excel work so that an unusable target is refused before anything is
    // opened. The save below uses file without another test and relies on this check.
    if (TStatus st = ExportTargetUsable(n, file); !st.ok()) return st;

    IntfPtr<IExcelService> excel = GetExcelService();
    IntfPtr<IExcelSheet> sheet;
    if (TStatus st = OpenExportTemplate(*excel, kExportTemplate, sheet); !st.ok()) return st;

    view.Start(u"", n, kProgressCaption);
    started = true;
    THGTAuthorityName hgtName;
    written = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      ShowExportStep(view, i, i + 1, n);
      IntfPtr<IZDGXHLQYXXItem> c = CompanyAt(items.get(), i);
      if (!c) continue;
      // The row follows the position in the list, not the number written: a missing company leaves
      // its row blank and the later ones do not move up. The first company goes to row 2.
      const std::int32_t row = 2 + i;
      // The column numbers are fixed here, so they have to agree with the column layout of the
      // template.
      SetCellText(*sheet, 0, row, FlagText(c->GetSFHGT()));
      SetCellText(*sheet, 1, row, AuthorityName(*c, hgtName));
      SetCellText(*sheet, 2, row, c->GetNSRSBH());
      SetCellText(*sheet, 3, row, c->GetQYMC());
      SetCellText(*sheet, 4, row, c->GetFRDB());
      SetCellText(*sheet, 5, row, c->GetCWFZR());
      SetCellText(*sheet, 6, row, c->GetHYMC());
      SetCellText(*sheet, 7, row, c->GetJJLXMC());
      SetCellText(*sheet, 8, row, c->GetLXDZ());
      SetCellText(*sheet, 9, row, c->GetYZBM());
      SetCellText(*sheet, 10, row, c->GetLXDH());
      SetCellText(*sheet, 11, row, c->GetDZXX());
      // Counts the companies really written, which can be fewer than n when entries are missing.
      ++written;
    }
    // The first row after the list: 3 companies fill rows 2 to 4 and the footer goes to row 5.
    SetCellText(*sheet, 0, n + 2, u"制表人：");
    SetCellText(*sheet, 4, n + 2, u"制表时间：" + ListDateText());

    if (TStatus st = SaveExport(*excel, file->GetFileName()); !st.ok()) return st;
    excel->Reset();
    view.SetPosition(view.GetMax());
    zplat::AppProcessMessages();
    return TStatus::Ok();
  });
  // Reached after success and failure alike, because RunStep has turned an exception into a status
  // by now.
  if (started) {
    view.Finish();
    zplat::AppProcessMessages();
  }
  return result;
}

// The print data set: one field per named entry of the column description,
// one row per company. Nil on failure (the frame's 1000001).
TStatus DoCreatePrintDataSet(TZDGXHLQYXXMgr& mgr, IZDGXHLQYXXItems* items, IntfPtr<IDataSet>& made) {
  // Remembers which fields were added and of which kind, so that the rows are filled by the same
  // list that defined the table.
  struct TField {
    WideString Name;
    bool Decimal;
  };
  return RunStep(TOpFrame{kOpDataSet, mgr.Errors()}, [&]() -> TStatus {
    IColumnInfos* columns = mgr.Columns();
    if (!columns) throw EFailure(u"宿主未提供列信息服务。");
    IntfPtr<IDataSet> ds;
    GetBaseFuncs()->CreateDataSet(ds);
    if (!ds) throw EFailure(u"宿主未提供打印数据集。");
    std::vector<TField> fields;
    for (std::int32_t i = 0; i < columns->GetColumnCount(); ++i) {
      IntfPtr<IColumnInfo> col;
      columns->GetColumn(i, col);
      if (!col) continue;
      WideString name;
      col->GetColumnName(name);
      // The trimmed name serves twice, as the field's name and as the property to read, so stray
      // blanks would make the property lookup miss.
      name = Trim(name);
      if (name.empty()) continue;
      const bool decimal = col->GetColumnKind() == kDecimalColumnKind;
      if (decimal)
        ds->AddField(name, dftBCD, 2, false);
      else
        ds->AddField(name, dftString, col->GetColumnWidth(), false);
      fields.push_back({name, decimal});
    }
    // The table is created after the last AddField and before the first Append, since the rows
    // need the finished structure.
    if (!ds->CreateTable()) throw EFailure(u"打印数据集的表结构无法创建。");

    IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
    THGTAuthorityName hgtName;
    try {
      for (std::int32_t i = 0; i < CountOf(items); ++i) {
        IntfPtr<IZDGXHLQYXXItem> c = CompanyAt(items, i);
        if (!c) continue;
        // May be null, which is why the property reads below test it first and fall back to empty
        // text.
        TBusinessObject* obj = ObjectOf(c.get());
        ds->Append();
        for (const TField& f : fields) {
          if (f.Decimal) {
            const WideString text = obj && obj->HasProp(f.Name) ? obj->PropTextByName(f.Name) : WideString();
            Currency value;
            // Text that is not a number prints as 0, while 12.50 becomes 12.5. The value is reset
            // on failure so that nothing from a failed parse reaches the field.
            if (!funcs->IsNumeric(text) || !Currency::TryParse(U8(Trim(text)), value)) value = Currency();
            ds->SetFloat(f.Name, value.ToDouble());
          } else if (f.Name == u"SFHGT") {
            // Written as a word, not as the property's raw text. The decimal test comes first, so
            // this applies when the column is not described as decimal.
            ds->SetText(f.Name, FlagText(c->GetSFHGT()));
          } else if (f.Name == u"ZGSWJGMC") {
            // Uses the same choice of name as the export, so the printed list and the spreadsheet
            // agree.
            ds->SetText(f.Name, AuthorityName(*c, hgtName));
          } else {
            ds->SetText(f.Name, obj && obj->HasProp(f.Name) ? obj->PropTextByName(f.Name) : WideString());
          }
        }
        ds->Post();
      }
    } catch (...) {
      zplat::AppProcessMessages();
      // Passed on to RunStep, which makes the failure status; the handler only lets waiting
      // messages through first.
      throw;
    }
    zplat::AppProcessMessages();
    // Assigned last, so a failure on the way does not hand a half-filled data set to the caller.
    made = ds;
    return TStatus::Ok();
  });
}

TStatus DoSetPrintParams(TZDGXHLQYXXMgr& mgr, IWideStrings& params, TReportFiles& files) {
  return RunStep(TOpFrame{kOpParams, mgr.Errors()}, [&] {
    // The date text comes from ListDateText, as in the footer of the export, and reaches the
    // report as parameter ZBSJ.
    params.SetValue(u"ZBSJ", ListDateText());
    files = ReportFilesOf(kReportDefinition, kReportTemplate);
    return TStatus::Ok();
  });
}

}  // namespace

std::int32_t DoExportObjects(TZDGXHLQYXXMgr& mgr, IFileCell* file, IProgressView* progress) {
  // A raised failure is recorded (1000001) and answered with -1: the file was
  // not written.
  return RunListExport(TOpFrame{kOpExport, mgr.Errors()}, [&](std::int32_t& written) {
    // Held in a local pointer so that the view lives until the export step has returned.
    IntfPtr<IProgressView> view = ViewOrDefault(progress);
    return DoExportObjectsImpl(mgr, file, *view, written);
  });
}

std::int32_t DoPrintObjects(TZDGXHLQYXXMgr& mgr, IPrintRequest* request, IProgressView*) {
  const TOpFrame frame{kOpPrint, mgr.Errors()};
  return RunOp(frame, kResultFailed, [&]() -> std::int32_t {
    IErrorInfo* error = mgr.Errors();
    // Without an error object a failure could not be reported to the caller, so printing does not
    // start.
    if (!error) throw EFailure(kNoErrorInfoText);
    error->Clear();
    IntfPtr<IZDGXHLQYXXItems> items;
    if (request) {
      IntfPtr<IInterface> data;
      request->GetData(data);
      items = CompaniesOf(data);
    }
    // Also covers a null request, which leaves items empty. The print callback below can therefore
    // use request without testing it.
    if (CountOf(items.get()) == 0) return Fail(frame, TStatus::Error(kErrMessage, kTextListNoData), kResultFailed);
    // The callbacks supply the data set, the parameters and the printing itself. They capture
    // local variables by reference, so they must not be kept beyond this call.
    return RunListPrint(
        frame,
        TListPrint{[&](IntfPtr<IDataSet>& ds) { return DoCreatePrintDataSet(mgr, items.get(), ds); },
                   [&](IWideStrings& params, TReportFiles& files) { return DoSetPrintParams(mgr, params, files); },
                   [&](const TReportFiles& files, IDataSet* ds, IWideStrings* params, IWideStrings* extra,
                       WideString& printError) {
                     return GetPrintService()->PrintReportEx(files.Report, files.Template, files.Printer,
                                                             request->GetMode() == 1, 0, zplat::AppGetHandle(), ds,
                                                             params, 0, 0, 0, 0, 1, printError, extra, 0);
                   }});
  });
}

}  // namespace zdgxhl
