// The host's user interface (IUIService) on a terminal, and the recording
// forms that tests use.
//
// - TerminalProgressView draws one progress line ("text [#####.....] 3/10")
//   on standard error when standard error is a terminal, and nothing
//   otherwise; it never waits.
// - RecordingProgressView keeps every call (operation, text, number) so that a
//   test can check what a manager showed.
// - UIService hands out progress views (terminal ones, or recording ones in
//   recording mode), asks Confirm questions (scripted answers first; then
//   kAnswerOK when told to assume yes or when there is no terminal to ask;
//   otherwise a y/n prompt on the terminal) and shows messages on standard
//   error. Every question and message is also kept for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "f_ComImpl.h"
#include "f_UIServiceIntf.h"

namespace zhost {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;

class TerminalProgressView : public zdgxhl::TInterfacedImpl<zdgxhl::IProgressView> {
 public:
  // fd: where to draw (2 = standard error); drawn only when it is a terminal.
  explicit TerminalProgressView(int fd = 2);
  void STDCALL SetMax(std::int32_t max) override;
  void STDCALL SetPosition(std::int32_t position) override;
  void STDCALL SetText(const WideString& text) override;
  void STDCALL Show() override;
  void STDCALL Start(const WideString& text, std::int32_t max, const WideString& caption) override;
  void STDCALL Finish() override;
  void STDCALL Reset() override;
  void STDCALL SetCurrentItem(std::int32_t index) override;
  std::int32_t STDCALL AddItem(const WideString& text) override;
  std::int32_t STDCALL GetMax() override { return max_; }
  bool Drawing() const { return tty_; }
  // The line as it would be drawn now (also when not drawing).
  std::string Line() const;
  // How often the line was drawn, and the bytes written to the terminal.
  int Draws() const { return draws_; }
  std::size_t BytesWritten() const { return written_; }
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

 private:
  void Draw(bool force = false);
  int fd_;
  bool tty_;
  bool shown_ = false;
  std::int32_t max_ = 0, position_ = 0, current_ = -1;
  WideString text_, caption_;
  WideString stepText_;  // the last text Start gave, kept through Reset
  std::chrono::steady_clock::time_point lastDraw_{};
  int draws_ = 0;
  std::size_t written_ = 0;
  std::vector<WideString> items_;
};

class RecordingProgressView : public zdgxhl::TInterfacedImpl<zdgxhl::IProgressView> {
 public:
  struct Call {
    std::string Op;  // "SetMax", "SetPosition", "SetText", "Show", "Start", "Finish", "Reset", "SetCurrentItem", "AddItem"
    WideString Text;
    std::int32_t Value = 0;
  };
  void STDCALL SetMax(std::int32_t max) override { Add("SetMax", {}, max_ = max); }
  void STDCALL SetPosition(std::int32_t position) override { Add("SetPosition", {}, position_ = position); }
  void STDCALL SetText(const WideString& text) override { Add("SetText", text_ = text, 0); }
  void STDCALL Show() override { Add("Show", {}, 0); }
  void STDCALL Start(const WideString& text, std::int32_t max, const WideString& caption) override;
  void STDCALL Finish() override { Add("Finish", {}, 0); }
  void STDCALL Reset() override;
  void STDCALL SetCurrentItem(std::int32_t index) override { Add("SetCurrentItem", {}, index); }
  std::int32_t STDCALL AddItem(const WideString& text) override;
  std::int32_t STDCALL GetMax() override { return max_; }

  std::vector<Call> Calls() const;
  int Count(const std::string& op) const;
  std::vector<WideString> Texts() const;  // SetText and Start texts in order
  std::int32_t Max() const { return max_; }
  std::int32_t Position() const { return position_; }
  WideString Text() const { return text_; }
  std::vector<WideString> Items() const;

 private:
  void Add(const char* op, const WideString& text, std::int32_t value);
  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::vector<WideString> items_;
  std::int32_t max_ = 0, position_ = 0;
  WideString text_;
};

class UIService : public zdgxhl::TInterfacedImpl<zdgxhl::IUIService> {
 public:
  struct Options {
    bool AssumeYes = false;   // --yes: every Confirm answers kAnswerOK
    bool Recording = false;   // progress views are RecordingProgressViews; nothing is drawn or printed
    bool Quiet = false;       // messages are kept but not printed
  };
  UIService() : UIService(Options{}) {}
  explicit UIService(Options options) : options_(options) {}

  void STDCALL GetProgressView(IntfPtr<zdgxhl::IProgressView>& view) override;
  std::int32_t STDCALL Confirm(const WideString& text, std::int32_t flags) override;
  void STDCALL ShowMessage(const WideString& text, const WideString& caption, std::int32_t flags) override;

  // A host that shows its user interface elsewhere (the web desk) hands out
  // its own progress views, asks its own questions and shows its own
  // messages; each hook set replaces the terminal form (scripted answers still
  // come first).
  struct Hooks {
    std::function<IntfPtr<zdgxhl::IProgressView>()> MakeView;
    std::function<std::int32_t(const WideString& text)> Ask;
    std::function<void(const WideString& text, const WideString& caption)> Show;
  };
  void SetHooks(Hooks hooks);

  // Tests: answers given to the next Confirm calls, in order.
  void ScriptAnswers(const std::vector<std::int32_t>& answers);
  void SetAssumeYes(bool yes) { options_.AssumeYes = yes; }
  std::vector<WideString> Questions() const;
  std::vector<WideString> Messages() const;
  // Views handed out by GetProgressView (recording mode: RecordingProgressViews).
  std::vector<IntfPtr<zdgxhl::IProgressView>> Views() const;
  IntfPtr<RecordingProgressView> LastRecordingView() const;

 private:
  Options options_;
  Hooks hooks_;
  mutable std::mutex mu_;
  std::deque<std::int32_t> answers_;
  std::vector<WideString> questions_, messages_;
  std::vector<IntfPtr<zdgxhl::IProgressView>> views_;
  std::vector<IntfPtr<RecordingProgressView>> recording_;
};

IntfPtr<UIService> NewUIService(UIService::Options options = {});

}  // namespace zhost
