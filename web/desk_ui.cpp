/*
 * Turns the library's user-interface calls into events for the page and carries the page's answers
 * back. Hooks hands out the callbacks: progress views and messages only publish, while a question
 * goes through Ask, which blocks its calling thread until Answer or CancelAll on another thread
 * wakes it, or the timeout passes. Those methods share the question's state under mu_, and cv_
 * carries the wake-up.
 */
#include "desk_ui.h"

#include "f_ComImpl.h"
#include "f_UIServiceIntf.h"
#include "json_text.h"
#include "core/host_core.h"

namespace web {

namespace {

using zdgxhl::WideString;

// Text that cannot be converted becomes "?", so that a failed conversion does not throw out of a
// view or a hook.
std::string U8(const WideString& s) {
  try {
    return zhost::ToUtf8(s);
  } catch (...) {
    return "?";
  }
}

// A progress view drawn in the page. Positions are published when the shown
// percentage or the text changes, so that a 100,000-row import does not send
// 100,000 events.
class PageProgressView : public zdgxhl::TInterfacedImpl<zdgxhl::IProgressView> {
 public:
  explicit PageProgressView(EventHub& events) : events_(events) {}
  void STDCALL SetMax(std::int32_t max) override {
    max_ = max;
    Publish(true);
  }
  void STDCALL SetPosition(std::int32_t position) override {
    position_ = position;
    Publish(false);
  }
  void STDCALL SetText(const WideString& text) override {
    text_ = U8(text);
    Publish(true);
  }
  void STDCALL Show() override { Publish(true); }
  void STDCALL Start(const WideString& text, std::int32_t max, const WideString& caption) override {
    text_ = U8(text);
    caption_ = U8(caption);
    max_ = max;
    position_ = 0;
    finished_ = false;
    Publish(true);
  }
  void STDCALL Finish() override {
    finished_ = true;
    Publish(true);
  }
  void STDCALL Reset() override {
    position_ = 0;
    max_ = 0;
    text_.clear();
    Publish(true);
  }
  void STDCALL SetCurrentItem(std::int32_t index) override {
    // Valid indexes are the zero-based ones AddItem returned; with another index the item shown
    // before stays.
    if (index >= 0 && index < static_cast<std::int32_t>(items_.size())) item_ = items_[index];
    Publish(true);
  }
  std::int32_t STDCALL AddItem(const WideString& text) override {
    items_.push_back(U8(text));
    return static_cast<std::int32_t>(items_.size()) - 1;
  }
  std::int32_t STDCALL GetMax() override { return max_; }

 private:
  void Publish(bool always) {
    // Widened before multiplying, since a position above 21,474,836 times 100 no longer fits 32
    // bits. With max 100,000 the positions 1,000 to 1,999 all give 1, so a run through them sends
    // one event. Without a maximum the result is -1.
    const int percent = max_ > 0 ? static_cast<int>(static_cast<long long>(position_) * 100 / max_) : -1;
    if (!always && percent == lastPercent_) return;
    lastPercent_ = percent;
    events_.Publish("progress", "{\"caption\":" + Quote(caption_) + ",\"text\":" + Quote(text_) +
                                    ",\"item\":" + Quote(item_) + ",\"max\":" + std::to_string(max_) +
                                    ",\"position\":" + std::to_string(position_) +
                                    ",\"finished\":" + (finished_ ? "true" : "false") + "}");
  }
  EventHub& events_;
  std::int32_t max_ = 0, position_ = 0;
  // Differs from the -1 of an unknown maximum, so that the first SetPosition is published even
  // then.
  int lastPercent_ = -2;
  bool finished_ = false;
  std::string text_, caption_, item_;
  std::vector<std::string> items_;
};

}  // namespace

zhost::UIService::Hooks DeskUI::Hooks(std::function<void(const std::string&)> message) {
  // The callbacks capture this object, and each view keeps a reference to the event hub, so both
  // must outlive the operation that uses them.
  zhost::UIService::Hooks h;
  h.MakeView = [this] { return zdgxhl::NewAs<zdgxhl::IProgressView, PageProgressView>(events_); };
  h.Ask = [this](const WideString& text) { return Ask(U8(text)) ? zdgxhl::kAnswerOK : zdgxhl::kAnswerCancel; };
  h.Show = [this, message](const WideString& text, const WideString& caption) {
    const std::string t = U8(text);
    events_.Publish("message", "{\"caption\":" + Quote(U8(caption)) + ",\"text\":" + Quote(t) + "}");
    if (message) message(t);
  };
  return h;
}

bool DeskUI::Ask(const std::string& text) {
  std::unique_lock<std::mutex> g(mu_);
  if (cancelled_) return false;
  const std::uint64_t id = ++nextId_;
  waiting_ = id;
  waitingText_ = text;
  answer_.reset();
  // Published with mu_ held: an Answer that comes at once blocks until wait_for releases the lock,
  // so it cannot slip in before the wait begins.
  events_.Publish("question", "{\"id\":" + std::to_string(id) + ",\"text\":" + Quote(text) + "}");
  cv_.wait_for(g, timeout_, [&] { return answer_.has_value() || cancelled_; });
  // A cancel wins over a yes that arrived just before it.
  const bool yes = answer_.value_or(false) && !cancelled_;
  const bool timedOut = !answer_.has_value() && !cancelled_;
  waiting_.reset();
  answer_.reset();
  events_.Publish("answered", "{\"id\":" + std::to_string(id) + ",\"yes\":" + (yes ? "true" : "false") +
                                  ",\"timeout\":" + (timedOut ? "true" : "false") + "}");
  return yes;
}

bool DeskUI::Answer(std::uint64_t id, bool yes) {
  {
    std::lock_guard<std::mutex> g(mu_);
    // The id keeps a late answer from reaching a later question: when question 1 has timed out and
    // 2 waits, an answer to 1 is refused. The first answer stands; a second one gets false.
    if (!waiting_ || *waiting_ != id || answer_) return false;
    answer_ = yes;
  }
  cv_.notify_all();
  return true;
}

std::string DeskUI::PendingJson() const {
  std::lock_guard<std::mutex> g(mu_);
  // An answered question is no longer pending, even while Ask has yet to wake and clear it.
  if (!waiting_ || answer_) return "null";
  return "{\"id\":" + std::to_string(*waiting_) + ",\"text\":" + Quote(waitingText_) + "}";
}

void DeskUI::CancelAll() {
  {
    std::lock_guard<std::mutex> g(mu_);
    // Never reset, so that every later Ask returns false at once without publishing.
    cancelled_ = true;
  }
  cv_.notify_all();
}

}  // namespace web
