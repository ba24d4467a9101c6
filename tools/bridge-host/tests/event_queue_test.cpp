#include "bridge/event_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bridge {
namespace {

SharedText text(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

std::vector<std::string> drain(EventQueue& queue) {
  std::vector<std::string> out;
  while (auto next = queue.pop()) out.push_back(**next);
  return out;
}

TEST(EventQueue, KeepsOneUnsentLogPerSessionAtTheEnd) {
  EventQueue queue;
  queue.push_frames("s-1", text("frames s-1 #1"));
  queue.push(text("session s-1"));
  queue.push_frames("s-2", text("frames s-2 #1"));
  queue.push(text("reply 1"));
  // The newer log of s-1 drops the unsent one and goes last.
  queue.push_frames("s-1", text("frames s-1 #2"));
  EXPECT_EQ(drain(queue),
            (std::vector<std::string>{"session s-1", "frames s-2 #1", "reply 1", "frames s-1 #2"}));
}

TEST(EventQueue, ALogAlreadyTakenIsNotReplaced) {
  EventQueue queue;
  queue.push_frames("s-1", text("#1"));
  ASSERT_EQ(**queue.pop(), "#1");
  queue.push_frames("s-1", text("#2"));
  queue.push_frames("s-1", text("#3"));
  EXPECT_EQ(drain(queue), std::vector<std::string>{"#3"});
}

TEST(EventQueue, FloodStaysBounded) {
  EventQueue queue;
  for (int i = 0; i < 10000; ++i) {
    queue.push_frames(i % 2 ? "s-1" : "s-2", text(std::to_string(i)));
    if (i % 1000 == 0) queue.push(text("session"));
  }
  EXPECT_LE(queue.high_water(), 2u + 10u);
  const auto sent = drain(queue);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], "9998");
  EXPECT_EQ(sent.back(), "9999");
}

}  // namespace
}  // namespace bridge
