#include "bridge/bridge_app.hpp"

#include <algorithm>

#include "bridge/protocol.hpp"

namespace bridge {

std::shared_ptr<BridgeApp> BridgeApp::create() {
  std::shared_ptr<BridgeApp> app(new BridgeApp());
  // What the setup hook does in the window program.
  std::lock_guard lock(app->state_.app_mutex);
  app->state_.app = app;
  return app;
}

void BridgeApp::release() {
  std::optional<pylonne::AppHandlePtr> self;
  {
    std::lock_guard lock(state_.app_mutex);
    self.swap(state_.app);
  }
}

std::optional<std::string> BridgeApp::emit(pylonne::Event event) {
  // Built once and shared by every client's queue.
  const auto message =
      std::make_shared<const std::string>(event_message(event.name, event.payload));
  std::lock_guard lock(sinks_mutex_);
  std::erase_if(sinks_, [](const auto& sink) { return sink.expired(); });
  for (const auto& weak : sinks_) {
    if (auto sink = weak.lock()) sink->deliver(event, message);
  }
  return std::nullopt;
}

void BridgeApp::attach(std::weak_ptr<EventSink> sink) {
  std::lock_guard lock(sinks_mutex_);
  sinks_.push_back(std::move(sink));
}

}  // namespace bridge
