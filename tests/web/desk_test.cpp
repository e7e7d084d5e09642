// The desk's server pieces without the library: the request checks, the
// page's questions, the host user interface's hooks, and the server itself on
// loopback (the token, the one-operation gate, the upload bound, the events).
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desk_server.h"
#include "json_page.h"
#include "f_UIServiceIntf.h"
#include "request_guard.h"
#include "core/host_core.h"
#include "ui/ui_service.h"

namespace {

using namespace std::chrono_literals;
using web::Verdict;

const std::string kToken(64, 'a');

// Runs one guard over a table of requests. The rows with a wrong Host or a foreign origin still
// carry the valid cookie: a good token must not make up for either.
TEST(RequestGuard, HostOriginAndTokenDecide) {
  web::RequestGuard guard(kToken, web::RequestGuard::HostsFor("127.0.0.1", 8765), web::TokenCookieName(8765));
  const std::string cookie = "x=1; zdgxhl_token_8765=" + kToken;
  struct Case {
    const char* Name;
    web::GuardInput In;
    Verdict Want;
  };
  // The strings of In are, in order, the Host, the Origin, the fetch site, the cookie header, the
  // header token and the token from the address; an empty string stands for one that was not sent.
  const Case cases[] = {
      {"cookie", {"127.0.0.1:8765", "", "", cookie, "", ""}, Verdict::kAllow},
      {"header token", {"localhost:8765", "", "", "", kToken, ""}, Verdict::kAllow},
      {"own origin", {"127.0.0.1:8765", "http://127.0.0.1:8765", "same-origin", cookie, "", ""}, Verdict::kAllow},
      {"address token sets the cookie", {"127.0.0.1:8765", "", "none", "", "", kToken}, Verdict::kAllowSetCookie},
      {"no token", {"127.0.0.1:8765", "", "", "", "", ""}, Verdict::kNoToken},
      {"wrong token of the same length", {"127.0.0.1:8765", "", "", "", std::string(64, 'b'), ""}, Verdict::kNoToken},
      {"token prefix", {"127.0.0.1:8765", "", "", "", kToken.substr(0, 63), ""}, Verdict::kNoToken},
      {"another port's cookie", {"127.0.0.1:8765", "", "", "zdgxhl_token_9999=" + kToken, "", ""}, Verdict::kNoToken},
      {"rebound DNS name", {"evil.example:8765", "", "", cookie, "", ""}, Verdict::kWrongHost},
      {"other port in Host", {"127.0.0.1:80", "", "", cookie, "", ""}, Verdict::kWrongHost},
      {"no Host", {"", "", "", cookie, "", ""}, Verdict::kWrongHost},
      {"foreign origin", {"127.0.0.1:8765", "http://evil.example", "", cookie, "", ""}, Verdict::kForeignOrigin},
      {"null origin", {"127.0.0.1:8765", "null", "", cookie, "", ""}, Verdict::kForeignOrigin},
      {"https origin of the same host", {"127.0.0.1:8765", "https://127.0.0.1:8765", "", cookie, "", ""},
       Verdict::kForeignOrigin},
      {"cross-site fetch", {"127.0.0.1:8765", "", "cross-site", cookie, "", ""}, Verdict::kForeignOrigin},
      {"same-site fetch", {"127.0.0.1:8765", "", "same-site", cookie, "", ""}, Verdict::kForeignOrigin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(guard.Check(c.In), c.Want);
  }
  // Blanks around names and values are dropped, so " t " gives "t". Names must match whole:
  // zdgxhl_token_1 is the start of zdgxhl_token_10 but must not pick up its value.
  EXPECT_EQ(web::RequestGuard::CookieValue(" a = 1 ;b=2;zdgxhl_token_1= t ", "zdgxhl_token_1"), "t");
  EXPECT_EQ(web::RequestGuard::CookieValue("zdgxhl_token_10=x", "zdgxhl_token_1"), "");
  EXPECT_NE(web::RequestGuard::NewToken(), web::RequestGuard::NewToken());
  EXPECT_THROW(web::RequestGuard("short", {}, "c"), std::invalid_argument);
}

// Ask blocks its caller, so the answers have to come from a second thread. The two rounds check
// that yes and no both travel back; the rest checks that silence counts as no.
TEST(DeskUI, AQuestionWaitsForThePageAndNoAnswerIsNo) {
  web::EventHub events;
  web::DeskUI ui(events, 300ms);
  // Answered from another thread while Ask waits.
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    // Read before the thread starts: the wait then begins at a known event, and a question
    // published before the page thread gets going is still found.
    const std::uint64_t before = events.Last();
    std::thread page([&] {
      auto got = events.Wait(before, 2s);
      ASSERT_FALSE(got.empty());
      ASSERT_NE(got[0].Frame.find("event: question"), std::string::npos);
      const std::string pending = ui.PendingJson();
      // The id is the number after the first colon of the pending JSON; stoull stops at the first
      // character that is no digit.
      const std::uint64_t id = std::stoull(pending.substr(pending.find(':') + 1));
      // A wrong id must leave the question open, since the right id is still accepted on the next
      // line. The second answer carries the opposite value, so one that got through could not pass
      // for a repeat.
      EXPECT_FALSE(ui.Answer(id + 1, true)) << "an answer to another question";
      EXPECT_TRUE(ui.Answer(id, answer));
      EXPECT_FALSE(ui.Answer(id, !answer)) << "a second answer";
    });
    EXPECT_EQ(ui.Ask("保存？"), answer);
    page.join();
  }
  // Nobody answers: no, after the timeout, and it is said so.
  const std::uint64_t before = events.Last();
  EXPECT_FALSE(ui.Ask("删除？"));
  bool toldTimeout = false;
  for (const auto& e : events.Wait(before, 0ms)) toldTimeout |= e.Frame.find("\"timeout\":true") != std::string::npos;
  EXPECT_TRUE(toldTimeout);
  EXPECT_EQ(ui.PendingJson(), "null");
  ui.CancelAll();
  EXPECT_FALSE(ui.Ask("再问？"));
}

// One scripted answer is set and two questions are asked. The first takes the script and does not
// reach the Ask hook; the second finds the script used up and does, which is why asked holds only
// the second text.
TEST(UIServiceHooks, QuestionsViewsAndMessagesGoToTheHooks) {
  zdgxhl::IntfPtr<zhost::UIService> ui = zhost::NewUIService({});
  std::vector<std::string> asked, shown;
  int views = 0;
  zhost::UIService::Hooks h;
  h.Ask = [&](const zdgxhl::WideString& t) {
    asked.push_back(zhost::ToUtf8(t));
    return zdgxhl::kAnswerCancel;
  };
  h.Show = [&](const zdgxhl::WideString& t, const zdgxhl::WideString&) { shown.push_back(zhost::ToUtf8(t)); };
  h.MakeView = [&] {
    ++views;
    return zdgxhl::NewAs<zdgxhl::IProgressView, zhost::RecordingProgressView>();
  };
  ui->SetHooks(h);
  ui->ScriptAnswers({zdgxhl::kAnswerOK});
  EXPECT_EQ(ui->Confirm(u"一", 0), zdgxhl::kAnswerOK) << "scripted answers come first";
  EXPECT_EQ(ui->Confirm(u"二", 0), zdgxhl::kAnswerCancel);
  ui->ShowMessage(u"完成", u"", 0);
  zdgxhl::IntfPtr<zdgxhl::IProgressView> v;
  ui->GetProgressView(v);
  EXPECT_TRUE(v);
  EXPECT_EQ(asked, std::vector<std::string>{"二"});
  EXPECT_EQ(shown, std::vector<std::string>{"完成"});
  EXPECT_EQ(views, 1);
}

// A desk on loopback with a page folder of its own and one operation that
// runs until the test lets it end.
class DeskOnLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = std::filesystem::temp_directory_path() / ("zdgxhl-desk-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(page_);
    std::ofstream(page_ / "index.html") << "<!doctype html><title>desk</title>";
    web::DeskOptions o;
    o.PageDir = page_.string();
    o.Token = kToken;
    o.MaxUpload = 4096;
    o.QuestionTimeout = 2s;
    desk_ = std::make_unique<web::DeskServer>(o);
    // The handler signals running_ and then waits on the same mutex; the wait gives the mutex up,
    // so the test can read running_ and call Release meanwhile. The five seconds bound the wait if
    // a test fails before it releases.
    desk_->Operation("POST", "/api/slow", "慢的操作", [this](const httplib::Request&) {
      std::unique_lock<std::mutex> g(mu_);
      running_ = true;
      cv_.notify_all();
      cv_.wait_for(g, 5s, [this] { return release_; });
      web::Reply r;
      r.Body = "{\"ok\":true}";
      return r;
    });
    desk_->Operation("POST", "/api/echo", "回显", [](const httplib::Request& q) {
      web::Reply r;
      r.Body = "{\"ok\":true,\"size\":" + std::to_string(q.body.size()) + "}";
      return r;
    });
    std::string error;
    ASSERT_TRUE(desk_->Start(&error)) << error;
  }
  void TearDown() override {
    // Frees a slow operation that is still waiting before the server is stopped; without it the
    // handler could hold on for the rest of its five seconds.
    Release();
    desk_->Stop();
    std::filesystem::remove_all(page_);
  }
  void Release() {
    std::lock_guard<std::mutex> g(mu_);
    release_ = true;
    cv_.notify_all();
  }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", desk_->Port());
    c.set_read_timeout(10, 0);
    return c;
  }
  httplib::Headers Token() { return {{"X-Zdgxhl-Token", kToken}}; }

  std::filesystem::path page_;
  std::unique_ptr<web::DeskServer> desk_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool running_ = false, release_ = false;
};

// Follows a browser's first visit: refused without a token, then let in by the token in the
// address, which is answered with a cookie and a redirect to the plain "/", then served by the
// cookie alone.
TEST_F(DeskOnLoopback, TokenIsNeededAndTheAddressTokenBecomesACookie) {
  httplib::Client c = Client();
  auto none = c.Get("/");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  auto op = c.Post("/api/echo", "", "text/plain");
  ASSERT_TRUE(op);
  EXPECT_EQ(op->status, 401);
  auto first = c.Get(("/?token=" + kToken).c_str());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);
  EXPECT_EQ(first->get_header_value("Location"), "/");
  const std::string cookie = first->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("zdgxhl_token_" + std::to_string(desk_->Port()) + "=" + kToken), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  auto withCookie = c.Get("/", {{"Cookie", "zdgxhl_token_" + std::to_string(desk_->Port()) + "=" + kToken}});
  ASSERT_TRUE(withCookie);
  EXPECT_EQ(withCookie->status, 200);
  EXPECT_NE(withCookie->body.find("desk"), std::string::npos);
  // Sent with a good token, so the 404 comes from the handling of the path and not from the token
  // check. %2F is an encoded slash: decoded, the path climbs out by ../../.
  auto climb = c.Get("/page/..%2F..%2Fetc%2Fpasswd", Token());
  ASSERT_TRUE(climb);
  EXPECT_EQ(climb->status, 404);
}

TEST_F(DeskOnLoopback, OneOperationAtATimeTheOtherIsToldWhatRuns) {
  std::thread slow([this] {
    httplib::Client c = Client();
    auto r = c.Post("/api/slow", Token(), "", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  });
  {
    // Waits until the slow handler has really begun, or the echo could win the gate and get 200.
    // The braces end the lock before Release takes the same mutex.
    std::unique_lock<std::mutex> g(mu_);
    ASSERT_TRUE(cv_.wait_for(g, 5s, [this] { return running_; }));
  }
  httplib::Client c = Client();
  auto busy = c.Post("/api/echo", Token(), "x", "text/plain");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 409);
  EXPECT_NE(busy->body.find("\"busy\":true"), std::string::npos);
  EXPECT_NE(busy->body.find("慢的操作"), std::string::npos);
  auto status = c.Get("/api/status", Token());
  ASSERT_TRUE(status);
  EXPECT_NE(status->body.find("\"running\":\"慢的操作\""), std::string::npos);
  Release();
  slow.join();
  auto after = c.Post("/api/echo", Token(), "x", "text/plain");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// The bound set in SetUp is 4096 bytes: 1000 fit, 100000 do not. Both calls carry the token, so
// size is all that separates them.
TEST_F(DeskOnLoopback, AnUploadPastTheBoundIsRefusedBeforeTheOperation) {
  httplib::Client c = Client();
  auto small = c.Post("/api/echo", Token(), std::string(1000, 'x'), "text/plain");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
  auto large = c.Post("/api/echo", Token(), std::string(100000, 'x'), "text/plain");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
}

TEST_F(DeskOnLoopback, EventsStreamTheOperationsStartAndEnd) {
  std::string stream;
  std::atomic<bool> sawEnd{false};
  std::thread listener([&] {
    httplib::Client c = Client();
    // Returning false makes the client drop the connection, which lets the thread finish once the
    // end event is in. The search runs over everything received so far because an event may be
    // split between two chunks.
    c.Get("/api/events", Token(), [&](const char* data, std::size_t n) {
      stream.append(data, n);
      sawEnd = stream.find("event: end") != std::string::npos;
      return !sawEnd;
    });
  });
  // The stream is open once /api/status says so is not observable; wait a little for it.
  std::this_thread::sleep_for(300ms);
  httplib::Client c = Client();
  auto r = c.Post("/api/echo", Token(), "x", "text/plain");
  ASSERT_TRUE(r);
  listener.join();
  EXPECT_NE(stream.find("event: start\ndata: {\"title\":\"回显\"}"), std::string::npos) << stream;
  EXPECT_TRUE(sawEnd);
}

TEST(PageArray, OnePageWithTheCountAndTotalsOfTheWholeList) {
  // Rows with a nested record whose money must not be summed, and a text
  // holding brackets and quotes that must not confuse the cut.
  const std::string answer =
      R"({"ok":true,"summaries":[)"
      R"({"WYID":"a","SRE":100.5,"YNSE":20.1,"QYXXItem":{"SRE":999}},)"
      R"({"WYID":"b],\"{","SRE":0.25,"YNSE":0},)"
      R"({"WYID":"c","SRE":-0.75,"YNSE":1e3})"
      R"(],"messages":["m"],"report":"","errors":[]})";
  struct Case {
    const char* Name;
    std::size_t Offset, Limit;
    const char* Ids;  // the WYIDs of the page, in order
  };
  // Ids are the raw JSON texts, each followed by |, so the second keeps its backslash. Offset 2
  // with limit 2 leaves one row, and offset 5 leaves none while total must still be 3.
  const Case cases[] = {
      {"first page", 0, 2, "a|b],\\\"{|"},
      {"last page, short", 2, 2, "c|"},
      {"past the end", 5, 2, ""},
      {"all", 0, 100, "a|b],\\\"{|c|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    web::PageRequest p;
    p.Offset = c.Offset;
    p.Limit = c.Limit;
    // The sums cover the whole list, not the page: SRE is 100.5 + 0.25 - 0.75 = 100 in each case,
    // and would be 1099 if the nested 999 were counted. MSSD is in no row and must come out as 0.
    p.Sums = {"SRE", "YNSE", "MSSD"};
    const std::string got = web::PageArray(answer, "summaries", p);
    EXPECT_NE(got.find("\"total\":3,"), std::string::npos) << got;
    // Exact decimal sums; 1e3 is no plain amount, so that sum is not told.
    EXPECT_NE(got.find(R"("totals":{"SRE":100,"YNSE":null,"MSSD":0})"), std::string::npos) << got;
    EXPECT_NE(got.find(R"("messages":["m"])"), std::string::npos) << got;
    std::string ids;
    for (std::size_t at = got.find("\"WYID\":\""); at != std::string::npos; at = got.find("\"WYID\":\"", at + 1)) {
      // The pattern searched for is 8 characters long, so the value starts at at + 8. A backslash
      // skips two characters, which keeps the escaped quote in the second id from ending the value
      // early.
      std::size_t end = at + 8;
      while (got[end] != '"') end += got[end] == '\\' ? 2 : 1;
      ids += got.substr(at + 8, end - at - 8) + "|";
    }
    EXPECT_EQ(ids, c.Ids) << got;
    // The nested record travels whole with its row.
    EXPECT_EQ(got.find(R"("QYXXItem":{"SRE":999})") != std::string::npos, std::string(c.Ids).rfind("a|", 0) == 0);
  }
  // Anything that is not an answer with that array comes back as it stands.
  for (const std::string& odd : {std::string(""), std::string("[1,2]"), std::string(R"({"summaries":{}})"),
                                std::string(R"({"summaries":[{"SRE":1},)"), std::string(R"({"other":[1]})")})
    EXPECT_EQ(web::PageArray(odd, "summaries", {}), odd);
  // An empty list: a count of zero and sums of zero.
  web::PageRequest p;
  // No offset or limit is set, so the defaults 0 and 100 show in the answer. The paging fields go
  // in front and the rest of the object follows unchanged.
  p.Sums = {"SRE"};
  EXPECT_EQ(web::PageArray(R"({"ok":true,"summaries":[]})", "summaries", p),
            R"({"total":0,"offset":0,"limit":100,"totals":{"SRE":0},"ok":true,"summaries":[]})");
}

}  // namespace
