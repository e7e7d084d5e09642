/*
 * Checks the XML a tax bureau receives: the outer envelope, the declaration body inside it, the
 * ZIP package carried as Base64 inside that, and the two documents in the package. Data flows as a
 * chain of streams: envelope text goes through a TreeReader into a DeclarationBodyReader, whose
 * own TreeReader feeds a Base64 decoder that stores the package in memory or on disk. A
 * PackageWalker then sorts the unpacked entries into the streamed report and the buffered
 * certificate, and the results are compared with each other. Failures come back as false plus a
 * CheckError, where the code separates a malformed request from a rejected document.
 */
#include "envelope_check.h"

#include <pugixml.hpp>

#include <cstring>
#include <fstream>
#include <memory>

#include "bureau_util.h"
#include "xml_sax.h"

namespace bureau {

namespace {

// pugixml drops a DOCTYPE silently unless parse_doctype is set. Without that flag Parse would find
// no doctype node and could not refuse the document.
constexpr unsigned kParse = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype;

// Returns false so that a check can fill in the error and leave its function in one return
// statement.
bool Fail(CheckError& e, int code, std::string reason) {
  e.Code = code;
  e.Reason = std::move(reason);
  return false;
}

// Character data of an element (text and CDATA children joined).
std::string TextOf(const pugi::xml_node& n) {
  // Looks at direct children alone, so text inside a child element is left out: ab followed by a
  // CDATA section holding c gives abc.
  std::string s;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  return s;
}

// Skips text, comments and other non-element nodes, so that positions in the result count elements
// alone.
std::vector<pugi::xml_node> Elements(const pugi::xml_node& n) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) out.push_back(c);
  return out;
}

// Parses a UTF-8 document; refuses a DOCTYPE.
bool Parse(pugi::xml_document& doc, const std::string& bytes, const std::string& what, CheckError& e) {
  // The encoding is forced to UTF-8, so whatever encoding the XML declaration names has no
  // influence on how the bytes are read.
  pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), kParse, pugi::encoding_utf8);
  if (!r)
    return Fail(e, kRejectedDocument,
                what + "不是格式正确的 XML：" + r.description() + "（位置 " + std::to_string(r.offset) + "）");
  // A doctype node sits beside the root element, not under it, so scanning the top level is
  // enough.
  for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_doctype) return Fail(e, kRejectedDocument, what + "含有 DOCTYPE，不予接收");
  return true;
}

// The element children of `n` must be exactly `names`, in order, each
// without element children of its own (except those listed in `nested`).
bool ExactChildren(const pugi::xml_node& n, const std::vector<std::string>& names, Fields& out,
                   const std::string& what, CheckError& e, const std::vector<std::string>& nested = {}) {
  // Walks the names and the children side by side and stops at the first difference. Fields are
  // appended to out on the way, so after a failure out still holds those that came before the
  // mismatch.
  auto kids = Elements(n);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i >= kids.size())
      return Fail(e, kRejectedDocument, what + "缺少元素 " + names[i]);
    if (names[i] != kids[i].name())
      return Fail(e, kRejectedDocument,
                  what + "第 " + std::to_string(i + 1) + " 个元素应为 " + names[i] + "，实为 " + kids[i].name());
    // A name listed in nested may have child elements, but what goes into out is still its direct
    // text and not that of its children.
    bool mayNest = false;
    for (const auto& x : nested) mayNest = mayNest || x == names[i];
    if (!mayNest && !Elements(kids[i]).empty())
      return Fail(e, kRejectedDocument, what + "元素 " + names[i] + " 不应含有子元素");
    out.emplace_back(names[i], TextOf(kids[i]));
  }
  if (kids.size() > names.size())
    return Fail(e, kRejectedDocument, what + "含有多余的元素 " + kids[names.size()].name());
  return true;
}

// Tests the shape yyyy-MM-dd and not the calendar: month and day ranges are not examined. The size
// test comes first so that the fixed positions exist when they are read.
bool IsDate(const std::string& s) {
  return s.size() == 10 && s[4] == '-' && s[7] == '-' && AllDigits(s.substr(0, 4)) && AllDigits(s.substr(5, 2)) &&
         AllDigits(s.substr(8, 2));
}

// sum += value; false when the total passes what an amount may hold (with
// room left for rounding to cents).
bool Add(Amount& sum, Amount value) {
  constexpr Amount kLimit = 9'000'000'000'000'000'000;
  // The builtin stores the wrapped result even when it overflows, so sum means nothing after a
  // false return. Callers must refuse the document or stop using that total.
  return !__builtin_add_overflow(sum, value, &sum) && sum <= kLimit && sum >= -kLimit;
}

// Once this has passed, the same fields can be dereferenced from ParseAmount without another test,
// and later sums rely on that. A column that gets summed must therefore be in the list checked
// here.
bool Amounts(const Fields& f, const std::vector<std::string>& names, const std::string& what, CheckError& e) {
  for (const auto& n : names)
    if (!ParseAmount(FieldOf(f, n)))
      return Fail(e, kRejectedDocument, what + "的 " + n + " 不是数值：\"" + FieldOf(f, n) + "\"");
  return true;
}

// The name lists from here on are compared by position, so their order is part of the format:
// moving an entry changes which documents are accepted.
const std::vector<std::string> kHeadNames = {"tran_id", "channel_id", "tran_seq", "tran_date", "tran_time"};
const std::vector<std::string> kExpandNames = {"dzqjbs", "Password",   "jywysbh",         "nsrsbh",
                                               "swjgdm", "version",    "btfdwbh",         "dzbszhh",
                                               "ProdouctVersion", "sequenceid"};
const std::vector<std::string> kBodyNames = {"jywysbh", "yzpzzlDm", "djxh",    "sblxDm",  "ywbw",  "sssqq",
                                             "sssqz",   "slswjgDm", "version", "yzpzxh", "ywlxDm"};
const std::vector<std::string> kReportHead = {
    "kjywrsbh", "kjywrmc", "hyDm",     "djzclxDm", "kjywrdjxh", "skssqq",  "skssqz",     "tbrq1",  "sbrq",
    "dlsbrq",   "kjrs",    "fddbrfzrxm", "jbrxm",  "slrxm",     "slrDm",   "dljgbsrxm",  "dljbrzyzjhm",
    "slrq",     "lrrq",    "slswjgDm", "slswjgMc", "sblxDm",    "kjywrsshybz", "dljg",   "ssglyDm", "ykwk"};
const std::vector<std::string> kReportRow = {
    "xh",         "sfmxsb",     "sfhgt",      "ssgsnsrsbh", "ssgsnsrmc", "ssgsdjxh", "ssgsjdxzDm", "ssgszgswskfjDm",
    "nsrxm",      "gjhdqszdm",  "gjhdqmc",    "zzlxdm",     "zzlxmc",    "zzhm",     "nsrsbh",     "djxh",
    "sdxmdm",     "sdxmmc",     "sdqjq",      "sdqjz",      "sre",       "mssdje",   "ylbxje",     "yilbxje",
    "sybxje",     "zfgjjje",    "ccyzje",     "yxkcdfye",   "sqkcxmqtje", "sqkcxmjehj", "jcfye",   "zykcdjze",
    "ynssde",     "sl1",        "sskcs",      "zspmDm",     "ynse",      "jmse",     "yingkjse",   "ykjse",
    "ybtse",      "bz"};
// Must contain each row column named in kTotals, because CheckRow adds those up without testing
// the parse result again. It also holds sl1 and sskcs, which have to be numeric but have no total.
const std::vector<std::string> kRowAmounts = {"sre",     "mssdje",   "ylbxje",     "yilbxje",    "sybxje",
                                              "zfgjjje", "ccyzje",   "yxkcdfye",   "sqkcxmqtje", "sqkcxmjehj",
                                              "jcfye",   "zykcdjze", "ynssde",     "sl1",        "sskcs",
                                              "ynse",    "jmse",     "yingkjse",   "ykjse",      "ybtse"};
// Totals element and the row element it sums.
const std::vector<std::pair<std::string, std::string>> kTotals = {
    {"hjSre", "sre"},         {"hjMssdje", "mssdje"},         {"hjYlbxje", "ylbxje"},
    {"hjYilbxje", "yilbxje"}, {"hjSybxje", "sybxje"},         {"hjZfgjjje", "zfgjjje"},
    {"hjCcyzje", "ccyzje"},   {"hjYxkcdfye", "yxkcdfye"},     {"hjSqkcxmqtje", "sqkcxmqtje"},
    {"hjSqkcxmjehj", "sqkcxmjehj"}, {"hjJcfye", "jcfye"},     {"hjZykcdjze", "zykcdjze"},
    {"hjYnssde", "ynssde"},   {"hjYnse", "ynse"},             {"hjJmse", "jmse"},
    {"hjYingkjse", "yingkjse"}, {"hjYkjse", "ykjse"},         {"hjYbtse", "ybtse"}};
const std::vector<std::string> kCertRow = {
    "xh",        "kjywrdjxh", "kjywrsbh",   "kjywrmc",  "sfhgt",     "ssgsdjxh",    "ssgsnsrsbh", "ssgsnsrmc",
    "zsjgDm",    "zgswjgDm",  "zgswskfjDm", "djzclxDm", "dwlsgxDm",  "zsxmDm",      "grsdssdxmDm", "zspmDm",
    "skssqq",    "skssqz",    "sl1",        "yjse",     "ybtse",     "ynssde",      "ynse",       "jmse",
    "mssre",     "sre",       "yzpzzlDm",   "jkqx",     "yskmDm",    "ysfpblDm",    "skgkDm",     "zsdlfsDm",
    "nssbrq",    "skzlDm",    "sksxDm",     "sbfsDm",   "yjkqx",     "yzfsrq",      "hyDm",       "zsfsDm",
    "zzsnsrlxDm", "kssl",     "kjskrc",     "zfsrrc",   "jsyj",      "kcse",        "jdxzDm",     "ssglyDm",
    "skssswjgDm", "lrrDm",    "zcbbtzsxh"};

bool RootOf(const pugi::xml_document& doc, const std::string& type, const std::string& what, pugi::xml_node& root,
            CheckError& e) {
  // The root is handed back through the parameter, also on failure. In pugixml a missing attribute
  // has an empty value, so a document without xsi:type is refused by the same comparison as one
  // with the wrong type.
  root = doc.document_element();
  if (std::string(root.name()) != "taxML") return Fail(e, kRejectedDocument, what + "的根元素不是 taxML");
  if (type != root.attribute("xsi:type").value())
    return Fail(e, kRejectedDocument, what + "的 xsi:type 应为 " + type + "，实为 \"" +
                                          root.attribute("xsi:type").value() + "\"");
  return true;
}

// ---------------------------------------------------------------- the report, streamed
// A small tree of one part of a document: the head, the totals, one row.
struct Node {
  std::string Name;
  XmlAttributes Attributes;
  std::string Text;     // character data, as TextOf gives it
  std::string Segment;  // the text since the last child began
  // Children are held by pointer so that a Node keeps its address while this vector grows. The
  // readers' stacks hold raw pointers to open elements and depend on that.
  std::vector<std::unique_ptr<Node>> Kids;
  // Gives the first child of that name, or null when there is none. The pointer belongs to this
  // node and dies with it.
  const Node* Child(const std::string& name) const {
    for (const auto& k : Kids)
      if (k->Name == name) return k.get();
    return nullptr;
  }
};

// An empty string counts as blank. The four characters are the ones XML defines as white space.
bool OnlyBlanks(const std::string& s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// The text since the last child began joins the element's text unless it is
// only blanks (as between elements laid out on lines).
void FlushSegment(Node& n) {
  // Mirrors pugixml's default of dropping text nodes that are all white space, so both kinds of
  // tree give the same text. A line break and indent between two children vanish, while the blanks
  // in " b " stay because the stretch has other characters.
  if (!n.Segment.empty() && !OnlyBlanks(n.Segment)) n.Text += n.Segment;
  n.Segment.clear();
}

// A small document read into a tree, except the text of one element (the
// first child of the root with the given name), which is handed to a sink as
// it arrives, its blank-only stretches dropped as FlushSegment drops them:
// the envelope's body, the declaration's ywbw. What the tree keeps is bounded.
class TreeReader : public SaxHandler {
 public:
  // Counts elements below the root; the root itself is not included.
  static constexpr std::size_t kMaxNodes = 100000;
  // 64u << 20 is 67,108,864 bytes. Text passed directly to the sink does not count, so a large
  // streamed element can exceed this by far.
  static constexpr std::size_t kMaxKept = 64u << 20;  // text bytes kept in all

  TreeReader(std::string what, std::string streamed, std::function<void(std::string_view)> sink)
      : what_(std::move(what)), streamed_(std::move(streamed)), sink_(std::move(sink)) {}

  bool Start(const std::string& name, const XmlAttributes& attributes) override {
    // A child's start tag ends the parent's current stretch of text. Closing it here lets the text
    // before and after the child be judged for blanks separately.
    if (!stack_.empty()) EndSegment(*stack_.back());
    if (stack_.empty()) {
      // The root lives in a member and not on the heap, and it returns early, so it can neither be
      // counted nor be the streamed element.
      root_.Name = name;
      root_.Attributes = attributes;
      stack_.push_back(&root_);
      return true;
    }
    if (++nodes_ > kMaxNodes) return Stop("含有过多的元素");
    auto kid = std::make_unique<Node>();
    kid->Name = name;
    kid->Attributes = attributes;
    // Taken before the move below, which hands over ownership but leaves the node at the same
    // address.
    Node* raw = kid.get();
    // A stack of one means the new element is a direct child of the root. A second element of the
    // same name becomes an ordinary node, kept under the size limit, and is left for the later
    // check of the children to refuse.
    if (stack_.size() == 1 && !streamedSeen_ && name == streamed_) {
      streamedSeen_ = true;
      streaming_ = raw;
    }
    stack_.back()->Kids.push_back(std::move(kid));
    stack_.push_back(raw);
    return true;
  }
  bool Text(std::string_view text) override {
    // Needs an open element, so the SAX reader must report text inside the root alone.
    Node& n = *stack_.back();
    if (&n == streaming_) {
      // Once a stretch has shown a non-blank character, the rest goes straight to the sink, blanks
      // included. The comma is there because the sink returns nothing and the method must return
      // true.
      if (content_) return sink_(text), true;
      if (!OnlyBlanks(std::string(text))) {
        content_ = true;
        // Held blanks turned out to lead real text, so they go out first to keep the order. With
        // "\n " in one piece and "QUJD" in the next, the sink gets both, in that order.
        if (!pending_.empty()) sink_(pending_);
        pending_.clear();
        sink_(text);
        return true;
      }
      // Blanks whose fate is undecided are kept in memory, so they count against the limit as
      // well. Otherwise an endless run of spaces could grow without bound.
      if (kept_ + text.size() > kMaxKept) return Stop("的文字过长");
      kept_ += text.size();
      pending_.append(text.data(), text.size());
      return true;
    }
    if (kept_ + text.size() > kMaxKept) return Stop("的文字过长");
    kept_ += text.size();
    n.Segment.append(text.data(), text.size());
    return true;
  }
  bool End(const std::string&) override {
    // Flushes before the pop, while the closing element is still on top. The name is not compared
    // here; matching tags is the SAX reader's work.
    EndSegment(*stack_.back());
    stack_.pop_back();
    return true;
  }

  const Node& Root() const { return root_; }
  const std::string& StopReason() const { return stopReason_; }

 private:
  void EndSegment(Node& n) {
    // For the streamed element nothing is stored in the node, so its Text in the finished tree is
    // empty. Code that needs the content must take it from the sink.
    if (&n != streaming_) return FlushSegment(n);
    // Reaching this with blanks still pending means the stretch had nothing else. They are dropped
    // and their bytes returned to the budget, and the next stretch starts undecided.
    kept_ -= pending_.size();
    pending_.clear();
    content_ = false;
  }
  bool Stop(const std::string& why) {
    // Returning false from a handler method makes the SAX reader stop. The reason is stored here
    // because the reader knows that it was stopped but not why.
    stopReason_ = what_ + why;
    return false;
  }

  const std::string what_, streamed_;
  std::function<void(std::string_view)> sink_;
  Node root_;
  // The open elements from the root inwards, without ownership. The nodes belong to root_ and to
  // the Kids below it.
  std::vector<Node*> stack_;
  Node* streaming_ = nullptr;
  bool streamedSeen_ = false, content_ = false;
  std::string pending_;  // blanks at the start of a stretch of the streamed text
  std::size_t nodes_ = 0, kept_ = 0;
  std::string stopReason_;
};

// Why a document read with a SaxReader over a TreeReader is refused.
bool Malformed(const SaxReader& r, const TreeReader& t, const std::string& what, int code, CheckError& e) {
  // The order matters: a DOCTYPE and a stop by the handler both have a more exact message than the
  // general syntax error, so they are asked about first.
  if (r.SawDoctype()) return Fail(e, code, what + "含有 DOCTYPE，不予接收");
  if (r.Stopped()) return Fail(e, code, t.StopReason());
  return Fail(e, code, what + "不是格式正确的 XML：" + r.Error() + "（位置 " + std::to_string(r.ErrorOffset()) + "）");
}

// An absent attribute and an empty one both come back as an empty string, so callers cannot tell
// them apart.
std::string AttributeOf(const Node& n, const std::string& name) {
  for (const auto& a : n.Attributes)
    if (a.first == name) return a.second;
  return {};
}

// Strict Base64 (as Base64DecodeStrict) decoded as the text arrives.
class Base64Stream {
 public:
  explicit Base64Stream(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {}
  // A group of four characters may be split between calls, since quad_, fill_ and pad_ keep their
  // values. Feeding "TW" and then "Fu" emits nothing at first and then "Man". After an error
  // further input is ignored, though bytes from earlier calls have already reached the sink, so
  // Finish has to be asked before they are used.
  void Feed(std::string_view text) {
    if (failed_) return;
    out_.clear();
    for (char c : text) {
      ++count_;
      int v;
      if (c == '=') {
        // Padding may stand in the third or fourth place only, so at least two characters of the
        // group must be there. This also refuses an extra '=' after a finished group, when fill_
        // is back at 0.
        const int k = int(fill_);
        if (k < 2) return Failed();
        v = 0;
        ++pad_;
      } else {
        if (pad_) return Failed();  // data after padding
        v = Base64Value(c);
        if (v < 0) return Failed();
      }
      quad_[fill_++] = v;
      if (fill_ == 4) {
        // Four 6-bit values make 24 bits. For "TWFu" they are 19, 22, 5 and 46, which give
        // 0x4D616E, the bytes of "Man".
        const unsigned n = unsigned(quad_[0]) << 18 | unsigned(quad_[1]) << 12 | unsigned(quad_[2]) << 6 |
                           unsigned(quad_[3]);
        out_ += char((n >> 16) & 0xFF);
        // Each padding character takes one byte off the group: "TQ==" has pad_ at 2 and emits the
        // single byte 'M'.
        if (pad_ < 2) out_ += char((n >> 8) & 0xFF);
        if (pad_ < 1) out_ += char(n & 0xFF);
        fill_ = 0;  // after a padded group pad_ stays set: nothing may follow
      }
    }
    // Sent once per call, not per group, which keeps the number of sink calls low.
    if (!out_.empty()) sink_(out_);
  }
  // True when the whole text was valid.
  bool Finish() const { return !failed_ && count_ > 0 && fill_ == 0; }

 private:
  void Failed() { failed_ = true; }
  std::function<void(std::string_view)> sink_;
  int quad_[4] = {0, 0, 0, 0};
  std::size_t fill_ = 0;
  int pad_ = 0;
  bool failed_ = false;
  std::uint64_t count_ = 0;
  std::string out_;
};

// ExactChildren over a small tree.
bool ExactKids(const Node& n, const std::vector<std::string>& names, Fields& out, const std::string& what,
               CheckError& e) {
  // The wording and order of failures match ExactChildren, so a sender sees the same reasons
  // whichever kind of tree a document is read into. Here an element with children of its own is
  // refused without exception.
  const auto& kids = n.Kids;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i >= kids.size()) return Fail(e, kRejectedDocument, what + "缺少元素 " + names[i]);
    if (names[i] != kids[i]->Name)
      return Fail(e, kRejectedDocument,
                  what + "第 " + std::to_string(i + 1) + " 个元素应为 " + names[i] + "，实为 " + kids[i]->Name);
    if (!kids[i]->Kids.empty()) return Fail(e, kRejectedDocument, what + "元素 " + names[i] + " 不应含有子元素");
    out.emplace_back(names[i], kids[i]->Text);
  }
  if (kids.size() > names.size())
    return Fail(e, kRejectedDocument, what + "含有多余的元素 " + kids[names.size()]->Name);
  return true;
}

// Reads the withholding report from its SAX events: the parts around the rows
// are kept as a small tree and checked at the end, each row is checked and
// summed when it closes and then dropped. The first failure of a row is kept
// and reported after the failures of the parts before the rows, in the order
// the checks of the whole document have.
class ReportReader : public SaxHandler {
 public:
  static constexpr std::size_t kMaxNodes = 100000;  // outside the rows, and in one row
  // 1 << 20 is 1,048,576 bytes, compared with what the element already holds plus the new piece.
  static constexpr std::size_t kMaxText = 1 << 20;  // of one element

  ReportReader(ReportDoc& rep, const std::string& sssqq, const std::string& sssqz)
      : rep_(rep), sssqq_(sssqq), sssqz_(sssqz) {}

  bool Start(const std::string& name, const XmlAttributes& attributes) override {
    if (!stack_.empty()) FlushSegment(*stack_.back());
    if (stack_.empty()) {
      root_.Name = name;
      root_.Attributes = attributes;
      stack_.push_back(&root_);
      return true;
    }
    // With four elements open, the new one is the fifth level: root, kjgrsdsbgbBzds, body,
    // kjgrsdsbgbs, row. Its name is not tested here, so a stranger among the rows is still treated
    // as a row and refused by CheckRow with its number.
    if (!inRow_ && stack_.size() == 4 && stack_[1]->Name == "kjgrsdsbgbBzds" && stack_[2]->Name == "body" &&
        stack_[3]->Name == "kjgrsdsbgbs") {
      // The row is kept outside its parent's Kids, so the list element stays empty in the tree and
      // memory holds one row at a time, however long the report is.
      row_ = Node{};
      row_.Name = name;
      inRow_ = true;
      rowNodes_ = 0;
      // Taken before the push, so it is the stack size that End sees once the row itself has been
      // popped.
      rowDepth_ = stack_.size();
      stack_.push_back(&row_);
      return true;
    }
    // Picks the counter and increments it in one step. The row counter starts again with each row,
    // so the limit applies to a single row and not to their number.
    if (++(inRow_ ? rowNodes_ : nodes_) > kMaxNodes) return Stop("含有过多的元素");
    auto kid = std::make_unique<Node>();
    kid->Name = name;
    kid->Attributes = attributes;
    Node* raw = kid.get();
    stack_.back()->Kids.push_back(std::move(kid));
    stack_.push_back(raw);
    return true;
  }
  bool Text(std::string_view text) override {
    Node& n = *stack_.back();
    if (n.Text.size() + n.Segment.size() + text.size() > kMaxText) return Stop("元素 " + n.Name + " 的文字过长");
    n.Segment.append(text.data(), text.size());
    return true;
  }
  bool End(const std::string&) override {
    FlushSegment(*stack_.back());
    stack_.pop_back();
    // Tells the end of the row from the end of an element inside it. With rowDepth_ at 4, closing
    // a field of the row leaves 5 on the stack and closing the row leaves 4.
    if (inRow_ && stack_.size() == rowDepth_) {
      inRow_ = false;
      Row(row_);
      // Frees the fields of the finished row before the next one starts.
      row_ = Node{};
    }
    return true;
  }

  const std::string& StopReason() const { return stopReason_; }

  // The checks of the whole report, once it has been read.
  bool Conclude(CheckError& e) {
    const std::string what = "代扣代缴报告表";
    if (root_.Name != "taxML") return Fail(e, kRejectedDocument, what + "的根元素不是 taxML");
    // Runs through the attributes without stopping at the first match, then compares; a missing
    // type stays empty and is refused.
    std::string type;
    for (const auto& a : root_.Attributes)
      if (a.first == "xsi:type") type = a.second;
    if (type != "kjgrsdsbgbYwbw")
      return Fail(e, kRejectedDocument, what + "的 xsi:type 应为 kjgrsdsbgbYwbw，实为 \"" + type + "\"");
    const auto& top = root_.Kids;
    if (top.size() != 1 || top[0]->Name != "kjgrsdsbgbBzds")
      return Fail(e, kRejectedDocument, what + "应只含一个 kjgrsdsbgbBzds 元素");
    const auto& parts = top[0]->Kids;
    if (parts.size() != 3 || parts[0]->Name != "head" || parts[1]->Name != "body" || parts[2]->Name != "bodyAffix")
      return Fail(e, kRejectedDocument, what + "的 kjgrsdsbgbBzds 应依次含 head、body、bodyAffix");
    if (!ExactKids(*parts[0], kReportHead, rep_.Head, what + "表头", e)) return false;
    const auto& body = parts[1]->Kids;
    if (body.size() != 2 || body[0]->Name != "kjgrsdsbgbs" || body[1]->Name != "kjgrsdsbgbHj")
      return Fail(e, kRejectedDocument, what + "的 body 应依次含 kjgrsdsbgbs、kjgrsdsbgbHj");
    if (rows_ == 0) return Fail(e, kRejectedDocument, what + "没有明细行");
    // The stored row failure surfaces here, after the head and the layout of the body have been
    // checked. It must come before the totals, because the sums stop growing at the first bad row.
    if (rowFailed_) {
      e = rowError_;
      return false;
    }
    std::vector<std::string> totalNames;
    for (const auto& t : kTotals) totalNames.push_back(t.first);
    if (!ExactKids(*body[1], totalNames, rep_.Totals, what + "合计", e)) return false;
    if (!Amounts(rep_.Totals, totalNames, what + "合计", e)) return false;
    // The index ties three parallel lists together: kTotals, sums_ and overflow_ all have the same
    // length and order.
    for (std::size_t i = 0; i < kTotals.size(); ++i) {
      const auto& [total, column] = kTotals[i];
      // The summary-data form takes the withheld amounts of each row from the
      // bureau's data while its totals count them as zero: not summed there.
      if (rep_.SummaryKind && (column == "yingkjse" || column == "ykjse")) continue;
      if (overflow_[i]) return Fail(e, kRejectedDocument, what + "明细的 " + column + " 之和过大");
      // Cannot be empty, since Amounts has just parsed the same totals.
      Amount stated = *ParseAmount(FieldOf(rep_.Totals, total));
      // Both sides are rounded to cents before the comparison, so a difference that disappears in
      // the rounding is accepted, while the message shows the unrounded sum.
      if (RoundCents(sums_[i]) != RoundCents(stated))
        return Fail(e, kRejectedDocument, what + "合计 " + total + "（" + FormatAmount(stated) + "）与明细之和（" +
                                              FormatAmount(sums_[i]) + "）不符");
    }
    const std::string kjrs = FieldOf(rep_.Head, "kjrs");
    // The first-character test refuses leading zeros: 12 passes, 012 and 0 do not.
    if (!AllDigits(kjrs) || kjrs == "0" || kjrs[0] == '0')
      return Fail(e, kRejectedDocument, what + "表头的扣缴人数 kjrs 无效：\"" + kjrs + "\"");
    if (!IsDate(FieldOf(rep_.Head, "skssqq")) || !IsDate(FieldOf(rep_.Head, "skssqz")))
      return Fail(e, kRejectedDocument, what + "表头的所属期不是 yyyy-MM-dd 日期");
    if (FieldOf(rep_.Head, "kjywrsbh").empty() || FieldOf(rep_.Head, "kjywrdjxh").empty())
      return Fail(e, kRejectedDocument, what + "表头缺少扣缴义务人识别号或登记序号");
    // Set as the last step, so RowCount is filled in only for a report that passed. The
    // certificate's head count is compared with it later.
    rep_.RowCount = rows_;
    return true;
  }
  // A row whose income period is not the declaration's.
  bool PeriodMismatch() const { return periodMismatch_; }

 private:
  bool Stop(const std::string& why) {
    stopReason_ = "代扣代缴报告表" + why;
    return false;
  }
  void Row(const Node& r) {
    // Counts before checking, so the first row has number 1, the value its xh must show. Rows
    // after a failed one are still counted but no longer checked.
    const std::size_t index = static_cast<std::size_t>(++rows_);
    if (rowFailed_) return;
    CheckError e;
    if (!CheckRow(r, index, e)) {
      rowFailed_ = true;
      rowError_ = e;
    }
  }
  bool CheckRow(const Node& r, std::size_t index, CheckError& e) {
    const std::string where = "代扣代缴报告表第 " + std::to_string(index) + " 行";
    if (r.Name != "kjgrsdsbgbMx") return Fail(e, kRejectedDocument, where + "不是 kjgrsdsbgbMx");
    // The presence of hzsjbh decides the kind of row. The first row fixes the kind for the report
    // and the others must agree, because the kind changes both the expected columns and which
    // totals are compared.
    const bool summary = r.Child("hzsjbh") != nullptr;
    if (index == 1) rep_.SummaryKind = summary;
    if (summary != rep_.SummaryKind) return Fail(e, kRejectedDocument, where + "与其它行的种类不同");
    // A copy, because the two extra columns of a summary row are appended at its end, which is
    // where they must stand in the document.
    std::vector<std::string> names = kReportRow;
    if (summary) {
      names.push_back("hzsjbh");
      names.push_back("jymxbz");
    }
    Fields f;
    if (!ExactKids(r, names, f, where, e)) return false;
    // Compared as text, so row 3 must say exactly 3; 03 is refused. This also rules out gaps and
    // repeated rows.
    if (FieldOf(f, "xh") != std::to_string(index))
      return Fail(e, kRejectedDocument, where + "的序号 xh 应为 " + std::to_string(index));
    if (!Amounts(f, kRowAmounts, where, e)) return false;
    if (FieldOf(f, "ssgsnsrsbh").empty()) return Fail(e, kRejectedDocument, where + "缺少上市公司纳税人识别号");
    // The overflow mark is tested first and stays set, so a sum that has gone past the limit is
    // not touched again. The row itself does not fail: Conclude reports the overflow, and skips it
    // for a column it does not compare.
    for (std::size_t i = 0; i < kTotals.size(); ++i)
      if (!overflow_[i] && !Add(sums_[i], *ParseAmount(FieldOf(f, kTotals[i].second)))) overflow_[i] = true;
    rep_.Companies.insert(FieldOf(f, "ssgsnsrsbh"));
    if (TrueText(FieldOf(f, "sfhgt"))) rep_.AnyStockConnect = true;
    // Noted and not refused at once, so that the report's own errors and the mismatches of its
    // head are reported before it.
    if (FieldOf(f, "sdqjq") != sssqq_ || FieldOf(f, "sdqjz") != sssqz_) periodMismatch_ = true;
    // Moves the fields away, so it has to stay after the last use of f. Ordinary rows are not
    // kept; what remains of them is the sums, the company numbers and the flags.
    if (summary) rep_.SummaryRows.push_back(std::move(f));
    return true;
  }

  ReportDoc& rep_;
  const std::string sssqq_, sssqz_;
  Node root_, row_;
  std::vector<Node*> stack_;
  bool inRow_ = false;
  std::size_t rowDepth_ = 0, nodes_ = 0, rowNodes_ = 0;
  long long rows_ = 0;
  bool rowFailed_ = false, periodMismatch_ = false;
  CheckError rowError_;
  std::vector<Amount> sums_ = std::vector<Amount>(kTotals.size(), 0);
  std::vector<bool> overflow_ = std::vector<bool>(kTotals.size(), false);
  std::string stopReason_;
};

// Walks the business package: each entry is read as it is unpacked, its root
// element deciding what it is: the report goes through the report reader, the
// certificate (small: one row per summary) is kept for the tree reader.
class PackageWalker : public ZipVisitor {
 public:
  PackageWalker(Declaration& decl, const std::string& sssqq, const std::string& sssqz)
      : decl_(decl), report_(decl.Report, sssqq, sssqz) {}

  // Gives the new entry a clean state. The sniffer is replaced in place, so the new SaxReader is
  // bound to a fresh handler at the same address. haveReport_ and haveCert_ are left alone because
  // they cover the whole package.
  bool Begin(const std::string& name, std::string&) override {
    name_ = name;
    kind_ = Kind::Unknown;
    head_.clear();
    size_ = 0;
    root_ = RootSniffer{};
    sniff_ = std::make_unique<SaxReader>(root_);
    sax_.reset();
    return true;
  }
  bool Piece(std::string_view bytes, std::string&) override {
    if (failed_) return false;
    // Counts unpacked bytes, which become ReportSize if the entry is the report.
    size_ += bytes.size();
    if (kind_ == Kind::Unknown) {
      // the start of the entry is kept until its root element is known
      head_.append(bytes.data(), bytes.size());
      // A false result is normal once the root is known, because the sniffer stops its reader on
      // purpose. It is an error only if the reader failed before the root appeared.
      if (!sniff_->Feed(bytes) && !root_.Known) return Malformed(*sniff_);
      if (!root_.Known) return true;
      if (!Decide()) return false;
      // The sniffer has used up the start of the entry, so the held bytes are replayed to the real
      // consumer, which then sees the document from its first byte. They already include the
      // current piece.
      return kind_ == Kind::Report ? FeedReport(head_) : Keep(head_);
    }
    return kind_ == Kind::Report ? FeedReport(bytes) : Keep(bytes);
  }
  bool End(std::string&) override {
    if (failed_) return false;
    // The entry ended before its root was recognised. The same decision is made now, and an entry
    // whose type is still empty is refused by Decide.
    if (kind_ == Kind::Unknown) {
      if (!sniff_->Finish() && !root_.Known) return Malformed(*sniff_);
      if (!Decide()) return false;
      if (kind_ == Kind::Report && !FeedReport(head_)) return false;
      if (kind_ == Kind::Certificate && !Keep(head_)) return false;
    }
    if (kind_ == Kind::Report) {
      // The reader exists here because Decide creates it whenever it picks the report. Finishing
      // it catches a document that breaks off early.
      if (!sax_->Finish()) return Malformed(*sax_);
      decl_.ReportEntry = name_;
      decl_.ReportSize = size_;
    } else {
      // the certificate must be a well-formed document itself
      pugi::xml_document d;
      CheckError pe;
      // Parsed here so that the error carries the name of the entry; the tree is thrown away and
      // ReadCertificate parses the bytes again. Decide has already ruled out the Unknown kind, so
      // this branch is the certificate.
      if (!Parse(d, decl_.CertificateBytes, "业务报文 " + name_, pe)) return Refuse(pe.Reason);
    }
    return true;
  }

  bool Failed() const { return failed_; }
  const CheckError& Error() const { return error_; }
  bool HaveReport() const { return haveReport_; }
  bool HaveCertificate() const { return haveCert_; }
  ReportReader& Report() { return report_; }

 private:
  enum class Kind { Unknown, Report, Certificate };
  // Notes the root element's type and stops.
  struct RootSniffer : SaxHandler {
    bool Known = false;
    std::string Type;
    bool Start(const std::string&, const XmlAttributes& attributes) override {
      for (const auto& a : attributes)
        if (a.first == "xsi:type") Type = a.second;
      Known = true;
      // Stops the reader after the first start tag, since the root's type is the one thing wanted.
      return false;
    }
    bool Text(std::string_view) override { return true; }
    bool End(const std::string&) override { return true; }
  };

  // Keeps the refusal inside the walker as well as returning false. The caller asks Failed first,
  // so this reason is used in place of the general ZIP error.
  bool Refuse(const std::string& reason) {
    failed_ = true;
    error_.Code = kRejectedDocument;
    error_.Reason = reason;
    return false;
  }
  bool Malformed(const SaxReader& r) {
    const std::string what = "业务报文 " + name_;
    if (r.SawDoctype()) return Refuse(what + "含有 DOCTYPE，不予接收");
    // A stop can only come from the report reader here: the sniffer stops after setting Known, and
    // in that case this method is not called.
    if (r.Stopped()) return Refuse(report_.StopReason());
    return Refuse(what + "不是格式正确的 XML：" + r.Error() + "（位置 " + std::to_string(r.ErrorOffset()) + "）");
  }
  // Each of the two types is accepted once. A second report, a second certificate or an entry of
  // another type ends the walk, so an accepted package has no entries beyond these two.
  bool Decide() {
    if (root_.Type == "kjgrsdsbgbYwbw" && !haveReport_) {
      haveReport_ = true;
      kind_ = Kind::Report;
      sax_ = std::make_unique<SaxReader>(report_);
      return true;
    }
    if (root_.Type == "sbbyzxxbcrequest" && !haveCert_) {
      haveCert_ = true;
      kind_ = Kind::Certificate;
      return true;
    }
    return Refuse("业务报文压缩包含有多余或重复的文件：" + name_);
  }
  bool FeedReport(std::string_view bytes) { return sax_->Feed(bytes) || Malformed(*sax_); }
  bool Keep(std::string_view bytes) {
    decl_.CertificateBytes.append(bytes.data(), bytes.size());
    return true;
  }

  Declaration& decl_;
  ReportReader report_;
  std::string name_, head_;
  Kind kind_ = Kind::Unknown;
  std::uint64_t size_ = 0;
  // Declared before the SAX readers, as is report_, so that the handlers outlive the readers bound
  // to them when the walker is destroyed.
  RootSniffer root_;
  std::unique_ptr<SaxReader> sniff_, sax_;
  bool haveReport_ = false, haveCert_ = false, failed_ = false;
  CheckError error_;
};

bool ReadCertificate(const std::string& bytes, CertificateDoc& cert, CheckError& e) {
  const std::string what = "应征凭证信息";
  pugi::xml_document doc;
  if (!Parse(doc, bytes, what, e)) return false;
  pugi::xml_node root;
  if (!RootOf(doc, "sbbyzxxbcrequest", what, root, e)) return false;
  auto kids = Elements(root);
  // The size is tested first, because a certificate without children has no element at index 0.
  if (kids.empty() || std::string(kids[0].name()) != "sbbyzxxHead")
    return Fail(e, kRejectedDocument, what + "缺少 sbbyzxxHead");
  Fields head;
  if (!ExactChildren(kids[0], {"sfmxsb", "ywdx"}, head, what + "表头", e)) return false;
  cert.Sfmxsb = FieldOf(head, "sfmxsb");
  if ((cert.Sfmxsb != "0" && cert.Sfmxsb != "1") || FieldOf(head, "ywdx") != "2")
    return Fail(e, kRejectedDocument, what + "表头的 sfmxsb 或 ywdx 值无效");
  // Starts at 1 because index 0 is the head, which makes i the expected xh of the row. A
  // certificate with a head and no rows passes this function.
  for (std::size_t i = 1; i < kids.size(); ++i) {
    const std::string where = what + "第 " + std::to_string(i) + " 行";
    if (std::string(kids[i].name()) != "sbbyzxx") return Fail(e, kRejectedDocument, where + "不是 sbbyzxx");
    Fields f;
    // zcbbtzsxh is the one column that may contain elements of its own.
    if (!ExactChildren(kids[i], kCertRow, f, where, e, {"zcbbtzsxh"})) return false;
    if (FieldOf(f, "xh") != std::to_string(i))
      return Fail(e, kRejectedDocument, where + "的序号 xh 应为 " + std::to_string(i));
    if (FieldOf(f, "zsxmDm") != "10106" || FieldOf(f, "yzpzzlDm") != "BDA0610135" || FieldOf(f, "sbfsDm") != "32" ||
        FieldOf(f, "lrrDm") != "99999999999")
      return Fail(e, kRejectedDocument, where + "的 zsxmDm、yzpzzlDm、sbfsDm 或 lrrDm 值无效");
    if (!Amounts(f, {"sl1", "yjse", "ybtse", "ynssde", "ynse", "jmse", "mssre", "sre"}, where, e)) return false;
    if (!AllDigits(FieldOf(f, "kjskrc")) || !AllDigits(FieldOf(f, "zfsrrc")))
      return Fail(e, kRejectedDocument, where + "的人次 kjskrc、zfsrrc 不是整数");
    // Nine digits allow at most 999,999,999, so the later conversion to a number cannot overflow.
    if (FieldOf(f, "kjskrc").size() > 9 || FieldOf(f, "zfsrrc").size() > 9)
      return Fail(e, kRejectedDocument, where + "的人次 kjskrc、zfsrrc 过大");
    if (!IsDate(FieldOf(f, "skssqq")) || !IsDate(FieldOf(f, "skssqz")))
      return Fail(e, kRejectedDocument, where + "的所属期不是 yyyy-MM-dd 日期");
    cert.Rows.push_back(std::move(f));
  }
  return true;
}

}  // namespace

// Searches from the front and returns a copy of the first match. A missing field and an empty one
// both give an empty string, which is why the checks for required fields only test for empty.
std::string FieldOf(const Fields& f, const std::string& name) {
  for (const auto& p : f)
    if (p.first == name) return p.second;
  return {};
}

namespace {

// The two declarations differ by one blank before the closing question mark. Both are compared
// byte for byte, so they cannot be merged into one constant.
const char* kEnvelopeDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
const char* kBodyDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The start of an envelope: no byte order mark, the declaration first.
bool EnvelopeStart(std::string_view first, CheckError& e) {
  const std::string what = "报文信封";
  // A byte order mark would fail the next test anyway; it is looked for separately to give a
  // clearer reason.
  if (first.size() >= 3 && static_cast<unsigned char>(first[0]) == 0xEF)
    return Fail(e, kMalformedRequest, what + "不应带字节顺序标记");
  const std::string decl = kEnvelopeDecl;
  // Requires the whole declaration in the first piece. A shorter or empty piece compares as
  // different and is refused, without reading past its end.
  if (first.compare(0, decl.size(), decl) != 0) return Fail(e, kMalformedRequest, what + "应以 " + decl + " 开头");
  return true;
}

// The checks of an envelope read into a tree.
bool CheckEnvelope(const Node& root, const std::string& password, Envelope& env, CheckError& e) {
  const std::string what = "报文信封";
  if (root.Name != "service") return Fail(e, kMalformedRequest, what + "的根元素不是 service");
  const auto& parts = root.Kids;
  if (parts.size() != 2 || parts[0]->Name != "head" || parts[1]->Name != "body")
    return Fail(e, kMalformedRequest, what + "应依次含 head 与 body");
  const auto& headKids = parts[0]->Kids;
  if (headKids.size() < kHeadNames.size()) return Fail(e, kMalformedRequest, what + "的 head 不完整");
  // The first five children have fixed names and order; from the sixth on each must be an expand.
  // With fewer than five the loop is not reached.
  for (std::size_t i = 0; i < headKids.size(); ++i) {
    const std::string& name = headKids[i]->Name;
    if (i < kHeadNames.size()) {
      if (name != kHeadNames[i])
        return Fail(e, kMalformedRequest, what + "的 head 第 " + std::to_string(i + 1) + " 个元素应为 " +
                                              kHeadNames[i]);
      env.Head.emplace_back(name, headKids[i]->Text);
      continue;
    }
    if (name != "expand") return Fail(e, kMalformedRequest, what + "的 head 含有意外的元素 " + name);
    const auto& ev = headKids[i]->Kids;
    if (ev.size() != 2 || ev[0]->Name != "name" || ev[1]->Name != "value")
      return Fail(e, kMalformedRequest, what + "的 expand 应依次含 name 与 value");
    // Stored as name and value pairs like the other fields, so FieldOf can look up an expand by
    // its name.
    env.Expands.emplace_back(ev[0]->Text, ev[1]->Text);
  }
  if (env.Expands.size() != kExpandNames.size())
    return Fail(e, kMalformedRequest, what + "应有 " + std::to_string(kExpandNames.size()) + " 个 expand，实有 " +
                                          std::to_string(env.Expands.size()));
  // The count was checked just above, so indexing by kExpandNames stays inside the list.
  for (std::size_t i = 0; i < kExpandNames.size(); ++i)
    if (env.Expands[i].first != kExpandNames[i])
      return Fail(e, kMalformedRequest, what + "第 " + std::to_string(i + 1) + " 个 expand 应为 " + kExpandNames[i]);
  for (const auto& n : {"tran_id", "channel_id", "tran_seq"})
    if (FieldOf(env.Head, n).empty()) return Fail(e, kMalformedRequest, what + "的 " + n + " 为空");
  const std::string date = FieldOf(env.Head, "tran_date"), time = FieldOf(env.Head, "tran_time");
  // Length and digits are the whole test; the values are not checked against a calendar or a
  // clock.
  if (date.size() != 8 || !AllDigits(date) || time.size() != 9 || !AllDigits(time))
    return Fail(e, kMalformedRequest, what + "的 tran_date/tran_time 应为 8 位与 9 位数字");
  // Compared after the layout is known to be right, with a code of its own, so that a wrong
  // password is not reported as a malformed request.
  if (FieldOf(env.Expands, "Password") != password)
    return Fail(e, kRefusedIdentity, "通道密码错误，拒绝接收");
  if (FieldOf(env.Expands, "dzqjbs") != "201209081117" || FieldOf(env.Expands, "version") != "v1.1")
    return Fail(e, kMalformedRequest, what + "的 dzqjbs 或 version 值无效");
  for (const auto& n : {"jywysbh", "nsrsbh", "sequenceid"})
    if (FieldOf(env.Expands, n).empty()) return Fail(e, kMalformedRequest, what + "的 expand " + n + " 为空");
  // Refuses child elements only. The body's text went to the sink while reading and is not in this
  // tree, so whether it is empty cannot be seen here.
  if (!parts[1]->Kids.empty()) return Fail(e, kMalformedRequest, what + "的 body 应只含字符数据");
  return true;
}

// The end of the root start tag in a document's first bytes (as
// SeparateRootAttributes finds it), or npos while it has not come yet.
std::size_t RootTagEnd(const std::string& doc) {
  std::size_t p = 0;
  while (true) {
    p = doc.find('<', p);
    // A '<' as the last byte does not yet show what kind of markup follows, so the answer waits
    // for more input.
    if (p == std::string::npos || p + 1 >= doc.size()) return std::string::npos;
    if (doc[p + 1] == '?' || doc[p + 1] == '!') {
      p = doc.find('>', p);
      if (p == std::string::npos) return std::string::npos;
      continue;
    }
    break;
  }
  char quote = 0;
  for (std::size_t i = p; i < doc.size(); ++i) {
    const char c = doc[i];
    // A '>' inside a quoted value does not end the tag. In <a b="x>y"> the one at index 7 is
    // passed over and 10 is returned.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace

bool ReadEnvelope(const std::string& bytes, const std::string& password, Envelope& env, CheckError& e) {
  if (!EnvelopeStart(bytes, e)) return false;
  // The body's text arrives unescaped and in pieces, and is joined in env.Body. The tree keeps the
  // element but not its text.
  TreeReader tree("报文信封", "body", [&env](std::string_view b) { env.Body.append(b.data(), b.size()); });
  SaxReader sax(tree);
  if (!sax.Feed(bytes) || !sax.Finish()) return Malformed(sax, tree, "报文信封", kMalformedRequest, e);
  return CheckEnvelope(tree.Root(), password, env, e);
}

// ---------------------------------------------------------------- the declaration body, streamed
struct DeclarationBodyReader::State {
  // The callbacks capture this, so a State must stay at one address; the reader holds it by
  // unique_ptr. Tree's callback refers to Decoder, which is built later, and that works because
  // nothing is fed during construction.
  explicit State(std::string path)
      : PackagePath(std::move(path)),
        Tree("申报报文 sbxxbcrequest", "ywbw", [this](std::string_view b) { Decoder.Feed(b); }),
        Sax(Tree),
        Decoder([this](std::string_view b) { Store(b); }) {
    if (!PackagePath.empty()) {
      Out.open(PackagePath, std::ios::binary | std::ios::trunc);
      // Remembered and not reported here, since a constructor has no CheckError.
      // ReadDeclarationBody turns it into a bureau failure, not a fault of the document.
      if (!Out) WriteFailed = true;
    }
  }
  void Store(std::string_view b) {
    // An empty path means the package is kept in memory. The comma with void() lets the append and
    // the return share one statement.
    if (PackagePath.empty()) return Zip.append(b.data(), b.size()), void();
    if (WriteFailed) return;
    Out.write(b.data(), static_cast<std::streamsize>(b.size()));
    if (!Out) WriteFailed = true;
  }
  void Parse(std::string_view b) {
    // The first failure is final: feeding a stopped reader again would lose the original error
    // that Malformed reads later.
    if (ParseFailed) return;
    if (!Sax.Feed(b)) ParseFailed = true;
  }

  std::string PackagePath;
  std::string Prefix;     // the first bytes, for the declaration
  std::string Head;       // the bytes before the root start tag is complete
  bool RootDone = false, ParseFailed = false, Finished = false, WriteFailed = false;
  std::string Zip;
  std::ofstream Out;
  TreeReader Tree;
  SaxReader Sax;
  Base64Stream Decoder;
};

DeclarationBodyReader::DeclarationBodyReader(std::string packagePath)
    : s_(std::make_unique<State>(std::move(packagePath))) {}
DeclarationBodyReader::~DeclarationBodyReader() = default;

void DeclarationBodyReader::Feed(std::string_view bytes) {
  State& s = *s_;
  const std::size_t want = std::strlen(kBodyDecl);
  // Collects the first 38 bytes over as many calls as needed. Pieces of 30 and 100 bytes add 30
  // and then 8; the comparison itself is left to ReadDeclarationBody.
  if (s.Prefix.size() < want) s.Prefix.append(bytes.substr(0, want - s.Prefix.size()));
  if (s.RootDone) return s.Parse(bytes);
  // The root start tag, written without blanks between some attributes, is
  // mended before parsing: its bytes are held until it is complete.
  s.Head.append(bytes.data(), bytes.size());
  // The second condition bounds what is held. Past that size the bytes go to the parser even
  // without a complete tag.
  if (RootTagEnd(s.Head) == std::string::npos && s.Head.size() <= SaxReader::kMaxMarkup + 4096) return;
  s.RootDone = true;
  s.Parse(SeparateRootAttributes(s.Head));
  // Swapping with an empty string releases the memory, which clear would keep.
  std::string().swap(s.Head);
}

void DeclarationBodyReader::Finish() {
  State& s = *s_;
  // Makes repeated calls harmless: ReadDeclarationEnvelope finishes the reader and
  // ReadDeclarationBody does so again.
  if (s.Finished) return;
  s.Finished = true;
  // The input ended before the root tag was complete. What was held still goes to the parser, so
  // that the error comes from it.
  if (!s.RootDone) {
    s.RootDone = true;
    s.Parse(SeparateRootAttributes(s.Head));
    std::string().swap(s.Head);
  }
  if (!s.ParseFailed && !s.Sax.Finish()) s.ParseFailed = true;
  if (s.Out.is_open()) {
    // Closing writes out what the stream still buffers, so a full disk may show up only now. The
    // file must also be closed before the package is opened for reading.
    s.Out.close();
    if (!s.Out) s.WriteFailed = true;
  }
}

bool ReadDeclarationEnvelope(const std::string& path, const std::string& password, Envelope& env,
                             DeclarationBodyReader& body, CheckError& e) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 16);
  // The returned view points into buf and is valid until the next call, so each piece must be
  // consumed before the next is read. An empty view means end of file or a read error.
  auto next = [&]() -> std::string_view {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    return std::string_view(buf.data(), static_cast<std::size_t>(in.gcount()));
  };
  if (!in) return Fail(e, kBureauFailure, "税局无法读取申报文件");
  std::string_view piece = next();
  if (!EnvelopeStart(piece, e)) return false;
  // The body's text goes directly into the declaration reader, so env.Body is not filled on this
  // path and the file is never in memory as a whole.
  TreeReader tree("报文信封", "body", [&body](std::string_view b) { body.Feed(b); });
  SaxReader sax(tree);
  bool ok = true;
  while (!piece.empty()) {
    if (!sax.Feed(piece)) {
      ok = false;
      break;
    }
    piece = next();
  }
  // Asked before any verdict on the XML, because a read error cuts the text short and would
  // otherwise look like a malformed envelope.
  if (in.bad()) return Fail(e, kBureauFailure, "税局无法读取申报文件");
  // Comes before the envelope is judged, so the package file is closed even when the envelope is
  // then refused.
  body.Finish();
  if (!ok || !sax.Finish()) return Malformed(sax, tree, "报文信封", kMalformedRequest, e);
  return CheckEnvelope(tree.Root(), password, env, e);
}

// Puts a blank after an attribute value where the next attribute follows directly: <a b="1"c="2">
// becomes <a b="1" c="2">, which an XML parser accepts. Everything after the root start tag is
// copied as it is, and a document without such a tag is returned unchanged.
std::string SeparateRootAttributes(const std::string& doc) {
  std::size_t p = 0;
  // Skip the declaration, comments and blanks before the root start tag.
  while (true) {
    p = doc.find('<', p);
    if (p == std::string::npos || p + 1 >= doc.size()) return doc;
    if (doc[p + 1] == '?' || doc[p + 1] == '!') {
      p = doc.find('>', p);
      if (p == std::string::npos) return doc;
      continue;
    }
    break;
  }
  std::string out = doc.substr(0, p);
  std::size_t i = p;
  char quote = 0;
  for (; i < doc.size(); ++i) {
    char c = doc[i];
    out += c;
    if (quote) {
      if (c == quote) {
        quote = 0;
        // At the end of the input a '>' is assumed, so no blank is added after the last quote.
        char next = i + 1 < doc.size() ? doc[i + 1] : '>';
        if (next != ' ' && next != '\t' && next != '\r' && next != '\n' && next != '>' && next != '/') out += ' ';
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      // The '>' is already in out; stepping past it keeps the rest from starting with a second
      // one.
      ++i;
      break;
    }
  }
  out += doc.substr(std::min(i, doc.size()));
  return out;
}

std::string PackageTooLargeReason(std::uint64_t maxPackageBytes) {
  // A limit that is a whole number of MB is shown in MB, any other in bytes: 2,097,152 gives 2 MB
  // and 1,500,000 is shown as it is.
  const std::uint64_t mb = 1024 * 1024;
  return "业务报文压缩包无效：压缩包过大（解压后超过 " +
         (maxPackageBytes % mb == 0 ? std::to_string(maxPackageBytes / mb) + " MB"
                                    : std::to_string(maxPackageBytes) + " 字节") +
         "）";
}

bool ReadDeclarationBody(std::string body, Declaration& decl, CheckError& e, std::uint64_t maxPackageBytes) {
  DeclarationBodyReader reader;
  reader.Feed(body);
  // The Base64 text has been decoded into the reader by now. Releasing it here means it does not
  // take up memory while the package is unpacked.
  std::string().swap(body);
  reader.Finish();
  return ReadDeclarationBody(reader, decl, e, maxPackageBytes);
}

// Checks from the outside in: declaration, XML, fields, Base64, package, report, certificate, and
// then their agreement. Later steps rely on earlier ones, for the walker needs the period from the
// body and the sums need amounts already known to parse. Problems of the body itself are reported
// as a malformed request, those inside the package as a rejected document.
bool ReadDeclarationBody(DeclarationBodyReader& reader, Declaration& decl, CheckError& e,
                         std::uint64_t maxPackageBytes) {
  reader.Finish();
  DeclarationBodyReader::State& s = *reader.s_;
  const std::string what = "申报报文 sbxxbcrequest";
  const std::string decl1 = kBodyDecl;
  if (s.Prefix != decl1) return Fail(e, kMalformedRequest, what + "应以 " + decl1 + " 开头");
  if (s.ParseFailed) return Malformed(s.Sax, s.Tree, what, kMalformedRequest, e);
  const Node& root = s.Tree.Root();
  if (root.Name != "taxML") return Fail(e, kMalformedRequest, what + "的根元素不是 taxML");
  const std::string type = AttributeOf(root, "xsi:type");
  if (type != "sbxxbcrequest")
    return Fail(e, kMalformedRequest, what + "的 xsi:type 应为 sbxxbcrequest，实为 \"" + type + "\"");
  if (!ExactKids(root, kBodyNames, decl.Body, what, e)) {
    // ExactKids reports a rejected document; at this level the same fault is a malformed request,
    // so the code is replaced and the reason kept. The ywbw field in decl.Body has an empty value,
    // because its text went to the decoder.
    e.Code = kMalformedRequest;
    return false;
  }
  if (FieldOf(decl.Body, "yzpzzlDm") != "BDA0610135" || FieldOf(decl.Body, "version") != "V1.1" ||
      FieldOf(decl.Body, "ywlxDm") != "A061005014")
    return Fail(e, kMalformedRequest, what + "的 yzpzzlDm、version 或 ywlxDm 值无效");
  const std::string sblx = FieldOf(decl.Body, "sblxDm");
  if (sblx != "0" && sblx != "1") return Fail(e, kMalformedRequest, what + "的 sblxDm 应为 0 或 1");
  if (FieldOf(decl.Body, "djxh").empty()) return Fail(e, kMalformedRequest, what + "缺少登记序号 djxh");
  if (!IsDate(FieldOf(decl.Body, "sssqq")) || !IsDate(FieldOf(decl.Body, "sssqz")))
    return Fail(e, kMalformedRequest, what + "的所属期不是 yyyy-MM-dd 日期");

  // Decoding errors were only latched while streaming, so this has to be asked before the stored
  // package is opened.
  if (!s.Decoder.Finish()) return Fail(e, kRejectedDocument, "业务报文 ywbw 不是有效的 Base64 文本");
  if (s.WriteFailed) return Fail(e, kBureauFailure, "税局无法保存业务报文压缩包");
  PackageWalker walker(decl, FieldOf(decl.Body, "sssqq"), FieldOf(decl.Body, "sssqz"));
  std::string zerr;
  const bool walked = s.PackagePath.empty() ? WalkZip(s.Zip, walker, zerr, maxPackageBytes)
                                            : WalkZipFile(s.PackagePath, walker, zerr, maxPackageBytes);
  if (!walked) {
    // The walk can end because the walker refused an entry or because the ZIP itself is bad. The
    // walker's own error names the entry and is preferred.
    if (walker.Failed()) {
      e = walker.Error();
      return false;
    }
    // Matches the exact wording of the ZIP reader's error. If that text changes, the message with
    // the size limit gives way to the general one below.
    if (zerr == "压缩包过大") return Fail(e, kRejectedDocument, PackageTooLargeReason(maxPackageBytes));
    return Fail(e, kRejectedDocument, "业务报文压缩包无效：" + zerr);
  }
  if (!walker.HaveReport()) return Fail(e, kRejectedDocument, "业务报文压缩包中缺少代扣代缴报告表（kjgrsdsbgbYwbw）");
  if (!walker.HaveCertificate())
    return Fail(e, kRejectedDocument, "业务报文压缩包中缺少应征凭证信息（sbbyzxxbcrequest）");
  // The rows were checked during the walk, but totals and layout are judged here, after both
  // documents are known to be present.
  if (!walker.Report().Conclude(e)) return false;
  if (!ReadCertificate(decl.CertificateBytes, decl.Certificate, e)) return false;
  // Moves the package out of the reader, so the same reader cannot be used for a second pass.
  // Exactly one of Zip and ZipPath is set, and ReadReportBytes chooses by whether ZipPath is
  // empty.
  if (s.PackagePath.empty()) decl.Zip = std::move(s.Zip);
  else decl.ZipPath = s.PackagePath;

  // Agreement between the envelope body and the documents.
  const Fields& h = decl.Report.Head;
  if (FieldOf(h, "skssqq") != FieldOf(decl.Body, "sssqq") || FieldOf(h, "skssqz") != FieldOf(decl.Body, "sssqz"))
    return Fail(e, kRejectedDocument, "代扣代缴报告表的所属期与申报报文不符");
  if (FieldOf(h, "sblxDm") != sblx) return Fail(e, kRejectedDocument, "代扣代缴报告表的申报类型与申报报文不符");
  if (FieldOf(h, "kjywrdjxh") != FieldOf(decl.Body, "djxh"))
    return Fail(e, kRejectedDocument, "代扣代缴报告表的扣缴义务人登记序号与申报报文不符");
  // Comes after the head comparison above, so a report whose period is wrong throughout is
  // reported by its head and not by its rows.
  if (walker.Report().PeriodMismatch())
    return Fail(e, kRejectedDocument, "代扣代缴报告表明细的所得期间与申报报文不符");
  for (const auto& row : decl.Certificate.Rows) {
    if (FieldOf(row, "skssqq") != FieldOf(decl.Body, "sssqq") || FieldOf(row, "skssqz") != FieldOf(decl.Body, "sssqz"))
      return Fail(e, kRejectedDocument, "应征凭证信息的所属期与申报报文不符");
    if (FieldOf(row, "kjywrdjxh") != FieldOf(decl.Body, "djxh") ||
        FieldOf(row, "kjywrsbh") != FieldOf(h, "kjywrsbh"))
      return Fail(e, kRejectedDocument, "应征凭证信息的扣缴义务人与代扣代缴报告表不符");
  }
  // Conclude has checked these totals as amounts, so the parse results can be dereferenced
  // directly.
  decl.TotalSre = *ParseAmount(FieldOf(decl.Report.Totals, "hjSre"));
  decl.TotalYnse = *ParseAmount(FieldOf(decl.Report.Totals, "hjYnse"));
  decl.TotalYbtse = *ParseAmount(FieldOf(decl.Report.Totals, "hjYbtse"));
  if (!decl.Report.SummaryKind) {
    // Per summary, the certificate groups the same rows the report lists.
    Amount sre = 0, ynse = 0;
    long long persons = 0;
    for (const auto& row : decl.Certificate.Rows) {
      if (!Add(sre, *ParseAmount(FieldOf(row, "sre"))) || !Add(ynse, *ParseAmount(FieldOf(row, "ynse"))))
        return Fail(e, kRejectedDocument, "应征凭证信息的收入额或应纳税额之和过大");
      persons += std::stoll(FieldOf(row, "zfsrrc"));  // at most nine digits each
    }
    // Amounts are compared in cents, persons exactly: certificate rows with zfsrrc of 3 and 2 need
    // a report of five rows.
    if (RoundCents(sre) != RoundCents(decl.TotalSre) || RoundCents(ynse) != RoundCents(decl.TotalYnse) ||
        persons != decl.Report.RowCount)
      return Fail(e, kRejectedDocument, "应征凭证信息的收入额、应纳税额或人次与代扣代缴报告表不符");
  }
  return true;
}

// Unpacks the package again and passes the report's bytes to the sink piece by piece. It needs the
// ReportEntry and the package that ReadDeclarationBody stored in decl.
bool ReadReportBytes(const Declaration& decl, const std::function<bool(std::string_view)>& sink, std::string& error) {
  struct One : ZipVisitor {
    const std::string& name;
    const std::function<bool(std::string_view)>& sink;
    bool mine = false, found = false;
    One(const std::string& n, const std::function<bool(std::string_view)>& s) : name(n), sink(s) {}
    bool Begin(const std::string& entry, std::string&) override {
      // Only the first entry with the name is taken, so a second one of the same name would be
      // skipped and not appended.
      mine = !found && entry == name;
      found = found || mine;
      return true;
    }
    bool Piece(std::string_view bytes, std::string& err) override {
      // Pieces of other entries are passed over with success, so the walk goes on. A false from
      // the sink ends it with an error.
      if (!mine || sink(bytes)) return true;
      err = "报告表无法保存";
      return false;
    }
    bool End(std::string&) override { return true; }
  } one(decl.ReportEntry, sink);
  // The largest 64-bit value, in effect no limit; the size limit is applied when
  // ReadDeclarationBody walks the package.
  const bool walked = decl.ZipPath.empty() ? WalkZip(decl.Zip, one, error, ~std::uint64_t{0})
                                           : WalkZipFile(decl.ZipPath, one, error, ~std::uint64_t{0});
  if (!walked) return false;
  // The walk succeeded without meeting the entry, so no error text has been set yet and one is
  // supplied here.
  if (!one.found) error = "压缩包中没有报告表";
  return one.found;
}

bool ReadInvalidationBody(const std::string& body, std::string& jywysbh, CheckError& e) {
  const std::string what = "作废请求 sbbzftjrequest";
  const std::string decl1 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  if (body.compare(0, decl1.size(), decl1) != 0) return Fail(e, kMalformedRequest, what + "应以 " + decl1 + " 开头");
  pugi::xml_document doc;
  // This body gets the same mending of its root tag as the declaration, but in one go because it
  // is held whole. The helpers report a rejected document, so the code is replaced here and after
  // the next check.
  if (!Parse(doc, SeparateRootAttributes(body), what, e)) {
    e.Code = kMalformedRequest;
    return false;
  }
  pugi::xml_node root;
  Fields f;
  if (!RootOf(doc, "sbbzftjrequest", what, root, e) || !ExactChildren(root, {"jywysbh", "lrrDm"}, f, what, e)) {
    e.Code = kMalformedRequest;
    return false;
  }
  if (FieldOf(f, "lrrDm") != "99999999999") return Fail(e, kMalformedRequest, what + "的 lrrDm 值无效");
  // Written before the test for empty, so the caller's string is overwritten even when that test
  // fails; the earlier failures leave it untouched.
  jywysbh = FieldOf(f, "jywysbh");
  if (jywysbh.empty()) return Fail(e, kMalformedRequest, what + "缺少 jywysbh");
  return true;
}

}  // namespace bureau
