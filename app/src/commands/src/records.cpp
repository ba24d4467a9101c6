/*
 * Writes session info and frame records as JSON text with members in a fixed order, building the
 * string by hand. RecordWriter appends each member as raw JSON text or as a value turned compact.
 * Session info always writes all nine keys, with absent texts as null. A frame record drops absent
 * optional fields, and frame_records joins records into one array.
 */
#include "commands/records.hpp"

#include <optional>
#include <string_view>

#include "ocpp/json.hpp"

namespace pylonne {
namespace {

// Appends `"key":value` with a separating comma after the first member.
class RecordWriter {
 public:
  RecordWriter() : out_("{") {}

  void raw(std::string_view key, std::string_view json_text) {
    // out_ starts as "{", so a size above 1 means a member is already written and needs a comma
    // before the next.
    if (out_.size() > 1) out_ += ',';
    out_ += '"';
    out_ += key;
    out_ += "\":";
    out_ += json_text;
  }
  void value(std::string_view key, const ocpp::json& v) { raw(key, ocpp::to_compact(v)); }
  void text(std::string_view key, const std::string& s) { value(key, ocpp::json(s)); }
  void nullable_text(std::string_view key, const std::optional<std::string>& s) {
    if (s) {
      text(key, *s);
    } else {
      raw(key, "null");
    }
  }

  // Rvalue-qualified: it is called as std::move(w).finish(), which moves the buffer out and leaves
  // the writer spent.
  std::string finish() && {
    out_ += '}';
    return std::move(out_);
  }

 private:
  std::string out_;
};

}  // namespace

std::string session_info_record(const SessionInfo& info) {
  RecordWriter w;
  w.text("id", info.id);
  // port and seq are numbers, so their digits go in as raw JSON without quoting.
  w.raw("port", std::to_string(info.port));
  w.text("version", info.version);
  w.text("mode", info.mode);
  w.text("cpId", info.cpId);
  w.raw("connected", info.connected ? "true" : "false");
  w.nullable_text("connectedCp", info.connectedCp);
  w.nullable_text("csmsUrl", info.csmsUrl);
  w.nullable_text("authUser", info.authUser);
  return std::move(w).finish();
}

std::string frame_record(const FrameRecord& r) {
  RecordWriter w;
  w.raw("seq", std::to_string(r.seq));
  w.text("ts", r.ts);
  w.text("dir", r.dir);
  if (r.frameType) w.raw("frameType", std::to_string(*r.frameType));
  if (r.id) w.text("id", *r.id);
  if (r.action) w.text("action", *r.action);
  if (r.payload) w.value("payload", *r.payload);
  if (r.error) w.value("error", *r.error);
  if (r.note) w.text("note", *r.note);
  return std::move(w).finish();
}

std::string frame_records(const FrameLog& records) {
  std::string out = "[";
  for (const auto& r : records) {
    // The same test against the opening "[" places the commas; an empty log gives "[]".
    if (out.size() > 1) out += ',';
    out += frame_record(r);
  }
  out += ']';
  return out;
}

}  // namespace pylonne
