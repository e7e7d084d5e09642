/*
 * Carries one exchange with the bureau per Send call: the request's files and head values go out
 * as one streamed POST, and the answer is checked in full before anything reaches the disk.
 * MultipartBody lays the body out as pieces whose total is known up front, and the HTTP client
 * pulls them through Provide while it sends. ReadArchive unpacks the answer into memory, so files
 * are written and listed on the request only once the whole answer has been accepted. Each
 * outcome, success included, goes through Fail, which stores code and text under mu_ for the error
 * getters.
 */
#include "http_net.h"

#include <httplib.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "core/host_core.h"
#include "scripted_net.h"
#include "zplatform.h"

namespace zhost {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- wire helpers
namespace wire {

// Works on single bytes, so a multi-byte UTF-8 character becomes several escapes: the bytes E8 A1
// A8 give "%E8%A1%A8". The unsigned char matters, as a negative value shifted right would index
// outside the hex table.
std::string PercentEncode(const std::string& utf8) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Undoes PercentEncode and takes hex digits in either case; a "+" stays a plus and is not read as
// a space. On false, utf8 holds whatever was decoded before the bad escape, so callers must drop
// it.
bool PercentDecode(const std::string& text, std::string& utf8) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  utf8.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      utf8 += text[i];
      continue;
    }
    // An escape needs two more characters: "%41" has i + 2 = 2 below size 3 and passes, while "%4"
    // has 2 >= 2 and is refused before text[i + 2] is read.
    if (i + 2 >= text.size()) return false;
    int hi = val(text[i + 1]), lo = val(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    utf8 += char(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// The bytes are compared as unsigned, so those of non-ASCII UTF-8 characters (0x80 and up) are
// accepted; as signed values they would be negative and fall under the control character test.
bool IsSafeFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

}  // namespace wire

// ---------------------------------------------------------------- helpers
namespace {

struct Url {
  std::string SchemeHostPort;  // "http://127.0.0.1:8600"
  std::string Path;            // "" or "/prefix"
};

bool ParseUrl(const std::string& text, Url& url) {
  std::size_t scheme = text.find("://");
  if (scheme == std::string::npos) return false;
  std::string s = text.substr(0, scheme);
  if (s != "http" && s != "https") return false;
  std::size_t slash = text.find('/', scheme + 3);
  url.SchemeHostPort = text.substr(0, slash);
  // Trailing slashes are dropped because the service path appended later starts with its own
  // slash; a base URL ending in "/" would otherwise give "//service/".
  url.Path = slash == std::string::npos ? std::string() : text.substr(slash);
  while (!url.Path.empty() && url.Path.back() == '/') url.Path.pop_back();
  return url.SchemeHostPort.size() > scheme + 3;
}

// A multipart/form-data body of texts and files, handed out piece by piece:
// the files are read as the body is sent, 64 KB at a time. A file that is
// shorter when sent than when it was added fails the send.
class MultipartBody {
 public:
  MultipartBody() {
    static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // one generator for the process, seeded from the system's randomness:
    // a random device opened for every exchange costs more than the exchange's
    // own texts
    static std::mutex mu;
    static std::mt19937_64 gen{[] {
      std::random_device rd;
      std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
      return std::mt19937_64(seq);
    }()};
    // The generator is shared by every body in the process and changes its state with each draw,
    // so concurrent sends must take turns.
    std::lock_guard<std::mutex> lock(mu);
    boundary_ = "zdgxhl-";
    // 24 random characters after the 7 fixed ones make 31, within the 70 that multipart allows.
    // File contents are not searched for the boundary; its randomness is what keeps the two from
    // colliding.
    for (int i = 0; i < 24; ++i) boundary_ += kChars[gen() % (sizeof kChars - 1)];
  }
  // Adds three pieces: the part header, the file and the closing line break. Only the size is
  // taken here; the content is read in Provide. Both names are pasted into the header as they are,
  // so the caller must pass them without quotes or line breaks, which percent-encoding the file
  // name ensures.
  bool AddFile(const std::string& field, const std::string& fileName, const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || !fs::is_regular_file(path, ec)) return false;
    AddText("--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + fileName +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n");
    // The size recorded here fixes the announced body length and the Start of all later pieces. If
    // the file grows before it is sent, only this many bytes of it are read.
    pieces_.push_back({{}, path, size, total_});
    total_ += size;
    AddText("\r\n");
    return true;
  }
  // Writes the closing boundary. Call it once, after the last AddFile and before Size() is used,
  // since its bytes count towards the total; with no files it is the whole body.
  void Finish() { AddText("--" + boundary_ + "--\r\n"); }
  std::uint64_t Size() const { return total_; }
  std::string ContentType() const { return "multipart/form-data; boundary=" + boundary_; }
  bool Failed() const { return !failedFile_.empty(); }
  const std::string& FailedFile() const { return failedFile_; }

  // Hands out up to `length` bytes (at most 64 KB) from `offset` in one write:
  // consecutive pieces go out together, so that a small body is one send
  // rather than one per piece.
  bool Provide(std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    // the piece that holds offset
    std::size_t i = 0;
    while (i < pieces_.size() && offset >= pieces_[i].Start + PieceSize(pieces_[i])) ++i;
    // The offset lies at or past the end of the body, so there is nothing to hand out.
    if (i == pieces_.size()) return false;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, 64 * 1024));
    buffer_.clear();
    std::uint64_t at = offset;
    for (; i < pieces_.size() && buffer_.size() < want; ++i) {
      const Piece& p = pieces_[i];
      // Non-zero only for the first piece, when the offset falls inside it; for the following ones
      // at equals Start. With a 100-byte header and a 10-byte file, offset 104 begins at byte 4 of
      // the file.
      const std::uint64_t within = at - p.Start;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(PieceSize(p) - within, want - buffer_.size()));
      if (n == 0) continue;  // an empty file
      if (p.Path.empty()) {
        buffer_.insert(buffer_.end(), p.Text.data() + within, p.Text.data() + within + n);
      } else {
        // The stream stays open between calls, so a large file is opened once and not for every 64
        // KB. clear() drops the fail state that close() sets on a stream that was not open.
        if (openPath_ != p.Path) {
          in_.close();
          in_.clear();
          in_.open(p.Path, std::ios::binary);
          openPath_ = p.Path;
        }
        const std::size_t old = buffer_.size();
        buffer_.resize(old + n);
        in_.seekg(static_cast<std::streamoff>(within));
        in_.read(buffer_.data() + old, static_cast<std::streamsize>(n));
        // A short read means the file shrank after AddFile. The announced length can no longer be
        // met, so the send is stopped and the path kept for Send to name in its error.
        if (!in_ || in_.gcount() != static_cast<std::streamsize>(n)) {
          failedFile_ = p.Path;
          return false;
        }
      }
      at += n;
    }
    return sink.write(buffer_.data(), buffer_.size());
  }

 private:
  // An empty Path marks a text piece. Pieces lie end to end: Start is the sum of the sizes before
  // it, which Provide relies on to find the piece for an offset.
  struct Piece {
    std::string Text;  // a text piece, or
    std::string Path;  // a file
    std::uint64_t FileSize = 0;
    std::uint64_t Start = 0;
  };
  static std::uint64_t PieceSize(const Piece& p) { return p.Path.empty() ? p.Text.size() : p.FileSize; }
  void AddText(std::string text) {
    const std::uint64_t n = text.size();
    // Start takes total_ before it grows by this text; the other order would shift each piece by
    // its own length.
    pieces_.push_back({std::move(text), {}, 0, total_});
    total_ += n;
  }
  std::string boundary_;
  std::vector<Piece> pieces_;
  std::uint64_t total_ = 0;
  std::ifstream in_;
  std::string openPath_, failedFile_;
  std::vector<char> buffer_;
};

// One unpacked file held in memory. The name is a different type from the Entry in zip.cpp; both
// sit in unnamed namespaces, so they do not clash.
struct Entry {
  std::string Name;
  std::string Bytes;
};

// Reads every entry of an in-memory archive, refusing unsafe names, links and
// oversized content. The error text says what was wrong.
bool ReadArchive(const std::string& data, std::uint64_t maxBytes, std::vector<Entry>& entries, std::string& error) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  // The 0 leaves the buffer with the caller: libzip reads straight from data, which must stay
  // unchanged until the archive is discarded.
  zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &zerr);
  if (!src) {
    error = "the archive cannot be opened";
    zip_error_fini(&zerr);
    return false;
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (!za) {
    // A failed open leaves the source with the caller, so it is freed here; after a successful
    // open the archive owns it and zip_discard releases both.
    zip_source_free(src);
    error = std::string("the archive is not readable: ") + zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return false;
  }
  zip_error_fini(&zerr);
  bool ok = true;
  std::uint64_t total = 0;
  std::set<std::string> seen;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; ok && i < n; ++i) {
    const char* raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    // An unreadable name becomes empty and is then refused by IsSafeFileName. Folder entries are
    // refused there too, since their names end in "/".
    std::string name = raw ? raw : "";
    if (!wire::IsSafeFileName(name)) {
      error = "the answer holds a file name that is not a bare name: \"" + name + "\"";
      ok = false;
      break;
    }
    if (!seen.insert(name).second) {
      error = "the answer holds the file \"" + name + "\" twice";
      ok = false;
      break;
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    // For archives made on Unix the upper 16 bits of the attributes hold the file mode. With attr
    // 0xA1FF0000 the mode is 0120777, and masking with 0170000 leaves 0120000, a symbolic link.
    if (zip_file_get_external_attributes(za, zip_uint64_t(i), 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX &&
        ((attr >> 16) & 0170000) == 0120000) {
      error = "the answer holds a link: \"" + name + "\"";
      ok = false;
      break;
    }
    zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0);
    if (!zf) {
      error = "the answer's file \"" + name + "\" cannot be read";
      ok = false;
      break;
    }
    Entry e;
    e.Name = name;
    char buf[65536];
    zip_int64_t got;
    while ((got = zip_fread(zf, buf, sizeof buf)) > 0) {
      // Counts the bytes that really come out, over all entries together, so the limit does not
      // depend on the sizes the archive declares.
      total += std::uint64_t(got);
      if (total > maxBytes) {
        error = "the answer is larger than allowed";
        ok = false;
        break;
      }
      e.Bytes.append(buf, std::size_t(got));
    }
    // A negative count reports a read or checksum error. The ok test keeps the size error set
    // inside the loop from being replaced.
    if (ok && got < 0) {
      error = "the answer's file \"" + name + "\" is damaged";
      ok = false;
    }
    zip_fclose(zf);
    if (ok) entries.push_back(std::move(e));
  }
  zip_discard(za);
  return ok;
}

WideString W8(const std::string& s) { return FromUtf8(s); }

}  // namespace

// ---------------------------------------------------------------- manager
HttpNetManager::HttpNetManager(HttpNetOptions options) : options_(std::move(options)) {}

IntfPtr<HttpNetManager> NewHttpNetManager(HttpNetOptions options) {
  return zdgxhl::New<HttpNetManager>(std::move(options));
}

// Send accepts only requests of this concrete type, because it reads the file lists and head
// values from NetRequest itself.
void STDCALL HttpNetManager::CreateRequest(const WideString& serviceCode, IntfPtr<zdgxhl::INetRequest>& request) {
  auto r = zdgxhl::New<NetRequest>(serviceCode);
  request = IntfPtr<zdgxhl::INetRequest>(static_cast<zdgxhl::INetRequest*>(r.get()));
}

// Gives a new object on each call, filled from the current state; it is left unset when the last
// exchange returned 0 with no reason text.
void STDCALL HttpNetManager::GetLastError(IntfPtr<zdgxhl::IErrorInfo>& error) {
  std::lock_guard<std::mutex> lock(mu_);
  error = NewErrorInfo();
  if (lastCode_ != 0 || !lastText_.empty()) error->SetError(lastCode_, lastText_);
}

std::int32_t HttpNetManager::LastErrorCode() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lastCode_;
}

WideString HttpNetManager::LastErrorText() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lastText_;
}

// Records code and text together, so a reader cannot see one from an older exchange, and returns
// the code so that callers can write "return Fail(...)". It takes mu_, which is not recursive, so
// it must not be called with the lock held.
std::int32_t HttpNetManager::Fail(std::int32_t code, const WideString& text) {
  std::lock_guard<std::mutex> lock(mu_);
  lastCode_ = code;
  lastText_ = text;
  return code;
}

// Runs in a fixed order: build the body, post it, check status, result and reason, unpack in
// memory, then store. Each check returns early, so a refused answer creates no folder and adds no
// received file.
std::int32_t STDCALL HttpNetManager::Send(zdgxhl::INetRequest* request) {
  try {
    NetRequest* req = AsNetRequest(request);
    if (!req) return Fail(-1, u"网络请求无效：不是本网络管理器创建的请求。");
    // Cleared before anything else can fail, so that a request sent again does not show the files
    // of its previous exchange.
    req->ReceivedList().ClearFiles();
    const std::string code = ToUtf8(req->GetServiceCode());

    Url url;
    if (!ParseUrl(options_.BaseUrl, url))
      return Fail(-1, W8("税局服务地址无效：\"" + options_.BaseUrl + "\"。"));

    // The attached files travel as one multipart body streamed from the files
    // themselves, so that a large declaration is never held in memory.
    MultipartBody body;
    NetFiles& sends = req->SendList();
    for (std::int32_t i = 0; i < sends.GetCount(); ++i) {
      IntfPtr<zdgxhl::INetFile> f;
      sends.GetItem(i, f);
      if (!f) continue;
      std::string local = zplat::NativePath(f->GetFileName()).string();
      std::string travel = ToUtf8(f->GetName());
      // A file without a travel name goes out under the last component of its local path.
      if (travel.empty()) travel = fs::path(local).filename().string();
      if (!body.AddFile(wire::kFilePart, wire::PercentEncode(travel), local))
        return Fail(-1, W8("无法读取待发送的文件：" + local));
    }
    body.Finish();

    httplib::Headers headers;
    // Headers is a multimap, so the head values that follow, all under one header name, stand side
    // by side and do not replace one another.
    headers.emplace(wire::kServiceHeader, code);
    for (const auto& [name, value] : req->HeadObject().Values())
      headers.emplace(wire::kHeadHeader, ToUtf8(name) + "=" + wire::PercentEncode(ToUtf8(value)));
    if (options_.Taxpayer) {
      std::string taxpayer = options_.Taxpayer();
      if (!taxpayer.empty()) headers.emplace(wire::kTaxpayerHeader, wire::PercentEncode(taxpayer));
    }

    httplib::Client client(url.SchemeHostPort);
    // Zero or negative settings become 1 ms, so a timeout is always a positive duration.
    auto ms = [](int v) { return std::chrono::milliseconds(v > 0 ? v : 1); };
    client.set_connection_timeout(ms(options_.ConnectTimeoutMs));
    client.set_read_timeout(ms(options_.ReadTimeoutMs));
    client.set_write_timeout(ms(options_.ReadTimeoutMs));
    client.set_keep_alive(false);
    const std::string path = url.Path + wire::kServicePath + wire::PercentEncode(code);
    httplib::Result res =
        client.Post(path.c_str(), headers, static_cast<std::size_t>(body.Size()),
                    [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                      return body.Provide(offset, length, sink);
                    },
                    body.ContentType().c_str());
    // Must come before the switch on the client's error: a body that stops itself also fails the
    // post, and the cause to report is the local file, not the connection.
    if (!res && body.Failed()) return Fail(-1, W8("无法读取待发送的文件：" + body.FailedFile()));
    const std::string where = " (" + url.SchemeHostPort + path + ")";
    if (!res) {
      switch (res.error()) {
        case httplib::Error::Connection:
          return Fail(-1, W8("无法连接税局服务器：连接被拒绝或地址不可达" + where));
        case httplib::Error::ConnectionTimeout:
          return Fail(-1, W8("无法连接税局服务器：连接超时" + where));
        case httplib::Error::Read:
          return Fail(-1, W8("等待税局应答超时或应答中断" + where));
        case httplib::Error::Write:
          return Fail(-1, W8("向税局发送请求失败：连接中断" + where));
        default:
          return Fail(-1, W8("与税局交换失败：" + httplib::to_string(res.error()) + where));
      }
    }
    if (res->status != 200)
      return Fail(-1, W8("税局应答格式错误：HTTP 状态 " + std::to_string(res->status) + where));
    if (!res->has_header(wire::kResultHeader))
      return Fail(-1, W8("税局应答格式错误：缺少结果代码" + where));
    const std::string resultText = res->get_header_value(wire::kResultHeader);
    std::int32_t result = 0;
    try {
      std::size_t used = 0;
      long v = std::stol(resultText, &used);
      // stol stops at the first non-digit, so used exposes trailing text: "80x" gives 2 of 3
      // characters. The range test matters where long has 64 bits. The throw ends in the handler
      // below, together with stol's own exceptions.
      if (used != resultText.size() || v < INT32_MIN || v > INT32_MAX) throw std::invalid_argument("x");
      result = static_cast<std::int32_t>(v);
    } catch (...) {
      return Fail(-1, W8("税局应答格式错误：结果代码不是整数：\"" + resultText + "\"" + where));
    }
    // -1 is this manager's own answer for an exchange that did not take place;
    // a bureau that answers it is not believed (its files are not kept).
    if (result == -1) return Fail(-1, W8("税局应答格式错误：结果代码 -1 不是税局的代码" + where));
    std::string reason;
    // A missing reason header reads as an empty string and decodes to an empty reason, which is
    // allowed; only a malformed escape is refused.
    if (!wire::PercentDecode(res->get_header_value(wire::kReasonHeader), reason))
      return Fail(-1, W8("税局应答格式错误：说明文字编码有误" + where));

    std::vector<Entry> entries;
    if (!res->body.empty()) {
      if (res->get_header_value("Content-Type") != wire::kZipType)
        return Fail(-1, W8("税局应答格式错误：应答内容不是 zip 包" + where));
      if (res->body.size() > options_.MaxAnswerBytes)
        return Fail(-1, W8("税局应答格式错误：应答过大" + where));
      std::string error;
      if (!ReadArchive(res->body, options_.MaxAnswerBytes, entries, error))
        return Fail(-1, W8("税局应答格式错误：" + error + where));
    }

    // Does not depend on the result code: files sent along with a bureau error are stored as well.
    // An archive without entries creates no folder.
    if (!entries.empty()) {
      if (options_.ReceiveDir.empty()) return Fail(-1, u"未设置接收文件夹，无法保存税局应答的文件。");
      std::error_code ec;
      // Its error is not looked at here: if the receive folder cannot be made, every
      // create_directory below fails and the empty folder path reports it.
      fs::create_directories(options_.ReceiveDir, ec);
      fs::path folder;
      for (int tries = 0; tries < 1000; ++tries) {
        std::uint64_t n;
        {
          std::lock_guard<std::mutex> lock(mu_);
          // Numbered under the lock, so two sends in the same millisecond get different folder
          // names. The count starts again with each manager; the time stamp tells those runs
          // apart.
          n = ++exchange_;
        }
        auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
        fs::path candidate = fs::path(options_.ReceiveDir) / (code + "-" + std::to_string(stamp) + "-" +
                                                              std::to_string(n));
        // Returns false when the folder already exists, so an older exchange's folder is not
        // reused; the next try takes a new number and time.
        if (fs::create_directory(candidate, ec)) {
          folder = candidate;
          break;
        }
      }
      if (folder.empty()) return Fail(-1, W8("无法创建接收文件夹：" + options_.ReceiveDir));
      std::vector<std::string> written;
      for (const Entry& e : entries) {
        // The name passed IsSafeFileName, so it adds exactly one component; with a name starting
        // with "/" the path operator would discard folder.
        fs::path target = folder / e.Name;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(e.Bytes.data(), std::streamsize(e.Bytes.size()));
        out.close();
        // Tested after close() because buffered bytes may fail only when flushed; one test covers
        // opening, writing and closing. The whole folder goes, including files already written, so
        // an answer is kept entire or not at all.
        if (!out) {
          fs::remove_all(folder, ec);
          return Fail(-1, W8("无法保存税局应答的文件：" + target.string()));
        }
        written.push_back(target.string());
      }
      // Filled only after every file is on disk, in archive order.
      NetFiles& received = req->ReceivedList();
      for (const std::string& name : written) {
        IntfPtr<zdgxhl::INetFile> f;
        received.NewItem(f);
        f->SetName(W8(fs::path(name).filename().string()));
        f->SetFileName(W8(name));
        received.Add(f.get());
      }
    }
    // An error must not arrive without a text: result 9001 with no reason becomes a message that
    // names 9001. A 0 keeps its empty reason.
    if (result != 0 && reason.empty()) reason = "税局返回错误代码 " + std::to_string(result);
    // The normal end, despite the name: with result 0 this overwrites the error left by an earlier
    // exchange.
    return Fail(result, W8(reason));
  } catch (const std::exception& e) {
    return Fail(-1, W8(std::string("与税局交换失败：") + e.what()));
  } catch (...) {
    // Catches what does not derive from std::exception, so that no exception leaves this interface
    // method and the caller still gets -1.
    return Fail(-1, u"与税局交换失败：未知错误。");
  }
}

}  // namespace zhost
