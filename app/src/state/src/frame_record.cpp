#include "state/frame_record.hpp"

#include <type_traits>
#include <utility>

namespace pylonne {

ocpp::json frame_to_json(FrameRecord record) {
  ocpp::json obj = ocpp::json::object();
  obj["seq"] = record.seq;
  obj["ts"] = std::move(record.ts);
  obj["dir"] = std::move(record.dir);
  if (record.frameType) obj["frameType"] = *record.frameType;
  if (record.id) obj["id"] = std::move(*record.id);
  if (record.action) obj["action"] = std::move(*record.action);
  if (record.payload) obj["payload"] = std::move(*record.payload);
  if (record.error) obj["error"] = std::move(*record.error);
  if (record.note) obj["note"] = std::move(*record.note);
  return obj;
}

namespace {

// Moves the value of `key` out of `obj`, or nothing when the key is absent.
template <class T>
std::optional<T> take(ocpp::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if constexpr (std::is_same_v<T, ocpp::json>) {
    return std::move(*it);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return std::move(it->get_ref<std::string&>());
  } else {
    return it->get<T>();
  }
}

}  // namespace

FrameRecord frame_from_text(std::string_view text) {
  ocpp::json obj = ocpp::json::parse(text);
  FrameRecord r;
  r.seq = obj.at("seq").get<std::uint64_t>();
  r.ts = take<std::string>(obj, "ts").value_or("");
  r.dir = take<std::string>(obj, "dir").value_or("");
  r.frameType = take<std::uint8_t>(obj, "frameType");
  r.id = take<std::string>(obj, "id");
  r.action = take<std::string>(obj, "action");
  r.payload = take<ocpp::json>(obj, "payload");
  r.error = take<ocpp::json>(obj, "error");
  r.note = take<std::string>(obj, "note");
  return r;
}

}  // namespace pylonne
