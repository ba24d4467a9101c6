#pragma once
// The sending side of a connection's outgoing queue. The receiving side and
// the writer task live with the connection code; nothing here pulls in Asio.
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pylonne {

struct OutboundMessage {
  enum class Kind { Text, Pong, Close };
  Kind kind = Kind::Text;
  std::string data;  // the OCPP-J text, or the Ping's data for a Pong; empty for Close

  static OutboundMessage text(std::string s) { return {Kind::Text, std::move(s)}; }
  static OutboundMessage pong(std::string s) { return {Kind::Pong, std::move(s)}; }
  static OutboundMessage close() { return {Kind::Close, {}}; }
};

class OutboundQueue;  // defined in the connection code

// A copyable sending end. The queue closes when the last sending end is gone.
class OutboundSender {
 public:
  OutboundSender() = default;
  explicit OutboundSender(std::shared_ptr<OutboundQueue> q);
  OutboundSender(const OutboundSender&);
  OutboundSender& operator=(const OutboundSender&);
  OutboundSender(OutboundSender&&) noexcept;
  OutboundSender& operator=(OutboundSender&&) noexcept;
  ~OutboundSender();

  std::shared_ptr<OutboundQueue> queue() const { return queue_; }

 private:
  std::shared_ptr<OutboundQueue> queue_;
};

// Queues without waiting; hands the message back once the receiving end is gone.
std::optional<OutboundMessage> outbound_send(const OutboundSender& sender, OutboundMessage message);

}  // namespace pylonne
