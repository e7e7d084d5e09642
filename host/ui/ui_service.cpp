/*
 * Shows progress, questions and messages, and keeps a record of them. The setters of the terminal
 * view store their state and call Draw, which builds the text with Line and limits how often it is
 * written; the recording view appends its calls to a list instead. UIService chooses for each
 * request between a hook, the recording form and the terminal. Its mutex guards the hooks, the
 * scripted answers and the kept lists, and Confirm and ShowMessage let go of it before they call a
 * hook or wait for input.
 */
#include "ui/ui_service.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "core/host_core.h"
#include "ui/answer.h"

namespace zhost {

using namespace zdgxhl;

namespace {
void WriteAll(int fd, const std::string& s) {
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    // A failed write drops the rest of the text; the callers get no sign of it.
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}
}  // namespace

// ---------------------------------------------------------------- terminal view
TerminalProgressView::TerminalProgressView(int fd) : fd_(fd), tty_(::isatty(fd) == 1) {}

std::string TerminalProgressView::Line() const {
  constexpr int kWidth = 30;
  // The row's own text, else the step's (a list of items often has none),
  // and only then the view's caption.
  std::string line = ToUtf8(!text_.empty() ? text_ : !stepText_.empty() ? stepText_ : caption_);
  // Local copies, because the list case and the clamp below change the numbers while the view's
  // own state must stay.
  std::int32_t pos = position_, max = max_;
  if (pos <= 0 && current_ >= 0) {  // a list of items: the one at work of how many
    pos = current_ + 1;
    max = static_cast<std::int32_t>(items_.size()) + 1;
  }
  // A count that never moved says nothing: no "0/100".
  if (max > 0 && pos > 0) {
    pos = pos > max ? max : pos;
    // For 3 of 10 this gives 3 * 30 / 10 = 9 signs and 21 dots. The 64-bit product cannot overflow
    // for large positions, and the clamp above keeps filled within kWidth, so the count of dots is
    // not negative.
    int filled = static_cast<int>(static_cast<long long>(pos) * kWidth / max);
    line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] " + std::to_string(pos) + "/" +
            std::to_string(max);
  }
  return line;
}

void TerminalProgressView::Draw(bool force) {
  // The setters have stored their value by now, so a later Show draws the current state even after
  // calls made while hidden.
  if (!tty_ || !shown_) return;
  // At most ten redraws a second: a long loop costs what it costs without a
  // terminal; the line drawn last is the state at most 100 ms ago, and
  // Start, Show and Finish draw at once.
  const auto now = std::chrono::steady_clock::now();
  // The draws_ test lets the first draw through whatever the clock says. A skipped draw is not
  // made up for by a timer; the next call that draws after the interval shows the newest state.
  if (!force && draws_ > 0 && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  ++draws_;
  const std::string bytes = "\r\x1b[2K" + Line();
  written_ += bytes.size();
  WriteAll(fd_, bytes);
}

void STDCALL TerminalProgressView::SetMax(std::int32_t max) {
  max_ = max;
  Draw();
}
void STDCALL TerminalProgressView::SetPosition(std::int32_t position) {
  position_ = position;
  Draw();
}
void STDCALL TerminalProgressView::SetText(const WideString& text) {
  text_ = text;
  Draw();
}
void STDCALL TerminalProgressView::Show() {
  shown_ = true;
  Draw(true);
}
void STDCALL TerminalProgressView::Start(const WideString& text, std::int32_t max, const WideString& caption) {
  text_ = text;
  // An empty text leaves the earlier step's text in place, and Line falls back on it.
  if (!text.empty()) stepText_ = text;
  max_ = max;
  caption_ = caption;
  position_ = 0;
  shown_ = true;
  Draw(true);
}
void STDCALL TerminalProgressView::Finish() {
  if (tty_ && shown_) {
    WriteAll(fd_, "\r\x1b[2K");
    // The five bytes of the erase sequence: CR, ESC, "[", "2" and "K".
    written_ += 5;
  }
  shown_ = false;
}
// Leaves shown_ and stepText_ alone, so a visible view is redrawn with the step's text once the
// row's own text is gone.
void STDCALL TerminalProgressView::Reset() {
  max_ = position_ = 0;
  current_ = -1;
  text_.clear();
  items_.clear();
  Draw();
}
void STDCALL TerminalProgressView::SetCurrentItem(std::int32_t index) {
  current_ = index;
  // An index within the list makes that item's text the row text, and SetText does the drawing.
  // With any other index the old text stays; a negative one also ends the list count in Line.
  if (index >= 0 && static_cast<std::size_t>(index) < items_.size()) SetText(items_[static_cast<std::size_t>(index)]);
  else Draw();
}
std::int32_t STDCALL TerminalProgressView::AddItem(const WideString& text) {
  items_.push_back(text);
  return static_cast<std::int32_t>(items_.size()) - 1;
}

// ---------------------------------------------------------------- recording view
void RecordingProgressView::Add(const char* op, const WideString& text, std::int32_t value) {
  std::lock_guard<std::mutex> g(mu_);
  calls_.push_back(Call{op, text, value});
}
void STDCALL RecordingProgressView::Start(const WideString& text, std::int32_t max, const WideString& caption) {
  text_ = text;
  max_ = max;
  position_ = 0;
  Add("Start", text, max);
  (void)caption;
}
// Items and text stay, so Items() still lists what was added before a Reset.
void STDCALL RecordingProgressView::Reset() {
  max_ = position_ = 0;
  Add("Reset", {}, 0);
}
std::int32_t STDCALL RecordingProgressView::AddItem(const WideString& text) {
  std::int32_t index;
  {
    // The lock must end with this block: Add takes the same mutex, which is not recursive, and
    // would deadlock.
    std::lock_guard<std::mutex> g(mu_);
    items_.push_back(text);
    index = static_cast<std::int32_t>(items_.size()) - 1;
  }
  Add("AddItem", text, index);
  return index;
}
std::vector<RecordingProgressView::Call> RecordingProgressView::Calls() const {
  // Returns a copy made under the lock, so the caller can walk it while further calls are
  // recorded.
  std::lock_guard<std::mutex> g(mu_);
  return calls_;
}
int RecordingProgressView::Count(const std::string& op) const {
  std::lock_guard<std::mutex> g(mu_);
  int n = 0;
  for (const Call& c : calls_)
    if (c.Op == op) ++n;
  return n;
}
std::vector<WideString> RecordingProgressView::Texts() const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<WideString> r;
  for (const Call& c : calls_)
    if (c.Op == "SetText" || c.Op == "Start") r.push_back(c.Text);
  return r;
}
std::vector<WideString> RecordingProgressView::Items() const {
  std::lock_guard<std::mutex> g(mu_);
  return items_;
}

// ---------------------------------------------------------------- service
void STDCALL UIService::GetProgressView(IntfPtr<IProgressView>& view) {
  try {
    std::lock_guard<std::mutex> g(mu_);
    if (hooks_.MakeView) {
      // The hook runs with mu_ held, so it must not call back into a method of this service that
      // locks.
      view = hooks_.MakeView();
      if (!view) view = NewAs<IProgressView, RecordingProgressView>();
      return;  // the hook's owner keeps what it needs of its views
    }
    if (options_.Recording) {
      IntfPtr<RecordingProgressView> r = New<RecordingProgressView>();
      // The same object goes into both lists: recording_ keeps its concrete type for
      // LastRecordingView, views_ the interface.
      recording_.push_back(r);
      view = IntfPtr<IProgressView>(r.get());
    } else {
      view = NewAs<IProgressView, TerminalProgressView>(2);
    }
    views_.push_back(view);
  } catch (...) {
    // Nothing may be thrown across the interface, so a failing hook still leaves the caller with a
    // view that draws nothing. This one is in neither list.
    view = NewAs<IProgressView, RecordingProgressView>();
  }
}

std::int32_t STDCALL UIService::Confirm(const WideString& text, std::int32_t) {
  try {
    std::function<std::int32_t(const WideString&)> ask;
    {
      std::lock_guard<std::mutex> g(mu_);
      questions_.push_back(text);
      // Scripted answers come before hooks and options, and are returned as given, one per
      // question.
      if (!answers_.empty()) {
        std::int32_t a = answers_.front();
        answers_.pop_front();
        return a;
      }
      // Copied here and called after the lock is released, so a hook that waits for its user does
      // not block other calls and may use the service itself.
      ask = hooks_.Ask;
      // Only without an Ask hook do these options answer; a hook that is set gets the question
      // even with AssumeYes.
      if (!ask && (options_.AssumeYes || options_.Recording)) return kAnswerOK;
    }
    if (ask) return ask(text);
    if (!OnTerminal()) return kAnswerOK;
    // Only a clear answer counts; at the end of input the caller goes on.
    return AskOnTerminal(ToUtf8(text), std::nullopt).value_or(true) ? kAnswerOK : kAnswerCancel;
  } catch (...) {
    // An exception, one from the hook included, counts as OK, as the end of input does.
    return kAnswerOK;
  }
}

void STDCALL UIService::ShowMessage(const WideString& text, const WideString& caption, std::int32_t) {
  try {
    bool print;
    std::function<void(const WideString&, const WideString&)> show;
    {
      std::lock_guard<std::mutex> g(mu_);
      messages_.push_back(text);
      // Governs only the terminal output below: a Show hook gets the message even in quiet or
      // recording mode.
      print = !options_.Quiet && !options_.Recording;
      show = hooks_.Show;
    }
    if (show) {
      show(text, caption);
      return;
    }
    if (print) WriteAll(2, (caption.empty() ? std::string() : ToUtf8(caption) + ": ") + ToUtf8(text) + "\n");
  } catch (...) {
  }
}

void UIService::SetHooks(Hooks hooks) {
  // Replaces all three hooks together; a member left empty brings back the built-in form. A
  // Confirm that has already copied the old Ask still calls that one.
  std::lock_guard<std::mutex> g(mu_);
  hooks_ = std::move(hooks);
}

void UIService::ScriptAnswers(const std::vector<std::int32_t>& answers) {
  std::lock_guard<std::mutex> g(mu_);
  // Adds behind answers not yet used: {1, 0} followed by {1} is given out as 1, 0, 1.
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}
std::vector<WideString> UIService::Questions() const {
  std::lock_guard<std::mutex> g(mu_);
  return questions_;
}
std::vector<WideString> UIService::Messages() const {
  std::lock_guard<std::mutex> g(mu_);
  return messages_;
}
std::vector<IntfPtr<IProgressView>> UIService::Views() const {
  std::lock_guard<std::mutex> g(mu_);
  return views_;
}
IntfPtr<RecordingProgressView> UIService::LastRecordingView() const {
  std::lock_guard<std::mutex> g(mu_);
  // Null until recording mode has handed out a view; views from a hook do not count.
  return recording_.empty() ? nullptr : recording_.back();
}

IntfPtr<UIService> NewUIService(UIService::Options options) { return New<UIService>(options); }

}  // namespace zhost
