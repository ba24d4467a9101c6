// The page's door: calls, replies, events and the embedded page's serving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>
#include <thread>

#include "shell_harness.hpp"
#include "state/app_state.hpp"

namespace pylonne::shell::testing {
namespace {

using ocpp::json;

// A web server on loopback that answers every request with a page, so that a
// navigation to it would succeed if the shell let it through.
class LoopbackPage {
 public:
  LoopbackPage() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackPage() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/elsewhere"; }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      ++requests_;
      char buf[4096];
      (void)::recv(client, buf, sizeof buf, 0);
      const std::string reply =
          "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<p>away</p>";
      (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  int fd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    h.builder.manage(state);
    h.build("harness.html");
  }

  void run(const std::function<void()>& body) { h.run_loaded(body); }
  json outcomes(const std::string& tag, json steps) { return h.outcomes(tag, std::move(steps)); }

  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  Harness h;
};

TEST_F(Bridge, InvokeRoundTripAndUnknownCommand) {
  run([&] {
    const json args = {{"text", "会话 \"x\"\n"}, {"list", {1, 2.5, nullptr, true}}};
    auto out = outcomes("calls", {{{"cmd", "echo"}, {"args", args}},
                                  {{"cmd", "no_such_command"}, {"args", json::object()}},
                                  {{"cmd", "Echo"}, {"args", json::object()}}});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], json({{"ok", args}}));
    EXPECT_EQ(out[1], json({{"err", "unknown command 'no_such_command'"}}));
    EXPECT_EQ(out[2], json({{"err", "unknown command 'Echo'"}}));
  });
}

TEST_F(Bridge, ServesAssetsWithTheirTypesAndMissingOnesAs404) {
  run([&] {
    auto out = outcomes("fetch", {{{"fetch", "/harness.js"}},
                                  {{"fetch", "/missing.js"}},
                                  {{"fetch", "/assets/../harness.js.map"}}});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]["status"], 200);
    EXPECT_EQ(out[0]["type"], "text/javascript");
    EXPECT_EQ(out[1]["status"], 404);
    EXPECT_EQ(out[2]["status"], 404);
  });
}

TEST_F(Bridge, ThePageCannotNavigateAwayFromItsOrigin) {
  LoopbackPage elsewhere;
  run([&] {
    // Were the navigation allowed, the page would unload and never report.
    auto out = outcomes("leave", {{{"navigate", elsewhere.url()}}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["href"], "app://localhost/harness.html");
  });
  EXPECT_EQ(elsewhere.requests(), 0);
}

TEST_F(Bridge, EventsFromWorkerThreadsArriveInOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 150;
  constexpr int kFrames = 2000;
  {
    std::lock_guard lock(state->sessions_mutex);
    state->sessions["s-9"].info.id = "s-9";
  }
  run([&] {
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int n = 0; n < kEach; ++n) {
          h.app->emit(
              Event{"session-updated", "s-" + std::to_string(t), json{{"t", t}, {"n", n}}.dump()});
        }
      });
    }
    // One session logging fast: its whole log grows with every frame.
    workers.emplace_back([&] {
      for (int n = 0; n < kFrames; ++n) {
        {
          std::lock_guard lock(state->sessions_mutex);
          push_sys_note(state->sessions["s-9"], std::to_string(n));
        }
        h.app->frames_changed("s-9");
      }
    });
    for (auto& w : workers) w.join();

    // Nothing passes a list still on its way, so the dump comes after the last.
    auto dump = h.probe("dump", json::array());
    ASSERT_TRUE(dump);
    const json& sessions = (*dump)["seen"]["session-updated"];
    const json& lists = (*dump)["seen"]["frames-updated"];

    // "session-updated" is never dropped, and each thread's events keep their order.
    ASSERT_EQ(sessions.size(), static_cast<size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const auto& e : sessions) {
      const int t = e["t"];
      EXPECT_EQ(e["n"], next[t]++) << "thread " << t;
    }
    // "frames-updated" may skip lists, but never goes back and ends on the
    // whole log. A list may equal the one before it: a note logged before an
    // update but told after it is in the list the update sealed and in the
    // one behind the update.
    ASSERT_FALSE(lists.empty());
    int last = 0;
    for (const auto& e : lists) {
      EXPECT_EQ(e["sessionId"], "s-9");
      EXPECT_GE(e["records"].get<int>(), last);
      last = e["records"];
    }
    EXPECT_EQ(last, kFrames);
  });
}

}  // namespace
// The window's door is sent only what a list adds to the one it holds; what
// the page is handed must still be each session's whole log, also after a
// clear, with another session's lists in between, and after the page was
// loaded again.
TEST_F(Bridge, EveryListIsTheWholeLogWhateverCameBefore) {
  for (const char* id : {"s-1", "s-2"}) {
    std::lock_guard lock(state->sessions_mutex);
    state->sessions[id].info.id = id;
  }
  run([&] {
    std::map<std::string, std::vector<std::string>> logged;
    auto log = [&](const std::string& id, const std::string& note) {
      {
        std::lock_guard lock(state->sessions_mutex);
        push_sys_note(state->sessions[id], note);
      }
      logged[id].push_back(note);
      h.app->frames_changed(id);
    };
    auto clear = [&](const std::string& id) {
      {
        std::lock_guard lock(state->sessions_mutex);
        state->sessions[id].frames.clear();
      }
      logged[id].clear();
      h.app->frames_changed(id);
    };
    // Each step waits until the page has its list: the dump comes after it.
    std::vector<std::pair<std::string, std::vector<std::string>>> told;
    int steps = 0;
    auto step = [&](const std::string& id) {
      auto dump = h.probe("dump-" + std::to_string(++steps), json::array());
      ASSERT_TRUE(dump);
      const json& last = (*dump)["seen"]["frames-updated"].back();
      EXPECT_EQ(last["sessionId"], id);
      EXPECT_EQ(last["notes"].get<std::vector<std::string>>(), logged[id]) << id;
    };
    for (int n = 0; n < 4; ++n) {
      log("s-1", "a" + std::to_string(n));
      step("s-1");
      log("s-2", "b" + std::to_string(n));
      step("s-2");
    }
    log("s-1", "a4");
    log("s-1", "a5");
    step("s-1");
    clear("s-1");
    step("s-1");
    log("s-1", "c0");
    step("s-1");
    // A note whose text holds what ends a list's records in a message.
    log("s-2", R"(],"sessionId":"s-1"}})");
    step("s-2");
    log("s-1", "c1");
    step("s-1");

    // A page loaded again has none of the lists before: the next one comes whole.
    h.app->emit(Event{"probe", "", json{{"tag", "reload"}, {"steps", {{{"reload", true}}}}}.dump()});
    ASSERT_TRUE(h.reports.wait_for("reloaded")) << "the page was not loaded again";
    log("s-1", "c2");
    step("s-1");
    log("s-2", "b4");
    step("s-2");
    log("s-1", "c3");
    step("s-1");
  });
}

}  // namespace pylonne::shell::testing
