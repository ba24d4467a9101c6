#include "bridge/shell_doubles.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "commands/args.hpp"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using pylonne::CommandReply;

constexpr std::array<std::string_view, 4> kOpenableSchemes = {"http", "https", "mailto", "tel"};

// A successful reply; its text must already be JSON, such as "null" or a quoted string.
CommandReply ok(std::string json_text) {
  return {true, std::move(json_text)};
}
CommandReply fail(std::string text) {
  return {false, std::move(text)};
}

// The last path component of what the page proposed; never a way out of the dir.
std::string file_name_of(const std::optional<ocpp::json>& default_path) {
  std::string name;
  if (default_path && default_path->is_string()) {
    name = default_path->get<std::string>();
    // Both separators count, so "../../log.json" and "..\\log.json" both become "log.json".
    if (const auto cut = name.find_last_of("/\\"); cut != std::string::npos) {
      name.erase(0, cut + 1);
    }
  }
  // An empty or null `defaultPath`, a trailing separator, or a bare dot name all fall back to a
  // fixed name.
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
    return "untitled.txt";
  }
  return name;
}

// The URL's scheme in lower case, or nothing when it has none.
std::optional<std::string> scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  // A leading colon, as in ":x", or no colon at all, as in "example.com", means there is no
  // scheme.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // The first character must be a letter; later ones may also be digits, '+', '-' or '.'. So
    // "javascript:alert(1)" yields "javascript", and "1a:x" yields nothing.
    if (!alpha && (i == 0 || !other)) return std::nullopt;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

// A test command that sets one of the doubles' switches; a refused value leaves it.
CommandReply set_switch(std::string_view name, const ocpp::json& args, std::string_view key,
                        bool& target) {
  pylonne::ArgReader in(name, args);
  const auto value = in.boolean(key);
  if (!in.ok()) return fail(in.error());
  target = *value;
  return ok("null");
}

}  // namespace

ShellDoubles::~ShellDoubles() {
  if (save_dir_) {
    std::error_code ignored;
    // Errors are ignored so that destruction never throws, even if the directory is already gone.
    fs::remove_all(*save_dir_, ignored);
  }
}

const fs::path& ShellDoubles::save_dir() {
  if (!save_dir_) {
    std::string templ = (fs::temp_directory_path() / "bridge-host-XXXXXX").string();
    // mkdtemp replaces the six X's in place inside `templ`'s buffer, so `templ` then holds the
    // created path.
    if (!::mkdtemp(templ.data())) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    save_dir_ = templ;
  }
  return *save_dir_;
}

// Returns nullopt only for names that are not shell commands. Every shell command runs under one
// lock, so the switches and records change atomically.
std::optional<CommandReply> ShellDoubles::handle(std::string_view name, const ocpp::json& args) {
  std::lock_guard lock(mutex_);
  if (name == "shell:save_dialog") return save_dialog(args);
  if (name == "shell:write_text_file") return write_text_file(args);
  if (name == "shell:open_url") return open_url(args);
  if (name == "shell:test_set_save_result") return set_switch(name, args, "cancel", cancel_saves_);
  if (name == "shell:test_fail_open_url") return set_switch(name, args, "fail", fail_opens_);
  if (name == "shell:test_opened_urls") return ok(ocpp::to_compact(opened_urls_));
  if (name == "shell:test_save_dialogs") return ok(ocpp::to_compact(save_dialogs_));
  if (name == "shell:test_written_files") return ok(ocpp::to_compact(written_paths_));
  return std::nullopt;
}

CommandReply ShellDoubles::save_dialog(const ocpp::json& args) {
  pylonne::ArgReader in("shell:save_dialog", args);
  const auto default_path = in.optional_json("defaultPath");
  if (!in.ok()) return fail(in.error());
  // Each request's arguments are recorded before the cancel check, so cancelled dialogs are listed
  // too.
  save_dialogs_.push_back(args);
  if (cancel_saves_) return ok("null");
  const auto path = (save_dir() / file_name_of(default_path)).string();
  // Remembered as the exact string returned; a later write must present the same string to be
  // accepted.
  picked_paths_.insert(path);
  return ok(ocpp::to_compact(path));
}

CommandReply ShellDoubles::write_text_file(const ocpp::json& args) {
  pylonne::ArgReader in("shell:write_text_file", args);
  const auto path = in.text("path");
  const auto contents = in.text("contents");
  if (!in.ok()) return fail(in.error());
  // A path is matched as text, so another file in the same directory is still refused.
  if (!picked_paths_.contains(*path)) {
    return fail("writing to '" + *path + "' is not allowed: it was not picked in the save dialog");
  }
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  out << *contents;
  out.close();
  // Only a successful write is recorded in `written_paths_`.
  if (!out) return fail("cannot write '" + *path + "': " + std::strerror(errno));
  written_paths_.push_back(*path);
  return ok("null");
}

CommandReply ShellDoubles::open_url(const ocpp::json& args) {
  pylonne::ArgReader in("shell:open_url", args);
  const auto url = in.text("url");
  if (!in.ok()) return fail(in.error());
  const auto scheme = scheme_of(*url);
  bool allowed = false;
  for (const auto s : kOpenableSchemes) allowed = allowed || (scheme && *scheme == s);
  if (!allowed) {
    return fail("opening '" + *url + "' is not allowed: only http, https, mailto and tel URLs");
  }
  // As a desktop without a browser would answer: the URL was fine, the launch was not.
  if (fail_opens_) return fail("cannot open '" + *url + "': no application is set to open it");
  opened_urls_.push_back(*url);
  return ok("null");
}

}  // namespace bridge
