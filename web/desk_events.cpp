/*
 * Numbers each event under one mutex, keeps the latest kKept frames, and lets waiting readers copy
 * out those above the number they last saw.
 */
#include "desk_events.h"

namespace web {

void EventHub::Publish(const std::string& name, const std::string& json) {
  {
    std::lock_guard<std::mutex> g(mu_);
    Event e;
    e.Id = ++last_;
    e.Frame = "id: " + std::to_string(e.Id) + "\nevent: " + name + "\ndata: " + json + "\n\n";
    recent_.push_back(std::move(e));
    while (recent_.size() > kKept) recent_.pop_front();
  }
  cv_.notify_all();
}

std::vector<EventHub::Event> EventHub::Wait(std::uint64_t after, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> g(mu_);
  // With last_ at 7, a reader passing 7 sleeps until event 8, Close or the timeout; one passing 5
  // gets 6 and 7 at once.
  cv_.wait_for(g, wait, [&] { return closed_ || last_ > after; });
  std::vector<Event> r;
  if (closed_) return r;
  for (const Event& e : recent_)
    if (e.Id > after) r.push_back(e);
  return r;
}

std::uint64_t EventHub::Last() const {
  std::lock_guard<std::mutex> g(mu_);
  return last_;
}

void EventHub::Close() {
  {
    std::lock_guard<std::mutex> g(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool EventHub::Closed() const {
  std::lock_guard<std::mutex> g(mu_);
  return closed_;
}

}  // namespace web
