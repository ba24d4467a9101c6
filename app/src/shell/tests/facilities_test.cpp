// The page facilities and what the page may do with them.
#include <filesystem>
#include <fstream>
#include <mutex>

#include "shell_harness.hpp"

namespace pylonne::shell::testing {
namespace {

using ocpp::json;
namespace fs = std::filesystem;

// Builds a shell whose save dialog and URL opener are replaced by hooks that record each request,
// so the tests can check what the page was allowed to reach.
class Facilities : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the directory name keeps test runs that happen at the same time out of
    // each other's files.
    dir = fs::temp_directory_path() / ("pylonne-facilities-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    FacilityHooks hooks;
    // The hook answers at once with `picked`. When picked is empty it stands for a cancelled
    // dialog, which the page sees as an ok null.
    hooks.save_dialog = [this](GtkWindow*, const SaveDialogRequest& request,
                               std::function<void(std::optional<std::string>)> done) {
      std::lock_guard lock(mutex);
      dialog_requests.push_back(request);
      done(picked);
    };
    // Records the URL instead of opening it, and reports success, so anything that appears in
    // `opened` passed the shell's own check.
    hooks.open_uri = [this](const std::string& uri) -> std::optional<std::string> {
      std::lock_guard lock(mutex);
      opened.push_back(uri);
      return std::nullopt;
    };
    // The hooks must be given to the builder before build(), which creates the shell that uses
    // them.
    h.builder.facility_hooks(hooks);
    h.build("harness.html");
  }
  void TearDown() override { fs::remove_all(dir); }

  void run(const std::function<void()>& body) { h.run_loaded(body); }
  json outcomes(const std::string& tag, json steps) { return h.outcomes(tag, std::move(steps)); }

  // One call for the harness page to make: a command name and its JSON arguments.
  static json step(const std::string& cmd, json args) { return {{"cmd", cmd}, {"args", args}}; }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  Harness h;
  fs::path dir;
  // Guards dialog_requests and opened. The hooks fill these while the shell runs, and the test
  // reads them.
  std::mutex mutex;
  std::optional<std::string> picked;
  std::vector<SaveDialogRequest> dialog_requests;
  std::vector<std::string> opened;
};

// Calls 0 to 3 must fail before reaching the opener. "FILE:" is refused too, because the scheme is
// lowercased before the check. Only calls 4 and 5 may appear in `opened`.
TEST_F(Facilities, UrlOpenerOnlyOpensWebMailAndPhoneLinks) {
  run([&] {
    auto out = outcomes("urls", {step("shell:open_url", {{"url", "file:///etc/passwd"}}),
                                 step("shell:open_url", {{"url", "ftp://example.com/x"}}),
                                 step("shell:open_url", {{"url", "FILE:///etc/passwd"}}),
                                 step("shell:open_url", {{"url", "not a url"}}),
                                 step("shell:open_url", {{"url", "https://example.com/en/"}}),
                                 step("shell:open_url", {{"url", "mailto:someone@example.com"}})});
    ASSERT_EQ(out.size(), 6u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(out[i].contains("err")) << out[i];
    EXPECT_NE(out[0]["err"].get<std::string>().find("'file:'"), std::string::npos) << out[0];
    EXPECT_NE(out[1]["err"].get<std::string>().find("'ftp:'"), std::string::npos) << out[1];
    EXPECT_EQ(out[4], json({{"ok", nullptr}}));
    EXPECT_EQ(out[5], json({{"ok", nullptr}}));
    std::lock_guard lock(mutex);
    // Only the https and mailto URLs appear, and in call order, which proves none of the refused
    // ones reached the hook.
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://example.com/en/", "mailto:someone@example.com"}));
  });
}

// A path becomes writable only once the save dialog has returned it, and a write must name that
// exact text. The steps run in order: writing before the dialog is refused; the dialog picks
// `chosen`; writing to `chosen` succeeds; the same file written through "/./" is refused; a write
// with no contents is refused; and reading is not allowed at all.
TEST_F(Facilities, WritesOnlyToAPathPickedInTheSaveDialog) {
  const fs::path never = dir / "never-picked.json";
  const fs::path chosen = dir / "ocpp-log-1.json";
  picked = chosen.string();
  { std::ofstream(chosen) << "old contents"; }
  run([&] {
    auto out = outcomes(
        "writes",
        {step("shell:write_text_file", {{"path", never.string()}, {"contents", "x"}}),
         step("shell:save_dialog", {{"defaultPath", "ocpp-log-1.json"},
                                    {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}}),
         step("shell:write_text_file",
              {{"path", chosen.string()}, {"contents", "{\n  \"日志\": []\n}"}}),
         step("shell:write_text_file",
              {{"path", (dir / "." / "ocpp-log-1.json").string()}, {"contents", "x"}}),
         step("shell:write_text_file", {{"path", chosen.string()}}),
         step("shell:read_text_file", {{"path", chosen.string()}})});
    ASSERT_EQ(out.size(), 6u);
    EXPECT_TRUE(out[0].contains("err")) << out[0];
    EXPECT_EQ(out[1], json({{"ok", chosen.string()}}));
    EXPECT_EQ(out[2], json({{"ok", nullptr}}));
    EXPECT_TRUE(out[3].contains("err")) << out[3];
    EXPECT_TRUE(out[4].contains("err")) << out[4];
    EXPECT_EQ(out[5], json({{"err", "command 'shell:read_text_file' is not allowed"}}));
  });
  // The write refused before the dialog must not have created the file.
  EXPECT_FALSE(fs::exists(never));
  EXPECT_EQ(read(chosen), "{\n  \"日志\": []\n}");
  ASSERT_EQ(dialog_requests.size(), 1u);
  EXPECT_EQ(dialog_requests[0].default_path, "ocpp-log-1.json");
  ASSERT_EQ(dialog_requests[0].filters.size(), 1u);
  EXPECT_EQ(dialog_requests[0].filters[0].extensions, std::vector<std::string>{"json"});
}

// A log to write is megabytes, and travels to the program apart from the
// call's JSON: it arrives exactly as the page had it, whatever it holds, and
// so does a long text given to any other command. A long result comes back
// by a fetch of its own, exactly too, as JSON or as the text it is.
TEST_F(Facilities, LongTextsArriveExactly) {
  const fs::path chosen = dir / "ocpp-log-long.json";
  picked = chosen.string();
  std::string text;
  while (text.size() < 300 * 1024) text += "{\n  \"日志\": \"\\\"x\\u0000\" 🚗\t},\n";
  // This string holds a real NUL byte after 70 KiB, followed by a two-byte UTF-8 letter.
  const std::string with_nul = std::string(70 * 1024, 'a') + '\0' + "é";
  run([&] {
    auto out = outcomes(
        "long",
        {step("shell:save_dialog", {{"defaultPath", "ocpp-log-long.json"}}),
         step("shell:write_text_file", {{"path", chosen.string()}, {"contents", text}}),
         step("echo", {{"short", "s"}, {"long", with_nul}, {"n", 1}}),
         step("echo_text", {{"text", text}}),
         step("echo_text", {{"text", "短\n\"x\""}})});
    ASSERT_EQ(out.size(), 5u);
    EXPECT_TRUE(out[3] == json({{"ok", text}})) << out[3].dump().substr(0, 200);
    EXPECT_EQ(out[4], json({{"ok", "短\n\"x\""}}));
    EXPECT_EQ(out[1], json({{"ok", nullptr}})) << out[1].dump().substr(0, 200);
    // Compared whole, but not printed: they are hundreds of kilobytes.
    EXPECT_TRUE(out[2] == json({{"ok", {{"short", "s"}, {"long", with_nul}, {"n", 1}}}}))
        << out[2].dump().substr(0, 200);
  });
  // The file on disk must match the page's text byte for byte. It is compared whole and printed
  // only by its first 200 bytes.
  EXPECT_TRUE(read(chosen) == text) << read(chosen).substr(0, 200);
}

// With nothing picked, the dialog's ok null grants nothing, so the write that follows it is
// refused.
TEST_F(Facilities, CancelledSaveDialogWritesNothing) {
  const fs::path target = dir / "ocpp-log-2.json";
  picked.reset();
  run([&] {
    auto out = outcomes(
        "cancel", {step("shell:save_dialog", {{"defaultPath", target.string()}}),
                   step("shell:write_text_file", {{"path", target.string()}, {"contents", "x"}})});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], json({{"ok", nullptr}}));
    EXPECT_TRUE(out[1].contains("err")) << out[1];
  });
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace pylonne::shell::testing
