// libFuzzer entry: whatever bytes a peer sends, parse_frame must return an
// outcome without crashing, and a parsed frame must survive being written back.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "ocpp/frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto outcome = ocpp::parse_frame(text);
  if (const auto* call = std::get_if<ocpp::Call>(&outcome)) {
    // A CALL written back must read as the same CALL.
    const auto again = ocpp::parse_frame(ocpp::build_call(call->id, call->action, call->payload));
    const auto* same = std::get_if<ocpp::Call>(&again);
    if (same == nullptr || same->id != call->id || same->action != call->action ||
        same->payload != call->payload) {
      __builtin_trap();
    }
  } else if (const auto* result = std::get_if<ocpp::CallResult>(&outcome)) {
    (void)ocpp::build_call_result(result->id, result->payload);
  } else if (const auto* error = std::get_if<ocpp::CallError>(&outcome)) {
    (void)ocpp::build_call_error(error->id, error->code, error->description);
  }
  return 0;
}
