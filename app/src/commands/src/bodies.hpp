#pragma once
// The bodies of the twelve commands, one function each, and what they share.
#include <string>
#include <string_view>

#include "commands/handler.hpp"
#include "ocpp/json.hpp"
#include "state/app_state.hpp"

namespace pylonne::cmd {

using Body = CommandReply (*)(const CommandContext& ctx, const ocpp::json& args);

// Body errors, worded as the page shows them.
inline constexpr std::string_view kNoSuchSession = "会话不存在";
inline constexpr std::string_view kNeedCsmsUrl = "请填写 CSMS 地址（ws:// 或 wss://）";
inline constexpr std::string_view kNoChargePoint = "没有已连接的充电桩";
inline constexpr std::string_view kChannelClosed = "channel closed";
inline constexpr std::string_view kNotAWindow = "window_ready: the caller is not a window";

inline CommandReply ok(std::string json_text) {
  return {true, std::move(json_text)};
}
inline CommandReply ok_null() {
  return {true, "null"};
}
inline CommandReply fail(std::string_view text) {
  return {false, std::string(text)};
}

// The managed state; a call without one is a broken invariant and stops the program.
AppState& state_of(const CommandContext& ctx);

CommandReply app_version(const CommandContext& ctx, const ocpp::json& args);
CommandReply get_actions(const CommandContext& ctx, const ocpp::json& args);
CommandReply window_ready(const CommandContext& ctx, const ocpp::json& args);
CommandReply create_session(const CommandContext& ctx, const ocpp::json& args);
CommandReply start_session(const CommandContext& ctx, const ocpp::json& args);
CommandReply stop_session(const CommandContext& ctx, const ocpp::json& args);
CommandReply get_frames(const CommandContext& ctx, const ocpp::json& args);
CommandReply clear_frames(const CommandContext& ctx, const ocpp::json& args);
CommandReply send_cp_call(const CommandContext& ctx, const ocpp::json& args);
CommandReply send_csms_call(const CommandContext& ctx, const ocpp::json& args);
CommandReply self_check(const CommandContext& ctx, const ocpp::json& args);
CommandReply build_report(const CommandContext& ctx, const ocpp::json& args);

}  // namespace pylonne::cmd
