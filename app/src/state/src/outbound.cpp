/*
 * A queue with many senders and one receiver. Sender handles count themselves in and out; the
 * receiver awaits next. A capacity-one channel acts as a latch, filled by push and by the last
 * sender leaving, to wake it. Messages wait in a mutex-guarded deque, and once the receiver is
 * closed push hands each message back. While tracking is on, the id and action of each queued CALL
 * are kept until take_pending claims them.
 */
#include "state/outbound.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <variant>

#include "ocpp/frame.hpp"
#include "outbound_queue.hpp"

namespace pylonne {

namespace asio = boost::asio;

// The channel holds one signal, so wakes that arrive while the receiver is busy collapse into one.
OutboundQueue::OutboundQueue(const asio::any_io_executor& ex) : latch_(ex, 1) {}

void OutboundQueue::add_sender() {
  std::lock_guard lock(mutex_);
  ++senders_;
}

void OutboundQueue::remove_sender() {
  bool closed = false;
  {
    std::lock_guard lock(mutex_);
    // The last sender leaving wakes the receiver, so next can see no senders and finish once
    // drained.
    closed = --senders_ == 0;
  }
  if (closed) wake();
}

std::optional<OutboundMessage> OutboundQueue::push(OutboundMessage message) {
  std::optional<ocpp::Call> call;
  // Only text starting with "[2" can be a CALL, so other messages skip the parse; the parse itself
  // runs outside the lock.
  if (message.kind == OutboundMessage::Kind::Text && message.data.starts_with("[2")) {
    bool tracking = false;
    {
      std::lock_guard lock(mutex_);
      tracking = track_calls_;
    }
    if (tracking) {
      auto parsed = ocpp::parse_frame(message.data);
      if (auto* c = std::get_if<ocpp::Call>(&parsed)) call = std::move(*c);
    }
  }
  {
    std::lock_guard lock(mutex_);
    // A returned message means it was not queued; nothing returned means it was.
    if (receiver_gone_) return message;
    // A repeated id replaces the earlier action.
    if (call) pending_.insert_or_assign(std::move(call->id), std::move(call->action));
    items_.push_back(std::move(message));
  }
  wake();
  return std::nullopt;
}

void OutboundQueue::wake() {
  // A full latch already holds a wake-up; one is enough.
  (void)latch_.try_send(boost::system::error_code{});
}

asio::awaitable<std::optional<OutboundMessage>> OutboundQueue::next() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Items are checked before the sender count, so messages queued before the last sender left
      // are still delivered.
      if (!items_.empty()) {
        OutboundMessage m = std::move(items_.front());
        items_.pop_front();
        co_return m;
      }
      if (senders_ == 0) co_return std::nullopt;
    }
    // A wake that arrives between the check and this wait stays in the latch, so it is not lost.
    auto [ec] = co_await latch_.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
  }
}

void OutboundQueue::close_receiver() {
  // Declared before the lock so the dropped messages are destroyed after the lock is released.
  std::deque<OutboundMessage> dropped;
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  dropped.swap(items_);
  pending_.clear();
}

void OutboundQueue::track_calls() {
  std::lock_guard lock(mutex_);
  track_calls_ = true;
}

std::optional<std::string> OutboundQueue::take_pending(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  std::string action = std::move(it->second);
  pending_.erase(it);
  return action;
}

std::pair<OutboundSender, OutboundReceiver> outbound_channel_new(const asio::any_io_executor& ex) {
  auto q = std::make_shared<OutboundQueue>(ex);
  return {OutboundSender(q), OutboundReceiver(q)};
}

OutboundSender::OutboundSender(std::shared_ptr<OutboundQueue> q) : queue_(std::move(q)) {
  if (queue_) queue_->add_sender();
}

OutboundSender::OutboundSender(const OutboundSender& other) : queue_(other.queue_) {
  if (queue_) queue_->add_sender();
}

OutboundSender& OutboundSender::operator=(const OutboundSender& other) {
  if (this != &other) {
    // The copy counts itself in before the move assignment counts the old handle out, so the count
    // never passes through zero when both share one queue.
    OutboundSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The moved-from handle keeps no queue, so the sender count moves with the handle rather than
// changing.
OutboundSender::OutboundSender(OutboundSender&& other) noexcept : queue_(std::move(other.queue_)) {}

OutboundSender& OutboundSender::operator=(OutboundSender&& other) noexcept {
  if (this != &other) {
    if (queue_) queue_->remove_sender();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

OutboundSender::~OutboundSender() {
  if (queue_) queue_->remove_sender();
}

std::optional<OutboundMessage> outbound_send(const OutboundSender& sender,
                                             OutboundMessage message) {
  auto q = sender.queue();
  // A handle with no queue refuses the message by returning it.
  if (!q) return message;
  return q->push(std::move(message));
}

}  // namespace pylonne
