/*
 * Owns the bridge's AppState and forwards every emitted event and frames change to each attached
 * sink. create stores the handle in its own state's `app` slot, so the handle keeps itself alive
 * until release empties that slot.
 */
#include "bridge/bridge_app.hpp"

#include <algorithm>

namespace bridge {

std::shared_ptr<BridgeApp> BridgeApp::create() {
  std::shared_ptr<BridgeApp> app(new BridgeApp());
  // What the setup hook does in the window program.
  std::lock_guard lock(app->state_.app_mutex);
  app->state_.app = app;
  return app;
}

// The handle is swapped into a local, so its last reference can drop after app_mutex is unlocked
// rather than while it is held.
void BridgeApp::release() {
  std::optional<pylonne::AppHandlePtr> self;
  {
    std::lock_guard lock(state_.app_mutex);
    self.swap(state_.app);
  }
}

// Runs `fn` on each live sink with sinks_mutex_ held, so a sink cannot wait inside it. Expired
// sinks are dropped from the list first, so closed clients do not pile up.
template <class Fn>
void BridgeApp::for_each_sink(Fn fn) {
  std::lock_guard lock(sinks_mutex_);
  std::erase_if(sinks_, [](const auto& sink) { return sink.expired(); });
  for (const auto& weak : sinks_) {
    if (auto sink = weak.lock()) fn(*sink);
  }
}

std::optional<std::string> BridgeApp::emit(pylonne::Event event) {
  for_each_sink([&](EventSink& sink) { sink.push(event); });
  // Delivery is never reported as failed; each sink handles its own queue.
  return std::nullopt;
}

void BridgeApp::frames_changed(std::string_view session_id) {
  for_each_sink([&](EventSink& sink) { sink.frames_changed(session_id); });
}

void BridgeApp::attach(std::weak_ptr<EventSink> sink) {
  std::lock_guard lock(sinks_mutex_);
  sinks_.push_back(std::move(sink));
}

}  // namespace bridge
