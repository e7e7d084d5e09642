/*
 * Sorts imported income rows into new, already stored and repeated ones by a key of their fields,
 * and hands rows on in batches. SplitImport does it for whole lists with sets in memory.
 * ImportTwins does it row by row: the full keys go to a KeyFile, while a hash table in memory
 * finds the candidates whose keys are then compared. Stored rows must be added before the read
 * ones are classified, because a key keeps the origin it was first entered with. SummarySink acts
 * as a list but keeps only the rows not yet handed to its callback.
 */
#include "income_twins.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// A summary without a company item gets -1 and false in the company's places, so two such rows can
// still be twins. Amounts are compared by their integer Value, which leaves no rounding question.
Key KeyOf(IZDGXHLTaxSummaryItem& s) {
  IntfPtr<zdgxhl::IZDGXHLQYXXItem> c = s.GetQYXXItem();
  return Key{c ? c->GetQYID() : -1,         c ? c->GetSFHGT() : false, zhost::ToUtf8(s.GetSDYF()),
             s.GetSRE().Value,              s.GetMSSD().Value,         s.GetZYKCJZE().Value,
             s.GetSL().Value,               zhost::ToUtf8(s.GetBZ())};
}

// The key as bytes: the numbers in fixed width, the texts with their length
// in front, so that two keys are equal exactly when their parts are.
void PutNumber(std::string& out, std::int64_t v) {
  char b[8];
  // Lowest byte first, whatever the machine's own order: 258 becomes 02 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
  out.append(b, 8);
}

void PutText(std::string& out, const std::string& t) {
  PutNumber(out, static_cast<std::int64_t>(t.size()));
  out += t;
}

// Holds the same parts in the same order as KeyOf. A field added to one must be added to the
// other, or SplitImport and ImportTwins would judge the same row differently.
void KeyBytes(IZDGXHLTaxSummaryItem& s, std::string& out) {
  out.clear();
  IntfPtr<zdgxhl::IZDGXHLQYXXItem> c = s.GetQYXXItem();
  PutNumber(out, c ? c->GetQYID() : -1);
  PutNumber(out, c && c->GetSFHGT() ? 1 : 0);
  PutText(out, zhost::ToUtf8(s.GetSDYF()));
  PutNumber(out, s.GetSRE().Value);
  PutNumber(out, s.GetMSSD().Value);
  PutNumber(out, s.GetZYKCJZE().Value);
  PutNumber(out, s.GetSL().Value);
  PutText(out, zhost::ToUtf8(s.GetBZ()));
}

// Each step can be undone (a shift-xor or a multiply by an odd number), so two different words
// never mix to the same value.
std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// Eight bytes at a time, each word mixed in with a multiply; the length last.
std::uint64_t KeyHash(const std::string& key) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, key.data() + i, 8);
    h = (h ^ Mix(w)) * 0x9E3779B97F4A7C15ull;
  }
  // The last 0 to 7 bytes, padded with zeros. A key of 51 bytes gives six full words and a tail of
  // 3; the length's low byte is mixed into the top byte, so keys that differ only by trailing zero
  // bytes still hash from different input.
  std::uint64_t tail = 0;
  std::memcpy(&tail, key.data() + i, key.size() - i);
  h = (h ^ Mix(tail ^ (static_cast<std::uint64_t>(key.size()) << 56))) * 0x9E3779B97F4A7C15ull;
  return Mix(h);
}

}  // namespace

// The results are positions in `read`, and nil rows appear in none of them. The stored keys are
// asked first, so a row that is both stored and repeated counts as already there. With A stored
// and A, B, B, C read, AlreadyThere is {0}, Store {1, 3} and Repeated {2}.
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

// ---------------------------------------------------------------- KeyFile
namespace {

[[noreturn]] void KeysFailed(const char* what) {
  throw std::runtime_error(std::string("the keys of the import: ") + what + ": " + std::strerror(errno));
}

constexpr std::size_t kWriteBuffer = 256 * 1024;
constexpr std::size_t kReadWindow = 4096;

}  // namespace

ImportTwins::KeyFile::~KeyFile() {
  if (file_) std::fclose(file_);
}

// A record is a 4-byte length followed by the key. The offset returned is that of the length, and
// it stays valid after a Flush, since pending bytes are written at the offsets they already had.
std::uint64_t ImportTwins::KeyFile::Append(const std::string& key) {
  const std::uint64_t at = End();
  const std::uint32_t n = static_cast<std::uint32_t>(key.size());
  char len[4];
  std::memcpy(len, &n, 4);
  // Flushing before the append keeps a record whole, either in the file or in the buffer. With
  // 262100 bytes pending, a key of 60 needs 64 more and passes 262144, so the buffer goes out
  // first.
  if (pending_.size() + 4 + key.size() > kWriteBuffer && !pending_.empty()) Flush();
  pending_.append(len, 4);
  pending_ += key;
  return at;
}

void ImportTwins::KeyFile::Flush() {
  if (!file_) {
    // Unnamed and removed when closed, also when the process dies.
    file_ = std::tmpfile();
    if (!file_) KeysFailed("no temporary file");
    // Not handed to a program the process starts (a spreadsheet reader).
    ::fcntl(fileno(file_), F_SETFD, FD_CLOEXEC);
  }
  const int fd = fileno(file_);
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::pwrite(fd, pending_.data() + done, pending_.size() - done,
                               static_cast<off_t>(written_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) KeysFailed("the temporary file cannot be written");
    done += static_cast<std::size_t>(n);
  }
  // Moves on only after every byte is written: a failure above leaves written_ and pending_ as
  // they were, and another Flush writes the same bytes to the same place.
  written_ += pending_.size();
  pending_.clear();
}

// Offsets below written_ come from the file through the window, later ones from the pending
// buffer. The window cannot go stale, because written bytes are not changed again.
void ImportTwins::KeyFile::Read(std::uint64_t at, std::size_t n, char* out) {
  while (n > 0 && at < written_) {
    if (at < windowAt_ || at >= windowAt_ + window_.size()) {
      // A window of what follows: twins of a file read twice come in order.
      window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadWindow, written_ - at)));
      std::size_t got = 0;
      while (got < window_.size()) {
        const ssize_t r = ::pread(fileno(file_), window_.data() + got, window_.size() - got,
                                  static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          // An empty window covers no offset, so a later read loads it anew instead of using
          // half-filled bytes.
          window_.clear();
          KeysFailed("the temporary file cannot be read");
        }
        got += static_cast<std::size_t>(r);
      }
      windowAt_ = at;
    }
    const std::size_t from = static_cast<std::size_t>(at - windowAt_);
    const std::size_t take = std::min(n, window_.size() - from);
    std::memcpy(out, window_.data() + from, take);
    out += take;
    at += take;
    n -= take;
  }
  if (n == 0) return;
  // The loop ends with bytes still wanted only when `at` has reached written_, so this subtraction
  // cannot wrap.
  const std::size_t from = static_cast<std::size_t>(at - written_);
  if (from + n > pending_.size()) throw std::runtime_error("the keys of the import: a key outside the file");
  std::memcpy(out, pending_.data() + from, n);
}

// ---------------------------------------------------------------- ImportTwins
ImportTwins::ImportTwins(HashFn hash) : hash_(hash ? hash : &KeyHash) {}

ImportTwins::~ImportTwins() = default;

// One bit per entry, 64 to a word: entry 70 is bit 6 of word 1.
bool ImportTwins::Stored(std::uint32_t entry) const { return (stored_[entry / 64] >> (entry % 64)) & 1; }

bool ImportTwins::SameKey(std::uint32_t entry, const std::string& key) {
  // From the mark before the entry, over the records between.
  std::uint64_t at = marks_[entry / kMarkEvery];
  std::uint32_t n = 0;
  // Offsets are kept for every kMarkEvery-th entry only, which saves memory at the price of this
  // walk. Were kMarkEvery 16, entry 35 would start at mark 2 and skip the records 32 to 34 by
  // their lengths.
  for (std::uint32_t k = entry - entry % kMarkEvery;; ++k) {
    char len[4];
    keys_.Read(at, 4, len);
    std::memcpy(&n, len, 4);
    at += 4;
    if (k == entry) break;
    at += n;
  }
  if (n != key.size()) return false;
  held_.resize(n);
  keys_.Read(at, n, held_.data());
  return held_ == key;
}

// Slots hold the entry plus one, so that 0 can mean free. A hash of 0xAB000403 in 1024 slots
// starts at slot 3 with tag 0xAB and moves on to the next free slot. The loop ends because Look
// never lets the table fill up.
void ImportTwins::Place(std::uint32_t entry) {
  const std::uint32_t h = hashes_[entry];
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  while (slots_[i]) i = (i + 1) & mask;
  slots_[i] = entry + 1;
  tags_[i] = static_cast<std::uint8_t>(h >> 24);
}

void ImportTwins::Grow() {
  // The old table goes first: the entries' hashes place them again.
  const std::size_t cap = slots_.empty() ? 1024 : slots_.size() * 2;
  slots_ = std::vector<std::uint32_t>();
  tags_ = std::vector<std::uint8_t>();
  slots_.assign(cap, 0);
  tags_.assign(cap, 0);
  for (std::uint32_t e = 0; e < count_; ++e) Place(e);
}

// Returns 1 for a key entered as stored, 0 for one entered from the import, and -1 for a new one,
// which it enters with the given origin. A key found again keeps its first origin.
int ImportTwins::Look(const std::string& key, int origin) {
  // Grows before the table would be more than three quarters full: 1024 slots take 768 entries,
  // and the next call doubles them. The free slots left are what ends the search below; an empty
  // table grows here on the first call.
  if ((static_cast<std::uint64_t>(count_) + 1) * 4 > slots_.size() * 3) Grow();
  // The hash's upper half: its low bits place the entry, its top byte is
  // kept beside the place to pass over most other entries at once.
  const std::uint32_t h = static_cast<std::uint32_t>(hash_(key) >> 32);
  const std::uint8_t tag = static_cast<std::uint8_t>(h >> 24);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask; slots_[i]; i = (i + 1) & mask) {
    if (tags_[i] != tag) continue;
    const std::uint32_t entry = slots_[i] - 1;
    // The same hash is not yet the same key: the key itself decides.
    if (hashes_[entry] == h && SameKey(entry, key)) return Stored(entry) ? 1 : 0;
  }
  if (count_ >= 0xFFFFFFFEu) throw std::runtime_error("the keys of the import: too many rows");
  const std::uint32_t entry = count_;
  // Append may throw when it flushes, so it runs before the tables change. The hash must be pushed
  // before Place, which reads it from hashes_.
  const std::uint64_t at = keys_.Append(key);
  if (entry % kMarkEvery == 0) marks_.push_back(at);
  if (entry % 64 == 0) stored_.push_back(0);
  if (origin) stored_[entry / 64] |= std::uint64_t{1} << (entry % 64);
  hashes_.push_back(h);
  ++count_;
  Place(entry);
  return -1;
}

void ImportTwins::AddStored(IZDGXHLTaxSummaryItem& stored) {
  // A summary bound to a declaration is no twin, as in SplitImport: an equal row in the import
  // still counts as fresh.
  if (!stored.GetSBWYID().empty()) return;
  KeyBytes(stored, key_);
  Look(key_, 1);
}

// Asking also records the key, so call it once per row: a second call for a fresh row answers
// Repeated.
TwinKind ImportTwins::Classify(IZDGXHLTaxSummaryItem& read) {
  KeyBytes(read, key_);
  switch (Look(key_, 0)) {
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

// The batch leaves held_ and is counted before the callback runs, so indexes go on correctly
// whatever it does. After the first failure later batches are counted and dropped without calling
// it, and the first failure text stays.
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

// Turns a list index into a position in held_, or -1 for a row already handed on or out of range.
// With 100 handed on and 5 held, 102 gives 2, while 99 and 105 give -1.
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
  // Rows already handed on cannot be taken back from the callback, so the flag records that the
  // list's user removed some.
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
    // Lowering the count moves the rows behind down by one, as deleting from an ordinary list
    // does.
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
  // Taken before the row is added; Drain does not change the total. With a batch of 3 the third
  // Add returns 2, hands the rows on, and GetCount is still 3.
  const std::int32_t index = GetCount();
  held_.emplace_back(item);
  // The listener is told before Drain, while the row can still be reached through the list.
  if (notify_.Code) notify_.Code(notify_.Data, item, zdgxhl::lnAdded);
  if (held_.size() >= batch_) Drain();
  return index;
}

// Searches only the rows still held; an id handed on earlier gives -1, which ItemByWYID turns into
// a nil item.
std::int32_t STDCALL SummarySink::IndexOfWYID(const zdgxhl::WideString& wyid) {
  for (std::size_t i = 0; i < held_.size(); ++i)
    if (held_[i] && held_[i]->GetWYID() == wyid) return static_cast<std::int32_t>(handed_ + static_cast<std::int64_t>(i));
  return -1;
}

void STDCALL SummarySink::ItemByWYID(const zdgxhl::WideString& wyid, IntfPtr<IZDGXHLTaxSummaryItem>& item) {
  GetItems(IndexOfWYID(wyid), item);
}

}  // namespace zapp
