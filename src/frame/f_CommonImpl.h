// TItems, the library's one list of interface references, and the small
// objects made for the managers: error information and column descriptions
// (made by the host), string lists and the do-nothing progress view.
#pragma once

#include <vector>

#include "f_BusinessObject.h"
#include "f_CommonIntf.h"
#include "f_ProgressViewIntf.h"
#include "f_Routines.h"

namespace zdgxhl {

// An ordered list of pointers with an optional notification handler called
// after every addition, extraction or deletion.
class TInternalList {
 public:
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  IInterface* At(std::int32_t i) const { return items_.at(static_cast<std::size_t>(i)); }
  void CheckIndex(std::int32_t i) const {
    if (i < 0 || i >= Count()) throw EListError(Format(u"列表索引越界(%d)", {IntToWide(i)}));
  }
  std::int32_t Add(IInterface* p) {
    items_.push_back(p);
    Notify(p, lnAdded);
    return Count() - 1;
  }
  void Replace(std::int32_t i, IInterface* p) { items_[static_cast<std::size_t>(i)] = p; }
  IInterface* Remove(std::int32_t i) {
    IInterface* p = items_[static_cast<std::size_t>(i)];
    items_.erase(items_.begin() + i);
    Notify(p, lnDeleted);
    return p;
  }
  // Empties the list, handing back the pointers in index order (each
  // notified as deleted).
  std::vector<IInterface*> TakeAll() {
    std::vector<IInterface*> all;
    all.swap(items_);
    for (IInterface* p : all) Notify(p, lnDeleted);
    return all;
  }
  void Swap(std::int32_t i, std::int32_t j) { std::swap(items_[static_cast<std::size_t>(i)], items_[static_cast<std::size_t>(j)]); }
  TNotifyEvent OnNotify;

 private:
  void Notify(IInterface* p, TListNotification kind) {
    if (OnNotify.Code) OnNotify.Code(OnNotify.Data, p, kind);
  }
  std::vector<IInterface*> items_;  // each holds one reference
};

// IItems over TInternalList; typed collections derive from TItemsImpl<ITyped>.
template <class Intf = IItems>
class TItemsImpl : public TInterfacedImpl<Intf> {
 public:
  ~TItemsImpl() override { ClearItems(); }

  void STDCALL GetItem(std::int32_t index, IntfPtr<IInterface>& item) override { item = ItemAt(index); }
  std::int32_t STDCALL GetCount() override { return list_.Count(); }
  void STDCALL GetOnNotify(TNotifyEvent& handler) override { handler = list_.OnNotify; }
  void STDCALL SetOnNotify(const TNotifyEvent& handler) override { list_.OnNotify = handler; }
  // An index out of range changes nothing; the caller learns of it from the
  // host's error log ("[TItems.SetItem]列表索引越界(n)"), as the operation may
  // raise nothing across the interface.
  void STDCALL SetItem(std::int32_t index, IInterface* item) override { PutItemLogged(u"TItems.SetItem", index, item); }
  void STDCALL Update() override {}
  void STDCALL Clear() override { ClearItems(); }
  void STDCALL Delete(std::int32_t index) override {
    Guarded(u"TItems.Delete", [&] { DeleteItem(index); });
  }
  void STDCALL Exchange(std::int32_t i, std::int32_t j) override {
    Guarded(u"TItems.Exchange", [&] { ExchangeItems(i, j); });
  }
  std::int32_t STDCALL Add(IInterface* item) override { return AddItem(item); }

  // Library-side forms; the index errors raise EListError.
  std::int32_t Count() const { return list_.Count(); }
  IntfPtr<IInterface> ItemAt(std::int32_t index) const {
    if (index < 0 || index >= list_.Count()) return nullptr;
    return IntfPtr<IInterface>(list_.At(index));
  }
  // The item as a typed interface: nil outside the range; an entry that does
  // not answer the interface fails the cast.
  template <class T>
  IntfPtr<T> ItemAs(std::int32_t index) const {
    IntfPtr<IInterface> p = ItemAt(index);
    if (!p) return nullptr;
    IntfPtr<T> r = p.template As<T>();
    if (!r) throw EIntfCastError(u"接口不支持");
    return r;
  }
  // The item as a typed interface for an interface operation: nil outside
  // the range and nil for an entry that does not answer the interface.
  template <class T>
  IntfPtr<T> ItemOrNil(std::int32_t index) const {
    IntfPtr<IInterface> p = ItemAt(index);
    return p ? p.template As<T>() : nullptr;
  }
  // The index of the first entry answering T that matches pred (called with
  // a T&), searched from 0 upward; -1 when none does.
  template <class T, class Pred>
  std::int32_t IndexWhere(Pred&& pred) const {
    for (std::int32_t i = 0, n = Count(); i < n; ++i) {
      IntfPtr<T> record = ItemOrNil<T>(i);
      if (record && pred(*record)) return i;
    }
    return -1;
  }
  std::int32_t AddItem(IInterface* item) {
    if (item) item->AddRef();
    return list_.Add(item);
  }
  // PutItem for an interface operation: an index out of range is logged
  // under operation instead of raised.
  void PutItemLogged(const char16_t* operation, std::int32_t index, IInterface* item) {
    Guarded(operation, [&] { PutItem(index, item); });
  }
  void PutItem(std::int32_t index, IInterface* item) {
    list_.CheckIndex(index);
    if (item) item->AddRef();
    IInterface* old = list_.At(index);
    list_.Replace(index, item);
    if (old) old->Release();
  }
  void DeleteItem(std::int32_t index) {
    list_.CheckIndex(index);
    IInterface* old = list_.Remove(index);
    if (old) old->Release();
  }
  void ExchangeItems(std::int32_t i, std::int32_t j) {
    list_.CheckIndex(i);
    list_.CheckIndex(j);
    list_.Swap(i, j);
  }
  void ClearItems() {
    for (IInterface* old : list_.TakeAll())
      if (old) old->Release();
  }

 private:
  template <class F>
  static void Guarded(const char16_t* operation, F&& work) {
    try {
      work();
    } catch (...) {
      try {
        LogError(u"[" + WideString(operation) + u"]" + FailureMessage(std::current_exception()));
      } catch (...) {
        // The log itself failed: there is nowhere left to report it.
      }
    }
  }
  TInternalList list_;
};

using TItems = TItemsImpl<IItems>;

// A fresh error-information object from the host's "NewErrorInfo" routine.
IntfPtr<IErrorInfo> NewErrorInfo();
// A column description from the host factory; nil when it has none.
IntfPtr<IColumnInfos> NewColumnInfos();
// A string list made by the library (for operations given none).
IntfPtr<IWideStrings> NewWideStrings();

// The progress view used when a caller passes none: does nothing.
class TDefaultProgressView : public TInterfacedImpl<IProgressView> {
 public:
  void STDCALL SetMax(std::int32_t) override {}
  void STDCALL SetPosition(std::int32_t) override {}
  void STDCALL SetText(const WideString&) override {}
  void STDCALL Show() override {}
  void STDCALL Start(const WideString&, std::int32_t, const WideString&) override {}
  void STDCALL Finish() override {}
  void STDCALL Reset() override {}
  void STDCALL SetCurrentItem(std::int32_t) override {}
  std::int32_t STDCALL AddItem(const WideString&) override { return -1; }
  std::int32_t STDCALL GetMax() override { return 0; }
};

// The given view, or a TDefaultProgressView when it is nil.
IntfPtr<IProgressView> ViewOrDefault(IProgressView* view);

}  // namespace zdgxhl
