// The scriptable network manager of the tests.
#include "scripted_net.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/host_core.h"
#include "zplatform.h"

namespace zhost {

using namespace zdgxhl;
namespace fs = std::filesystem;

namespace {

// A received file's name without any folder part (the outcome is test data,
// but it still never places a file outside the receive folder).
std::string BareName(const WideString& name) {
  std::string s = ToUtf8(name);
  std::size_t p = s.find_last_of("/\\");
  if (p != std::string::npos) s = s.substr(p + 1);
  // A name ending in a separator, such as "sub/", is empty by now, and "." or ".." would name a
  // folder instead of a file.
  if (s.empty() || s == "." || s == "..") s = "received.dat";
  return s;
}

}  // namespace

ScriptedNetManager::ScriptedNetManager(const std::string& receiveRoot) : receiveRoot_(receiveRoot) {}

void STDCALL ScriptedNetManager::CreateRequest(const WideString& serviceCode, IntfPtr<INetRequest>& request) {
  request = NewAs<INetRequest, NetRequest>(serviceCode);
}

std::int32_t STDCALL ScriptedNetManager::Send(INetRequest* request) {
  // Held for the whole exchange, file reads and writes included, so concurrent calls take their
  // outcomes one at a time and GetLastError waits for the exchange to end.
  std::lock_guard<std::mutex> lock(mu_);
  try {
    NetRequest* req = AsNetRequest(request);
    // Such a call is not recorded and uses up no outcome.
    if (!req) {
      lastCode_ = -1;
      lastText_ = u"网络请求无效：请求不是由本网络管理器创建的。";
      return -1;
    }
    Recorded rec;
    rec.ServiceCode = req->GetServiceCode();
    rec.Head = req->HeadObject().Values();
    NetFiles& send = req->SendList();
    for (std::int32_t i = 0; i < send.GetCount(); ++i) {
      IntfPtr<INetFile> f;
      send.GetItem(i, f);
      File copy;
      copy.Name = f->GetName();
      WideString local = f->GetFileName();
      rec.LocalNames.push_back(local);
      std::ifstream in(zplat::NativePath(local), std::ios::binary);
      if (!in) {
        // The loop goes on after a failure, so the record still lists every attached file.
        rec.Unreadable = true;
      } else {
        // read by blocks: a character at a time costs more than the exchange
        char block[16384];
        // The last, short block makes read fail but still counts: 20000 bytes come as 16384 and
        // then 3616, and the second block is appended before the break.
        while (in.read(block, sizeof block) || in.gcount() > 0) {
          copy.Bytes.append(block, static_cast<std::size_t>(in.gcount()));
          if (!in) break;
        }
        // Reaching the end of the file sets only the eof and fail bits; bad means a real read
        // error.
        if (in.bad()) rec.Unreadable = true;
      }
      rec.Files.push_back(std::move(copy));
    }
    // A request may be sent again, so files from its earlier exchange are dropped, even if this
    // one fails.
    req->ReceivedList().ClearFiles();
    // Tested before the queue advances, which is what leaves the outcome for the next Send.
    if (rec.Unreadable) {
      rec.Result = -1;
      requests_.push_back(std::move(rec));
      lastCode_ = -1;
      lastText_ = u"网络请求失败：待发送的文件无法读取。";
      return -1;
    }
    if (next_ >= queue_.size()) {
      rec.Result = -1;
      requests_.push_back(std::move(rec));
      lastCode_ = -1;
      lastText_ = u"网络请求失败：测试网络没有排定的应答（服务 " + req->GetServiceCode() + u"）。";
      return -1;
    }
    // a used outcome is not read again: its files leave the queue with it
    Outcome out = std::move(queue_[next_++]);
    if (!out.Files.empty()) {
      std::error_code ec;
      fs::path root = receiveRoot_.empty() ? fs::temp_directory_path() : fs::path(receiveRoot_);
      // An existing root is no error, and a root that cannot be made shows up as a failure of
      // create_directory below.
      fs::create_directories(root, ec);
      fs::path dir;
      for (;;) {
        dir = root / ("recv-" + std::to_string(++exchange_));
        // For a folder that already exists this returns false without an error, so the loop tries
        // the next number: with recv-1 and recv-2 present, the exchange gets recv-3.
        if (fs::create_directory(dir, ec)) break;
        // The outcome has already left the queue, so a failure from here on uses it up.
        if (ec) {
          rec.Result = -1;
          requests_.push_back(std::move(rec));
          lastCode_ = -1;
          lastText_ = u"网络请求失败：无法创建接收目录。";
          return -1;
        }
      }
      for (const File& f : out.Files) {
        fs::path p = dir / BareName(f.Name);
        std::ofstream o(p, std::ios::binary | std::ios::trunc);
        o.write(f.Bytes.data(), static_cast<std::streamsize>(f.Bytes.size()));
        // Closing flushes the buffer, so the test below also catches a write that fails only then.
        o.close();
        if (!o) {
          rec.Result = -1;
          requests_.push_back(std::move(rec));
          lastCode_ = -1;
          lastText_ = u"网络请求失败：无法保存接收的文件。";
          return -1;
        }
        IntfPtr<INetFile> item = NewAs<INetFile, NetFile>();
        // The item keeps the scripted name in full, folder part included; only the path on disk
        // uses the bare name.
        item->SetName(f.Name);
        item->SetFileName(FromUtf8(p.string()));
        req->ReceivedList().Add(item.get());
      }
    }
    rec.Result = out.Result;
    requests_.push_back(std::move(rec));
    // Set on success too, so a plain outcome with code 0 and no text clears an earlier error.
    lastCode_ = out.ErrorCode;
    lastText_ = out.ErrorText;
    return out.Result;
  } catch (...) {
    lastCode_ = -1;
    lastText_ = u"网络请求失败：内部错误。";
    return -1;
  }
}

void STDCALL ScriptedNetManager::GetLastError(IntfPtr<IErrorInfo>& error) {
  std::lock_guard<std::mutex> lock(mu_);
  error = NewErrorInfo();
  // A text alone counts as an error, even with code 0.
  if (lastCode_ != 0 || !lastText_.empty()) error->SetError(lastCode_, lastText_);
}

void ScriptedNetManager::Push(Outcome outcome) {
  std::lock_guard<std::mutex> lock(mu_);
  queue_.push_back(std::move(outcome));
}

void ScriptedNetManager::PushResult(std::int32_t result, std::int32_t errorCode, const WideString& errorText) {
  Outcome o;
  o.Result = result;
  o.ErrorCode = errorCode;
  o.ErrorText = errorText;
  Push(std::move(o));
}

void ScriptedNetManager::PushFiles(std::vector<File> files, std::int32_t result) {
  Outcome o;
  o.Result = result;
  o.Files = std::move(files);
  Push(std::move(o));
}

std::size_t ScriptedNetManager::Pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Used entries stay in the queue ahead of next_: after three pushes and one answered Send, 3 - 1
  // = 2 are pending.
  return queue_.size() - next_;
}

IntfPtr<ScriptedNetManager> NewScriptedNetManager(const std::string& receiveRoot) {
  return New<ScriptedNetManager>(receiveRoot);
}

}  // namespace zhost
