// The library's user interface shown in the page: its progress views become
// "progress" events, its questions "question" events whose answer the page
// sends back while the operation waits (no answer within the timeout counts
// as no), its messages "message" events. One operation runs at a time, so at
// most one question waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "desk_events.h"
#include "ui/ui_service.h"

namespace web {

class DeskUI {
 public:
  DeskUI(EventHub& events, std::chrono::milliseconds questionTimeout)
      : events_(events), timeout_(questionTimeout) {}

  // The hooks for the host's user interface of one operation; `message`
  // (optional) also receives each message the library shows.
  zhost::UIService::Hooks Hooks(std::function<void(const std::string&)> message = {});

  // Asks the page; true for yes. Publishes the question and waits.
  bool Ask(const std::string& text);
  // The page's answer to question `id`; false when no such question waits.
  bool Answer(std::uint64_t id, bool yes);
  // The waiting question as JSON ({"id":..,"text":..}), or "null".
  std::string PendingJson() const;
  // Ends a waiting question with no (the server stops).
  void CancelAll();

 private:
  EventHub& events_;
  std::chrono::milliseconds timeout_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t nextId_ = 0;
  std::optional<std::uint64_t> waiting_;
  std::string waitingText_;
  std::optional<bool> answer_;
  bool cancelled_ = false;
};

}  // namespace web
