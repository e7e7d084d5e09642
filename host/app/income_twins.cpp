#include "income_twins.h"

#include <sqlite3.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>

#include "core/host_core.h"

namespace zapp {

using zdgxhl::IntfPtr;
using zdgxhl::IZDGXHLTaxSummaryItem;

namespace {

using Key = std::tuple<std::int32_t, bool, std::string, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                       std::string>;

Key KeyOf(IZDGXHLTaxSummaryItem& s) {
  IntfPtr<zdgxhl::IZDGXHLQYXXItem> c = s.GetQYXXItem();
  return Key{c ? c->GetQYID() : -1,         c ? c->GetSFHGT() : false, zhost::ToUtf8(s.GetSDYF()),
             s.GetSRE().Value,              s.GetMSSD().Value,         s.GetZYKCJZE().Value,
             s.GetSL().Value,               zhost::ToUtf8(s.GetBZ())};
}

// The key as bytes: the numbers in fixed width, the texts with their length
// in front, so that two keys are equal exactly when their parts are.
std::string KeyBytes(const Key& k) {
  std::string out;
  auto put = [&](std::int64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
    out.append(b, 8);
  };
  auto text = [&](const std::string& t) {
    put(static_cast<std::int64_t>(t.size()));
    out += t;
  };
  put(std::get<0>(k));
  put(std::get<1>(k) ? 1 : 0);
  text(std::get<2>(k));
  put(std::get<3>(k));
  put(std::get<4>(k));
  put(std::get<5>(k));
  put(std::get<6>(k));
  text(std::get<7>(k));
  return out;
}

constexpr const char* kTable = "temp.zdgxhl_import_keys";

}  // namespace

ImportSplit SplitImport(const std::vector<IZDGXHLTaxSummaryItem*>& read,
                        const std::vector<IZDGXHLTaxSummaryItem*>& stored) {
  std::set<Key> there;
  for (IZDGXHLTaxSummaryItem* s : stored)
    if (s && s->GetSBWYID().empty()) there.insert(KeyOf(*s));
  ImportSplit r;
  std::set<Key> seen;
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (!read[i]) continue;
    const Key k = KeyOf(*read[i]);
    if (there.count(k))
      r.AlreadyThere.push_back(i);
    else if (!seen.insert(k).second)
      r.Repeated.push_back(i);
    else
      r.Store.push_back(i);
  }
  return r;
}

// ---------------------------------------------------------------- ImportTwins
ImportTwins::ImportTwins(sqlite3* db) : db_(db) {
  auto fail = [&](const std::string& what) {
    const std::string msg = what + ": " + (db_ ? sqlite3_errmsg(db_) : "no database");
    sqlite3_finalize(find_);
    sqlite3_finalize(insert_);
    find_ = insert_ = nullptr;
    throw std::runtime_error(msg);
  };
  if (!db_) fail("the keys of the import");
  const std::string create = std::string("DROP TABLE IF EXISTS ") + kTable + "; CREATE TABLE " + kTable +
                             " (K BLOB PRIMARY KEY, STORED INTEGER NOT NULL) WITHOUT ROWID";
  if (sqlite3_exec(db_, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail("the keys of the import");
  const std::string find = std::string("SELECT STORED FROM ") + kTable + " WHERE K = ?";
  const std::string insert = std::string("INSERT INTO ") + kTable + " (K, STORED) VALUES (?, ?) ON CONFLICT DO NOTHING";
  if (sqlite3_prepare_v2(db_, find.c_str(), -1, &find_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, insert.c_str(), -1, &insert_, nullptr) != SQLITE_OK)
    fail("the keys of the import");
}

ImportTwins::~ImportTwins() {
  sqlite3_finalize(find_);
  sqlite3_finalize(insert_);
  // Inside a transaction that is still open the drop waits for its end with
  // it; a failure leaves a temporary table that goes with the connection.
  sqlite3_exec(db_, (std::string("DROP TABLE IF EXISTS ") + kTable).c_str(), nullptr, nullptr, nullptr);
}

int ImportTwins::Look(const std::string& key, int origin) {
  // A new key (the common case) is one statement: the insert that is ignored
  // when the key is there already.
  sqlite3_reset(insert_);
  sqlite3_bind_blob(insert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_int(insert_, 2, origin);
  const int done = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  if (done != SQLITE_DONE) throw std::runtime_error(std::string("the keys of the import: ") + sqlite3_errmsg(db_));
  if (sqlite3_changes(db_) > 0) return -1;
  sqlite3_reset(find_);
  sqlite3_bind_blob(find_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(find_);
  const int stored = rc == SQLITE_ROW ? sqlite3_column_int(find_, 0) : 0;
  sqlite3_reset(find_);
  if (rc != SQLITE_ROW) throw std::runtime_error(std::string("the keys of the import: ") + sqlite3_errmsg(db_));
  return stored ? 1 : 0;
}

void ImportTwins::AddStored(IZDGXHLTaxSummaryItem& stored) {
  if (stored.GetSBWYID().empty()) Look(KeyBytes(KeyOf(stored)), 1);
}

TwinKind ImportTwins::Classify(IZDGXHLTaxSummaryItem& read) {
  switch (Look(KeyBytes(KeyOf(read)), 0)) {
    case 1:
      return TwinKind::AlreadyThere;
    case 0:
      return TwinKind::Repeated;
    default:
      return TwinKind::Fresh;
  }
}

// ---------------------------------------------------------------- SummarySink
SummarySink::SummarySink(std::size_t batch, std::function<std::string(Batch&)> take)
    : batch_(batch == 0 ? 1 : batch), take_(std::move(take)) {}

void SummarySink::Drain() {
  if (held_.empty()) return;
  Batch batch;
  batch.swap(held_);
  handed_ += static_cast<std::int64_t>(batch.size());
  if (!failure_.empty()) return;
  try {
    failure_ = take_(batch);
  } catch (const std::exception& e) {
    failure_ = e.what();
  } catch (...) {
    failure_ = "the rows could not be taken";
  }
}

std::int64_t SummarySink::Held(std::int32_t index) const {
  const std::int64_t i = static_cast<std::int64_t>(index) - handed_;
  return index >= 0 && i >= 0 && i < static_cast<std::int64_t>(held_.size()) ? i : -1;
}

std::int32_t STDCALL SummarySink::GetCount() {
  return static_cast<std::int32_t>(handed_ + static_cast<std::int64_t>(held_.size()));
}

void STDCALL SummarySink::GetItem(std::int32_t index, IntfPtr<zdgxhl::IInterface>& item) {
  item.Reset();
  const std::int64_t i = Held(index);
  if (i >= 0) item = IntfPtr<zdgxhl::IInterface>(held_[static_cast<std::size_t>(i)].get());
}

void STDCALL SummarySink::GetItems(std::int32_t index, IntfPtr<IZDGXHLTaxSummaryItem>& item) {
  item.Reset();
  const std::int64_t i = Held(index);
  if (i >= 0) item = held_[static_cast<std::size_t>(i)];
}

void STDCALL SummarySink::SetItem(std::int32_t index, zdgxhl::IInterface* item) {
  IntfPtr<IZDGXHLTaxSummaryItem> s = IntfPtr<zdgxhl::IInterface>(item).As<IZDGXHLTaxSummaryItem>();
  SetItems(index, s.get());
}

void STDCALL SummarySink::SetItems(std::int32_t index, IZDGXHLTaxSummaryItem* item) {
  const std::int64_t i = Held(index);
  if (i >= 0) held_[static_cast<std::size_t>(i)] = IntfPtr<IZDGXHLTaxSummaryItem>(item);
}

void STDCALL SummarySink::Clear() {
  if (handed_ > 0) withdrawn_ = true;
  held_.clear();
  handed_ = 0;
}

void STDCALL SummarySink::Delete(std::int32_t index) {
  const std::int64_t i = Held(index);
  if (i >= 0) {
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
  } else if (index >= 0 && index < handed_) {
    withdrawn_ = true;
    --handed_;
  }
}

void STDCALL SummarySink::Exchange(std::int32_t i, std::int32_t j) {
  const std::int64_t a = Held(i), b = Held(j);
  if (a >= 0 && b >= 0) std::swap(held_[static_cast<std::size_t>(a)], held_[static_cast<std::size_t>(b)]);
}

std::int32_t STDCALL SummarySink::Add(zdgxhl::IInterface* item) {
  IntfPtr<IZDGXHLTaxSummaryItem> s = IntfPtr<zdgxhl::IInterface>(item).As<IZDGXHLTaxSummaryItem>();
  return Add(s.get());
}

std::int32_t STDCALL SummarySink::Add(IZDGXHLTaxSummaryItem* item) {
  const std::int32_t index = GetCount();
  held_.emplace_back(item);
  if (notify_.Code) notify_.Code(notify_.Data, item, zdgxhl::lnAdded);
  if (held_.size() >= batch_) Drain();
  return index;
}

std::int32_t STDCALL SummarySink::IndexOfWYID(const zdgxhl::WideString& wyid) {
  for (std::size_t i = 0; i < held_.size(); ++i)
    if (held_[i] && held_[i]->GetWYID() == wyid) return static_cast<std::int32_t>(handed_ + static_cast<std::int64_t>(i));
  return -1;
}

void STDCALL SummarySink::ItemByWYID(const zdgxhl::WideString& wyid, IntfPtr<IZDGXHLTaxSummaryItem>& item) {
  GetItems(IndexOfWYID(wyid), item);
}

}  // namespace zapp
