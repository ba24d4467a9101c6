#pragma once
// Decoding of a command's named arguments. Arguments are read one by one in
// the command's decoding order; the first bad one is remembered and every
// later read is skipped, so the error always names the first bad argument.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ocpp/json.hpp"

namespace pylonne {

class ArgReader {
 public:
  // `args` should be a JSON object; null reads as an object without keys.
  ArgReader(std::string_view command, const ocpp::json& args);

  // A JSON string, required (the empty string included).
  std::optional<std::string> text(std::string_view key);
  // A JSON integer from 0 to 65535, required.
  std::optional<std::uint16_t> port(std::string_view key);
  // A JSON boolean, required.
  std::optional<bool> boolean(std::string_view key);
  // Any JSON value; a missing key and null both read as absent. Never fails.
  std::optional<ocpp::json> optional_json(std::string_view key);

  bool ok() const { return !error_; }
  // The text of the first bad argument; empty while ok().
  const std::string& error() const;

 private:
  const ocpp::json* find(std::string_view key);
  void fail(std::string_view key, std::string_view what);

  std::string command_;
  const ocpp::json& args_;
  std::optional<std::string> error_;
};

// The argument error when the arguments as a whole are not a JSON object;
// `got` says what they were instead.
std::string args_not_object_error(std::string_view command, std::string_view got);

// How an argument error shows the value it got, e.g. `70000`, `"8888"`, `null`.
std::string describe_value(const ocpp::json& value);

}  // namespace pylonne
