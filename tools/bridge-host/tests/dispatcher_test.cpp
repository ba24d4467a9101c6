// The message protocol, the facility doubles and the static file mapping,
// without sockets.
#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/bridge_app.hpp"
#include "bridge/static_path.hpp"
#include "ocpp/json.hpp"

namespace bridge {
namespace {

using ocpp::json;

// Each test gets a fresh app and a dispatcher over it; the app is released after the test.
class DispatcherTest : public ::testing::Test {
 protected:
  void TearDown() override { app->release(); }

  // Works on parsed JSON, so key order in a reply does not matter here.
  json send(const json& message) { return json::parse(dispatcher.handle_message(message.dump())); }

  std::shared_ptr<BridgeApp> app = BridgeApp::create();
  Dispatcher dispatcher{app};
};

// When the dispatcher cannot read a usable id, the error reply carries "id":null, since there is
// nothing to echo.
TEST_F(DispatcherTest, MessagesThatAreNotProtocolGetIdNull) {
  const struct {
    std::string text, error;
  } cases[] = {
      {"not json", "invalid message: not JSON"},
      {"[1,2]", "invalid message: not a JSON object"},
      {R"({"cmd":"app_version"})", "invalid message: \"id\" must be an integer"},
      {R"({"id":1.5,"cmd":"app_version"})", "invalid message: \"id\" must be an integer"},
      {R"({"id":"1","cmd":"app_version"})", "invalid message: \"id\" must be an integer"},
      {R"({"id":1,"cmd":5})", "invalid message: \"cmd\" must be a string"},
      {R"({"id":1,"cmd":"get_frames","args":[]})", "invalid message: \"args\" must be an object"},
  };
  for (const auto& c : cases) {
    // to_compact escapes the error text into a JSON string, so the whole reply is compared byte
    // for byte.
    EXPECT_EQ(dispatcher.handle_message(c.text),
              R"({"id":null,"err":)" + ocpp::to_compact(c.error) + "}")
        << c.text;
  }
}

TEST_F(DispatcherTest, RepliesEchoTheId) {
  EXPECT_EQ(dispatcher.handle_message(R"({"id":7,"cmd":"app_version","args":{}})"),
            R"({"id":7,"ok":"0.1.7"})");
  EXPECT_EQ(dispatcher.handle_message(R"({"id":8,"cmd":"window_ready","args":{}})"),
            R"({"id":8,"ok":null})");
  // Command names are matched case-sensitively.
  EXPECT_EQ(dispatcher.handle_message(R"({"id":9,"cmd":"App_version","args":{}})"),
            R"({"id":9,"err":"unknown command 'App_version'"})");
  // Negative ids are echoed unchanged.
  EXPECT_EQ(dispatcher.handle_message(R"({"id":-1,"cmd":"start_session","args":{"id":"s-x"}})"),
            R"({"id":-1,"err":"会话不存在"})");
  // Arguments may be left out; the command then reports its first missing one.
  EXPECT_EQ(send({{"id", 10}, {"cmd", "get_frames"}}),
            json({{"id", 10},
                  {"err", "invalid args 'id' for command 'get_frames': missing required key"}}));
}

TEST_F(DispatcherTest, SaveDialogAndWriterDoubles) {
  // The proposed path tries to climb two directories; only its last component is kept.
  const auto picked = send({{"id", 1},
                            {"cmd", "shell:save_dialog"},
                            {"args",
                             {{"defaultPath", "../../ocpp-log-1.json"},
                              {"filters", json::array({{{"name", "JSON"}}})}}}});
  ASSERT_TRUE(picked["ok"].is_string()) << picked;
  const std::filesystem::path path = picked["ok"].get<std::string>();
  // Only the file name is checked, because the directory is a fresh temporary one whose name
  // differs each run.
  EXPECT_EQ(path.filename(), "ocpp-log-1.json");

  EXPECT_TRUE(send({{"id", 2},
                    {"cmd", "shell:write_text_file"},
                    {"args", {{"path", path.string()}, {"contents", "{\n  \"a\": \"中\"\n}"}}}})
                  .contains("ok"));
  // Read in binary, so the newlines and multi-byte UTF-8 must come back exactly as sent.
  std::ifstream in(path, std::ios::binary);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), "{\n  \"a\": \"中\"\n}");

  // Only a path that the dialog gave out may be written.
  const auto other = (path.parent_path() / "other.json").string();
  // The file sits in the same directory as the picked path, but it was never handed out by the
  // dialog.
  const auto refused = send({{"id", 3},
                             {"cmd", "shell:write_text_file"},
                             {"args", {{"path", other}, {"contents", "x"}}}});
  EXPECT_EQ(refused["err"],
            "writing to '" + other + "' is not allowed: it was not picked in the save dialog");
  // Refusal happens before any file is opened, so nothing is created.
  EXPECT_FALSE(std::filesystem::exists(other));

  // A cancelled dialog answers null.
  send({{"id", 4}, {"cmd", "shell:test_set_save_result"}, {"args", {{"cancel", true}}}});
  // With the switch on, the dialog returns null even though `defaultPath` is absent, and it makes
  // no temporary path.
  EXPECT_EQ(send({{"id", 5}, {"cmd", "shell:save_dialog"}, {"args", json::object()}}),
            json({{"id", 5}, {"ok", nullptr}}));

  // Tests read back what the page asked the dialog, cancelled ones too, and what was written.
  EXPECT_EQ(send({{"id", 6}, {"cmd", "shell:test_save_dialogs"}})["ok"],
            json::parse(R"([{"defaultPath":"../../ocpp-log-1.json","filters":[{"name":"JSON"}]},{}])"));
  // Lists only the write that succeeded; the refused path is absent.
  EXPECT_EQ(send({{"id", 7}, {"cmd", "shell:test_written_files"}})["ok"], json({path.string()}));
}

TEST_F(DispatcherTest, OpenUrlDouble) {
  for (const char* url : {"https://example.com/en/", "HTTP://x", "mailto:a@b.c", "tel:+100"}) {
    EXPECT_TRUE(
        send({{"id", 1}, {"cmd", "shell:open_url"}, {"args", {{"url", url}}}}).contains("ok"))
        << url;
  }
  // "example.com" and the empty string have no scheme at all, so they are refused like unlisted
  // schemes.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "example.com", ""}) {
    EXPECT_EQ(
        send({{"id", 1}, {"cmd", "shell:open_url"}, {"args", {{"url", url}}}})["err"],
        std::string("opening '") + url + "' is not allowed: only http, https, mailto and tel URLs")
        << url;
  }
  // The URLs come back in call order and as given, upper case included.
  EXPECT_EQ(send({{"id", 2}, {"cmd", "shell:test_opened_urls"}})["ok"],
            json({"https://example.com/en/", "HTTP://x", "mailto:a@b.c", "tel:+100"}));
}

TEST_F(DispatcherTest, OpenUrlDoubleFailsOnRequestUntilToldOtherwise) {
  const auto open = [&](const char* url) {
    return send({{"id", 1}, {"cmd", "shell:open_url"}, {"args", {{"url", url}}}});
  };
  const auto set_failing = [&](const json& fail) {
    return send({{"id", 2}, {"cmd", "shell:test_fail_open_url"}, {"args", {{"fail", fail}}}});
  };
  // Setting a switch replies null.
  EXPECT_EQ(set_failing(true), json({{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(open("https://example.com/a")["err"],
            "cannot open 'https://example.com/a': no application is set to open it");
  // A URL of a refused scheme is still refused for what it is.
  EXPECT_EQ(open("file:///x")["err"],
            "opening 'file:///x' is not allowed: only http, https, mailto and tel URLs");
  // A refused switch leaves it as it was.
  EXPECT_TRUE(set_failing("yes").contains("err"));
  // The refused "yes" did not clear the switch, so launches still fail.
  EXPECT_EQ(open("https://example.com/b")["err"],
            "cannot open 'https://example.com/b': no application is set to open it");

  EXPECT_EQ(set_failing(false), json({{"id", 2}, {"ok", nullptr}}));
  EXPECT_TRUE(open("https://example.com/c").contains("ok"));
  // Failed launches opened nothing.
  EXPECT_EQ(send({{"id", 3}, {"cmd", "shell:test_opened_urls"}})["ok"],
            json({"https://example.com/c"}));
}

// The root need not exist: the mapping is pure path arithmetic with no file access.
TEST(StaticPath, StaysBelowTheRoot) {
  const std::filesystem::path root = "/srv/page";
  const struct {
    const char* target;
    std::optional<std::filesystem::path> file;
  } cases[] = {
      {"/", root / "index.html"},
      {"/assets/app.js?v=3#x", root / "assets" / "app.js"},
      {"/assets/", root / "assets" / "index.html"},
      {"/a%20b.css", root / "a b.css"},
      {"//x//y", root / "x" / "y"},
      {"/../etc/passwd", std::nullopt},
      {"/%2e%2e/etc/passwd", std::nullopt},
      {"/a/%2E%2E/%2E%2E/x", std::nullopt},
      {"/a%2fb", std::nullopt},
      {"/a%5cb", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/bad%zz", std::nullopt},
      {"/bad%2", std::nullopt},
      {"relative", std::nullopt},
  };
  // `nullopt` cases cover traversal, encoded separators and NUL, malformed escapes, and a target
  // without a leading slash.
  for (const auto& c : cases) EXPECT_EQ(static_file_path(root, c.target), c.file) << c.target;
}

}  // namespace
}  // namespace bridge
