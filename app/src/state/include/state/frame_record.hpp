#pragma once
// One line of a session's log, and its JSON forms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ocpp/json.hpp"

namespace pylonne {

struct FrameRecord {
  std::uint64_t seq = 0;
  std::string ts;
  std::string dir;
  std::optional<std::uint8_t> frameType;
  std::optional<std::string> id;
  std::optional<std::string> action;
  std::optional<ocpp::json> payload;
  std::optional<ocpp::json> error;
  std::optional<std::string> note;
};

// The sorted-key JSON object, as the events and the report carry it; absent
// fields have no key. Takes the record by value so that a caller done with it
// can hand its payload over instead of copying it.
ocpp::json frame_to_json(FrameRecord record);

// The compact text of frame_to_json(record), byte for byte, written straight
// from the fields: a station's every frame is logged this way, so it must not
// cost a value tree.
std::string frame_text(const FrameRecord& record);

// The record back from its sorted-key JSON text.
FrameRecord frame_from_text(std::string_view text);

}  // namespace pylonne
