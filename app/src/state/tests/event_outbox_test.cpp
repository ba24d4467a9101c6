// The rules of delivery to one receiver, step by step for both kinds of
// receiver: what it takes next, and when it must be woken.
#include "state/event_outbox.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recorder.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"

namespace pylonne {
namespace {

using Receiver = EventOutbox::Receiver;

// One step of a script. Log: the session logs a frame and the outbox is told.
// Record: it logs a frame, Tell: the outbox is told, each on its own. Clear:
// the session's log is cleared (clear_frames tells no one). Update: a
// "session-updated" tagged `arg`. Take: the receiver takes the next event;
// `want` describes it ("F a 2": a's list of two records; "S x": the update
// tagged x; "-": nothing ready). Ack: the receiver has handled a's list. For
// the others `want` is "wake" when the call asks to wake the receiver.
struct Step {
  enum Op { Log, Record, Tell, Clear, Update, Take, Ack } op;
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

  // `handles_at_once`: each list is acknowledged as soon as it is taken.
  void play(const Script& script, bool handles_at_once = false) {
    int n = 0;
    for (const Step& step : script.steps) {
      SCOPED_TRACE(std::string(script.name) + ", step " + std::to_string(++n));
      switch (step.op) {
        case Step::Log:
          record(step.session);
          EXPECT_EQ(wake(outbox_.frames_changed(step.session)), step.want);
          break;
        case Step::Record:
          record(step.session);
          break;
        case Step::Tell:
          EXPECT_EQ(wake(outbox_.frames_changed(step.session)), step.want);
          break;
        case Step::Clear: {
          std::lock_guard lock(state_.sessions_mutex);
          state_.sessions[step.session].frames.clear();
          break;
        }
        case Step::Update:
          EXPECT_EQ(wake(outbox_.push({std::string(kSessionUpdated), step.session, step.arg})),
                    step.want);
          break;
        case Step::Take: {
          const std::string got = take();
          EXPECT_EQ(got, step.want);
          if (handles_at_once && got.starts_with("F ")) {
            EXPECT_EQ(wake(outbox_.delivered(kFramesUpdated, got.substr(2, 1))), "");
          }
          break;
        }
        case Step::Ack:
          EXPECT_EQ(wake(outbox_.delivered(kFramesUpdated, step.session)), step.want);
          break;
      }
    }
  }

  EventOutbox& outbox() { return outbox_; }
  AppState& state() { return state_; }
  std::size_t lists_taken() const { return lists_; }

  void record(const std::string& session) {
    std::lock_guard lock(state_.sessions_mutex);
    push_sys_note(state_.sessions[session], "n");
  }

  std::string take() { return describe(outbox_.next(state_)); }

  std::string describe(const std::optional<Delivery>& event) {
    if (!event) return "-";
    if (event->name != kFramesUpdated) return "S " + event->payload.text();
    ++lists_;
    auto payload = ocpp::json::parse(event->payload.text());
    EXPECT_EQ(payload["sessionId"], event->sessionId);
    return "F " + event->sessionId + " " + std::to_string(payload["frames"].size());
  }

 private:
  static std::string wake(bool w) { return w ? "wake" : ""; }

  AppState state_;
  EventOutbox outbox_;
  std::size_t lists_ = 0;
};

// What both kinds of receiver do alike.
const Script kCommon[] = {
    {"a waiting list keeps its place and takes every change while nothing is queued behind it",
     {{Step::Log, "a", "wake"},
      {Step::Log, "b", ""},
      {Step::Log, "a", ""},
      {Step::Take, "", "F a 2"},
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

// What a list handed over before or after another event holds. The receiver
// handles each list at once.
const Script kOrder[] = {
    {"an event seals the lists waiting ahead of it, of every session; later changes go behind it",
     {{Step::Log, "a", "wake"},
      {Step::Log, "b", ""},
      {Step::Update, "a", "", "u1"},
      {Step::Log, "a", ""},
      {Step::Log, "b", ""},
      {Step::Log, "a", ""},
      {Step::Take, "", "F a 1"},
      {Step::Take, "", "F b 1"},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "F a 3"},
      {Step::Take, "", "F b 2"},
      {Step::Take, "", "-"}}},
    {"each event in turn seals the list queued since the one before",
     {{Step::Log, "a", "wake"},
      {Step::Update, "b", "", "u1"},
      {Step::Log, "a", ""},
      {Step::Update, "b", "", "u2"},
      {Step::Log, "a", ""},
      {Step::Log, "a", ""},
      {Step::Take, "", "F a 1"},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "F a 2"},
      {Step::Take, "", "S u2"},
      {Step::Take, "", "F a 4"},
      {Step::Take, "", "-"}}},
    {"a sealed list waits as long as it likes and still holds only what came before",
     {{Step::Log, "a", "wake"},
      {Step::Update, "a", "", "u1"},
      {Step::Record, "a", ""},
      {Step::Record, "a", ""},
      {Step::Take, "", "F a 1"},
      {Step::Tell, "a", ""},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "F a 3"},
      {Step::Take, "", "-"}}},
    {"a record logged before an event but told after it is in the sealed list, and in one "
     "behind the event",
     {{Step::Log, "a", "wake"},
      {Step::Record, "a", ""},
      {Step::Update, "a", "", "u1"},
      {Step::Tell, "a", ""},
      {Step::Take, "", "F a 2"},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "F a 2"},
      {Step::Take, "", "-"}}},
    {"an event with no list waiting seals nothing",
     {{Step::Update, "a", "wake", "u1"},
      {Step::Log, "a", ""},
      {Step::Log, "a", ""},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "F a 2"},
      {Step::Take, "", "-"}}},
    {"a log cleared after the seal: the sealed list holds nothing, the one behind the rest",
     {{Step::Log, "a", "wake"},
      {Step::Log, "a", ""},
      {Step::Update, "a", "", "u1"},
      {Step::Clear, "a", ""},
      {Step::Log, "a", ""},
      {Step::Take, "", "F a 0"},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "F a 1"},
      {Step::Take, "", "-"}}},
    {"a log cleared after the seal with nothing logged since: the last list is the empty log",
     {{Step::Log, "a", "wake"},
      {Step::Update, "a", "", "u1"},
      {Step::Clear, "a", ""},
      {Step::Take, "", "F a 0"},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "-"}}},
    {"a log cleared before the seal: the sealed list holds what was logged since",
     {{Step::Log, "a", "wake"},
      {Step::Clear, "a", ""},
      {Step::Log, "a", ""},
      {Step::Update, "a", "", "u1"},
      {Step::Log, "a", ""},
      {Step::Take, "", "F a 1"},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "F a 2"},
      {Step::Take, "", "-"}}},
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
      {Step::Take, "", "F a 2"},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "F b 1"},
      {Step::Take, "", "-"},
      {Step::Ack, "a", "wake"},
      {Step::Take, "", "F a 3"},
      {Step::Take, "", "-"},
      {Step::Ack, "b", ""},
      {Step::Ack, "a", ""}}},
    {"a sealed list waits for its session's list in flight, with the event behind it",
     {{Step::Log, "a", "wake"},
      {Step::Take, "", "F a 1"},
      {Step::Log, "a", ""},
      {Step::Update, "a", "", "u1"},
      {Step::Log, "a", ""},
      {Step::Take, "", "-"},
      {Step::Ack, "a", "wake"},
      {Step::Take, "", "F a 2"},
      {Step::Take, "", "S u1"},
      {Step::Take, "", "-"},
      {Step::Ack, "a", "wake"},
      {Step::Take, "", "F a 3"}}},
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
    for (const Script& script : kOrder) {
      Player run(receiver);
      run.play(script, true);
      EXPECT_EQ(run.outbox().builds(), run.lists_taken()) << script.name;
    }
  }
  for (const Script& script : kStreaming) Player(Receiver::Streaming).play(script);
  for (const Script& script : kAcknowledging) Player(Receiver::Acknowledging).play(script);
}

// The receiver has taken a list from the queue and waits for the sessions lock
// to make it, while an event is queued and a record logged after it.
TEST(EventOutbox, AnEventQueuedWhileAListIsMadeSealsIt) {
  for (Receiver receiver : {Receiver::Streaming, Receiver::Acknowledging}) {
    SCOPED_TRACE(receiver == Receiver::Streaming ? "streaming" : "acknowledging");
    Player run(receiver);
    AppState& state = run.state();
    EventOutbox& outbox = run.outbox();
    run.record("a");
    outbox.frames_changed("a");
    std::string first;
    {
      std::unique_lock sessions(state.sessions_mutex);
      std::thread receiver_thread([&] { first = run.take(); });
      EXPECT_TRUE(testing::eventually([&] { return outbox.waiting() == 0; }));
      outbox.push({std::string(kSessionUpdated), "a", "u1"});
      push_sys_note(state.sessions["a"], "after the update");
      outbox.frames_changed("a");
      sessions.unlock();
      receiver_thread.join();
    }
    EXPECT_EQ(first, "F a 1");
    outbox.delivered(kFramesUpdated, "a");
    EXPECT_EQ(run.take(), "S u1");
    EXPECT_EQ(run.take(), "F a 2");
    EXPECT_EQ(run.take(), "-");
    EXPECT_EQ(outbox.builds(), 2u);
  }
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
