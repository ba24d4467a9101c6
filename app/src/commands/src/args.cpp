/*
 * Reads a command's named arguments from a JSON object, one key at a time. Every required read
 * goes through find(), which returns nothing once error_ is set, so a read after the first failure
 * yields nothing and leaves the message alone. describe_value formats the offending value for the
 * messages. Callers read all their keys, then check ok() once.
 */
#include "commands/args.hpp"

#include <limits>

#include "utf8.hpp"

namespace pylonne {
namespace {

// Longer strings are not echoed back whole.
constexpr std::size_t kShownChars = 40;

}  // namespace

std::string describe_value(const ocpp::json& value) {
  switch (value.type()) {
    case ocpp::json::value_t::array:
      return "an array";
    case ocpp::json::value_t::object:
      return "an object";
    case ocpp::json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      const auto chars = utf8::characters(s);
      // Length is counted in UTF-8 characters, not bytes; a string of 40 or fewer shows quoted as
      // JSON, while one of 50 shows as "a string of 50 characters".
      if (chars.size() <= kShownChars) return ocpp::to_compact(value);
      return "a string of " + std::to_string(chars.size()) + " characters";
    }
    default:
      // Numbers, booleans and null show as their compact JSON, e.g. 70000 or null.
      return ocpp::to_compact(value);
  }
}

std::string args_not_object_error(std::string_view command, std::string_view got) {
  return "invalid args for command '" + std::string(command) + "': expected a JSON object, got " +
         std::string(got);
}

ArgReader::ArgReader(std::string_view command, const ocpp::json& args)
    : command_(command), args_(args) {}

const std::string& ArgReader::error() const {
  // A static empty string keeps the returned reference valid for the whole time ok() holds.
  static const std::string none;
  return error_ ? *error_ : none;
}

void ArgReader::fail(std::string_view key, std::string_view what) {
  error_ = "invalid args '" + std::string(key) + "' for command '" + command_ +
           "': " + std::string(what);
}

const ocpp::json* ArgReader::find(std::string_view key) {
  if (error_) return nullptr;
  // With null arguments every required key reads as missing, and the message names that key.
  if (args_.is_null()) {
    fail(key, "missing required key");
    return nullptr;
  }
  if (!args_.is_object()) {
    // Here the message names no key, because the arguments as a whole are at fault.
    error_ = args_not_object_error(command_, describe_value(args_));
    return nullptr;
  }
  const auto it = args_.find(key);
  if (it == args_.end()) {
    fail(key, "missing required key");
    return nullptr;
  }
  return &*it;
}

std::optional<std::string> ArgReader::text(std::string_view key) {
  const auto* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    fail(key, "expected a string, got " + describe_value(*v));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::uint16_t> ArgReader::port(std::string_view key) {
  const auto* v = find(key);
  if (!v) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint16_t>::max();
  bool in_range = false;
  std::uint64_t n = 0;
  // Traced: 8080 passes; 70000 is unsigned but above 65535; -1 is a signed integer below 0; 8080.0
  // and "8080" take neither branch. All of these but 8080 fail.
  if (v->is_number_unsigned()) {
    n = v->get<std::uint64_t>();
    in_range = n <= kMax;
  } else if (v->is_number_integer()) {
    const auto i = v->get<std::int64_t>();
    in_range = i >= 0 && i <= kMax;
    n = in_range ? static_cast<std::uint64_t>(i) : 0;
  }
  if (!in_range) {
    fail(key, "expected an integer from 0 to 65535, got " + describe_value(*v));
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(n);
}

std::optional<bool> ArgReader::boolean(std::string_view key) {
  const auto* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    fail(key, "expected true or false, got " + describe_value(*v));
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<ocpp::json> ArgReader::optional_json(std::string_view key) {
  // Never sets error_, so an optional read cannot hide or replace an earlier required-key failure.
  if (error_ || !args_.is_object()) return std::nullopt;
  const auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::nullopt;
  return *it;
}

}  // namespace pylonne
