// The rules of delivery to one receiver, step by step for both kinds of
// receiver: what it takes next, and when it must be woken.
#include "state/event_outbox.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "state/events.hpp"

namespace pylonne {
namespace {

using Receiver = EventOutbox::Receiver;

// One step of a script. Log: the session logs a frame (the outbox is told).
// Update: a "session-updated" tagged `arg`. Take: the receiver takes the next
// event; `want` describes it ("F a 2": a's list of two records; "S x": the
// update tagged x; "-": nothing ready). Ack: the receiver has handled a's
// list. For the others `want` is "wake" when the call asks to wake the receiver.
struct Step {
  enum Op { Log, Update, Take, Ack } op;
  std::string session;
  std::string want;
  std::string arg = {};
};

struct Script {
  const char* name;
  std::vector<Step> steps;
};

class Player {
 public:
  explicit Player(Receiver receiver) : outbox_(receiver) {
    for (const char* id : {"a", "b"}) state_.sessions[id].info.id = id;
  }

  void play(const Script& script) {
    int n = 0;
    for (const Step& step : script.steps) {
      SCOPED_TRACE(std::string(script.name) + ", step " + std::to_string(++n));
      switch (step.op) {
        case Step::Log: {
          {
            std::lock_guard lock(state_.sessions_mutex);
            push_sys_note(state_.sessions[step.session], "n");
          }
          EXPECT_EQ(wake(outbox_.frames_changed(step.session)), step.want);
          break;
        }
        case Step::Update:
          EXPECT_EQ(wake(outbox_.push({std::string(kSessionUpdated), step.session, step.arg})),
                    step.want);
          break;
        case Step::Take:
          EXPECT_EQ(take(), step.want);
          break;
        case Step::Ack:
          EXPECT_EQ(wake(outbox_.delivered(kFramesUpdated, step.session)), step.want);
          break;
      }
    }
  }

  const EventOutbox& outbox() const { return outbox_; }
  std::size_t lists_taken() const { return lists_; }

 private:
  static std::string wake(bool w) { return w ? "wake" : ""; }

  std::string take() {
    auto event = outbox_.next(state_);
    if (!event) return "-";
    if (event->name != kFramesUpdated) return "S " + event->payload.text();
    ++lists_;
    auto payload = ocpp::json::parse(event->payload.text());
    EXPECT_EQ(payload["sessionId"], event->sessionId);
    return "F " + event->sessionId + " " + std::to_string(payload["frames"].size());
  }

  AppState state_;
  EventOutbox outbox_;
  std::size_t lists_ = 0;
};

// What both kinds of receiver do alike.
const Script kCommon[] = {
    {"a waiting list keeps its place and is built with every change",
     {{Step::Log, "a", "wake"},
      {Step::Update, "a", "", "u1"},
      {Step::Log, "a", ""},
      {Step::Log, "b", ""},
      {Step::Log, "a", ""},
      {Step::Take, "", "F a 3"},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "F b 1"},
      {Step::Take, "", "-"}}},
    {"session updates are all kept, in order",
     {{Step::Update, "a", "wake", "u1"},
      {Step::Update, "b", "", "u2"},
      {Step::Update, "a", "", "u3"},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "S u2"},
      {Step::Take, "", "S u3"},
      {Step::Take, "", "-"}}},
    {"a receiver is woken only after it has run dry",
     {{Step::Take, "", "-"},
      {Step::Log, "a", "wake"},
      {Step::Update, "a", "", "u1"},
      {Step::Take, "", "F a 1"},
      {Step::Log, "a", ""},
      {Step::Take, "", "S u1"},
      {Step::Ack, "a", ""},
      {Step::Take, "", "F a 2"},
      {Step::Take, "", "-"},
      {Step::Update, "b", "wake", "u2"}}},
};

// A streaming receiver takes the next list as soon as the last has gone.
const Script kStreaming[] = {
    {"a list taken is followed by the next one at the end",
     {{Step::Log, "a", "wake"},
      {Step::Take, "", "F a 1"},
      {Step::Update, "b", "", "u1"},
      {Step::Log, "a", ""},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "F a 2"}}},
};

// An acknowledging receiver has one list per session in flight.
const Script kAcknowledging[] = {
    {"a list in flight holds back its session's next and everything behind it",
     {{Step::Log, "a", "wake"},
      {Step::Take, "", "F a 1"},
      {Step::Log, "a", ""},
      {Step::Update, "b", "", "u1"},
      {Step::Log, "b", ""},
      {Step::Take, "", "-"},
      {Step::Log, "a", ""},
      {Step::Ack, "a", "wake"},
      {Step::Take, "", "F a 3"},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "F b 1"},
      {Step::Take, "", "-"},
      {Step::Ack, "b", ""},
      {Step::Ack, "a", ""}}},
    {"other sessions' lists are not held back when nothing is ahead of them",
     {{Step::Log, "a", "wake"},
      {Step::Take, "", "F a 1"},
      {Step::Log, "b", ""},
      {Step::Take, "", "F b 1"},
      {Step::Log, "a", ""},
      {Step::Take, "", "-"},
      {Step::Ack, "b", ""},
      {Step::Take, "", "-"},
      {Step::Ack, "a", "wake"},
      {Step::Take, "", "F a 2"}}},
};

TEST(EventOutbox, Rules) {
  for (Receiver receiver : {Receiver::Streaming, Receiver::Acknowledging}) {
    for (const Script& script : kCommon) {
      Player run(receiver);
      run.play(script);
      EXPECT_EQ(run.outbox().builds(), run.lists_taken()) << script.name;
    }
  }
  for (const Script& script : kStreaming) Player(Receiver::Streaming).play(script);
  for (const Script& script : kAcknowledging) Player(Receiver::Acknowledging).play(script);
}

TEST(EventOutbox, AListOfASessionThatIsGoneIsSkipped) {
  AppState state;
  EventOutbox outbox(Receiver::Acknowledging);
  outbox.frames_changed("gone");
  outbox.push({std::string(kSessionUpdated), "a", "u"});
  auto event = outbox.next(state);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->payload.text(), "u");
  EXPECT_FALSE(outbox.next(state));
  EXPECT_EQ(outbox.builds(), 0u);
  // Nothing of it stays in flight.
  state.sessions["gone"].info.id = "gone";
  outbox.frames_changed("gone");
  EXPECT_TRUE(outbox.next(state));
}

}  // namespace
}  // namespace pylonne
