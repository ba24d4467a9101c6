// Argument decoding: the first bad argument in decoding order is refused with
// one text, before the body runs and without taking a session id.
#include <gtest/gtest.h>

#include <string>

#include "command_fixture.hpp"

namespace pylonne {
namespace {

using ocpp::json;

// One refused call: the command, its argument value and the exact error body expected. The name
// labels the instance.
struct BadArgsCase {
  std::string name;
  std::string command;
  json args;
  std::string error;
};

// Prints only the case name, so gtest shows the label rather than the JSON arguments.
std::ostream& operator<<(std::ostream& os, const BadArgsCase& c) {
  return os << c.name;
}

// Starts from a complete, valid create_session argument object, overwrites or adds each key in
// changes, then erases each key in drop. For example ({{"port",70000}}, {"mode"}) gives an
// out-of-range port and no mode.
json create_args(const json& changes, std::initializer_list<const char*> drop = {}) {
  json args = {{"mode", "csms"}, {"version", "1.6"}, {"cpId", "CP-1"}, {"port", 9000},
               {"csmsUrl", ""},  {"authUser", ""},   {"authPass", ""}};
  for (const auto& [k, v] : changes.items()) args[k] = v;
  for (const char* k : drop) args.erase(k);
  return args;
}

// Shared prefix of each port refusal. Each case appends how the bad value is shown: its JSON text,
// or a description such as "a string of 50 characters".
const std::string kPortError =
    "invalid args 'port' for command 'create_session': expected an integer from 0 to 65535, got ";

class BadArgs : public testing::CommandTest, public ::testing::WithParamInterface<BadArgsCase> {};

TEST_P(BadArgs, RefusedBeforeTheBodyRuns) {
  const auto& c = GetParam();
  // The session made first gives a reference value of the id counter.
  const std::string before = new_session();

  const auto reply = call(c.command, c.args);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, c.error);

  // The failed call took no id and changed nothing.
  const std::string after = new_session();
  // Ids are "s-" plus a number, so substr(2) is the counter value. The two new_session calls
  // differ by exactly one only if the refused call in between took no value.
  EXPECT_EQ(std::stoull(after.substr(2)), std::stoull(before.substr(2)) + 1);
  // Only the sessions made before and after exist.
  EXPECT_EQ(app->state.sessions.size(), 2u);
  EXPECT_TRUE(session(before).frames.empty());
  EXPECT_TRUE(app->events().empty());
}

// The first bad argument in reading order wins. A missing mode is reported over port 70000, and a
// 50-character port text is reported before the later null csmsUrl. A port of 9e3 parses as a
// float, so it shows as 9000.0. Null arguments read as an object with no id, while an array is
// refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Decoding, BadArgs,
    ::testing::Values(
        BadArgsCase{"port_too_large", "create_session", create_args({{"port", 70000}}),
                    kPortError + "70000"},
        BadArgsCase{"port_negative", "create_session", create_args({{"port", -1}}),
                    kPortError + "-1"},
        BadArgsCase{"port_fraction", "create_session", create_args({{"port", 8888.5}}),
                    kPortError + "8888.5"},
        BadArgsCase{"port_exponent", "create_session", create_args({{"port", json::parse("9e3")}}),
                    kPortError + "9000.0"},
        BadArgsCase{"port_text", "create_session", create_args({{"port", "8888"}}),
                    kPortError + "\"8888\""},
        BadArgsCase{"port_null", "create_session", create_args({{"port", nullptr}}),
                    kPortError + "null"},
        BadArgsCase{"port_missing", "create_session", create_args({}, {"port"}),
                    "invalid args 'port' for command 'create_session': missing required key"},
        BadArgsCase{"first_bad_in_order", "create_session",
                    create_args({{"port", 70000}}, {"mode"}),
                    "invalid args 'mode' for command 'create_session': missing required key"},
        BadArgsCase{"cpId_number", "create_session", create_args({{"cpId", 5}}),
                    "invalid args 'cpId' for command 'create_session': expected a string, got 5"},
        BadArgsCase{"version_array", "create_session", create_args({{"version", json::array()}}),
                    "invalid args 'version' for command 'create_session': expected a string, "
                    "got an array"},
        BadArgsCase{"authUser_object", "create_session",
                    create_args({{"authUser", json::object()}}),
                    "invalid args 'authUser' for command 'create_session': expected a string, "
                    "got an object"},
        BadArgsCase{"authPass_bool", "create_session", create_args({{"authPass", true}}),
                    "invalid args 'authPass' for command 'create_session': expected a string, "
                    "got true"},
        BadArgsCase{"port_long_text_before_later_bad", "create_session",
                    create_args({{"csmsUrl", nullptr}, {"port", std::string(50, '9')}}),
                    kPortError + "a string of 50 characters"},
        BadArgsCase{"id_null_is_no_unknown_session",
                    "start_session",
                    {{"id", nullptr}},
                    "invalid args 'id' for command 'start_session': expected a string, got null"},
        BadArgsCase{"id_before_key", "send_cp_call", json::object(),
                    "invalid args 'id' for command 'send_cp_call': missing required key"},
        BadArgsCase{"key_missing",
                    "send_csms_call",
                    {{"id", "s-0"}},
                    "invalid args 'key' for command 'send_csms_call': missing required key"},
        BadArgsCase{"note_number",
                    "build_report",
                    {{"id", "s-0"}, {"note", 1.5}},
                    "invalid args 'note' for command 'build_report': expected a string, got 1.5"},
        BadArgsCase{"version_missing", "get_actions", json::object(),
                    "invalid args 'version' for command 'get_actions': missing required key"},
        BadArgsCase{"args_not_object", "get_frames", json::array({"s-0"}),
                    "invalid args for command 'get_frames': expected a JSON object, got an "
                    "array"},
        BadArgsCase{"args_null", "clear_frames", nullptr,
                    "invalid args 'id' for command 'clear_frames': missing required key"},
        BadArgsCase{"stop_id_number",
                    "stop_session",
                    {{"id", 0}},
                    "invalid args 'id' for command 'stop_session': expected a string, got 0"},
        BadArgsCase{"self_check_id_bool",
                    "self_check",
                    {{"id", false}},
                    "invalid args 'id' for command 'self_check': expected a string, got false"}),
    [](const auto& test) { return test.param.name; });

using Dispatch = testing::CommandTest;

// fuelPatch may be left out or given as null.
TEST_F(Dispatch, FuelPatchIsTheOnlyOptionalArgument) {
  EXPECT_TRUE(call("create_session", create_args({})).ok);
  EXPECT_TRUE(call("create_session", create_args({{"fuelPatch", nullptr}})).ok);
  // Empty texts are values, not missing arguments.
  EXPECT_TRUE(call("create_session", create_args({{"cpId", ""}, {"version", ""}})).ok);
}

// Names are matched exactly, case and spaces included. An unknown name is not handled by either
// entry point, and no session is created.
TEST_F(Dispatch, UnknownNamesAreNotHandled) {
  for (const char* name : {"App_version", "APP_VERSION", "", "get_actions ", "getActions"}) {
    EXPECT_FALSE(handle_command(ctx, name, json::object())) << name;
    EXPECT_FALSE(handle_command_text(ctx, name, "not json")) << name;
  }
  EXPECT_TRUE(app->state.sessions.empty());
}

TEST_F(Dispatch, ArgumentTextIsParsedForCommandsThatTakeArguments) {
  // Argument text that fails to parse is reported as the command's non-object error, so the name
  // is still handled.
  const auto bad = handle_command_text(ctx, "get_frames", "{\"id\":");
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->ok);
  EXPECT_EQ(bad->body,
            "invalid args for command 'get_frames': expected a JSON object, got text that is not "
            "valid JSON");

  // An unknown session id is not an error for get_frames: the reply is an empty array.
  const auto good = handle_command_text(ctx, "get_frames", R"({"id":"s-unknown"})");
  ASSERT_TRUE(good);
  EXPECT_TRUE(good->ok);
  EXPECT_EQ(good->body, "[]");

  // A command without arguments reads none.
  const auto version = handle_command_text(ctx, "app_version", "garbage");
  // The reply body is a JSON string, hence the quotes, even though the argument text is not JSON.
  ASSERT_TRUE(version);
  EXPECT_EQ(version->body, "\"0.1.7\"");
}

}  // namespace
}  // namespace pylonne
