// income import: the rows of a spreadsheet read by the library and stored a
// batch at a time while the file is read, all in one transaction, so that a
// file of a million rows is imported in the memory of a few thousand and
// nothing is half-stored when the import fails, is declined or is
// interrupted (the database drops an unfinished transaction).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "app/host_objects.h"
#include "app/income_twins.h"
#include "app/interrupt.h"
#include "cmd_common.h"
#include "commands.h"
#include "db/sqlite_db.h"
#include "env/host_environment.h"

namespace cli {

using namespace zdgxhl;

namespace {

namespace fs = std::filesystem;
using Summary = IntfPtr<IZDGXHLTaxSummaryItem>;

// Rows stored with one save of the library, and rows listed at the end (a
// longer import is told by its counts).
constexpr std::size_t kBatchRows = 2000;
constexpr std::size_t kListedRows = 10000;

// The rows below the title row that the import's report says it read
// ("共读取[11]条信息，其中[4]条信息正确"); -1 when the report does not say.
long long RowsRead(const std::string& report) {
  static const std::string kRead = "共读取[";
  const std::size_t at = report.find(kRead);
  if (at == std::string::npos) return -1;
  const std::size_t from = at + kRead.size(), to = report.find(']', from);
  if (to == std::string::npos || to == from || to - from > 9) return -1;
  for (std::size_t i = from; i < to; ++i)
    if (report[i] < '0' || report[i] > '9') return -1;
  return std::stoll(report.substr(from, to - from));
}

// Rows the import refused: what its report read less the rows it took; 0
// when the report does not say.
long long RefusedRows(const std::string& report, long long taken) {
  const long long total = RowsRead(report);
  return total > taken ? total - taken : 0;
}

// The count after a word of a save report ("新增成功12条": 12 after "成功").
long long CountAfter(const std::string& report, const std::string& word) {
  const std::size_t at = report.find(word);
  if (at == std::string::npos) return 0;
  long long n = 0;
  for (std::size_t i = at + word.size(); i < report.size() && report[i] >= '0' && report[i] <= '9'; ++i)
    n = n * 10 + (report[i] - '0');
  return n;
}

// Lines for the person that arise while the file is read but are shown after
// the import's report, kept in a temporary file instead of in memory.
class HeldLines {
 public:
  HeldLines() : file_(std::tmpfile()) {}
  ~HeldLines() {
    if (file_) std::fclose(file_);
  }
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;
  bool Usable() const { return file_ != nullptr; }
  bool Put(char kind, const std::string& text) {
    const std::uint64_t n = text.size();
    return file_ && std::fputc(kind, file_) != EOF && std::fwrite(&n, sizeof n, 1, file_) == 1 &&
           std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  }
  template <class F>
  void Show(F&& show) {
    if (!file_ || std::fflush(file_) != 0) return;
    std::rewind(file_);
    std::string text;
    for (int kind; (kind = std::fgetc(file_)) != EOF;) {
      std::uint64_t n = 0;
      if (std::fread(&n, sizeof n, 1, file_) != 1 || n > (1u << 30)) return;
      text.resize(static_cast<std::size_t>(n));
      if (n > 0 && std::fread(text.data(), 1, text.size(), file_) != text.size()) return;
      show(static_cast<char>(kind), text);
    }
  }

 private:
  std::FILE* file_;
};

// The host's progress view, through which an interrupt (Ctrl-C) stops the
// import: the library moves it on at every row, and once the person has
// interrupted, the move fails like any failure of the row loop, so that the
// library ends the import and nothing is stored.
class StoppingProgress : public zdgxhl::TInterfacedImpl<IProgressView> {
 public:
  explicit StoppingProgress(IntfPtr<IProgressView> view) : view_(std::move(view)) {}
  void STDCALL SetMax(std::int32_t max) override { if (view_) view_->SetMax(max); }
  void STDCALL SetPosition(std::int32_t position) override {
    if (zapp::Interrupted()) throw std::runtime_error("interrupted");
    position_ = position;
    if (view_) view_->SetPosition(position);
  }
  void STDCALL SetText(const WideString& text) override { if (view_) view_->SetText(text); }
  void STDCALL Show() override { if (view_) view_->Show(); }
  void STDCALL Start(const WideString& text, std::int32_t max, const WideString& caption) override {
    max_ = max;
    if (view_) view_->Start(text, max, caption);
  }
  void STDCALL Finish() override { if (view_) view_->Finish(); }
  void STDCALL Reset() override { if (view_) view_->Reset(); }
  void STDCALL SetCurrentItem(std::int32_t index) override { if (view_) view_->SetCurrentItem(index); }
  std::int32_t STDCALL AddItem(const WideString& text) override { return view_ ? view_->AddItem(text) : 0; }
  std::int32_t STDCALL GetMax() override { return view_ ? view_->GetMax() : max_; }
  // The last row the import came to, and the rows it had.
  std::int32_t Position() const { return position_; }
  std::int32_t Max() const { return max_; }

 private:
  IntfPtr<IProgressView> view_;
  std::int32_t position_ = 0, max_ = 0;
};

// The end of an interrupted import: nothing of it is stored (its
// transaction is dropped).
int Stopped(Session& s, const StoppingProgress* view) {
  std::string where;
  if (view && view->Max() > 1)
    where = " at row " + std::to_string(view->Position() + 1) + " of " + std::to_string(view->Max());
  s.Out().Error("interrupted: the import stopped" + where +
                "; nothing of it was stored and the data folder is as it was before (run the import again to store "
                "the file)");
  return kExitInterrupted;
}

// One import's work on the rows the library hands over.
class ImportRun {
 public:
  ImportRun(Session& s, IZDGXHLTaxMgr* mgr, const IncomeImportOptions& o) : s_(s), mgr_(mgr), o_(o) {}

  // What is stored already of the month: the undeclared income rows equal to
  // it are not stored again, and a company's income of the month is worth a
  // word. The library gives every imported row the current income month;
  // another month met in the rows is loaded when it first comes (quietly,
  // inside the import).
  bool LoadStored(const WideString& month, bool quiet = false) {
    if (!twins_ && !o_.Append) twins_ = std::make_unique<zapp::ImportTwins>();
    loaded_.push_back(month);
    auto sink = New<zapp::SummarySink>(kBatchRows, [this](zapp::SummarySink::Batch& batch) {
      for (const Summary& old : batch) {
        if (!old) continue;
        if (twins_) twins_->AddStored(*old);
        if (IntfPtr<IZDGXHLQYXXItem> c = old->GetQYXXItem())
          before_.emplace(std::make_pair(c->GetQYID(), old->GetSDYF()), old->GetWYID());
      }
      return std::string();
    });
    IntfPtr<IZDGXHLQueryCondition> cond;
    mgr_->NewQueryCondition(cond);
    cond->SetSDYF(month);
    IntfPtr<IZDGXHLTaxSummaryItems> items(sink.get());
    if (quiet) {
      IntfPtr<IErrorInfo> info;
      mgr_->ErrorInfo(info);
      if (info) info->Clear();
      const bool ok = mgr_->LoadSummaryObjects(items, cond.get(), nullptr) == 0;
      WideString text;
      if (info) {
        info->GetErrorText(text);
        info->Clear();
      }
      if (!ok) throw std::runtime_error("loading the income of " + U8(month) + ": " + U8(text));
      sink->Drain();
      if (!sink->Failure().empty()) throw std::runtime_error(sink->Failure());
      return true;
    }
    if (!s_.Run(mgr_, "loading the income summaries",
                [&] { return mgr_->LoadSummaryObjects(items, cond.get(), s_.Progress().get()); }))
      return false;
    sink->Drain();
    if (!sink->Failure().empty()) {
      s_.Out().Error("loading the income summaries: " + sink->Failure());
      return false;
    }
    return true;
  }

  // A batch of rows the library took from the file.
  std::string Take(zapp::SummarySink::Batch& batch) {
    std::vector<Summary> fresh;
    for (const Summary& r : batch) {
      if (!r) continue;
      ++read_;
      if (std::find(loaded_.begin(), loaded_.end(), r->GetSDYF()) == loaded_.end()) LoadStored(r->GetSDYF(), true);
      if (listed_.size() < kListedRows) listed_.push_back(r);
      IntfPtr<IZDGXHLQYXXItem> c = r->GetQYXXItem();
      if (twins_) {
        const zapp::TwinKind kind = twins_->Classify(*r);
        if (kind != zapp::TwinKind::Fresh) {
          ++skipped_;
          const std::string why = kind == zapp::TwinKind::AlreadyThere ? "is stored already and not declared yet"
                                                                       : "repeats an earlier row of the file";
          if (skipped_ <= static_cast<long long>(kListedRows))
            Hold('m', "skipped: " + (c ? U8(c->GetQYMC()) : std::string("?")) + " " + U8(r->GetSDYF()) + " income " +
                          r->GetSRE().ToSQL() + " " + why + " (--append stores it all the same)");
          continue;
        }
      }
      if (c) {
        auto it = before_.find(std::make_pair(c->GetQYID(), r->GetSDYF()));
        if (it != before_.end())
          Hold('n', U8(c->GetQYMC()) + " has income of " + U8(r->GetSDYF()) + " already (WYID " + U8(it->second) + ")");
      }
      fresh.push_back(r);
    }
    fresh_ += static_cast<long long>(fresh.size());
    if (fresh.empty() || o_.DryRun) return {};
    return Store(fresh);
  }

  // The rows stored with one save of the library; its report is counted.
  std::string Store(const std::vector<Summary>& rows) {
    IntfPtr<IZDGXHLTaxSummaryItems> batch;
    mgr_->NewSummaryItems(batch);
    if (!batch) return "no summary collection";
    for (const Summary& r : rows) batch->Add(r.get());
    IntfPtr<IErrorInfo> info;
    mgr_->ErrorInfo(info);
    if (info) info->Clear();
    // A view of its own would draw over the import's progress.
    const bool ok = mgr_->SaveSummaryObjects(batch.get(), kSaveTypeInsert, nullptr) == kResultOk;
    std::int32_t code = kErrNone;
    WideString text;
    if (info) {
      code = info->GetErrorCode();
      info->GetErrorText(text);
      info->Clear();
    }
    if (code == kErrReportFile) {
      const std::string file = U8(text);
      const std::string report = ReadReportFile(file);
      std::error_code ec;
      fs::remove(file, ec);
      stored_ += CountAfter(report, "成功");
      failed_ += CountAfter(report, "失败");
      if (ok) return {};
    }
    if (ok) {
      stored_ += static_cast<long long>(rows.size());
      return {};
    }
    return code == kErrReportFile || text.empty() ? std::string("the library refused to store the rows") : U8(text);
  }

  void ShowHeld() {
    held_.Show([&](char kind, const std::string& text) {
      if (kind == 'n')
        s_.Out().Note(text);
      else
        s_.Out().Message(text);
    });
    // A long repeat is told by its count (each line shown is kept by the output).
    if (skipped_ > static_cast<long long>(kListedRows))
      s_.Out().Message("skipped: " + std::to_string(skipped_ - static_cast<long long>(kListedRows)) +
                       " more rows that are stored already or repeat an earlier row (not listed above " +
                       std::to_string(kListedRows) + ")");
  }

  bool HeldUsable() const { return held_.Usable(); }
  const std::string& HoldFailure() const { return holdFailure_; }
  const std::vector<Summary>& Listed() const { return listed_; }
  long long Read() const { return read_; }
  long long Fresh() const { return fresh_; }
  long long Skipped() const { return skipped_; }
  long long Stored() const { return stored_; }
  long long Failed() const { return failed_; }

 private:
  void Hold(char kind, const std::string& text) {
    if (!held_.Put(kind, text) && holdFailure_.empty()) holdFailure_ = "the messages of the import could not be kept";
  }

  Session& s_;
  IZDGXHLTaxMgr* mgr_;
  const IncomeImportOptions& o_;
  std::unique_ptr<zapp::ImportTwins> twins_;  // nil with --append
  HeldLines held_;
  std::string holdFailure_;
  // company and month -> the first summary stored for them before the import
  std::map<std::pair<std::int32_t, WideString>, WideString> before_;
  std::vector<Summary> listed_;
  std::vector<WideString> loaded_;  // months whose stored income is known
  long long read_ = 0, fresh_ = 0, skipped_ = 0, stored_ = 0, failed_ = 0;
};

// The import's one transaction: rolled back unless committed.
class ImportTransaction {
 public:
  explicit ImportTransaction(zhost::SqliteDatabase& db) : db_(db), open_(db.BeginTrans()) {}
  ~ImportTransaction() {
    if (open_) db_.RollbackTrans();
  }
  ImportTransaction(const ImportTransaction&) = delete;
  ImportTransaction& operator=(const ImportTransaction&) = delete;
  bool Open() const { return open_; }
  bool Commit() {
    open_ = false;
    return db_.CommitTrans();
  }

 private:
  zhost::SqliteDatabase& db_;
  bool open_;
};

}  // namespace

int IncomeImport(Session& s, const IncomeImportOptions& o) {
  IZDGXHLTaxMgr* mgr = s.Tax();
  if (!mgr) return kExitFailure;
  const std::string file = FullPath(o.File);
  ImportRun run(s, mgr, o);
  if (!run.HeldUsable()) {
    s.Out().Error("the import needs a temporary file, and none could be made");
    return kExitFailure;
  }
  zhost::SqliteDatabase& db = s.Env().Database();
  ImportTransaction trans(db);
  if (!trans.Open()) {
    s.Out().Error("the import could not begin a transaction: " + db.LastError());
    return kExitFailure;
  }
  try {
    if (!run.LoadStored(W(s.Config().SDYF))) return kExitFailure;
  } catch (const std::exception& e) {
    s.Out().Error(e.what());
    return kExitFailure;
  }

  if (zapp::Interrupted()) return Stopped(s, nullptr);

  auto sink = New<zapp::SummarySink>(kBatchRows, [&run](zapp::SummarySink::Batch& b) { return run.Take(b); });
  IntfPtr<IZDGXHLTaxSummaryItems> items(sink.get());
  IntfPtr<IFileCell> cell = NewAs<IFileCell, FileCell>(W(file), kFileTypeSpreadsheet, IntfPtr<IInterface>());
  auto view = New<StoppingProgress>(s.Progress());
  // The import's report first: the saves of the last rows use the same error information.
  s.Clear(mgr);
  const bool imported = Session::Done(mgr->ImportSummaryObjects(items, cell.get(), view.get()));
  if (zapp::Interrupted()) {
    s.Clear(mgr);
    return Stopped(s, view.get());
  }
  if (!s.Outcome(mgr, imported, "the import")) return kExitFailure;
  sink->Drain();
  if (!sink->Failure().empty()) {
    s.Out().Error("storing the imported income: " + sink->Failure() + " (nothing was stored)");
    return kExitFailure;
  }
  if (!run.HoldFailure().empty()) {
    s.Out().Error(run.HoldFailure() + " (nothing was stored)");
    return kExitFailure;
  }

  if (run.Read() <= static_cast<long long>(kListedRows))
    s.Out().Records("summaries", Raw(run.Listed()), SummaryColumns(), SummaryExtras());
  else
    s.Out().Message(std::to_string(run.Read()) + " rows read (not listed above " + std::to_string(kListedRows) +
                    "; `zdgxhl income list` shows what is stored)");
  if (run.Read() == 0) {
    // Every row was refused (or the file holds none): nothing was done.
    if (RowsRead(s.LastReport()) == 0)
      s.Out().Error("no income to store: the file has no rows under its title row (fill in a row per company, "
                    "then import it)");
    else
      s.Out().Error("no income to store");
    return kExitFailure;
  }
  const long long refused = RefusedRows(s.LastReport(), run.Read());
  run.ShowHeld();
  const auto closing = [&](long long stored) {
    s.Out().Message("stored " + std::to_string(stored) + " rows, skipped " + std::to_string(run.Skipped()) +
                    " as already there, refused " + std::to_string(refused));
    return run.Skipped() > 0 || refused > 0 ? kExitPartly : kExitOk;
  };
  if (run.Fresh() == 0) return closing(0);
  if (o.DryRun) {
    s.Out().Message("--dry-run: nothing stored (" + std::to_string(run.Fresh()) + " rows would be)");
    return kExitOk;
  }
  bool store;
  {
    // Interrupted at the question, the command ends at once: nothing is stored.
    zapp::RequestInFlight asking;
    store = s.Confirm("保存导入的 " + std::to_string(run.Fresh()) + " 条收入信息？", false);
  }
  if (zapp::Interrupted()) return Stopped(s, nullptr);
  if (!store) {
    s.Out().Error("nothing stored");
    return kExitFailure;
  }
  if (!trans.Commit()) {
    s.Out().Error("storing the imported income: the database did not keep it: " + db.LastError());
    return kExitFailure;
  }
  // An interrupt while the rows were committed comes too late to stop them.
  if (zapp::Interrupted()) s.Out().Message("interrupted as the rows were being stored: the import is stored all the same");
  std::string report = "共处理" + std::to_string(run.Fresh()) + "条记录，其中：";
  if (run.Stored() > 0) report += "新增成功" + std::to_string(run.Stored()) + "条，";
  if (run.Failed() > 0) report += "新增失败" + std::to_string(run.Failed()) + "条，";
  report.erase(report.size() - std::string("，").size());
  s.Out().Report(report + "。");
  return closing(run.Stored());
}

}  // namespace cli
