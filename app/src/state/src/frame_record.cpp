/*
 * Converts frame records to JSON and to and from compact JSON text. frame_to_json builds a json
 * object, moving the record's strings and values into it. frame_text writes the same members
 * directly into a string, with keys in alphabetical order, and calls the library writer only for
 * strings that need escaping. frame_from_text parses such text back into a record, requiring only
 * seq.
 */
#include "state/frame_record.hpp"

#include <algorithm>
#include <charconv>
#include <type_traits>
#include <utility>

namespace pylonne {

// The record is taken by value so its strings and JSON values can be moved into the object; an
// absent optional member is left out rather than written as null.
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

// A JSON string as the compact writer writes it. Printable ASCII without a
// quote or backslash needs no escape; anything else goes through the writer.
void put_string(std::string& out, const std::string& s) {
  // A non-ASCII byte fails one of the two range tests whether char is signed (negative, below
  // 0x20) or unsigned (0x80 and above).
  const bool plain = std::all_of(
      s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (!plain) {
    out += ocpp::to_compact(ocpp::json(s));
    return;
  }
  out += '"';
  out += s;
  out += '"';
}

void put_number(std::string& out, std::uint64_t n) {
  // Twenty-four chars hold the 20 digits of the largest 64-bit value, so to_chars always has room
  // here.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// Appends `,"key":` after the first member, `"key":` for the first.
void put_key(std::string& out, std::string_view key) {
  // `out` starts as "{", so a size above 1 means a member is already written; after
  // `{"action":"X"` the next key gets a leading comma.
  if (out.size() > 1) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

// Moves the value of `key` out of `obj`, or nothing when the key is absent.
template <class T>
std::optional<T> take(ocpp::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  // JSON values and strings are moved out of `obj`, leaving its entry moved-from; other types are
  // converted with get.
  if constexpr (std::is_same_v<T, ocpp::json>) {
    return std::move(*it);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return std::move(it->get_ref<std::string&>());
  } else {
    return it->get<T>();
  }
}

}  // namespace

std::string frame_text(const FrameRecord& r) {
  std::string out = "{";
  const auto text = [&](std::string_view key, const std::string& s) {
    put_key(out, key);
    put_string(out, s);
  };
  const auto value = [&](std::string_view key, const ocpp::json& v) {
    put_key(out, key);
    out += ocpp::to_compact(v);
  };
  const auto number = [&](std::string_view key, std::uint64_t n) {
    put_key(out, key);
    put_number(out, n);
  };
  // In the order of the sorted keys.
  if (r.action) text("action", *r.action);
  text("dir", r.dir);
  if (r.error) value("error", *r.error);
  if (r.frameType) number("frameType", *r.frameType);
  if (r.id) text("id", *r.id);
  if (r.note) text("note", *r.note);
  if (r.payload) value("payload", *r.payload);
  number("seq", r.seq);
  text("ts", r.ts);
  out += '}';
  return out;
}

FrameRecord frame_from_text(std::string_view text) {
  ocpp::json obj = ocpp::json::parse(text);
  FrameRecord r;
  // seq is the only required member; a missing ts or dir becomes an empty string, and any other
  // absent member stays an empty optional.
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
