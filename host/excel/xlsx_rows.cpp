// The first sheet of an xlsx package read a row at a time: the sheet's part
// inflated in pieces and parsed with expat as it comes, its shared strings
// kept in a temporary file with only their offsets in memory. What this
// reading does not read as the whole reading would (a formula without its
// result, an error or date cell) makes the package go the whole way.
#include <expat.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "row_stream.h"

namespace zhost::excel {

namespace {

// Read whole (a small part: the relations, the workbook); false when absent.
bool ReadPart(zip_t* za, const std::string& name, std::string& out) {
  zip_stat_t st;
  zip_stat_init(&st);
  // The buffer is sized from the archive's own figure before anything is read, so a part without a
  // stated size, or over 64 MiB, is refused just like an absent one.
  if (zip_stat(za, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > (64u << 20)) return false;
  zip_file_t* f = zip_fopen(za, name.c_str(), 0);
  if (!f) return false;
  out.assign(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t n = out.empty() ? 0 : zip_fread(f, out.data(), out.size());
  zip_fclose(f);
  // A failed read (-1) or a short one does not match the size and gives false; an empty part
  // compares 0 with 0 and succeeds.
  return n == static_cast<zip_int64_t>(out.size());
}

// The local name of an expat name made with the separator '|'.
const char* Local(const char* name) {
  // Searching from the right keeps this correct even if the namespace URI itself holds a '|'. A
  // name in no namespace comes without a bar and is returned whole.
  const char* bar = std::strrchr(name, '|');
  return bar ? bar + 1 : name;
}

// atts alternates names and values up to a null. Matching on the local name finds "r:id" as "id",
// whatever prefix the document uses. The returned pointer is expat's and lasts only for the
// callback, so callers copy it.
const char* Attr(const char** atts, const char* local) {
  for (int i = 0; atts[i]; i += 2)
    if (std::strcmp(Local(atts[i]), local) == 0) return atts[i + 1];
  return nullptr;
}

// Signals a package this reading leaves to the whole reading.
struct NotForStreaming : std::runtime_error {
  // Thrown while the stream is being opened, it turns into a null result of OpenXlsxRows; thrown
  // by a later Step, it comes out of Next to the caller.
  NotForStreaming() : std::runtime_error("read whole") {}
};

// A parse of a whole small part; callbacks get the element starts.
template <class F>
bool ParseWhole(const std::string& xml, F&& onStart) {
  XML_Parser p = XML_ParserCreateNS(nullptr, '|');
  if (!p) return false;
  XML_SetUserData(p, &onStart);
  XML_SetStartElementHandler(p, [](void* data, const char* name, const char** atts) {
    (*static_cast<F*>(data))(Local(name), atts);
  });
  // The final flag is set because this one call carries the whole document, so a truncated one is
  // an error. Callbacks made before the error have already run, and what they collected stays.
  const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

// Turns a relation's target into an archive entry name. With base "xl/workbook.xml",
// "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", "../a.xml" gives "a.xml", and
// "/xl/b.xml" only loses its slash, as entry names have none at the front.
std::string Resolve(const std::string& base, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::string dir = base.substr(0, base.rfind('/') + 1);
  std::string t = target;
  while (t.rfind("../", 0) == 0) {
    t.erase(0, 3);
    if (!dir.empty()) {
      // dir ends in a slash, which must go first or rfind would find that one: "a/b/" becomes
      // "a/b" and then "a/". Once dir is empty, further "../" are simply dropped.
      dir.pop_back();
      const std::size_t up = dir.rfind('/');
      dir.erase(up == std::string::npos ? 0 : up + 1);
    }
  }
  return dir + t;
}

// Targets of a relations part by id, and the first of a type.
struct Relations {
  // Both lists hold targets already resolved to entry names, in document order; one relation can
  // stand in both.
  std::vector<std::pair<std::string, std::string>> ById;
  std::vector<std::pair<std::string, std::string>> ByType;
};

// The relations of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels"; an empty part name gives
// "_rels/.rels", those of the package itself.
bool ReadRelations(zip_t* za, const std::string& part, Relations& rels) {
  const std::size_t slash = part.rfind('/');
  const std::string name = (slash == std::string::npos ? std::string() : part.substr(0, slash + 1)) + "_rels/" +
                           part.substr(slash == std::string::npos ? 0 : slash + 1) + ".rels";
  std::string xml;
  if (!ReadPart(za, name, xml)) return false;
  return ParseWhole(xml, [&](const char* local, const char** atts) {
    if (std::strcmp(local, "Relationship") != 0) return;
    const char* id = Attr(atts, "Id");
    const char* type = Attr(atts, "Type");
    const char* target = Attr(atts, "Target");
    if (!target) return;
    if (id) rels.ById.emplace_back(id, Resolve(part, target));
    if (type) rels.ByType.emplace_back(type, Resolve(part, target));
  });
}

// Only the end of the type URI is compared, because the transitional and strict forms of the
// format differ in what comes before it. The length test keeps the unsigned subtraction from
// wrapping; no match gives an empty string.
std::string OfType(const Relations& rels, const char* suffix) {
  for (const auto& [type, target] : rels.ByType)
    if (type.size() >= std::strlen(suffix) && type.compare(type.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
      return target;
  return {};
}

// Shared strings in a temporary file, by index.
class SharedStrings {
 public:
  SharedStrings() : file_(std::tmpfile()) {
    if (!file_) throw std::runtime_error("no temporary file for the shared strings");
  }
  ~SharedStrings() { std::fclose(file_); }
  SharedStrings(const SharedStrings&) = delete;
  SharedStrings& operator=(const SharedStrings&) = delete;
  void Add(const std::string& text) {
    // Only the start of each text is stored; its end is the start of the next. "ab", "" and "c"
    // give 0, 2, 2, and Done adds the closing 3.
    offsets_.push_back(end_);
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
      throw std::runtime_error("the shared strings cannot be kept");
    end_ += static_cast<long long>(text.size());
  }
  void Done() {
    // Without this closing offset the last text would have no end and Get would refuse it, so Done
    // has to follow the last Add and come before the lookups.
    offsets_.push_back(end_);
    std::fflush(file_);
  }
  bool Get(long long index, std::string& text) {
    // Three texts make four offsets, so the indexes 0 to 2 pass and 3 is refused. Before anything
    // is added, every index is refused.
    if (index < 0 || index + 1 >= static_cast<long long>(offsets_.size())) return false;
    const long long from = offsets_[static_cast<std::size_t>(index)];
    text.assign(static_cast<std::size_t>(offsets_[static_cast<std::size_t>(index) + 1] - from), '\0');
    if (text.empty()) return true;
    return std::fseek(file_, from, SEEK_SET) == 0 && std::fread(text.data(), 1, text.size(), file_) == text.size();
  }

 private:
  std::FILE* file_;
  std::vector<long long> offsets_;
  long long end_ = 0;
};

// A part inflated and handed to an expat parser in pieces.
class PartParser {
 public:
  PartParser(zip_t* za, const std::string& part) : parser_(XML_ParserCreateNS(nullptr, '|')) {
    if (!parser_) throw std::runtime_error("no XML parser");
    file_ = zip_fopen(za, part.c_str(), 0);
    if (!file_) {
      // The destructor does not run for an object whose constructor throws, so the parser is freed
      // here by hand.
      XML_ParserFree(parser_);
      throw NotForStreaming();
    }
  }
  ~PartParser() {
    if (file_) zip_fclose(file_);
    XML_ParserFree(parser_);
  }
  PartParser(const PartParser&) = delete;
  PartParser& operator=(const PartParser&) = delete;
  XML_Parser Parser() { return parser_; }
  // One more piece; false at the end.
  bool Step() {
    if (done_) return false;
    char buf[1 << 16];
    const zip_int64_t n = zip_fread(file_, buf, sizeof buf);
    if (n < 0) throw std::runtime_error("the package cannot be inflated");
    // Reading zero bytes marks the end, and the call below then passes an empty final piece, which
    // lets expat report a document that breaks off.
    done_ = n == 0;
    if (XML_Parse(parser_, buf, static_cast<int>(n), done_) != XML_STATUS_OK) {
      // A stop asked for by a handler also shows up as a parse error; the flag tells it from
      // malformed XML.
      if (aborted_) throw NotForStreaming();
      throw std::runtime_error(std::string("XML: ") + XML_ErrorString(XML_GetErrorCode(parser_)));
    }
    return !done_;
  }
  void Abort() {
    // Called from inside the handlers: the stop is not resumable, so the running XML_Parse fails
    // and Step throws once control is back outside expat.
    aborted_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

 private:
  XML_Parser parser_;
  zip_file_t* file_ = nullptr;
  bool done_ = false, aborted_ = false;
};

void ReadSharedStrings(zip_t* za, const std::string& part, SharedStrings& out) {
  PartParser pp(za, part);
  struct State {
    SharedStrings* Out;
    std::string Text;
    int InSi = 0, InT = 0, InPhonetic = 0;
  } st{&out, {}, 0, 0, 0};
  XML_SetUserData(pp.Parser(), &st);
  XML_SetElementHandler(
      pp.Parser(),
      [](void* d, const char* name, const char**) {
        State& s = *static_cast<State*>(d);
        const char* l = Local(name);
        if (!std::strcmp(l, "si")) {
          // Text gathers over the whole item, so the runs of a rich text join: "Ab" and "c" in two
          // t elements become "Abc".
          s.InSi = 1;
          s.Text.clear();
        } else if (!std::strcmp(l, "rPh")) {
          ++s.InPhonetic;
        } else if (!std::strcmp(l, "t")) {
          ++s.InT;
        }
      },
      [](void* d, const char* name) {
        State& s = *static_cast<State*>(d);
        const char* l = Local(name);
        if (!std::strcmp(l, "si")) {
          // An empty item is added too, since cells refer to the texts by position and a skipped
          // one would shift all that follow.
          s.Out->Add(s.Text);
          s.InSi = 0;
        } else if (!std::strcmp(l, "rPh")) {
          --s.InPhonetic;
        } else if (!std::strcmp(l, "t")) {
          --s.InT;
        }
      });
  XML_SetCharacterDataHandler(pp.Parser(), [](void* d, const char* text, int len) {
    State& s = *static_cast<State*>(d);
    // Expat may deliver one text in several calls, hence the append. Phonetic readings (rPh) have
    // t elements of their own that are not part of the cell's text.
    if (s.InSi && s.InT > 0 && s.InPhonetic == 0) s.Text.append(text, static_cast<std::size_t>(len));
  });
  while (pp.Step()) {
  }
  out.Done();
}

// "B12" -> column 1 (row from the row element); -1 when it is no reference.
int ColumnOf(const char* ref) {
  // Base 26 with digits 1 to 26: "AB12" gives 1, then 1 * 26 + 2 = 28, so column 27 counted from
  // 0.
  int col = 0, letters = 0;
  for (; *ref >= 'A' && *ref <= 'Z'; ++ref, ++letters) col = col * 26 + (*ref - 'A' + 1);
  return letters == 0 || letters > 3 ? -1 : col - 1;
}

// Next drives the parser piece by piece; the handlers build up one cell, then one row, and queue
// finished rows in ready_, from which Next hands them out. The archive stays open for the object's
// life, as the parser reads from it.
class XlsxRowStream : public RowStream {
 public:
  XlsxRowStream(std::string path, std::string sheetPart, std::string stringsPart)
      : path_(std::move(path)), sheetPart_(std::move(sheetPart)) {
    int err = 0;
    za_ = zip_open(path_.c_str(), ZIP_RDONLY, &err);
    if (!za_) throw NotForStreaming();
    if (!stringsPart.empty()) {
      zip_stat_t st;
      // A strings part that is named but absent leaves strings_ empty; a cell that then refers to
      // a shared string aborts the streaming.
      if (zip_stat(za_, stringsPart.c_str(), 0, &st) == 0) ReadSharedStrings(za_, stringsPart, strings_);
    }
    Rewind();
  }
  ~XlsxRowStream() override {
    // The parser holds an entry open in the archive, so it has to go before the archive is
    // discarded.
    parser_.reset();
    if (za_) zip_discard(za_);
  }

  void Rewind() override {
    parser_.reset();
    // Going back means inflating and parsing the sheet from its start; the shared strings are kept
    // and not read again.
    parser_ = std::make_unique<PartParser>(za_, sheetPart_);
    ready_.clear();
    next_ = 0;
    row_ = -1;
    XML_SetUserData(parser_->Parser(), this);
    XML_SetElementHandler(parser_->Parser(), &XlsxRowStream::Start, &XlsxRowStream::End);
    XML_SetCharacterDataHandler(parser_->Parser(), &XlsxRowStream::Chars);
  }

  bool Next(int& row, std::vector<Cell>& cells) override {
    // One piece may finish many rows or none, so pieces are read until at least one row is queued.
    // Clearing the used rows first keeps memory at about one piece's worth of rows.
    while (next_ >= ready_.size()) {
      ready_.clear();
      next_ = 0;
      // The last Step returns false but may still have completed rows, so the end is reported only
      // when none were queued.
      if (!parser_->Step() && ready_.empty()) return false;
    }
    row = ready_[next_].first;
    // The caller's former cells go into the used entry and are dropped with it. Rows without
    // content are not queued, so row may jump by more than one.
    cells.swap(ready_[next_].second);
    ++next_;
    return true;
  }

 private:
  static void Start(void* d, const char* name, const char** atts) {
    auto& s = *static_cast<XlsxRowStream*>(d);
    const char* l = Local(name);
    if (!std::strcmp(l, "row")) {
      const char* r = Attr(atts, "r");
      // r counts from 1, so "5" is row 4; a row without it follows the previous one, and the first
      // becomes 0 as row_ starts at -1.
      s.row_ = r ? std::atoi(r) - 1 : s.row_ + 1;
      s.cells_.clear();
      s.col_ = -1;
    } else if (!std::strcmp(l, "c")) {
      const char* r = Attr(atts, "r");
      const int col = r ? ColumnOf(r) : s.col_ + 1;
      // A cell with no reference, or one that ColumnOf refuses, takes the column after the
      // previous cell.
      s.col_ = col < 0 ? s.col_ + 1 : col;
      const char* t = Attr(atts, "t");
      s.type_ = t ? t : "n";
      s.value_.clear();
      s.inline_.clear();
      s.formula_ = false;
      s.hasValue_ = false;
      if (s.type_ == "e" || s.type_ == "d") s.parser_->Abort();
    } else if (!std::strcmp(l, "v")) {
      s.inV_ = true;
      // The element itself counts, even when empty: a formula with an empty v has a result and
      // does not abort.
      s.hasValue_ = true;
    } else if (!std::strcmp(l, "f")) {
      s.formula_ = true;
    } else if (!std::strcmp(l, "t") && s.type_ == "inlineStr") {
      s.inT_ = true;
    } else if (!std::strcmp(l, "rPh")) {
      ++s.phonetic_;
    }
  }
  static void End(void* d, const char* name) {
    auto& s = *static_cast<XlsxRowStream*>(d);
    const char* l = Local(name);
    if (!std::strcmp(l, "v")) {
      s.inV_ = false;
    } else if (!std::strcmp(l, "t")) {
      s.inT_ = false;
    } else if (!std::strcmp(l, "rPh")) {
      --s.phonetic_;
    } else if (!std::strcmp(l, "c")) {
      s.EndCell();
    } else if (!std::strcmp(l, "row")) {
      bool any = false;
      for (const Cell& c : s.cells_) any = any || c.What != Cell::Kind::Empty;
      // Rows with nothing but empty cells, or outside 0 to kMaxRows - 1, are dropped. The clear
      // below also brings the moved-from vector back to a known state.
      if (any && s.row_ >= 0 && s.row_ < kMaxRows) s.ready_.emplace_back(s.row_, std::move(s.cells_));
      s.cells_.clear();
    }
  }
  static void Chars(void* d, const char* text, int len) {
    auto& s = *static_cast<XlsxRowStream*>(d);
    if (s.inV_) s.value_.append(text, static_cast<std::size_t>(len));
    if (s.inT_ && s.phonetic_ == 0) s.inline_.append(text, static_cast<std::size_t>(len));
  }
  void EndCell() {
    if (col_ < 0 || col_ >= kMaxCols) return;
    if (formula_ && !hasValue_) {
      parser_->Abort();  // its result is to be computed
      return;
    }
    Cell c;
    if (type_ == "s") {
      char* end = nullptr;
      const long long i = std::strtoll(value_.c_str(), &end, 10);
      // The test for an empty value is needed because strtoll would read it as 0 and fetch the
      // first text. Trailing characters or an unknown index abort as well.
      if (value_.empty() || *end || !strings_.Get(i, c.Text)) {
        parser_->Abort();
        return;
      }
      c.What = Cell::Kind::Text;
    } else if (type_ == "inlineStr") {
      c.What = Cell::Kind::Text;
      c.Text = inline_;
    } else if (type_ == "str") {
      c.What = Cell::Kind::Text;
      c.Text = value_;
    } else if (type_ == "b") {
      if (!hasValue_) return;
      c.What = Cell::Kind::Boolean;
      c.Number = value_ == "1" ? 1 : 0;
    } else {
      // A cell may be present without a value, for instance just to carry a style; it stays empty.
      if (!hasValue_ || value_.empty()) return;
      char* end = nullptr;
      c.Number = std::strtod(value_.c_str(), &end);
      if (*end) {
        parser_->Abort();
        return;
      }
      c.What = Cell::Kind::Number;
    }
    // Empty text is treated like no cell, so it cannot make a row count as filled.
    if (c.What == Cell::Kind::Text && c.Text.empty()) return;
    // The row grows only to its last filled column: with just A and C filled it has three cells,
    // the middle one default-made.
    if (cells_.size() <= static_cast<std::size_t>(col_)) cells_.resize(static_cast<std::size_t>(col_) + 1);
    cells_[static_cast<std::size_t>(col_)] = std::move(c);
  }

  std::string path_, sheetPart_;
  zip_t* za_ = nullptr;
  SharedStrings strings_;
  std::unique_ptr<PartParser> parser_;
  std::vector<std::pair<int, std::vector<Cell>>> ready_;
  std::size_t next_ = 0;
  int row_ = -1, col_ = -1, phonetic_ = 0;
  std::vector<Cell> cells_;
  std::string type_, value_, inline_;
  bool inV_ = false, inT_ = false, formula_ = false, hasValue_ = false;
};

}  // namespace

// Follows the package's relations to the workbook, takes its first sheet with an id and looks up
// that sheet's part. Null means the package cannot be streamed; sheetName may have been set even
// then.
std::unique_ptr<RowStream> OpenXlsxRows(const std::string& path, std::string& sheetName) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return nullptr;
  std::string sheetPart, stringsPart;
  bool ok = false;
  {
    Relations top;
    std::string workbook, xml;
    if (ReadRelations(za, "", top)) workbook = OfType(top, "/officeDocument");
    std::string firstId;
    if (!workbook.empty() && ReadPart(za, workbook, xml))
      ParseWhole(xml, [&](const char* local, const char** atts) {
        if (std::strcmp(local, "sheet") != 0 || !firstId.empty()) return;
        const char* id = Attr(atts, "id");
        const char* name = Attr(atts, "name");
        if (id) firstId = id;
        if (name) sheetName = name;
      });
    Relations rels;
    if (!firstId.empty() && ReadRelations(za, workbook, rels)) {
      for (const auto& [id, target] : rels.ById)
        if (id == firstId) sheetPart = target;
      // May stay empty: a workbook without shared strings is still accepted.
      stringsPart = OfType(rels, "/sharedStrings");
      ok = !sheetPart.empty();
    }
  }
  // The stream opens the archive again for itself, so this handle is done with on either outcome.
  zip_discard(za);
  if (!ok) return nullptr;
  try {
    return std::make_unique<XlsxRowStream>(path, sheetPart, stringsPart);
  } catch (const NotForStreaming&) {
    // Only this exception becomes null; other errors, such as malformed shared strings, pass on to
    // the caller. Sheet cells are not parsed yet, so an unsuitable one shows only in Next.
    return nullptr;
  }
}

}  // namespace zhost::excel
