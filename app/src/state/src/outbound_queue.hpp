#pragma once
// The outgoing queue behind OutboundSender, and its receiving end. A mutex-
// guarded deque with a closed flag; the writer sleeps on a capacity-1 channel
// used as a latch, so producers on any thread never block.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "state/outbound.hpp"

namespace pylonne {

class OutboundQueue {
 public:
  explicit OutboundQueue(const boost::asio::any_io_executor& ex);

  void add_sender();
  void remove_sender();
  std::optional<OutboundMessage> push(OutboundMessage message);

  // Next message; nothing once every sender is gone and the queue is drained,
  // or when the wait was cancelled.
  boost::asio::awaitable<std::optional<OutboundMessage>> next();
  void close_receiver();

  // From now on remember the id and action of every CALL queued, until its
  // answer takes it back.
  void track_calls();
  std::optional<std::string> take_pending(const std::string& id);

 private:
  void wake();

  std::mutex mutex_;
  std::deque<OutboundMessage> items_;
  std::size_t senders_ = 0;
  bool receiver_gone_ = false;
  bool track_calls_ = false;
  std::unordered_map<std::string, std::string> pending_;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> latch_;
};

// The receiving end; dropping it makes every later send fail.
class OutboundReceiver {
 public:
  explicit OutboundReceiver(std::shared_ptr<OutboundQueue> q) : queue_(std::move(q)) {}
  OutboundReceiver(OutboundReceiver&& other) noexcept = default;
  OutboundReceiver& operator=(OutboundReceiver&&) = delete;
  OutboundReceiver(const OutboundReceiver&) = delete;
  OutboundReceiver& operator=(const OutboundReceiver&) = delete;
  ~OutboundReceiver() {
    if (queue_) queue_->close_receiver();
  }

  boost::asio::awaitable<std::optional<OutboundMessage>> next() { return queue_->next(); }

 private:
  std::shared_ptr<OutboundQueue> queue_;
};

// A new queue whose waits complete on `ex`.
std::pair<OutboundSender, OutboundReceiver> outbound_channel_new(
    const boost::asio::any_io_executor& ex);

}  // namespace pylonne
