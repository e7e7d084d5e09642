/*
 * Supplies the small helper objects that managers work with, taking error information and column
 * descriptions from the host's service factory and building string lists and the idle progress
 * view locally. The factory functions return counted references and swallow exceptions from the
 * host calls. They differ when the host has nothing to give: error information falls back to a
 * local object, while column descriptions come back nil.
 */
#include "f_CommonImpl.h"

#include "f_ServiceLibrary.h"

namespace zdgxhl {

namespace {

// Stands in for the host's error information when the host offers no
// "NewErrorInfo" routine, so that a manager never holds a nil one.
class TLocalErrorInfo : public TInterfacedImpl<IErrorInfo> {
 public:
  void STDCALL Clear() override {
    code_ = kErrNone;
    text_.clear();
  }
  void STDCALL SetError(std::int32_t code, const WideString& text) override {
    code_ = code;
    text_ = text;
  }
  std::int32_t STDCALL GetErrorCode() override { return code_; }
  void STDCALL GetErrorText(WideString& text) override { text = text_; }
  void STDCALL Assign(IErrorInfo* source) override {
    if (!source) return Clear();
    code_ = source->GetErrorCode();
    source->GetErrorText(text_);
  }

 private:
  std::int32_t code_ = kErrNone;
  WideString text_;
};

class TWideStrings : public TInterfacedImpl<IWideStrings> {
 public:
  void STDCALL Clear() override { items_.clear(); }
  std::int32_t STDCALL Add(const WideString& text) override {
    items_.push_back(text);
    return static_cast<std::int32_t>(items_.size()) - 1;
  }
  std::int32_t STDCALL GetCount() override { return static_cast<std::int32_t>(items_.size()); }
  void STDCALL GetString(std::int32_t index, WideString& text) override {
    // An index outside the list gives an empty text, which a caller can't tell from a stored empty
    // item.
    text = index >= 0 && index < GetCount() ? items_[static_cast<std::size_t>(index)] : WideString();
  }
  std::int32_t STDCALL IndexOf(const WideString& text) override {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (SameText(items_[i], text)) return static_cast<std::int32_t>(i);
    return -1;
  }
  void STDCALL SetValue(const WideString& name, const WideString& value) override {
    for (WideString& s : items_) {
      // The strict size test guarantees that a character exists at name.size(). Requiring "="
      // there stops a prefix from matching: for name "a", the item "ab=1" has "b" at position 1
      // and is passed over.
      if (s.size() > name.size() && s[name.size()] == u'=' && SameText(s.substr(0, name.size()), name)) {
        // Rewrites the whole item, so the stored name takes the caller's spelling; later items
        // with the same name stay as they are.
        s = name + u"=" + value;
        return;
      }
    }
    items_.push_back(name + u"=" + value);
  }
  void STDCALL GetValue(const WideString& name, WideString& value) override {
    // Cleared first, so an absent name and an item "name=" both give an empty value.
    value.clear();
    for (const WideString& s : items_)
      if (s.size() > name.size() && s[name.size()] == u'=' && SameText(s.substr(0, name.size()), name)) {
        value = s.substr(name.size() + 1);
        return;
      }
  }

 private:
  std::vector<WideString> items_;
};

TNewErrorInfoProc g_newErrorInfo = nullptr;

}  // namespace

IntfPtr<IErrorInfo> NewErrorInfo() {
  try {
    // The routine is looked up until one is found, then the pointer is reused without asking the
    // factory again.
    if (!g_newErrorInfo && IsFactoryAvailable())
      g_newErrorInfo = reinterpret_cast<TNewErrorInfoProc>(GetServiceFactory()->GetFunction(u"NewErrorInfo"));
    if (g_newErrorInfo) {
      IErrorInfo* raw = nullptr;
      g_newErrorInfo(&raw);
      // A routine that leaves raw null falls through to the local object.
      if (raw) return IntfPtr<IErrorInfo>::Adopt(raw);
    }
  } catch (...) {
    // The host's factory failed: the library's own error object serves, as
    // when the host offers none.
  }
  return NewAs<IErrorInfo, TLocalErrorInfo>();
}

IntfPtr<IColumnInfos> NewColumnInfos() {
  IntfPtr<IColumnInfos> result;
  try {
    if (!IsFactoryAvailable()) return result;
    IntfPtr<IInterface> svc;
    if (GetServiceFactory()->CreateService(GUIDToString(IColumnInfos::IID), IColumnInfos::IID, svc) && svc)
      result = svc.As<IColumnInfos>();
  } catch (...) {
    // Drops whatever was obtained before the exception, so callers must test for nil.
    result.Reset();
  }
  return result;
}

IntfPtr<IWideStrings> NewWideStrings() { return NewAs<IWideStrings, TWideStrings>(); }

IntfPtr<IProgressView> ViewOrDefault(IProgressView* view) {
  if (view) return IntfPtr<IProgressView>(view);
  return NewAs<IProgressView, TDefaultProgressView>();
}

}  // namespace zdgxhl
