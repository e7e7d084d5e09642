#include "win_host.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "f_DateUtils.h"
#include "f_ServiceIntf.h"
#include "stored_zip.h"
#include "zplatform.h"

namespace zsmoke {

using namespace zdgxhl;
namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only, so other characters have to match exactly in the comparisons built on
// it.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool SameAscii(const WideString& a, const WideString& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool StartsWithWord(const WideString& text, const WideString& word) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) ++i;
  return text.size() - i >= word.size() && SameAscii(text.substr(i, word.size()), word);
}

// Pads with zeros on the left but does not cut: 7 at width 4 gives "0007", while 12345 stays
// "12345".
WideString Digits(std::uint32_t n, int width) {
  WideString s = zhost::FromUtf8(std::to_string(n));
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), u'0');
  return s;
}

// ---------------------------------------------------------------- a tiny SELECT reader
struct Token {
  // Text carries the literal without its outer quotes. End closes a successful token list, which
  // lets the parser look at the current token without a bounds check.
  enum Kind { Word, Star, Equals, Number, Text, End } What;
  WideString Value;
};

// Returns false at the first character outside the small grammar, and out may then hold the tokens
// read so far.
bool Tokenize(const WideString& sql, std::vector<Token>& out) {
  std::size_t i = 0;
  auto isWord = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  while (i < sql.size()) {
    char16_t c = sql[i];
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      ++i;
    } else if (isWord(c)) {
      std::size_t j = i;
      while (j < sql.size() && (isWord(sql[j]) || isDigit(sql[j]))) ++j;
      out.push_back({Token::Word, sql.substr(i, j - i)});
      i = j;
    } else if (isDigit(c) || (c == u'-' && i + 1 < sql.size() && isDigit(sql[i + 1]))) {
      // Starts at i + 1 because the first character may be the minus sign, which was accepted only
      // with a digit right after it.
      std::size_t j = i + 1;
      while (j < sql.size() && (isDigit(sql[j]) || sql[j] == u'.')) ++j;
      out.push_back({Token::Number, sql.substr(i, j - i)});
      i = j;
    } else if (c == u'\'') {
      WideString text;
      std::size_t j = i + 1;
      for (;;) {
        if (j >= sql.size()) return false;  // unterminated literal
        if (sql[j] == u'\'') {
          // A doubled quote stands for one quote inside the literal, so 'O''Brien' yields O'Brien;
          // a single one ends the literal and leaves j on it.
          if (j + 1 < sql.size() && sql[j + 1] == u'\'') {
            text.push_back(u'\'');
            j += 2;
            continue;
          }
          break;
        }
        text.push_back(sql[j++]);
      }
      out.push_back({Token::Text, text});
      i = j + 1;
    } else if (c == u'*') {
      out.push_back({Token::Star, u"*"});
      ++i;
    } else if (c == u'=') {
      out.push_back({Token::Equals, u"="});
      ++i;
    } else {
      return false;
    }
  }
  out.push_back({Token::End, u""});
  return true;
}

// ---------------------------------------------------------------- database objects
class DBValue : public TInterfacedImpl<IDBValue> {
 public:
  explicit DBValue(WideString text) : text_(std::move(text)) {}
  WideString STDCALL AsString() override { return text_; }
  // Parses the leading integer, so "12.7" gives 12. Empty, non-numeric or out-of-range text makes
  // stol throw and ends as 0.
  std::int32_t STDCALL AsInteger() override {
    try {
      return static_cast<std::int32_t>(std::stol(zhost::ToUtf8(text_)));
    } catch (...) {
      return 0;
    }
  }
  double STDCALL AsFloat() override {
    try {
      return std::stod(zhost::ToUtf8(text_));
    } catch (...) {
      return 0.0;
    }
  }
  // Dates are held as the text of a number, so a formatted date string is not parsed as a calendar
  // date here.
  TDateTime STDCALL AsDateTime() override { return AsFloat(); }
  // There is no null state: an empty value reads as an empty string, 0 or 0.0.
  bool STDCALL IsNull() override { return false; }

 private:
  WideString text_;
};

// One row with its column names, matched by position. It owns its vectors, so it does not depend
// on the query's cursor once built.
class DBFields : public TInterfacedImpl<IDBFields> {
 public:
  DBFields(std::vector<WideString> columns, std::vector<WideString> values)
      : columns_(std::move(columns)), values_(std::move(values)) {}
  std::int32_t STDCALL GetCount() override { return static_cast<std::int32_t>(columns_.size()); }
  // The index is checked against the column count only, so a row must have at least as many values
  // as there are columns. An index outside the range gives a null value.
  void STDCALL GetField(std::int32_t index, IntfPtr<IDBValue>& value) override {
    value =
        index >= 0 && index < GetCount() ? NewAs<IDBValue, DBValue>(values_[static_cast<std::size_t>(index)]) : nullptr;
  }
  // Ignores ASCII case and takes the first matching column; an unknown name leaves value null.
  void STDCALL FieldByName(const WideString& name, IntfPtr<IDBValue>& value) override {
    value = nullptr;
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (SameAscii(columns_[i], name)) {
        value = NewAs<IDBValue, DBValue>(values_[i]);
        return;
      }
  }

 private:
  std::vector<WideString> columns_, values_;
};

class DBFieldDef : public TInterfacedImpl<IDBFieldDef> {
 public:
  explicit DBFieldDef(WideString name) : name_(std::move(name)) {}
  WideString STDCALL GetFieldName() override { return name_; }

 private:
  WideString name_;
};

class DBFieldDefs : public TInterfacedImpl<IDBFieldDefs> {
 public:
  explicit DBFieldDefs(std::vector<WideString> columns) : columns_(std::move(columns)) {}
  std::int32_t STDCALL GetCount() override { return static_cast<std::int32_t>(columns_.size()); }
  void STDCALL GetFieldDef(std::int32_t index, IntfPtr<IDBFieldDef>& def) override {
    def = index >= 0 && index < GetCount() ? NewAs<IDBFieldDef, DBFieldDef>(columns_[static_cast<std::size_t>(index)])
                                           : nullptr;
  }

 private:
  std::vector<WideString> columns_;
};

// A forward cursor over its own copy of the result. Before a successful OpenSQL there are no rows,
// so Eof is true and the field definitions are null.
class DBQuery : public TInterfacedImpl<IDBQuery> {
 public:
  explicit DBQuery(RecordingDatabase* db) : db_(db) {}
  // Closing first resets the position, so a reopened query starts at row one and a refused
  // statement leaves no old rows behind.
  bool STDCALL OpenSQL(const WideString& sql) override {
    Close();
    open_ = db_->Select(sql, result_);
    return open_;
  }
  std::int32_t STDCALL RecordCount() override { return static_cast<std::int32_t>(result_.Rows.size()); }
  std::int32_t STDCALL FieldCount() override { return static_cast<std::int32_t>(result_.Columns.size()); }
  // Counts from 1, and gives 0 when there is no current row.
  std::int32_t STDCALL RecNo() override { return Eof() ? 0 : static_cast<std::int32_t>(pos_) + 1; }
  bool STDCALL Eof() override { return pos_ >= result_.Rows.size(); }
  void STDCALL First() override { pos_ = 0; }
  void STDCALL Next() override {
    // Stops at one past the last row: with three rows pos_ ends at 3, where Eof holds, and further
    // calls change nothing.
    if (!Eof()) ++pos_;
  }
  void STDCALL Close() override {
    result_ = {};
    pos_ = 0;
    open_ = false;
  }
  void STDCALL GetFields(IntfPtr<IDBFields>& fields) override {
    // Builds a new object from the current row on each call, so fields fetched before Next still
    // show the earlier row.
    fields = Eof() ? nullptr : NewAs<IDBFields, DBFields>(result_.Columns, result_.Rows[pos_]);
  }
  void STDCALL GetFieldDefs(IntfPtr<IDBFieldDefs>& defs) override {
    // Depends on open_ and not on the rows, so a query that matched nothing still reports its
    // columns.
    defs = open_ ? NewAs<IDBFieldDefs, DBFieldDefs>(result_.Columns) : nullptr;
  }

 private:
  IntfPtr<RecordingDatabase> db_;
  RecordingDatabase::Result result_;
  std::size_t pos_ = 0;
  bool open_ = false;
};

class DBCommand : public TInterfacedImpl<IDBCommand> {
 public:
  explicit DBCommand(RecordingDatabase* db) : db_(db) {}
  bool STDCALL ExecSQL(const WideString& sql) override {
    // Only the leading keyword decides. Other statements, SELECT among them, return false without
    // being recorded.
    if (!StartsWithWord(sql, u"INSERT") && !StartsWithWord(sql, u"UPDATE") && !StartsWithWord(sql, u"DELETE"))
      return false;
    db_->RecordCommand(sql);
    return true;
  }

 private:
  IntfPtr<RecordingDatabase> db_;
};

// ---------------------------------------------------------------- user interface, dictionary
class ProgressView : public TInterfacedImpl<IProgressView> {
 public:
  // The maximum is the only state kept, and GetMax returns whatever SetMax or Start set last.
  void STDCALL SetMax(std::int32_t max) override { max_ = max; }
  void STDCALL SetPosition(std::int32_t) override {}
  void STDCALL SetText(const WideString&) override {}
  void STDCALL Show() override {}
  void STDCALL Start(const WideString&, std::int32_t max, const WideString&) override { max_ = max; }
  void STDCALL Finish() override {}
  void STDCALL Reset() override {}
  void STDCALL SetCurrentItem(std::int32_t) override {}
  std::int32_t STDCALL AddItem(const WideString&) override { return -1; }
  std::int32_t STDCALL GetMax() override { return max_; }

 private:
  std::int32_t max_ = 0;
};

// The key and the code are the same string here. CodeOf therefore returns its argument when it is
// known and an empty string otherwise, and KeyOfCode can simply reuse it.
class DictTable : public TInterfacedImpl<IDictTable> {
 public:
  explicit DictTable(std::map<WideString, WideString> names) : names_(std::move(names)) {}
  WideString STDCALL NameOf(const WideString& key) override {
    auto it = names_.find(key);
    return it == names_.end() ? WideString() : it->second;
  }
  WideString STDCALL CodeOf(const WideString& key) override { return names_.count(key) ? key : WideString(); }
  WideString STDCALL KeyOfCode(const WideString& code) override { return CodeOf(code); }

 private:
  std::map<WideString, WideString> names_;
};

// ---------------------------------------------------------------- the recording registry
class RecordingClassList : public TInterfacedImpl<INamedClassList> {
 public:
  // deleted is borrowed, so the vector must outlive this wrapper.
  RecordingClassList(IntfPtr<INamedClassList> inner, std::vector<WideString>* deleted)
      : inner_(std::move(inner)), deleted_(deleted) {}
  std::int32_t STDCALL GetCount() override { return inner_->GetCount(); }
  std::int32_t STDCALL IndexOf(const WideString& name) override { return inner_->IndexOf(name); }
  std::int32_t STDCALL AddObject(const WideString& name, const void* cls) override {
    return inner_->AddObject(name, cls);
  }
  void STDCALL SetObject(std::int32_t index, const void* cls) override { inner_->SetObject(index, cls); }
  const void* STDCALL GetObject(std::int32_t index) override { return inner_->GetObject(index); }
  void STDCALL GetName(std::int32_t index, WideString& name) override { inner_->GetName(index, name); }
  void STDCALL Delete(std::int32_t index) override {
    WideString name;
    // The name has to be read before the inner Delete, because afterwards the index no longer
    // stands for this entry.
    inner_->GetName(index, name);
    deleted_->push_back(name);
    inner_->Delete(index);
  }

 private:
  IntfPtr<INamedClassList> inner_;
  std::vector<WideString>* deleted_;
};

class RecordingListService : public TInterfacedImpl<IListService> {
 public:
  RecordingListService(IntfPtr<IListService> inner, std::vector<WideString>* deleted)
      : inner_(std::move(inner)), deleted_(deleted) {}
  void STDCALL GetNamedClassList(std::int32_t kind, IntfPtr<INamedClassList>& list) override {
    // Only the service class list is wrapped; other kinds come straight from the inner service.
    if (kind != kServiceClassListKind) {
      inner_->GetNamedClassList(kind, list);
      return;
    }
    // The wrapper is made on first use and kept, so later callers share the same one.
    if (!registry_) {
      IntfPtr<INamedClassList> real;
      inner_->GetNamedClassList(kind, real);
      registry_ = NewAs<INamedClassList, RecordingClassList>(real, deleted_);
    }
    list = registry_;
  }
  void STDCALL CreateStringList(IntfPtr<IWideStrings>& list) override { inner_->CreateStringList(list); }

 private:
  IntfPtr<IListService> inner_;
  std::vector<WideString>* deleted_;
  IntfPtr<INamedClassList> registry_;
};

}  // namespace

// ---------------------------------------------------------------- database
void STDCALL RecordingDatabase::CreateQuery(std::int32_t, IntfPtr<IDBQuery>& query) {
  query = NewAs<IDBQuery, DBQuery>(this);
}

void STDCALL RecordingDatabase::CreateCommand(std::int32_t, IntfPtr<IDBCommand>& command) {
  command = NewAs<IDBCommand, DBCommand>(this);
}

// Transactions are counted and not applied: Begin, Begin, Commit, Rollback ends at depth 0 with
// one commit and one rollback. A rollback restores no data.
bool STDCALL RecordingDatabase::BeginTrans() {
  ++depth_;
  return true;
}

bool STDCALL RecordingDatabase::CommitTrans() {
  // Without an open transaction the call fails and the commit count stays as it was.
  if (depth_ == 0) return false;
  --depth_;
  ++commits_;
  return true;
}

bool STDCALL RecordingDatabase::RollbackTrans() {
  if (depth_ == 0) return false;
  --depth_;
  ++rollbacks_;
  return true;
}

// Accepts SELECT * FROM table, optionally with WHERE column = literal joined by AND. Each
// statement is logged in queries_, and one that cannot be parsed or names an unknown table or
// column is logged in refused_ as well.
bool RecordingDatabase::Select(const WideString& sql, Result& result) {
  queries_.push_back(sql);
  result = {};
  std::vector<Token> t;
  auto refuse = [&] {
    refused_.push_back(sql);
    return false;
  };
  if (!Tokenize(sql, t)) return refuse();
  std::size_t i = 0;
  // Consumes the token only on a match, so a failed test for WHERE or AND leaves it for the next
  // check.
  auto word = [&](const char16_t* w) {
    if (t[i].What != Token::Word || !SameAscii(t[i].Value, w)) return false;
    ++i;
    return true;
  };
  // Relies on left-to-right evaluation with an early exit. A mismatch returns at once, so the
  // index does not run past the End token even for a bare "SELECT".
  if (!word(u"SELECT") || t[i++].What != Token::Star || !word(u"FROM") || t[i].What != Token::Word) return refuse();
  const WideString tableName = t[i++].Value;
  auto table = tables_.end();
  // The loop does not stop at a match; if two table names differ only in case, the later one is
  // used.
  for (auto it = tables_.begin(); it != tables_.end(); ++it)
    if (SameAscii(it->first, tableName)) table = it;
  if (table == tables_.end()) return refuse();

  std::vector<std::pair<std::size_t, WideString>> conditions;  // column index, value
  if (word(u"WHERE")) {
    do {
      if (t[i].What != Token::Word) return refuse();
      const WideString column = t[i++].Value;
      if (t[i++].What != Token::Equals) return refuse();
      if (t[i].What != Token::Number && t[i].What != Token::Text) return refuse();
      const WideString value = t[i++].Value;
      // Turns the column name into its position, so the row filter below can index directly.
      // Reaching the column count means the name is unknown.
      std::size_t c = 0;
      while (c < table->second.Columns.size() && !SameAscii(table->second.Columns[c], column)) ++c;
      if (c == table->second.Columns.size()) return refuse();
      conditions.emplace_back(c, value);
    } while (word(u"AND"));
  }
  // Trailing text such as an ORDER BY clause is refused instead of being ignored.
  if (t[i].What != Token::End) return refuse();

  // Filled only once the whole statement has parsed, so a refused query returns an empty result.
  result.Columns = table->second.Columns;
  for (const auto& row : table->second.Rows) {
    bool match = true;
    // Values are compared as exact text: 1 and '1' both match a stored "1", but neither matches
    // "1.0". A row too short to hold the column does not match, and without conditions each row
    // does.
    for (const auto& [c, value] : conditions)
      if (c >= row.size() || row[c] != value) match = false;
    if (match) result.Rows.push_back(row);
  }
  return true;
}

// Empties the statement logs only; the tables and the transaction counts stay.
void RecordingDatabase::ClearRecords() {
  queries_.clear();
  commands_.clear();
  refused_.clear();
}

// ---------------------------------------------------------------- files
bool WriteFileBytes(const WideString& name, const std::string& bytes) {
  std::ofstream f(zplat::NativePath(name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the state is tested lets a failed final flush count as an error. A failed open
  // also ends as false, because the stream stays in its failed state.
  f.close();
  return static_cast<bool>(f);
}

bool ReadFileBytes(const WideString& name, std::string& bytes) {
  std::ifstream f(zplat::NativePath(name), std::ios::binary);
  // When the file cannot be opened, bytes is left as it was. An empty file succeeds with empty
  // bytes.
  if (!f) return false;
  bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

// ---------------------------------------------------------------- base functions
bool STDCALL BaseFuncs::ZipFiles(const WideString& fileNames, const WideString& zipName) {
  try {
    std::vector<ZipEntry> entries;
    WideString name;
    // Adds the file named so far and resets the name. An empty name is skipped, so the two
    // characters of a CR LF pair do not make an extra entry.
    auto flush = [&]() -> bool {
      if (name.empty()) return true;
      ZipEntry e;
      // Keeps only the part after the last separator: "C:\out\a.xml" is stored as "a.xml". Files
      // with the same base name from different folders therefore give entries of equal name.
      std::size_t cut = name.find_last_of(u"\\/");
      e.Name = zhost::ToUtf8(cut == WideString::npos ? name : name.substr(cut + 1));
      if (!ReadFileBytes(name, e.Bytes)) return false;
      entries.push_back(std::move(e));
      name.clear();
      return true;
    };
    for (char16_t c : fileNames) {
      if (c == u'\r' || c == u'\n') {
        if (!flush()) return false;
      } else {
        name.push_back(c);
      }
    }
    // The last name may have no line break after it, hence this final flush. The archive is
    // written only if all the listed files could be read.
    return flush() && WriteFileBytes(zipName, WriteStoredZip(entries));
  } catch (...) {
    return false;
  }
}

bool STDCALL BaseFuncs::UnzipFile(const WideString& archive, const WideString& targetDir, WideString& fileNames) {
  fileNames.clear();
  try {
    std::string bytes, error;
    std::vector<ZipEntry> entries;
    // The whole archive is parsed and its checksums compared before the first file is written.
    if (!ReadFileBytes(archive, bytes) || !ReadStoredZip(bytes, entries, &error)) return false;
    std::error_code ec;
    // The error code is not examined; if the folder is unusable, writing a file into it fails and
    // returns false.
    fs::create_directories(zplat::NativePath(targetDir), ec);
    WideString folder = targetDir;
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u"\\";
    WideString names;
    for (const ZipEntry& e : entries) {
      WideString full = folder + zplat::Utf8ToUtf16(e.Name);
      // Zip names use "/", so they are turned into Windows separators, along with any "/" in the
      // target folder.
      for (char16_t& c : full)
        if (c == u'/') c = u'\\';
      // An entry such as "a/b.txt" needs its own folder before the file can be created.
      fs::create_directories(zplat::NativePath(full).parent_path(), ec);
      if (!WriteFileBytes(full, e.Bytes)) return false;
      names += full + u"\r\n";
    }
    // Assigned only after each entry is written. A failure midway returns an empty list, though
    // files already extracted remain on disk.
    fileNames = names;
    ++unzips_;
    return true;
  } catch (...) {
    return false;
  }
}

// The smoke host's reply archive is prepared unencrypted: decryption is a
// plain copy here (the reference host decrypts with OpenSSL, which the cross
// build does not have).
bool STDCALL BaseFuncs::DecryptFile(const WideString& source, const WideString& target, std::int32_t,
                                    const WideString&) {
  std::string bytes;
  if (!ReadFileBytes(source, bytes) || !WriteFileBytes(target, bytes)) return false;
  // Counts completed copies only, as a failed read or write has returned by now.
  ++decryptions_;
  return true;
}

bool STDCALL BaseFuncs::EncryptFile(const WideString& source, const WideString& target, std::int32_t,
                                    const WideString&) {
  std::string bytes;
  return ReadFileBytes(source, bytes) && WriteFileBytes(target, bytes);
}

// The three name makers share counter_, so a number taken by one is not repeated by the next: from
// 0, SMK00000001 is followed by u000002.
WideString STDCALL BaseFuncs::NewUniqueId() { return u"SMK" + Digits(++counter_, 8); }
WideString STDCALL BaseFuncs::NewUniqueName() { return u"u" + Digits(++counter_, 6); }
WideString STDCALL BaseFuncs::NewTempFileName(const WideString& extension) {
  // workDir_ is joined without a separator, so it must already end with one. No file is created,
  // and the disk is not checked for an existing name.
  return workDir_ + u"tmp" + Digits(++counter_, 4) + extension;
}

// Takes year and month as six characters: "202402" becomes 202402 / 100 = 2024 and 202402 % 100 =
// 2. Text of another length or non-numeric text gives 0, as does a date that cannot be encoded.
TDate STDCALL BaseFuncs::FirstDayOfMonth(const WideString& month) {
  TDateTime d = 0;
  if (month.size() != 6 || !IsNumeric(month)) return 0;
  int v = std::stoi(zhost::ToUtf8(month));
  return TryEncodeDate(v / 100, v % 100, 1, d) ? d : 0;
}

TDate STDCALL BaseFuncs::LastDayOfMonth(const WideString& month) {
  TDateTime d = 0;
  if (month.size() != 6 || !IsNumeric(month)) return 0;
  int v = std::stoi(zhost::ToUtf8(month));
  // The month is checked here because DaysInMonth runs before TryEncodeDate has a chance to refuse
  // it.
  if (v % 100 < 1 || v % 100 > 12) return 0;
  return TryEncodeDate(v / 100, v % 100, DaysInMonth(v / 100, v % 100), d) ? d : 0;
}

// Allows one leading sign and at most one point, and needs a digit somewhere: "-1.5", "5." and
// ".5" pass, while "", "-" and "1e3" do not.
bool STDCALL BaseFuncs::IsNumeric(const WideString& text) {
  std::size_t i = !text.empty() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= u'0' && text[i] <= u'9')
      digits = true;
    else if (text[i] == u'.' && !point)
      point = true;
    else
      return false;
  }
  return digits;
}

WideString STDCALL BaseFuncs::FormatNumber(double value, std::int32_t decimals) {
  char buf[64];
  // Negative decimals count as 0, and snprintf keeps the text within the buffer. The value 3.14159
  // with 2 decimals gives "3.14".
  std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(decimals < 0 ? 0 : decimals), value);
  return zhost::FromUtf8(buf);
}

// Works through the source one character at a time, so the "&" of an entity just added is not
// escaped again.
WideString STDCALL BaseFuncs::XmlEscape(const WideString& text) {
  WideString out;
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'\'':
        out += u"&apos;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Makes a single pass and does not rescan its output, so "&amp;lt;" becomes "&lt;" and not "<".
// Numeric and unknown entities are copied unchanged.
WideString STDCALL BaseFuncs::XmlUnescape(const WideString& text) {
  static const std::pair<const char16_t*, char16_t> kEntities[] = {
      {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
  WideString out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      WideString e(entity);
      if (text.compare(i, e.size(), e) == 0) {
        out.push_back(c);
        i += e.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

// The index counts from 0: in "a;b;c" with ";" index 1 gives "b". An index past the last field, or
// a negative one, runs through the text and gives an empty string.
WideString STDCALL BaseFuncs::ExtractField(const WideString& text, std::int32_t index, char16_t separator) {
  std::int32_t n = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    if (n == index) return text.substr(start, end == WideString::npos ? WideString::npos : end - start);
    if (end == WideString::npos) return u"";
    start = end + 1;
    ++n;
  }
}

// Splits the list at ";", replaces or appends the pair, and joins it again with a ";" after each
// pair: setting B to 3 in "A=1;B=2" gives "A=1;B=3;". Empty parts are dropped. A value must not
// contain ";", or the next call would split it.
void STDCALL BaseFuncs::SetParamValue(WideString& params, const WideString& name, const WideString& value) {
  std::vector<WideString> pairs;
  std::size_t start = 0;
  while (start < params.size()) {
    std::size_t end = params.find(u';', start);
    if (end == WideString::npos) end = params.size();
    if (end > start) pairs.push_back(params.substr(start, end - start));
    start = end + 1;
  }
  bool found = false;
  // The "=" must follow the name directly, so "A" does not match "AB=1"; the size test keeps that
  // index in range. Names are case-sensitive, and each duplicate is updated.
  for (WideString& p : pairs)
    if (p.size() > name.size() && p[name.size()] == u'=' && p.compare(0, name.size(), name) == 0) {
      p = name + u"=" + value;
      found = true;
    }
  if (!found) pairs.push_back(name + u"=" + value);
  params.clear();
  for (const WideString& p : pairs) params += p + u";";
}

// ---------------------------------------------------------------- file service, user interface, dictionary
WideString STDCALL FileService::MakeTempFileName(const WideString& prefix, const WideString& extension) {
  // The prefix follows workDir_ directly, so the folder must end with a separator.
  return workDir_ + prefix + Digits(++counter_, 4) + extension;
}

void STDCALL UIService::GetProgressView(IntfPtr<IProgressView>& view) { view = NewAs<IProgressView, ProgressView>(); }

// Logs the question and agrees at once, so a run does not wait for a user.
std::int32_t STDCALL UIService::Confirm(const WideString& text, std::int32_t) {
  messages_.push_back(text);
  return kAnswerOK;
}

void STDCALL UIService::ShowMessage(const WideString& text, const WideString&, std::int32_t) {
  messages_.push_back(text);
}

// Both tables are built once, here. The industry table knows the single code 6620, and looking up
// another code in it gives an empty name.
CodeDict::CodeDict()
    : empty_(NewAs<IDictTable, DictTable>(std::map<WideString, WideString>{})),
      industry_(NewAs<IDictTable, DictTable>(std::map<WideString, WideString>{{u"6620", u"货币金融服务"}})) {}

// ---------------------------------------------------------------- factory
void STDCALL RecordingFactory::GetListService(IntfPtr<IListService>& service) {
  if (!lists_) {
    IntfPtr<IListService> inner;
    // The qualified call reaches the base implementation; an unqualified one would come back into
    // this override without end.
    ServiceFactory::GetListService(inner);
    // lists_ stays unset in this case, so a later call asks the base again.
    if (!inner) {
      service = nullptr;
      return;
    }
    // The wrapper writes into this factory's unregistered_, so the factory must outlive the list
    // service it hands out.
    lists_ = NewAs<IListService, RecordingListService>(inner, &unregistered_);
  }
  service = lists_;
}

}  // namespace zsmoke
