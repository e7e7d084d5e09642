#include "session.h"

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
  if (!env_) return o;
  const zhost::HostConfig& c = env_->Config();
  o.BaseUrl = c.BureauAddress;
  o.ConnectTimeoutMs = c.ConnectTimeoutMs;
  o.ReadTimeoutMs = c.ReadTimeoutMs;
  o.ReceiveDir = env_->Folders().Receive;
  zhost::HostEnvironment* env = env_.get();
  o.Taxpayer = [env] { return env->Config().NSRSBH; };
  return o;
}

bool Session::CheckFolder() {
  std::error_code ec;
  const fs::path folder(options_.Data);
  if (fs::is_regular_file(folder / zhost::kConfigFileName, ec)) return true;
  if (options_.CreateFolder) {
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
  if (!writer_.empty() && !LockForWriting(writer_)) return false;
  zhost::HostOptions ho;
  ho.DataFolder = options_.Data;
  ho.UI.AssumeYes = options_.Yes;
  ho.NewFolderConfig = newFolderConfig;
  net_ = New<BureauNet>([this] { return NetOptions(); });
  ho.NetManager = IntfPtr<INetManager>(static_cast<INetManager*>(net_.get()));
  zhost::PrintOptions po;
  po.OutputDir = zhost::FoldersUnder(options_.Data).Output;
  print_ = New<zhost::PrintService>(po);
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
  if (!env_ && !Open()) throw std::runtime_error("the data folder " + options_.Data + " cannot be opened");
  return *env_;
}

bool Session::SaveConfig() {
  std::string error;
  if (env_->SaveConfig(&error)) return true;
  out_.Error("cannot save the configuration: " + error);
  return false;
}

bool Session::LoadLibrary() {
  if (library_.Loaded()) return true;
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

void Session::Close() {
  company_.Reset();
  tax_.Reset();
  declare_.Reset();
  summary_.Reset();
  library_.Unload();
  env_.reset();
  lock_.reset();
}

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
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  try {
    return zplat::GbkToUtf8(bytes);
  } catch (...) {
    return bytes;  // not GBK: shown as it stands rather than not at all
  }
}

bool Session::SettleInfo(IErrorInfo* info, bool ok) {
  if (!info) return ok;
  const std::int32_t code = info->GetErrorCode();
  WideString text;
  info->GetErrorText(text);
  info->Clear();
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
      lastReport_ = WithHints(ReadReportFile(t));
      out_.Report(lastReport_);
      // The host removes a report once shown.
      fs::remove(t, ec);
      return ok;
    }
    default:
      out_.Error(WithHints((t.empty() ? std::string("failure") : t) + " [" + std::to_string(code) + "]"));
      return false;
  }
}

void Session::FailedSilently(const std::string& what) {
  out_.Error(what + " failed (the error log " + (env_ ? env_->Folders().Log : std::string()) +
             "error.log may tell more)");
}

}  // namespace zapp
