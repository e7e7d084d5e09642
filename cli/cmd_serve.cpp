// The desk's operations: each API route runs the command's own operation in a
// session of its own (the host for the data folder, the library loaded into
// it), with the host's user interface shown in the page, and answers the
// command's JSON result ({"ok":..., records, "messages", "report",
// "errors"}). Exports and prints answer their file.
#include "cmd_serve.h"

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "cmd_common.h"
#include "commands.h"
#include "registration.h"
#include "desk_server.h"
#include "json_page.h"
#include "zplatform.h"

namespace cli {

namespace fs = std::filesystem;
using namespace zdgxhl;
using web::Reply;

namespace {

// A form field: of the address or an urlencoded body, or a text part of a
// multipart body (an upload's other fields).
std::string Param(const httplib::Request& req, const char* name) {
  // A value in the address or an urlencoded body wins over a multipart part of the same name.
  if (req.has_param(name)) return req.get_param_value(name);
  if (req.is_multipart_form_data() && req.has_file(name)) {
    const httplib::MultipartFormData f = req.get_file_value(name);
    // A part that carries a file name is an upload, so its content is not handed out as text; the
    // field then reads as empty.
    if (f.filename.empty()) return f.content;
  }
  // A field that was not sent and one sent empty look the same here. Callers that must tell them
  // apart ask has_param themselves, as the company edit and BzGiven do.
  return {};
}

// Form fields into the text members of a command's options, by name.
template <class O>
void Params(const httplib::Request& req, O& o, std::initializer_list<std::pair<const char*, std::string O::*>> fields) {
  // Every member listed is overwritten, so a field that was not sent leaves its member empty and a
  // default set in the options does not survive. Keep a member with a default out of the list, as
  // the details route does with Sdxm.
  for (const auto& [name, member] : fields) o.*member = Param(req, name);
}
// The comparison is by exact lower-case text: "on" counts, "ON" and a missing field do not.
bool Flag(const httplib::Request& req, const char* name) {
  const std::string v = Param(req, name);
  return v == "1" || v == "true" || v == "on" || v == "yes";
}
// Collects a field that is repeated, in the order sent and without empty values: id=3&id=&id=5
// gives "3" and "5". Unlike Param it does not look into the text parts of a multipart body.
std::vector<std::string> List(const httplib::Request& req, const char* name) {
  std::vector<std::string> r;
  for (std::size_t i = 0, n = req.get_param_value_count(name); i < n; ++i) {
    const std::string v = req.get_param_value(name, i);
    if (!v.empty()) r.push_back(v);
  }
  return r;
}
// Takes one to nine decimal digits and nothing else, so signs and blanks are refused. The largest
// value, 999999999, fits an int, which is why stoi cannot go out of range here. On false, `out` is
// left as it was.
bool Number(const std::string& s, int* out) {
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  *out = std::stoi(s);
  return true;
}

// The local time to the second, then a counter that goes up with each call, so that two names made
// within one second still differ. The counter starts again at 1 with each start of the program.
std::string Stamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y%m%d%H%M%S", &tm);
  static int n = 0;
  return std::string(b) + "-" + std::to_string(++n);
}

// `ok` tells whether the file could be opened, so an empty file gives an empty text with `ok`
// true. Binary mode keeps the bytes as they are, which spreadsheets and PDFs need.
std::string ReadAll(const fs::path& p, bool* ok) {
  std::ifstream f(p, std::ios::binary);
  *ok = static_cast<bool>(f);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A bare file name of a folder of the data folder: no folder part, nothing
// that climbs out.
bool BareName(const std::string& n) {
  // At most 199 bytes. Both kinds of slash are refused, and so is a NUL, which would end the name
  // early in a system call and so name another file than the one checked.
  return !n.empty() && n.size() < 200 && n.find('/') == std::string::npos && n.find('\\') == std::string::npos &&
         n != "." && n != ".." && n.find('\0') == std::string::npos;
}

// Turns an API request into a command run: Op names the writer, the route's handler calls Run or
// Export, and Run opens a session, calls the command in it and makes the reply. It keeps a
// reference to the server, whose page shows the questions, so the server must outlive it.
class Desk {
 public:
  // The options are copied, so the changes below hold for the desk's sessions and leave the
  // caller's options alone.
  Desk(const GlobalOptions& global, web::DeskServer& server) : global_(global), server_(server) {
    global_.Json = true;
    global_.Yes = false;
    // The command's own questions (deleting, voiding, storing an import) are
    // asked in the page as the library's are.
    global_.Ask = [&server](const std::string& question, bool) -> std::optional<bool> {
      // The default answer that comes with the question is not passed on; the answer is whatever
      // the page's question returns.
      return server.UI().Ask(question);
    };
  }

  // Runs `f` in a fresh session; `after` (optional) may turn the result into
  // a file answer.
  Reply Run(const std::function<int(Session&)>& f,
            const std::function<bool(Session&, int rc, Reply&)>& after = {}) {
    // The output, the result code and the file reply stand outside the session's block because
    // they are still needed after the session has ended.
    Output out(true);
    int rc = kExitFailure;
    Reply file;
    bool asFile = false;
    {
      // The session lives only to the end of this block, so whatever it holds is given up before
      // the reply is put together.
      Session s(global_, out);
      // A writing operation holds the folder's lock as the command does.
      if (!writer_.empty()) s.WriteAs(writer_);
      // When the folder cannot be opened, neither `f` nor `after` is called and rc stays
      // kExitFailure, so the answer is a 422 with what the session put into `out`.
      if (s.Open()) {
        // The hooks must be in place before `f` runs, or a dialog raised by the library during the
        // command would not reach the page.
        s.Env().UI().SetHooks(server_.UI().Hooks());
        try {
          rc = f(s);
        } catch (const std::exception& e) {
          out.Error(std::string("unexpected failure: ") + e.what());
          rc = kExitFailure;
        }
        // Printed files are told by bare name, without their folder, which is the form the
        // /api/files/ route takes.
        std::vector<std::vector<std::pair<std::string, std::string>>> pdfs;
        for (const std::string& p : s.Printed()) pdfs.push_back({{"file", fs::path(p).filename().string()}});
        if (!pdfs.empty()) out.Rows("pdfs", pdfs);
        // `after` is called for a failed command too, so each callback looks at rc first. It runs
        // while the session is still open because the callbacks ask it for the data folder's
        // paths.
        if (after) asFile = after(s, rc, file);
      }
    }
    if (asFile) return file;
    Reply r;
    // A usage error answers 400 and every other result but success 422, a partly done one
    // included: an import that stored 8 rows and skipped 2 ends with kExitPartly, so it answers
    // 422 although its body tells of the 8 stored rows.
    r.Status = rc == kExitOk ? 200 : rc == kExitUsage ? 400 : 422;
    r.Body = Capture(out, rc);
    return r;
  }

  // A spreadsheet export written into output/ and answered as a download.
  Reply Export(const std::string& kind, const std::string& downloadName,
               const std::function<int(Session&, const std::string&)>& f) {
    // The path can only be made once the session knows its output folder, inside the first
    // callback, and the second callback needs it again. Both hold the same string through the
    // shared pointer.
    auto file = std::make_shared<std::string>();
    return Run(
        [&, file](Session& s) {
          *file = s.Env().Folders().Output + kind + "-" + Stamp() + ".xlsx";
          return f(s, *file);
        },
        [file, downloadName](Session&, int rc, Reply& r) {
          // Returning false drops what was put into `r` and lets Run answer the command's JSON
          // result, so a failed export shows its errors in the page and not as a broken download.
          if (rc != kExitOk) return false;
          bool ok = false;
          r.Body = ReadAll(*file, &ok);
          if (!ok) return false;
          r.Type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
          r.FileName = downloadName;
          return true;
        });
  }

  const GlobalOptions& Global() const { return global_; }
  // The holder named by the next operation's lock ("" for a reader).
  void SetWriter(std::string writer) { writer_ = std::move(writer); }

 private:
  // The command's JSON result (Output prints it on standard output).
  static std::string Capture(Output& out, int rc) {
    // The buffer of std::cout belongs to the whole process, so only one result may be captured at
    // a time; two swaps running into each other would mix the texts or restore the wrong buffer.
    // Anything else written to std::cout meanwhile would land in the reply, which is one reason to
    // keep Serve's own messages on std::cerr.
    static std::mutex mu;
    std::lock_guard<std::mutex> g(mu);
    std::ostringstream text;
    std::streambuf* old = std::cout.rdbuf(text.rdbuf());
    out.Finish(rc);
    std::cout.rdbuf(old);
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  GlobalOptions global_;
  web::DeskServer& server_;
  // Set anew by Op before each handler, so the name left by a POST does not make the GET after it
  // a writer.
  std::string writer_;
};

// An operation of the desk: POST ones write (and take the folder's lock),
// GET ones read.
void Op(web::DeskServer& server, Desk& desk, const std::string& method, const std::string& pattern,
        const std::string& title, web::Handler h) {
  // The title becomes part of the lock holder's name: the route titled 申报 locks as "zdgxhl serve
  // (申报)".
  const std::string writer = method == "POST" ? "zdgxhl serve (" + title + ")" : "";
  // The handler is kept by the server beyond this call, so the writer name and `h` are copied into
  // it. The desk is held by reference and must exist as long as requests are answered.
  server.Operation(method, pattern, title, [&desk, writer, h](const httplib::Request& q) {
    desk.SetWriter(writer);
    return h(q);
  });
}

// Ids and the "all" flag may both be set; which of them counts is left to the command. The routes
// that use this refuse a request with neither.
Selection SelectionOf(const httplib::Request& req) { return Selection{List(req, "id"), Flag(req, "all")}; }

// The month's declarations with the actions each allows.
int DeclarationsWithActions(Session& s, const std::string& sdyf, bool allMonths) {
  // The month is checked even when all months are asked for, so all=1 with a malformed sdyf is
  // still a usage error. An empty month passes and is replaced below.
  if (!sdyf.empty() && !zhost::IsMonthText(sdyf)) {
    s.Out().Error("the month must be yyyymm");
    return kExitUsage;
  }
  IZDGXHLDeclareMgr* mgr = s.Declare();
  if (!mgr) return kExitFailure;
  // All months wins over a month given, and is passed on as an empty text. Without either, the
  // configured month is used.
  const std::string month = allMonths ? std::string() : sdyf.empty() ? s.Config().SDYF : sdyf;
  IntfPtr<IZDGXHLDeclareInfos> infos;
  if (!s.Run(mgr, "loading the declarations",
             [&] { return mgr->LoadDeclareInfos(infos, W(month), s.Progress().get()); }))
    return kExitFailure;
  auto items = ItemsOf<IZDGXHLDeclareInfo>(infos.get());
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  s.Out().Records("declarations", Raw(items), DeclarationColumns(), [&](IBusinessObject& r) {
    std::vector<std::pair<std::string, std::string>> x;
    IntfPtr<IZDGXHLDeclareInfo> d;
    void* p = nullptr;
    // QueryInterface has already counted a reference for the caller, and Adopt takes that one
    // over; counting another here would keep the object alive for good. A record without this
    // interface gets no action fields.
    if (r.QueryInterface(IZDGXHLDeclareInfo::IID, &p) == S_OK && p) d = IntfPtr<IZDGXHLDeclareInfo>::Adopt(static_cast<IZDGXHLDeclareInfo*>(p));
    if (!d) return x;
    x.push_back({"CanDeclare", b(d->CanDeclare())});
    // This action has no question of its own in the interface: feedback can be fetched for
    // whatever is declared.
    x.push_back({"CanFeedback", b(d->IsDeclared())});
    x.push_back({"CanAmendDeclare", b(d->CanAmendDeclare())});
    x.push_back({"CanInvalidDeclare", b(d->CanInvalidDeclare())});
    return x;
  });
  // Tells the page which month was really listed, as the request may have left it out; empty
  // stands for all months.
  s.Out().Value("sdyf", month, "month");
  return kExitOk;
}

// The set-up as the page shows it: the agent, the period, the bureau, the
// registrations; the channel password only as whether it was changed.
int SetupShow(Session& s) {
  // The parts write into the same output one after the other, so the page gets them as one JSON
  // result. Any failure of the first part ends it with kExitFailure.
  if (PeriodShow(s) != kExitOk) return kExitFailure;
  const zhost::HostConfig& c = s.Config();
  s.Out().Value("channel_password", c.ChannelPassword == zhost::kDefaultChannelPassword ? "默认" : "已设置");
  s.Out().Value("data", s.Env().Folders().Root);
  return RegistrationList(s);
}

// An empty field keeps the stored value, so a password can be changed without sending the address
// again, and neither can be emptied through this route. The address is checked before anything is
// changed.
int SetupBureau(Session& s, const std::string& address, const std::string& password) {
  if (!address.empty() && !IsWebAddress(address)) {
    s.Out().Error("the bureau address must be an http:// or https:// address");
    return kExitUsage;
  }
  // Run has opened this session already, so this is a second call. The commands open the session
  // for themselves, and Open has to bear being called again.
  if (!s.Open()) return kExitFailure;
  zhost::HostConfig& c = s.Config();
  if (!address.empty()) c.BureauAddress = address;
  if (!password.empty()) c.ChannelPassword = password;
  if (!s.SaveConfig()) return kExitFailure;
  s.Env().ApplyLogSettings();
  s.Out().Message("已保存");
  return SetupShow(s);
}

// The folder of uploaded spreadsheets and the file types the import reads.
std::string UploadDir(Session& s) { return s.Env().Folders().Root + "upload/"; }
// Expects the extension in lower case and with its dot, so callers pass it through Lower first.
bool ImportType(const std::string& ext) {
  return ext == ".xlsx" || ext == ".xls" || ext == ".ods" || ext == ".csv";
}

// The byte goes through unsigned char because tolower is undefined for negative values, which the
// bytes of a Chinese file name would be where char is signed.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The documents sent to and received from the bureau (work/ and receive/ of
// the data folder), newest first.
int DocumentList(Session& s) {
  if (!s.Open()) return kExitFailure;
  struct Doc {
    // The raw file time is kept beside the finished row because sorting needs it; the row holds
    // only text cut to the second.
    fs::file_time_type Time;
    std::vector<std::pair<std::string, std::string>> Row;
  };
  std::vector<Doc> docs;
  // The label goes out with each row, and the page sends it back as the folder of a document;
  // DocumentFile must know the same two words.
  for (const auto& [folder, root] : {std::pair<std::string, std::string>{"work", s.Env().Folders().Work},
                                     std::pair<std::string, std::string>{"receive", s.Env().Folders().Receive}}) {
    std::error_code ec;
    // With an error code instead of exceptions, a folder that is missing or cannot be read ends
    // its own loop and the other folder is still listed.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
      const auto time = it->last_write_time(ec);
      // File times run on a clock of their own, so the time is carried over by its distance from
      // now: a file 90 seconds old on the file clock becomes the system time less 90 seconds. The
      // two clocks are read one after the other, so the text may be off by a moment; the sort uses
      // the untouched time.
      const std::time_t t = std::chrono::system_clock::to_time_t(
          std::chrono::time_point_cast<std::chrono::system_clock::duration>(time - fs::file_time_type::clock::now() +
                                                                          std::chrono::system_clock::now()));
      std::tm tm{};
      localtime_r(&t, &tm);
      char when[32];
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
      docs.push_back({time,
                      {{"folder", folder},
                       {"path", fs::relative(it->path(), root, ec).generic_string()},
                       {"size", std::to_string(it->file_size(ec))},
                       {"time", when}}});
    }
  }
  std::sort(docs.begin(), docs.end(), [](const Doc& a, const Doc& b) { return a.Time > b.Time; });
  constexpr std::size_t kShown = 500;
  // The cut comes after the sort, so it is the oldest that fall away: of 730 documents the page
  // gets 500, and a message names both numbers.
  if (docs.size() > kShown) {
    s.Out().Message("the newest " + std::to_string(kShown) + " of " + std::to_string(docs.size()) + " documents");
    docs.resize(kShown);
  }
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;
  // The rows are moved out, so `docs` holds nothing of use after this loop.
  for (Doc& d : docs) rows.push_back(std::move(d.Row));
  s.Out().Rows("documents", rows);
  return kExitOk;
}

// A document of work/ or receive/ by its path there: no absolute path, no
// "..", nothing that leads outside the folder (links included). XML is
// shown as text (GBK documents converted), anything else downloaded.
bool DocumentFile(Session& s, const std::string& folder, const std::string& rel, Reply& r) {
  // Any other folder word leaves the root empty, which the check below turns into the same 404 as
  // a missing document.
  const std::string root = folder == "work" ? s.Env().Folders().Work : folder == "receive" ? s.Env().Folders().Receive : "";
  const fs::path p(rel);
  bool plain = !root.empty() && !rel.empty() && !p.is_absolute() && rel.find('\\') == std::string::npos;
  for (const fs::path& part : p)
    if (part == ".." || part == ".") plain = false;
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  // Canonical follows links to the real file and fails when there is none, so a link inside work/
  // that points elsewhere shows its true place to the prefix check below.
  const fs::path file = plain && !ec ? fs::canonical(base / p, ec) : fs::path();
  // The slash at the end matters: without it a file in /data/work-old would pass as lying in
  // /data/work, whose text its path begins with.
  const std::string b = base.string() + "/";
  // Every refusal gives the same 404. It returns true because the reply is complete and Run must
  // send it and not the JSON result.
  if (!plain || ec || file.string().compare(0, b.size(), b) != 0 || !fs::is_regular_file(file, ec)) {
    r = web::ErrorReply(404, "没有这个文档：" + folder + "/" + rel);
    return true;
  }
  bool ok = false;
  r.Body = ReadAll(file, &ok);
  if (!ok) {
    r = web::ErrorReply(404, "没有这个文档：" + folder + "/" + rel);
    return true;
  }
  r.FileName = file.filename().string();
  if (Lower(file.extension().string()) == ".xml") {
    // The encoding is looked for in the first 200 bytes only, where an XML declaration stands, and
    // in lower case, so that encoding="GBK" is found as well.
    const std::string head = Lower(r.Body.substr(0, 200));
    if (head.find("encoding=\"gbk\"") != std::string::npos || head.find("encoding=\"gb2312\"") != std::string::npos ||
        head.find("encoding=\"gb18030\"") != std::string::npos) {
      try {
        // The body is replaced only after the conversion has succeeded; when it throws, the
        // original bytes are still there to be shown.
        r.Body = zplat::GbkToUtf8(r.Body);
      } catch (...) {
        // Shown as it is.
      }
    }
    // Plain text makes the browser show the XML source. The charset given here also settles the
    // encoding for a converted document, whose own declaration still says GBK.
    r.Type = "text/plain; charset=utf-8";
    r.Inline = true;
  } else {
    r.Type = "application/octet-stream";
  }
  return true;
}

// Registers the routes. A handler reads its fields and refuses bad ones before it calls the desk,
// so a malformed request opens no session. Handlers outlive this function: the desk is reached by
// reference, while helpers local to this function, such as qyids and incomeFilter, must be
// captured by copy.
void Bind(web::DeskServer& server, Desk& desk) {
  // ---- set-up
  Op(server, desk, "GET", "/api/setup", "读取设置", [&](const httplib::Request&) { return desk.Run(SetupShow); });
  Op(server, desk, "POST", "/api/setup/init", "设置扣缴义务人", [&](const httplib::Request& q) {
    // The values fill the members of InitOptions by position, so their order must follow the
    // struct's declaration. The same holds for the other options filled with braces below.
    InitOptions o{Param(q, "nsrsbh"), Param(q, "name"), Param(q, "swjgdm"), Param(q, "swjgmc"), Param(q, "swdjzh"),
                  Param(q, "bureau")};
    return desk.Run([o](Session& s) { return Init(s, o); });
  });
  Op(server, desk, "POST", "/api/setup/period", "设置所属月份", [&](const httplib::Request& q) {
    PeriodOptions o{Param(q, "sdyf"), Param(q, "kjyf")};
    return desk.Run([o](Session& s) { return PeriodSet(s, o); });
  });
  Op(server, desk, "POST", "/api/setup/bureau", "设置税务局地址和通道密码", [&](const httplib::Request& q) {
    const std::string a = Param(q, "bureau"), p = Param(q, "password");
    return desk.Run([a, p](Session& s) { return SetupBureau(s, a, p); });
  });
  Op(server, desk, "POST", "/api/setup/registrations", "添加登记信息", [&](const httplib::Request& q) {
    RegistrationOptions o;
    o.Swjgdm = Param(q, "swjgdm");
    o.Swjgmc = Param(q, "swjgmc");
    o.Djxh = Param(q, "djxh");
    o.Hgt = Flag(q, "hgt");
    return desk.Run([o](Session& s) { return RegistrationAdd(s, o); });
  });
  Op(server, desk, "POST", "/api/setup/registrations/update", "更新登记信息",
                   [&](const httplib::Request&) { return desk.Run(RegistrationUpdate); });

  // ---- companies
  Op(server, desk, "GET", "/api/companies", "读取上市公司", [&](const httplib::Request& q) {
    CompanyFilter f{Param(q, "swjgdm"), Param(q, "swjgmc"), Param(q, "name")};
    return desk.Run([f](Session& s) { return CompanyList(s, f); });
  });
  Op(server, desk, "POST", "/api/companies", "添加上市公司", [&](const httplib::Request& q) {
    CompanyAddOptions o;
    using C = CompanyAddOptions;
    Params(q, o, {{"nsrsbh", &C::Nsrsbh}, {"name", &C::Name}, {"swjgdm", &C::Swjgdm}, {"swjgmc", &C::Swjgmc},
                  {"djxh", &C::Djxh}});
    o.Hgt = Flag(q, "hgt");
    return desk.Run([o](Session& s) { return CompanyAdd(s, o); });
  });
  // The fields sent change (one sent empty is emptied); the rest stay.
  Op(server, desk, "POST", "/api/companies/edit", "修改上市公司", [&](const httplib::Request& q) {
    CompanyEditOptions o;
    if (!Number(Param(q, "qyid"), &o.Qyid)) return web::ErrorReply(400, "qyid must be a company number (QYID)");
    const std::pair<const char*, std::string CompanyEditOptions::*> fields[] = {
        {"nsrsbh", &CompanyEditOptions::Nsrsbh}, {"name", &CompanyEditOptions::Name},
        {"swjgdm", &CompanyEditOptions::Swjgdm}, {"swjgmc", &CompanyEditOptions::Swjgmc},
        {"djxh", &CompanyEditOptions::Djxh}};
    // Runs in step with `fields`: entry i here is the property name of entry i there, so a change
    // to one list needs the same change in the other.
    const char* props[] = {"NSRSBH", "QYMC", "ZGSWJG", "ZGSWJGMC", "DJXH"};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      // Asks for the field itself because Param would give an empty text both for a field left out
      // and for one to be emptied.
      if (!q.has_param(fields[i].first)) continue;
      const std::string v = Param(q, fields[i].first);
      // An empty member cannot carry the wish to clear a property, so clearing goes through Sets
      // as an assignment without a value: name sent empty gives "QYMC=".
      if (v.empty())
        o.Sets.push_back(std::string(props[i]) + "=");
      else
        o.*fields[i].second = v;
    }
    return desk.Run([o](Session& s) { return CompanyEdit(s, o); });
  });
  Op(server, desk, "POST", "/api/companies/download", "从税务局下载上市公司", [&](const httplib::Request& q) {
    CompanyDownloadOptions o{Param(q, "nsrsbh"), Param(q, "djxh"), 0};
    // The choice may be left out and is then 0; if sent, it must be a number.
    if (!Param(q, "choice").empty() && !Number(Param(q, "choice"), &o.Choice))
      return web::ErrorReply(400, "choice must be a number");
    return desk.Run([o](Session& s) { return CompanyDownload(s, o); });
  });
  auto qyids = [](const httplib::Request& q, std::vector<int>* ids) {
    // Stops at the first id that is no number; the ids gathered so far stay in the list, but the
    // callers then drop it. No ids at all counts as success.
    for (const std::string& v : List(q, "id")) {
      int n = 0;
      if (!Number(v, &n)) return false;
      ids->push_back(n);
    }
    return true;
  };
  Op(server, desk, "POST", "/api/companies/refresh", "更新上市公司", [&, qyids](const httplib::Request& q) {
    std::vector<int> ids;
    // An empty list is let through here and handed to CompanyRefresh, while the delete route below
    // refuses it.
    if (!qyids(q, &ids)) return web::ErrorReply(400, "id must be company numbers (QYID)");
    return desk.Run([ids](Session& s) { return CompanyRefresh(s, ids); });
  });
  Op(server, desk, "POST", "/api/companies/delete", "删除上市公司", [&, qyids](const httplib::Request& q) {
    std::vector<int> ids;
    if (!qyids(q, &ids) || ids.empty()) return web::ErrorReply(400, "id must be company numbers (QYID)");
    return desk.Run([ids](Session& s) { return CompanyDelete(s, ids); });
  });
  Op(server, desk, "GET", "/api/companies/export", "导出上市公司", [&](const httplib::Request&) {
    return desk.Export("companies", "上市公司.xlsx", [](Session& s, const std::string& f) { return CompanyExport(s, f); });
  });
  Op(server, desk, "POST", "/api/companies/print", "打印上市公司",
                   [&](const httplib::Request&) { return desk.Run([](Session& s) { return CompanyPrint(s, true); }); });

  // ---- income
  auto incomeFilter = [](const httplib::Request& q) {
    IncomeFilter f;
    f.Sdyf = Param(q, "sdyf");
    f.AllMonths = Flag(q, "all");
    f.Name = Param(q, "name");
    f.Swjgdm = Param(q, "swjgdm");
    f.Swjgmc = Param(q, "swjgmc");
    f.Undeclared = Flag(q, "undeclared");
    return f;
  };
  // offset/limit: one page of the list, with the count and totals of all of it.
  Op(server, desk, "GET", "/api/income", "读取收入信息", [&, incomeFilter](const httplib::Request& q) {
    IncomeFilter f = incomeFilter(q);
    web::PageRequest page;
    page.Sums = {"SRE", "MSSD", "ZYKCJZE", "YNSSDE", "YNSE", "SJYNSE"};
    int offset = 0, limit = 0;
    // Either field is enough to ask for a page. A limit of 0 is refused, and with only an offset
    // the limit stays at the default of PageRequest.
    const bool paged = q.has_param("offset") || q.has_param("limit");
    if (paged && ((q.has_param("offset") && !Number(Param(q, "offset"), &offset)) ||
                  (q.has_param("limit") && (!Number(Param(q, "limit"), &limit) || limit == 0))))
      return web::ErrorReply(400, "offset and limit must be numbers (limit above 0)");
    page.Offset = static_cast<std::size_t>(offset);
    if (limit > 0) page.Limit = static_cast<std::size_t>(limit);
    if (!paged) return desk.Run([f](Session& s) { return IncomeList(s, f); });
    // Only the page's rows are kept as the list is written; the rest are counted and summed.
    auto window = std::make_shared<web::PageWindow>(page);
    Reply r = desk.Run([f, window](Session& s) {
      // Must be set before IncomeList writes its records, as the window sees each row only while
      // it is being written.
      s.Out().KeepOnly("summaries", [window](const std::string& row) { return window->Take(row); });
      return IncomeList(s, f);
    });
    // The window gathered the rows during the run and now completes the body with them. Other
    // statuses keep the command's JSON with its errors unchanged.
    if (r.Status == 200) r.Body = window->Answer(r.Body, "summaries");
    return r;
  });
  Op(server, desk, "POST", "/api/income", "添加收入信息", [&](const httplib::Request& q) {
    IncomeAddOptions o;
    if (!Number(Param(q, "company"), &o.Company)) return web::ErrorReply(400, "company must be a QYID");
    using I = IncomeAddOptions;
    Params(q, o, {{"sre", &I::Sre}, {"mssd", &I::Mssd}, {"zykcjze", &I::Zykcjze}, {"bz", &I::Bz}, {"sdyf", &I::Sdyf},
                  {"sl", &I::Sl}});
    return desk.Run([o](Session& s) { return IncomeAdd(s, o); });
  });
  Op(server, desk, "POST", "/api/income/edit", "修改收入信息", [&](const httplib::Request& q) {
    IncomeEditOptions o;
    using E = IncomeEditOptions;
    Params(q, o, {{"wyid", &E::Wyid}, {"sre", &E::Sre}, {"mssd", &E::Mssd}, {"zykcjze", &E::Zykcjze}, {"sl", &E::Sl},
                  {"bz", &E::Bz}});
    // Tells a bz sent empty, which is a change, from one that was not sent; the member filled
    // above is empty in both cases.
    o.BzGiven = q.has_param("bz");
    if (o.Wyid.empty()) return web::ErrorReply(400, "wyid: the summary to change");
    return desk.Run([o](Session& s) { return IncomeEdit(s, o); });
  });
  Op(server, desk, "GET", "/api/income/details", "读取股东明细", [&](const httplib::Request& q) {
    const std::string summary = Param(q, "summary");
    return desk.Run([summary](Session& s) { return IncomeDetailList(s, summary); });
  });
  Op(server, desk, "POST", "/api/income/details", "添加股东明细", [&](const httplib::Request& q) {
    DetailAddOptions d;
    using D = DetailAddOptions;
    Params(q, d, {{"summary", &D::Summary}, {"xm", &D::Xm}, {"zzlx", &D::Zzlx}, {"zzhm", &D::Zzhm}, {"sre", &D::Sre},
                  {"mssd", &D::Mssd}, {"zykcjze", &D::Zykcjze}, {"qsrq", &D::Qsrq}, {"zzrq", &D::Zzrq}, {"bz", &D::Bz}});
    // Set only when something was sent, so that the default of DetailAddOptions stays otherwise.
    if (!Param(q, "sdxm").empty()) d.Sdxm = Param(q, "sdxm");
    d.Sl = Param(q, "sl");
    return desk.Run([d](Session& s) { return IncomeDetailAdd(s, d); });
  });
  // An upload is kept in upload/ under a name of our own; the preview
  // (dry=1) answers its name, and the import of the previewed file names it.
  Op(server, desk, "POST", "/api/income/import", "导入收入信息", [&](const httplib::Request& q) {
    const bool dry = Flag(q, "dry");
    std::string upload = Param(q, "upload");
    std::string content, ext;
    // A file sent now wins over the name of an earlier upload, which is then cleared; the empty
    // name is what tells the session below to store the new content. Only the extension of the
    // sender's file name is used for the stored file.
    if (q.has_file("file")) {
      const httplib::MultipartFormData f = q.get_file_value("file");
      ext = Lower(fs::path(f.filename).extension().string());
      if (!ImportType(ext)) return web::ErrorReply(400, "只能导入 .xlsx、.xls、.ods 或 .csv 文件：" + f.filename);
      content = f.content;
      upload.clear();
    } else if (!BareName(upload) || upload.rfind("upload-", 0) != 0 ||
               !ImportType(Lower(fs::path(upload).extension().string()))) {
      // Names the import accepts without a file begin with "upload-" and have an import type, the
      // form given to stored uploads below.
      return web::ErrorReply(400, "选择要导入的文件（file），或给出预览过的文件（upload）");
    }
    // Everything is captured by copy, so the handler's own values are not touched; `name` is a
    // copy that can be changed.
    return desk.Run([=](Session& s) {
      std::string name = upload;
      std::error_code ec;
      // A failure here is not looked at, since it shows when the file is written or looked for
      // below.
      fs::create_directories(UploadDir(s), ec);
      if (name.empty()) {
        name = "upload-" + Stamp() + ext;
        std::ofstream out(UploadDir(s) + name, std::ios::binary);
        out << content;
        // Covers a file that could not be created as well as a failed write. The stream closes at
        // the end of this block, before the import opens the file.
        if (!out) {
          s.Out().Error("cannot keep the uploaded file in " + UploadDir(s));
          return kExitFailure;
        }
      } else if (!fs::is_regular_file(UploadDir(s) + name, ec)) {
        s.Out().Error("the uploaded file " + name + " is no longer there: upload it again");
        return kExitFailure;
      }
      // Given before the import runs, so the page learns the name even when the import fails, and
      // can send it back as `upload`.
      s.Out().Value("upload", name);
      // A dry run ends without storing and leaves the file for the second request. A real run asks
      // its question through the page while its transaction is open; a no rolls everything back
      // and answers 422.
      return IncomeImport(s, IncomeImportOptions{UploadDir(s) + name, dry});
    });
  });
  Op(server, desk, "POST", "/api/income/delete", "删除收入信息", [&](const httplib::Request& q) {
    const std::vector<std::string> ids = List(q, "id");
    if (ids.empty()) return web::ErrorReply(400, "id: the WYIDs to delete");
    return desk.Run([ids](Session& s) { return IncomeDelete(s, ids); });
  });
  Op(server, desk, "GET", "/api/income/export", "导出收入信息", [&, incomeFilter](const httplib::Request& q) {
    IncomeFilter f = incomeFilter(q);
    return desk.Export("income", "收入信息.xlsx", [f](Session& s, const std::string& file) { return IncomeExport(s, file, f); });
  });
  Op(server, desk, "POST", "/api/income/print", "打印收入信息", [&, incomeFilter](const httplib::Request& q) {
    IncomeFilter f = incomeFilter(q);
    return desk.Run([f](Session& s) { return IncomePrint(s, true, f); });
  });

  // ---- declarations
  Op(server, desk, "GET", "/api/declarations", "读取申报表", [&](const httplib::Request& q) {
    const std::string sdyf = Param(q, "sdyf");
    const bool all = Flag(q, "all");
    return desk.Run([sdyf, all](Session& s) { return DeclarationsWithActions(s, sdyf, all); });
  });
  struct Act {
    const char* Path;
    const char* Title;
    int (*Fn)(Session&, const Selection&);
  };
  static const Act acts[] = {
      {"/api/declarations/submit", "申报", DeclareSubmit},
      {"/api/declarations/feedback", "获取申报反馈", DeclareFeedback},
      {"/api/declarations/invalidate", "作废申报", DeclareInvalidate},
      {"/api/declarations/amend", "更正申报", DeclareAmend},
      {"/api/summary/declare", "汇总数据申报", SummaryDeclare},
      {"/api/summary/feedback", "汇总数据申报反馈", SummaryFeedback},
  };
  for (const Act& a : acts) {
    // Copied out of the table entry so the handler holds the function itself, independent of the
    // loop.
    auto fn = a.Fn;
    Op(server, desk, "POST", a.Path, a.Title, [&desk, fn](const httplib::Request& q) {
      const Selection sel = SelectionOf(q);
      // An empty selection is refused here; working on everything has to be asked for with all=1.
      if (sel.Ids.empty() && !sel.All) return web::ErrorReply(400, "id: the records to work on, or all=1");
      return desk.Run([sel, fn](Session& s) { return fn(s, sel); });
    });
  }

  // ---- summary data
  Op(server, desk, "GET", "/api/summary", "读取汇总数据", [&](const httplib::Request& q) {
    SummaryFilter f{Param(q, "status"), Param(q, "swjgmc"), Param(q, "name")};
    return desk.Run([f](Session& s) { return SummaryList(s, f); });
  });
  Op(server, desk, "POST", "/api/summary/download", "下载汇总数据",
                   [&](const httplib::Request&) { return desk.Run(SummaryDownload); });
  Op(server, desk, "POST", "/api/summary/create", "生成汇总数据申报表",
                   [&](const httplib::Request&) { return desk.Run(SummaryCreate); });
  Op(server, desk, "GET", "/api/summary/export", "导出汇总数据", [&](const httplib::Request&) {
    return desk.Export("summary_data", "汇总数据.xlsx", [](Session& s, const std::string& f) { return SummaryExport(s, f); });
  });
  Op(server, desk, "POST", "/api/summary/print", "打印汇总数据",
                   [&](const httplib::Request&) { return desk.Run(SummaryPrint); });

  // ---- the documents exchanged with the bureau
  Op(server, desk, "GET", "/api/documents", "读取收发的文档", [&](const httplib::Request&) { return desk.Run(DocumentList); });
  Op(server, desk, "GET", "/api/documents/file", "打开文档", [&](const httplib::Request& q) {
    const std::string folder = Param(q, "folder"), rel = Param(q, "path");
    // The command only opens the session; the document is read in the second callback, which can
    // answer a file. When opening fails, the JSON result with its errors goes out.
    return desk.Run([](Session& s) { return s.Open() ? kExitOk : kExitFailure; },
                    [folder, rel](Session& s, int rc, Reply& r) { return rc == kExitOk && DocumentFile(s, folder, rel, r); });
  });

  // ---- files the desk wrote (PDFs, exports)
  Op(server, desk, "GET", R"(/api/files/([^/]+))", "打开文件", [&](const httplib::Request& q) {
    const std::string name = q.matches[1];
    if (!BareName(name)) return web::ErrorReply(400, "a file name of output/");
    return desk.Run(
        [](Session& s) { return s.Open() ? kExitOk : kExitFailure; },
        [name](Session& s, int rc, Reply& r) {
          if (rc != kExitOk) return false;
          bool ok = false;
          // The folder text is joined straight to the name, which relies on Output ending in a
          // slash, as Export does too.
          r.Body = ReadAll(s.Env().Folders().Output + name, &ok);
          if (!ok) {
            r = web::ErrorReply(404, "没有这个文件：" + name);
            return true;
          }
          const std::string ext = Lower(fs::path(name).extension().string());
          r.Type = ext == ".pdf"   ? "application/pdf"
                   : ext == ".txt" ? "text/plain; charset=utf-8"  // a long report kept whole
                                   : "application/octet-stream";
          r.FileName = name;
          // PDFs and text open in the browser; other files, such as the .xlsx exports, are
          // downloaded.
          r.Inline = ext == ".pdf" || ext == ".txt";
          return true;
        });
  });
}

// One set serves both the blocking and the waiting in Serve. A signal added here is covered in
// both places; one that is waited for but not blocked could end the process by its default action.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

// Prepares the data folder, blocks the stop signals, binds the routes, starts the server and then
// waits in this thread until a signal ends it. Requests are answered elsewhere in the meantime, so
// the desk and the server must stay in scope until Stop has returned.
int Serve(const GlobalOptions& global, const ServeOptions& o, Output& out) {
  if (o.Port < 0 || o.Port > 65535) {
    out.Error("--port must be 0 to 65535");
    return kExitUsage;
  }
  GlobalOptions g = global;
  // Made a full path once, so that the sessions opened later and the message on the screen name
  // the same folder.
  g.Data = FullPath(g.Data);
  {
    // The folder is opened once before listening, so that a folder that
    // cannot be used is told at once.
    // A new folder is made here (the page then shows the first-run set-up).
    Output probe(false);
    // Creating the folder is allowed on this copy only; the desk's sessions get `g` with its own
    // setting.
    GlobalOptions first = g;
    first.CreateFolder = true;
    Session s(first, probe);
    if (!s.Open()) {
      out.Error("cannot open the data folder " + g.Data);
      return kExitFailure;
    }
    if (!o.Bureau.empty()) {
      if (!IsWebAddress(o.Bureau)) {
        out.Error("--bureau must be an http:// or https:// address");
        return kExitUsage;
      }
      // The address is written under the folder's lock, as any other writing operation would do
      // it. The session ends with this block, before a request can ask for a lock of its own.
      if (!s.LockForWriting("zdgxhl serve --bureau")) return kExitFailure;
      s.Config().BureauAddress = o.Bureau;
      if (!s.SaveConfig()) return kExitFailure;
    }
  }
  web::DeskOptions d;
  d.Bind = o.Bind;
  d.Port = o.Port;
  // Zero or a negative number becomes one second, and likewise one megabyte below.
  d.QuestionTimeout = std::chrono::seconds(std::max(1, o.QuestionTimeoutS));
  // Megabytes to bytes: 50 becomes 52428800. The cast comes before the shift because 2048 shifted
  // by 20 would no longer fit an int.
  d.MaxUpload = static_cast<std::size_t>(std::max(1, o.MaxUploadMb)) << 20;
  // Stop signals are taken by this thread only (sigwait below), not by the
  // server's threads.
  sigset_t stop = StopSignals();
  // Must come before the server starts its threads, since a new thread inherits the mask of the
  // one that creates it.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  web::DeskServer server(d);
  Desk desk(g, server);
  // The routes are in place before Start, so the first request already finds them.
  Bind(server, desk);
  std::string error;
  if (!server.Start(&error)) {
    out.Error(error);
    return kExitFailure;
  }
  if (o.Bind != "127.0.0.1" && o.Bind != "localhost" && o.Bind != "::1")
    std::cerr << "zdgxhl serve: warning: listening on " << o.Bind
              << ", not only this computer; the page and its token travel unencrypted over the network\n";
  std::cerr << "zdgxhl serve: the desk for " << g.Data << " is at\n  " << server.Url() << "\n"
            << "open this address (it holds this start's token); Ctrl+C ends\n"
            << std::flush;
  if (o.Open) {
    // The & at the end lets the shell return at once, so the desk does not wait for the browser to
    // close.
    const std::string cmd = "xdg-open '" + server.Url() + "' >/dev/null 2>&1 &";
    if (std::system(cmd.c_str()) != 0) std::cerr << "cannot open the browser; open the address by hand\n";
  }
  int sig = 0;
  // A stop signal that came after the blocking above is still pending and is taken here at once,
  // so a Ctrl+C during the start is not lost.
  sigwait(&stop, &sig);
  std::cerr << "zdgxhl serve: ending\n";
  // Stopped explicitly while the desk still exists: it is declared after the server and so
  // destroyed first, and the handlers refer to it.
  server.Stop();
  return kExitOk;
}

void RegisterServeCommand(const Registry& r) {
  // The parser writes into these members when the command line is read, after this function has
  // returned, so the options are kept alive and shared with the callback.
  auto serve = Keep<ServeOptions>();
  CLI::App* sv = r.Sub(&r.App, "serve", "the accountant's desk in the browser (a local web application)");
  sv->add_option("--port", serve->Port, "the port (0: a free one)")->capture_default_str();
  sv->add_option("--bind", serve->Bind, "the address to listen on")->capture_default_str();
  sv->add_flag("--open", serve->Open, "open the page in the browser");
  sv->add_option("--question-timeout", serve->QuestionTimeoutS, "seconds a question waits for the page (then no)")
      ->capture_default_str();
  sv->add_option("--max-upload-mb", serve->MaxUploadMb, "the largest upload in MB")->capture_default_str();
  sv->add_option("--bureau", serve->Bureau, "change the folder's bureau address first, e.g. http://127.0.0.1:8600");
  // The callback runs later as well, so it holds pointers to the global options and the output and
  // not the registry passed in; both must live until the command has run.
  const GlobalOptions* g = &r.Global;
  Output* out = &r.Out;
  sv->callback(r.RunAlone([serve, g, out] { return Serve(*g, *serve, *out); }));
}

}  // namespace cli
