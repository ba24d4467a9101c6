#pragma once
// Test doubles of the window shell's page facilities (save dialog, text file
// writer, URL opener), for end-to-end tests of the page against the bridge.
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/handler.hpp"
#include "ocpp/json.hpp"

namespace bridge {

class ShellDoubles {
 public:
  ShellDoubles() = default;
  ShellDoubles(const ShellDoubles&) = delete;
  ShellDoubles& operator=(const ShellDoubles&) = delete;
  // Removes the files that the save dialog handed out.
  ~ShellDoubles();

  // Nothing when `name` is no facility command:
  //   shell:save_dialog {defaultPath?, filters?}  a new path in a private temp dir, or null
  //   shell:write_text_file {path, contents}      only to a path the save dialog gave out
  //   shell:open_url {url}                        http, https, mailto and tel only
  //   shell:test_set_save_result {cancel}         makes later dialogs answer null (cancel)
  //   shell:test_opened_urls {}                   the URLs opened so far, in order
  //   shell:test_fail_open_url {fail}             makes later shell:open_url calls fail
  //   shell:test_save_dialogs {}                  the arguments of every save dialog, in order
  //   shell:test_written_files {}                 the paths written so far, in order
  std::optional<pylonne::CommandReply> handle(std::string_view name, const ocpp::json& args);

 private:
  pylonne::CommandReply save_dialog(const ocpp::json& args);
  pylonne::CommandReply write_text_file(const ocpp::json& args);
  pylonne::CommandReply open_url(const ocpp::json& args);
  const std::filesystem::path& save_dir();

  std::mutex mutex_;
  bool cancel_saves_ = false;
  bool fail_opens_ = false;
  ocpp::json save_dialogs_ = ocpp::json::array();
  std::vector<std::string> written_paths_;
  std::optional<std::filesystem::path> save_dir_;
  std::set<std::string> picked_paths_;
  std::vector<std::string> opened_urls_;
};

}  // namespace bridge
