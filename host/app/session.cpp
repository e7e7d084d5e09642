/*
 * Holds what one run of the command needs over a data folder: the lock, the host environment, the
 * service library and its managers. Each is made on first use, so asking for a manager loads the
 * library, which in turn opens the environment, which checks the folder and takes the lock when a
 * writer is named. Close releases them in the reverse order. The second half turns the library's
 * results into output: SettleInfo reads an error object and shows its message or its report, with
 * long reports cut by ReadReportBounded.
 */
#include "session.h"

#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "hints.h"
#include "ui/answer.h"
#include "zplatform.h"

namespace zapp {

namespace fs = std::filesystem;
using namespace zdgxhl;

Session::Session(GlobalOptions options, Output& out) : options_(std::move(options)), out_(out) {}

Session::~Session() { Close(); }

zhost::HttpNetOptions Session::NetOptions() {
  zhost::HttpNetOptions o;
  // Without an environment there is no configuration to read, so the defaults are returned.
  if (!env_) return o;
  const zhost::HostConfig& c = env_->Config();
  o.BaseUrl = c.BureauAddress;
  o.ConnectTimeoutMs = c.ConnectTimeoutMs;
  o.ReadTimeoutMs = c.ReadTimeoutMs;
  o.ReceiveDir = env_->Folders().Receive;
  zhost::HostEnvironment* env = env_.get();
  // The number is looked up at each call, so a later change of the configuration is seen. The raw
  // pointer is valid only while env_ lives.
  o.Taxpayer = [env] { return env->Config().NSRSBH; };
  return o;
}

// A folder with the configuration file passes at once. Without it the folder is accepted only when
// CreateFolder is set, and is made if needed; otherwise the message tells a wrong folder from a
// missing one.
bool Session::CheckFolder() {
  std::error_code ec;
  const fs::path folder(options_.Data);
  if (fs::is_regular_file(folder / zhost::kConfigFileName, ec)) return true;
  if (options_.CreateFolder) {
    // The directory test comes first because create_directories returns false for a folder that
    // already exists.
    if (fs::is_directory(folder, ec) || fs::create_directories(folder, ec)) return true;
    out_.Error("cannot make the data folder " + options_.Data + ": " + ec.message());
    return false;
  }
  if (fs::is_directory(folder, ec))
    out_.Error("the folder " + options_.Data + " is not a zdgxhl data folder (it has no " + zhost::kConfigFileName +
               "); give the right one with --data, or set one up with `zdgxhl init`");
  else
    out_.Error("the data folder " + options_.Data +
               " does not exist; give the right one with --data, or set one up with `zdgxhl init`");
  return false;
}

// Answers are sought in order: the Yes option, the Ask callback, then the terminal. With no answer
// from these, a harmless question counts as yes and a destructive one as no, with an error naming
// --yes.
bool Session::Confirm(const std::string& question, bool destructive) {
  if (options_.Yes) return true;
  std::optional<bool> answer;
  if (options_.Ask)
    answer = options_.Ask(question, destructive);
  else if (zhost::OnTerminal())
    answer = zhost::AskOnTerminal(question, !destructive);
  if (answer) return *answer;
  if (!destructive) return true;
  out_.Error(question + " -- nobody is at a terminal to answer; give --yes to go ahead");
  return false;
}

bool Session::LockForWriting(const std::string& holder) {
  // A lock already held is kept, so repeated calls are harmless. It is given up in Close.
  if (lock_) return true;
  if (!CheckFolder()) return false;
  std::string error;
  lock_ = DataFolderLock::Acquire(options_.Data, holder, options_.LockWaitMs, &error);
  if (!lock_) out_.Error(error);
  return lock_ != nullptr;
}

bool Session::Open(const std::optional<zhost::HostConfig>& newFolderConfig) {
  if (env_) return true;
  if (!CheckFolder()) return false;
  // The lock is taken before the environment opens, so a named writer never opens the folder while
  // another holds it.
  if (!writer_.empty() && !LockForWriting(writer_)) return false;
  zhost::HostOptions ho;
  ho.DataFolder = options_.Data;
  ho.UI.AssumeYes = options_.Yes;
  ho.NewFolderConfig = newFolderConfig;
  // A callable is handed over in place of finished options because env_, which holds the
  // configuration, is not set until further down.
  net_ = New<BureauNet>([this] { return NetOptions(); });
  ho.NetManager = IntfPtr<INetManager>(static_cast<INetManager*>(net_.get()));
  zhost::PrintOptions po;
  po.OutputDir = zhost::FoldersUnder(options_.Data).Output;
  print_ = New<zhost::PrintService>(po);
  // Each PDF's path is also kept in printed_, besides the message shown.
  print_->SetOutputSink([this](const std::string& pdf, bool printed) {
    printed_.push_back(pdf);
    out_.Message((printed ? "printed: " : "PDF written: ") + pdf);
  });
  ho.PrintService = IntfPtr<IPrintService>(static_cast<IPrintService*>(print_.get()));
  std::string error;
  env_ = zhost::HostEnvironment::Open(ho, &error);
  if (!env_) {
    out_.Error("cannot open the data folder " + options_.Data + ": " + error);
    return false;
  }
  // Messages the library shows (ShowMsg) reach the person.
  env_->Debug().SetMessageSink([this](const WideString& text) { out_.Message(WithHints(U8(text))); });
  return true;
}

zhost::HostEnvironment& Session::Env() {
  // Returning a reference leaves no way to report failure, hence the exception. Open has already
  // shown the detailed reason by then.
  if (!env_ && !Open()) throw std::runtime_error("the data folder " + options_.Data + " cannot be opened");
  return *env_;
}

bool Session::SaveConfig() {
  std::string error;
  // The environment must be open already; unlike Env(), this does not open it.
  if (env_->SaveConfig(&error)) return true;
  out_.Error("cannot save the configuration: " + error);
  return false;
}

bool Session::LoadLibrary() {
  if (library_.Loaded()) return true;
  // The environment has to come first, as its factory is passed to the library on loading.
  if (!env_ && !Open()) return false;
  std::string tried;
  std::string path = ServiceLibrary::Locate(options_.Library, &tried);
  if (path.empty()) {
    out_.Error("the service library libzdgxhl.so was not found (looked at: " + tried +
               "); give it with --library FILE or ZDGXHL_LIBRARY");
    return false;
  }
  std::string error;
  if (!library_.Load(path, env_->Factory(), &error)) {
    out_.Error(error);
    return false;
  }
  return true;
}

// The order matters. The managers come from the library's code and must go before it is unloaded;
// the library was given the environment's factory, so it goes before the environment; the lock
// goes last, so the folder stays guarded until all else is closed. The destructor runs this again
// after an explicit call.
void Session::Close() {
  company_.Reset();
  tax_.Reset();
  declare_.Reset();
  summary_.Reset();
  library_.Unload();
  env_.reset();
  lock_.reset();
}

// Creates a manager at first request and keeps it in the caller's slot. Null means the failure has
// already been shown; the slot stays empty then, so the next call tries again.
template <class I>
I* Session::Manager(IntfPtr<I>& slot, const char* what) {
  if (slot) return slot.get();
  if (!LoadLibrary()) return nullptr;
  std::string error;
  slot = library_.CreateManager<I>(&error);
  if (!slot) out_.Error(std::string("the ") + what + " is not available: " + error);
  return slot.get();
}

IZDGXHLQYXXMgr* Session::Company() { return Manager(company_, "company manager"); }
IZDGXHLTaxMgr* Session::Tax() { return Manager(tax_, "tax manager"); }
IZDGXHLDeclareMgr* Session::Declare() { return Manager(declare_, "declaration manager"); }
IZDGXHLTaxHZMgr* Session::Summary() { return Manager(summary_, "summary-data manager"); }

IntfPtr<IProgressView> Session::Progress() {
  IntfPtr<IProgressView> view;
  Env().UI().GetProgressView(view);
  return view;
}

std::string ReadReportFile(const std::string& path) {
  // A file that cannot be opened reads as no bytes, without an error.
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  try {
    return zplat::GbkToUtf8(bytes);
  } catch (...) {
    return bytes;  // not GBK: shown as it stands rather than not at all
  }
}

namespace {

// Converting line by line confines the fallback to the line that is not GBK; the others are still
// converted.
std::string LineToUtf8(const std::string& bytes) {
  try {
    return zplat::GbkToUtf8(bytes);
  } catch (...) {
    return bytes;
  }
}

// Expects UTF-8, so the line must have gone through LineToUtf8. "行:12" is an entry; "行:" alone or
// followed by a letter is not.
bool IsRowEntry(const std::string& line) {
  static const std::string kRow = "行:";
  return line.compare(0, kRow.size(), kRow) == 0 && line.size() > kRow.size() && line[kRow.size()] >= '0' &&
         line[kRow.size()] <= '9';
}

// A name in output/ for the whole of a long report.
std::string ReportCopyName(const std::string& folder) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &tm);
  std::error_code ec;
  // The first free name is taken: the plain time stamp, then the same with "-2", "-3" and so on
  // for reports within one second. The folder must end in a separator.
  for (int n = 1;; ++n) {
    const std::string name = folder + "report-" + b + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".txt";
    if (!fs::exists(name, ec)) return name;
  }
}

}  // namespace

// Reads the report line by line, so memory depends on the limits and not on the file's length. The
// result is a head, with at most the given number of row entries, followed by the last tailLines
// of the other lines. The copy, if asked for, gets all lines, in UTF-8 and with LF endings.
ReportExtract ReadReportBounded(const std::string& path, const std::string& copyPath, long long entries,
                                std::size_t headBytes, std::size_t tailLines) {
  ReportExtract r;
  std::ifstream in(path, std::ios::binary);
  std::ofstream copy;
  if (!copyPath.empty()) {
    copy.open(copyPath, std::ios::binary | std::ios::trunc);
    r.CopyWritten = copy.is_open();
  }
  std::string head;
  std::deque<std::string> tail;
  long long entriesSeen = 0, blanks = 0;
  // Blank lines are only counted until a kept line follows, so those before dropped entries or at
  // the end of the head do not pile up.
  const auto keep = [&](const std::string& line) {
    for (; blanks > 0; --blanks) head += "\n";
    head += line + "\n";
  };
  for (std::string raw; std::getline(in, raw);) {
    // Splitting before conversion is sound because the second byte of a GBK character is never CR
    // or LF.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string line = LineToUtf8(raw);
    if (copy.is_open()) copy << line << "\n";
    // Tested before the line is added, so the head may pass the limit by one line: with headBytes
    // 100 and 99 bytes held, a 50-byte line still goes in, and the next goes to the tail.
    const bool headFull = head.size() >= headBytes;
    if (line.empty()) {
      if (headFull) tail.push_back(line);
      else ++blanks;
    } else if (IsRowEntry(line)) {
      // With a limit of 2, the third entry is the first to be counted in EntriesLeft. Entries
      // never go to the tail, which leaves it for closing remarks such as totals.
      if (entriesSeen++ < entries && !headFull) {
        keep(line);
      } else {
        ++r.EntriesLeft;
        blanks = 0;  // the blank lines around an entry go with it
      }
    } else if (!headFull) {
      keep(line);
    } else {
      tail.push_back(line);
    }
    // The oldest line is dropped, and blank ones are not counted. With tailLines 2, the lines A,
    // blank, B, C leave B and C, and LinesLeft is 1.
    while (tail.size() > tailLines) {
      if (!tail.front().empty()) ++r.LinesLeft;
      tail.pop_front();
    }
  }
  if (copy.is_open()) {
    copy.close();
    // Checked after closing, so a write that fails on the final flush also counts as no copy.
    r.CopyWritten = !copy.fail();
  }
  for (const std::string& line : tail) head += line + "\n";
  r.Text = std::move(head);
  return r;
}

// Shows what an operation left in its error object and gives the outcome back. The caller's ok is
// returned for messages and reports; a missing report file or any other code makes it false.
bool Session::SettleInfo(IErrorInfo* info, bool ok) {
  if (!info) return ok;
  const std::int32_t code = info->GetErrorCode();
  WideString text;
  info->GetErrorText(text);
  // Cleared once code and text are taken, so the next operation does not meet this one's result.
  info->Clear();
  // For a report the text is a file path, which must stay exact, so no hints are worked into it.
  const std::string t = code == kErrReportFile ? U8(text) : WithHints(U8(text));
  switch (code) {
    case kErrNone:  // some texts come with no code (an unsupported file type)
    case kErrMessage:
      if (t.empty()) return ok;
      if (ok)
        out_.Message(t);
      else
        out_.Error(t);
      return ok;
    case kErrReportFile: {
      std::error_code ec;
      if (!fs::is_regular_file(t, ec)) {
        out_.Error("the report file " + t + " is missing");
        return false;
      }
      // A report of a million refused rows is not held nor shown whole: its
      // first rows are, and the whole of it is kept in output/ in UTF-8.
      std::string copy;
      // Without an environment there is no output folder; the copy name stays empty and no copy is
      // written.
      if (env_) {
        fs::create_directories(env_->Folders().Output, ec);
        copy = ReportCopyName(env_->Folders().Output);
      }
      ReportExtract extract = ReadReportBounded(t, copy);
      lastReport_ = WithHints(extract.Text);
      // Emptied first, so the copy of an earlier report is not taken for this one's.
      lastReportCopy_.clear();
      out_.Report(lastReport_);
      if (extract.Cut()) {
        std::string more;
        // For example, 995 entries and 2 lines left out read "995 more refused or noted rows and 2
        // more lines".
        if (extract.EntriesLeft > 0)
          more = std::to_string(extract.EntriesLeft) + " more refused or noted rows";
        if (extract.LinesLeft > 0)
          more += (more.empty() ? "" : " and ") + std::to_string(extract.LinesLeft) + " more lines";
        if (extract.CopyWritten) {
          lastReportCopy_ = copy;
          out_.Message("the report goes on: " + more + " are not shown here; the whole report: " + copy);
          // The desk offers it as a file of output/.
          if (out_.Json()) out_.Value("report_file", fs::path(copy).filename().string());
        } else {
          out_.Message("the report goes on: " + more + " are not shown here");
        }
      }
      // The copy stays only if the report was cut and the copy written in full; otherwise it is
      // removed.
      if (lastReportCopy_.empty() && !copy.empty()) fs::remove(copy, ec);
      // The host removes a report once shown.
      fs::remove(t, ec);
      return ok;
    }
    default:
      // An unlisted code is a failure whatever ok says. With code 7 and no text it reads "failure
      // [7]".
      out_.Error(WithHints((t.empty() ? std::string("failure") : t) + " [" + std::to_string(code) + "]"));
      return false;
  }
}

// For a failure that brought no text of its own; it points to the log folder when the environment
// is open.
void Session::FailedSilently(const std::string& what) {
  out_.Error(what + " failed (the error log " + (env_ ? env_->Folders().Log : std::string()) +
             "error.log may tell more)");
}

}  // namespace zapp
