// The desk's live events: what the running operation shows (progress, the
// library's questions and messages, start and end). Every page connected to
// the event stream (Server-Sent Events) receives each event once; a page that
// reconnects names the last event it saw and receives the ones it missed, as
// far as the recent ones still held reach back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace web {

class EventHub {
 public:
  struct Event {
    std::uint64_t Id = 0;
    std::string Frame;  // "id: N\nevent: NAME\ndata: JSON\n\n"
  };
  // json must be one line (web::Quote keeps it so).
  void Publish(const std::string& name, const std::string& json);
  // Events after `after`, waiting up to `wait` for the first; empty when none
  // came or the hub is closed.
  std::vector<Event> Wait(std::uint64_t after, std::chrono::milliseconds wait);
  std::uint64_t Last() const;
  // Ends every wait (the server stops).
  void Close();
  bool Closed() const;

 private:
  static constexpr std::size_t kKept = 512;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> recent_;
  std::uint64_t last_ = 0;
  bool closed_ = false;
};

}  // namespace web
