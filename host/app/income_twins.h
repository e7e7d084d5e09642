// Income read from a file that is already there: a row the same as income
// the month holds and no declaration has yet (same company, stock-connect
// flag, month, amounts, rate and note), or as an earlier row of the same
// file. Storing either again would double the month's tax.
//
// A long file is taken a batch at a time (SummarySink) and its rows are told
// apart by their keys (ImportTwins): in memory a hash of each key, the keys
// themselves in a temporary file, so that the memory grows by some 15 bytes
// a row and not by the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "f_ComImpl.h"
#include "f_ZDGXHLTaxMgrIntf.h"

namespace zapp {

struct ImportSplit {
  std::vector<std::size_t> Store;         // indexes into the rows read
  std::vector<std::size_t> AlreadyThere;  // the same as undeclared stored income
  std::vector<std::size_t> Repeated;      // the same as an earlier row of the file
};

// `stored`: the agent's income; only undeclared summaries count.
ImportSplit SplitImport(const std::vector<zdgxhl::IZDGXHLTaxSummaryItem*>& read,
                        const std::vector<zdgxhl::IZDGXHLTaxSummaryItem*>& stored);

enum class TwinKind { Fresh, AlreadyThere, Repeated };

// The same decisions as SplitImport, one row after the other. A key is
// found by its hash; a hash met before is only a candidate, the key kept
// for it decides (two keys with the same hash stay two rows). Throws
// std::runtime_error when the temporary file fails.
class ImportTwins {
 public:
  using HashFn = std::uint64_t (*)(const std::string& key);
  // hash: the key's hash (nil: the usual one; a test gives a poor one).
  explicit ImportTwins(HashFn hash = nullptr);
  ~ImportTwins();
  ImportTwins(const ImportTwins&) = delete;
  ImportTwins& operator=(const ImportTwins&) = delete;

  // Stored income: only an undeclared summary is taken.
  void AddStored(zdgxhl::IZDGXHLTaxSummaryItem& stored);
  // A row read, in file order; a fresh one is remembered for the rows after it.
  TwinKind Classify(zdgxhl::IZDGXHLTaxSummaryItem& read);

 private:
  // The keys one after the other, each with its length in front; the last
  // written held in memory, the file made when they outgrow it.
  class KeyFile {
   public:
    KeyFile() = default;
    ~KeyFile();
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;
    // Where the key's record starts.
    std::uint64_t Append(const std::string& key);
    void Read(std::uint64_t at, std::size_t n, char* out);

   private:
    std::uint64_t End() const { return written_ + pending_.size(); }
    void Flush();
    std::FILE* file_ = nullptr;
    std::uint64_t written_ = 0;  // bytes in the file
    std::string pending_;        // the bytes after them
    std::string window_;         // bytes of the file read last
    std::uint64_t windowAt_ = 0;
  };

  // Every this many entries the place of the entry's record is kept.
  static constexpr std::uint32_t kMarkEvery = 16;

  // 1 stored, 0 read before, -1 new (then remembered with `origin`).
  int Look(const std::string& key, int origin);
  bool SameKey(std::uint32_t entry, const std::string& key);
  bool Stored(std::uint32_t entry) const;
  void Place(std::uint32_t entry);
  void Grow();

  HashFn hash_;
  // Open addressing, a power of two long: an entry's number + 1 (0: free)
  // and the top byte of its hash.
  std::vector<std::uint32_t> slots_;
  std::vector<std::uint8_t> tags_;
  std::uint32_t count_ = 0;             // entries
  std::deque<std::uint32_t> hashes_;    // an entry's hash (upper half), in blocks
  std::vector<std::uint64_t> marks_;    // record of entry k * kMarkEvery
  std::vector<std::uint64_t> stored_;   // a bit an entry: its origin
  KeyFile keys_;
  std::string key_, held_;            // the key looked up, a key read back
};

// A summary collection that hands what is added on, a batch at a time,
// instead of holding every summary: the library's import and load append to
// it as to any collection. The count goes on counting what was handed on;
// those entries read as nil. A failure of the receiver is kept (Failure) and
// the entries added after it are only counted.
class SummarySink : public zdgxhl::TInterfacedImpl<zdgxhl::IZDGXHLTaxSummaryItems> {
 public:
  using Batch = std::vector<zdgxhl::IntfPtr<zdgxhl::IZDGXHLTaxSummaryItem>>;
  // take: receives each batch; a text it returns is a failure.
  SummarySink(std::size_t batch, std::function<std::string(Batch&)> take);

  // Hands on what is held (at the end of the work).
  void Drain();
  const std::string& Failure() const { return failure_; }
  // Entries withdrawn (Delete or Clear) after they were handed on: the
  // receiver has work the caller took back.
  bool Withdrawn() const { return withdrawn_; }

  void STDCALL GetItem(std::int32_t index, zdgxhl::IntfPtr<zdgxhl::IInterface>& item) override;
  std::int32_t STDCALL GetCount() override;
  void STDCALL GetOnNotify(zdgxhl::TNotifyEvent& handler) override { handler = notify_; }
  void STDCALL SetOnNotify(const zdgxhl::TNotifyEvent& handler) override { notify_ = handler; }
  void STDCALL SetItem(std::int32_t index, zdgxhl::IInterface* item) override;
  void STDCALL Update() override {}
  void STDCALL Clear() override;
  void STDCALL Delete(std::int32_t index) override;
  void STDCALL Exchange(std::int32_t i, std::int32_t j) override;
  std::int32_t STDCALL Add(zdgxhl::IInterface* item) override;
  void STDCALL GetItems(std::int32_t index, zdgxhl::IntfPtr<zdgxhl::IZDGXHLTaxSummaryItem>& item) override;
  void STDCALL SetItems(std::int32_t index, zdgxhl::IZDGXHLTaxSummaryItem* item) override;
  std::int32_t STDCALL Add(zdgxhl::IZDGXHLTaxSummaryItem* item) override;
  std::int32_t STDCALL IndexOfWYID(const zdgxhl::WideString& wyid) override;
  void STDCALL ItemByWYID(const zdgxhl::WideString& wyid, zdgxhl::IntfPtr<zdgxhl::IZDGXHLTaxSummaryItem>& item) override;

 private:
  // Index into held_, -1 when handed on or outside.
  std::int64_t Held(std::int32_t index) const;
  std::size_t batch_;
  std::function<std::string(Batch&)> take_;
  Batch held_;
  std::int64_t handed_ = 0;
  std::string failure_;
  bool withdrawn_ = false;
  zdgxhl::TNotifyEvent notify_;
};

}  // namespace zapp
