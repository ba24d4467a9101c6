/*
 * Turns OCPP-J frame text into a typed outcome and writes the three frame kinds back out.
 * parse_frame reads the text with a depth-limited SAX builder, then classify checks the array's
 * shape and moves its elements into a Call, CallResult or CallError. Every failure becomes a
 * ParseError with a short reason code rather than an exception. The build functions serialise
 * through to_compact, so outgoing frames are JSON on a single line.
 */
#include "ocpp/frame.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace ocpp {
namespace {

// Arrays and objects nested this deep make the text invalid.
constexpr std::size_t kMaxDepth = 128;

// Builds the DOM like nlohmann's own reader, but gives up as soon as the
// nesting reaches kMaxDepth, so a hostile text never grows a deep tree.
class DepthLimitedBuilder {
 public:
  using dom_parser = nlohmann::detail::json_sax_dom_parser<json>;

  // The false tells nlohmann's DOM parser not to throw on errors, so a bad text ends with
  // sax_parse returning false.
  explicit DepthLimitedBuilder(json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool key(json::string_t& v) { return dom_.key(v); }

  // Containers are checked on the way in; the matching end events only step the depth back down.
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }

  // Returning false stops the parse at the first syntax error and makes sax_parse report failure.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // The increment comes before the test, so the 128th open container fails: at depth_ 127 the
  // increment gives 128, which is not below kMaxDepth.
  bool enter() { return ++depth_ < kMaxDepth; }

  dom_parser dom_;
  std::size_t depth_ = 0;
};

std::optional<json> read_json(std::string_view text) {
  // nlohmann skips a byte order mark and stops at a NUL byte; JSON allows
  // neither, and a NUL is valid nowhere in a JSON text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  json root;
  DepthLimitedBuilder builder(root);
  // strict makes any text after the first value an error, such as a second array.
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                  /*strict=*/true);
  if (!ok) return std::nullopt;
  return root;
}

// Only a JSON number holding a non-negative integer is a message type.
std::uint64_t message_type_of(const json& v) {
  // Negative integers, floats such as 2.0 and values that are not numbers all map to 0, so they
  // take the same path as the number 0.
  if (v.is_number_unsigned()) return v.get<json::number_unsigned_t>();
  if (v.is_number_integer()) {
    const auto i = v.get<json::number_integer_t>();
    return i >= 0 ? static_cast<std::uint64_t>(i) : 0;
  }
  return 0;
}

std::string text_or(const json& v, std::string_view fallback) {
  return v.is_string() ? v.get<std::string>() : std::string(fallback);
}

// Takes an rvalue because the payload and details are moved out of it rather than copied. A
// message id that is not text becomes the empty id, and the frame still parses.
ParseOutcome classify(json&& value) {
  if (!value.is_array() || value.size() < 3) return ParseError{"not_ocpp_j_array"};
  auto& a = value;
  const std::uint64_t type = message_type_of(a[pos::message_type]);
  std::string id = text_or(a[pos::message_id], "");

  switch (type) {
    case static_cast<std::uint64_t>(MessageType::CALL): {
      std::string action = text_or(a[pos::action], "");
      // An action that is missing, empty or not text is rejected. A call of only three elements
      // gets an empty payload.
      if (action.empty()) return ParseError{"missing_action"};
      json payload =
          a.size() > pos::call_payload ? std::move(a[pos::call_payload]) : json::object();
      return Call{std::move(id), std::move(action), std::move(payload)};
    }
    case static_cast<std::uint64_t>(MessageType::CALLRESULT):
      return CallResult{std::move(id), std::move(a[pos::result_payload])};
    case static_cast<std::uint64_t>(MessageType::CALLERROR): {
      // A CALLERROR whose code is not text is read as GenericError. A missing description becomes
      // empty, and missing details become an empty object.
      std::string code = text_or(a[pos::error_code], "GenericError");
      std::string description =
          a.size() > pos::error_description ? text_or(a[pos::error_description], "") : "";
      json details =
          a.size() > pos::error_details ? std::move(a[pos::error_details]) : json::object();
      return CallError{std::move(id), std::move(code), std::move(description), std::move(details)};
    }
    default:
      return ParseError{"unknown_message_type"};
  }
}

}  // namespace

// Keeps its noexcept promise because read_json and classify report bad input as values, and the
// catch turns anything thrown into invalid_json.
ParseOutcome parse_frame(std::string_view text) noexcept {
  try {
    auto value = read_json(text);
    if (!value) return ParseError{"invalid_json"};
    return classify(std::move(*value));
  } catch (...) {
    // Only running out of memory can get here.
    return ParseError{"invalid_json"};
  }
}

std::string build_call(std::string_view id, std::string_view action, const json& payload) {
  return to_compact(json::array(
      {static_cast<unsigned>(MessageType::CALL), std::string(id), std::string(action), payload}));
}

std::string build_call_result(std::string_view id, const json& payload) {
  return to_compact(
      json::array({static_cast<unsigned>(MessageType::CALLRESULT), std::string(id), payload}));
}

// The details element is always an empty object, so every CALLERROR written here has five
// elements.
std::string build_call_error(std::string_view id, std::string_view code,
                             std::string_view description) {
  return to_compact(json::array({static_cast<unsigned>(MessageType::CALLERROR), std::string(id),
                                 std::string(code), std::string(description), json::object()}));
}

}  // namespace ocpp
