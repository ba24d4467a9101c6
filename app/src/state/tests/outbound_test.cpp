// The outgoing queue: never blocks, fails only once the receiving end is gone,
// closes when the last sending end goes, keeps each producer's order.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <thread>

#include "outbound_queue.hpp"

namespace pylonne {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Collects messages until `next()` yields an empty optional, which is how the channel reports that
// it closed with nothing left, so the vector keeps the order of delivery.
asio::awaitable<std::vector<OutboundMessage>> drain(OutboundReceiver& rx) {
  std::vector<OutboundMessage> out;
  while (auto m = co_await rx.next()) out.push_back(std::move(*m));
  co_return out;
}

TEST(OutboundQueue, ManyProducersEachInOrderThenClosed) {
  asio::io_context ioc;
  auto [tx, rx] = outbound_channel_new(ioc.get_executor());
  // The future lets the test thread wait with a timeout while `runner` drives the coroutine;
  // `runner` is joined only after the future is ready.
  auto fut = asio::co_spawn(ioc, drain(rx), asio::use_future);
  std::thread runner([&] { ioc.run(); });

  constexpr int kPerProducer = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    // Each producer captures its own copy of `tx`, so the channel stays open while any producer is
    // still running.
    producers.emplace_back([p, sender = tx] {
      for (int i = 0; i < kPerProducer; ++i) {
        // A send that succeeds returns an empty optional; a failed one hands the message back, as
        // the next test shows.
        EXPECT_FALSE(outbound_send(
            sender, OutboundMessage::text(std::to_string(p) + ":" + std::to_string(i))));
      }
    });
  }
  // Dropping the test's own handle lets the last producer's exit close the channel; if it were
  // kept, `drain` would never end and the wait below would time out after 10s.
  tx = OutboundSender();  // only the producers' copies keep it open now
  for (auto& t : producers) t.join();
  ASSERT_EQ(fut.wait_for(10s), std::future_status::ready);
  runner.join();
  auto got = fut.get();
  ASSERT_EQ(got.size(), 4U * kPerProducer);
  // `next[p]` is the index expected next from producer `p`, so only each producer's own order is
  // checked. For example "2:17" must follow "2:16" among producer 2's messages, with any other
  // producers' messages allowed in between.
  int next[4] = {0, 0, 0, 0};
  for (const auto& m : got) {
    // The message starts with the producer's digit, and `p` stays in 0..3, so one character is
    // enough.
    int p = m.data[0] - '0';
    EXPECT_EQ(m.data, std::to_string(p) + ":" + std::to_string(next[p]));
    ++next[p];
  }
}

TEST(OutboundQueue, SendFailsOnceTheReceiverIsGoneAndHandsTheMessageBack) {
  asio::io_context ioc;
  auto pair = outbound_channel_new(ioc.get_executor());
  OutboundSender tx = pair.first;
  { OutboundReceiver gone = std::move(pair.second); }
  // The receiver was destroyed in the block above, so this send fails and returns the whole
  // message, kind and data intact.
  auto back = outbound_send(tx, OutboundMessage::pong("abc"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, OutboundMessage::Kind::Pong);
  EXPECT_EQ(back->data, "abc");
  // A default-constructed sender fails the same way.
  EXPECT_TRUE(outbound_send(OutboundSender(), OutboundMessage::close()));
}

TEST(OutboundQueue, WaitingReceiverIsAbortedWithoutWaiting) {
  asio::io_context ioc;
  auto [tx, rx] = outbound_channel_new(ioc.get_executor());
  asio::cancellation_signal signal;
  auto fut =
      asio::co_spawn(ioc, rx.next(), asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  // The first run shows that `next()` waits for a message instead of returning at once.
  ioc.run_for(20ms);
  EXPECT_EQ(fut.wait_for(0s), std::future_status::timeout);
  // Terminal cancellation through the slot bound to the future must end the wait with an empty
  // optional, without any message or close arriving.
  signal.emit(asio::cancellation_type::terminal);
  ioc.run_for(50ms);
  ASSERT_EQ(fut.wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(fut.get());
}

// Only type-2 calls sent after `track_calls()` are remembered: "a1" was sent before it, "a3" is a
// type-3 frame, and taking "a2" removes it, so the second lookup finds nothing.
TEST(OutboundQueue, RemembersQueuedCallsUntilAnswered) {
  asio::io_context ioc;
  auto [tx, rx] = outbound_channel_new(ioc.get_executor());
  outbound_send(tx, OutboundMessage::text(R"([2,"a1","Heartbeat",{}])"));
  tx.queue()->track_calls();
  outbound_send(tx, OutboundMessage::text(R"([2,"a2","Authorize",{"idTag":"x"}])"));
  outbound_send(tx, OutboundMessage::text(R"([3,"a3",{}])"));
  EXPECT_FALSE(tx.queue()->take_pending("a1"));
  EXPECT_FALSE(tx.queue()->take_pending("a3"));
  EXPECT_EQ(tx.queue()->take_pending("a2"), "Authorize");
  EXPECT_FALSE(tx.queue()->take_pending("a2"));
}

}  // namespace
}  // namespace pylonne
