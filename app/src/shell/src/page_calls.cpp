/*
 * Takes calls from the page's script handler, accepts only those from the app's own page in the
 * window "main", parses them, and routes "shell:" commands to the built-in facilities and every
 * other command to the app's handler. Each call is settled exactly once through a shared
 * PageReply, which the answer closure keeps alive across asynchronous work such as the save
 * dialog. A successful result of 64 KiB or more is stored with keep_long_reply, and the reply
 * carries only where to fetch it. Facilities run only when granted, and writing a file needs a
 * path picked in this run's save dialog, recorded in write_scope_.
 */
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "shell/app.hpp"
#include "shell/bridge_protocol.hpp"

namespace pylonne::shell {

namespace {

// Settles the page's promise exactly once; a reply dropped unsent still settles it.
class PageReply {
 public:
  // Both the reply and the JS context are referenced, so an answer can be sent after the signal
  // handler has returned.
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  // Whichever of send or fail runs first settles the page. release() nulls reply_, so later calls
  // and this destructor do nothing.
  ~PageReply() {
    if (reply_) fail("the call was dropped without an answer");
    g_object_unref(context_);
  }

  void send(const std::string& text) {
    if (!reply_) return;
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    release();
  }

  void fail(const std::string& message) {
    if (!reply_) return;
    webkit_script_message_reply_return_error_message(reply_, message.c_str());
    release();
  }

 private:
  void release() { webkit_script_message_reply_unref(std::exchange(reply_, nullptr)); }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// From this length on, a result is fetched rather than handed over in the reply.
constexpr std::size_t kLongReply = 64 * 1024;

bool from_app_origin(const char* uri) {
  const std::string prefix = std::string(kAppOrigin) + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

std::string bad_arg(std::string_view cmd, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
         "`: " + std::string(why);
}

// A required text argument, moved out of `args` (a log to write is megabytes);
// the error text when it is missing or not a string.
std::optional<std::string> take_text(ocpp::json& args, std::string_view cmd, const char* key,
                                     std::string& out) {
  // The string is moved out, which leaves an empty string in args.
  auto it = args.find(key);
  if (it == args.end()) return bad_arg(cmd, key, "missing required key");
  if (!it->is_string()) return bad_arg(cmd, key, "expected a string");
  out = std::move(it->get_ref<std::string&>());
  return std::nullopt;
}

std::optional<std::string> take_save_request(const ocpp::json& args, std::string_view cmd,
                                             SaveDialogRequest& out) {
  // An absent or null defaultPath leaves default_path unset.
  if (auto it = args.find("defaultPath"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return bad_arg(cmd, "defaultPath", "expected a string or null");
    out.default_path = it->get<std::string>();
  }
  auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) return bad_arg(cmd, "filters", "expected an array");
  // One malformed filter rejects the whole request, even though the filters before it were already
  // added to out. A valid entry looks like {"name":"Logs","extensions":["txt","log"]}.
  for (const auto& f : *it) {
    auto name = f.is_object() ? f.find("name") : f.end();
    auto exts = f.is_object() ? f.find("extensions") : f.end();
    if (!f.is_object() || name == f.end() || !name->is_string() || exts == f.end() ||
        !exts->is_array()) {
      return bad_arg(cmd, "filters", "each filter needs a `name` and an `extensions` array");
    }
    FileFilter filter{name->get<std::string>(), {}};
    for (const auto& e : *exts) {
      if (!e.is_string()) return bad_arg(cmd, "filters", "extensions must be strings");
      filter.extensions.push_back(e.get<std::string>());
    }
    out.filters.push_back(std::move(filter));
  }
  return std::nullopt;
}

struct JscUnref {
  void operator()(JSCValue* v) const { g_object_unref(v); }
};
using JscRef = std::unique_ptr<JSCValue, JscUnref>;

// The call as the page's door sent it: its JSON text, or an object holding
// that text (`call`) and the call's long text arguments as they are
// (`texts`), which join the arguments here.
std::variant<BridgeCall, std::string> read_page_call(JSCValue* value) {
  if (jsc_value_is_string(value)) {
    gchar* raw = jsc_value_to_string(value);
    // A null string from JSC is parsed as empty, which goes to parse_call like any other text.
    auto parsed = parse_call(raw ? raw : "");
    g_free(raw);
    return parsed;
  }
  if (!jsc_value_is_object(value)) return std::string("malformed call: not a string");
  JscRef text(jsc_value_object_get_property(value, "call"));
  JscRef texts(jsc_value_object_get_property(value, "texts"));
  if (!text || !jsc_value_is_string(text.get()) || !texts || !jsc_value_is_object(texts.get())) {
    return std::string("malformed call: an object needs a `call` text and its `texts`");
  }
  // The inner `call` is read through the string branch.
  auto parsed = read_page_call(text.get());
  auto* call = std::get_if<BridgeCall>(&parsed);
  if (!call) return parsed;
  gchar** keys = jsc_value_object_enumerate_properties(texts.get());
  std::optional<std::string> error;
  // Each entry of `texts` is set as an argument under its own key, replacing any value of that key
  // from the JSON. The bytes are read with their length, so embedded NULs survive.
  for (gchar** key = keys; key && *key; ++key) {
    JscRef value_of(jsc_value_object_get_property(texts.get(), *key));
    if (!value_of || !jsc_value_is_string(value_of.get())) {
      error = "malformed call: `texts` holds other than texts";
      break;
    }
    gsize length = 0;
    GBytes* bytes = jsc_value_to_string_as_bytes(value_of.get());
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &length));
    call->args[*key] = std::string(data ? data : "", length);
    g_bytes_unref(bytes);
  }
  g_strfreev(keys);
  // Stopping early discards the partly filled call and returns only the error.
  if (error) return *error;
  return parsed;
}

}  // namespace

void App::handle_page_call(WebviewWindow& window, JSCValue* value,
                           WebKitScriptMessageReply* reply) {
  // The reply object is made before any check, so every return path below still settles the page.
  auto page = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
  WebKitWebView* view = window.web_view();
  // The URI is checked as the view holds it now, so a page that has left the app's origin is
  // refused.
  if (window.label() != "main" || !view || !from_app_origin(webkit_web_view_get_uri(view))) {
    page->fail("calls are accepted only from the app's own page in the window 'main'");
    return;
  }
  auto parsed = read_page_call(value);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    page->fail(*error);
    return;
  }
  auto& call = std::get<BridgeCall>(parsed);
  // A long result (a report of megabytes) is fetched by the page's door from
  // the app's scheme: handed over in the reply, it would be turned into the
  // engine's text form and copied between the processes as such, which took
  // about a second for 13 MB; the fetch moves bytes.
  // A result that is a text is fetched as it is, not as JSON.
  auto answer = [page, id = call.id, weak = weak_from_this()](bool ok, std::string body,
                                                              bool text) {
    // If the app is already gone, even a long body is sent inline.
    auto self = weak.lock();
    // For example, a 70,000-byte body (at least 65,536) is kept, and the page gets
    // {"id":…,"okAt":"…"}. okTextAt marks a result to be read as text, not JSON.
    if (ok && self && body.size() >= kLongReply) {
      const std::string at = self->keep_long_reply(std::move(body));
      page->send("{\"id\":" + compact(id) + (text ? ",\"okTextAt\":" : ",\"okAt\":") +
                 compact(ocpp::json(at)) + "}");
      return;
    }
    // Errors are never diverted to a fetch, whatever their length.
    if (!ok) return page->send(reply_err(id, body));
    // A text result is quoted as a JSON string; any other body is taken to be JSON already.
    page->send(reply_ok(id, text ? ocpp::to_compact_string(body) : body));
  };

  if (call.cmd.starts_with("shell:")) {
    // Facility results are always JSON, so text is false.
    run_facility(window, call.cmd, call.args,
                 [answer](bool ok, std::string body) { answer(ok, std::move(body), false); });
    return;
  }

  std::optional<CommandReply> result;
  if (handler_) {
    const CommandContext ctx{shared_from_this(), &window};
    try {
      result = handler_(ctx, call.cmd, call.args);
    } catch (const std::exception& e) {
      // A broken invariant on the main thread: nothing sound is left to run on.
      std::fprintf(stderr, "command '%s' failed unexpectedly: %s\n", call.cmd.c_str(), e.what());
      std::abort();
    }
  }
  // Both a missing handler and a handler that returns nullopt answer that the command is unknown.
  if (!result) {
    answer(false, "unknown command '" + call.cmd + "'", false);
  } else {
    answer(result->ok, std::move(result->body), result->text);
  }
}

void App::run_facility(WebviewWindow& window, const std::string& cmd, ocpp::json& args,
                       std::function<void(bool ok, std::string body)> answer) {
  // An unknown "shell:" command and a known one whose facility is not granted get the same
  // refusal.
  const std::string refused = "command '" + cmd + "' is not allowed";
  auto granted = [&](Facility f) { return facilities_.contains(f); };

  if (cmd == "shell:save_dialog" && granted(Facility::dialog)) {
    SaveDialogRequest request;
    if (auto error = take_save_request(args, cmd, request)) return answer(false, *error);
    hooks_.save_dialog(window.gtk_window(), request,
                       [self = shared_from_this(), answer](std::optional<std::string> picked) {
                         // A cancelled dialog answers "null". A picked path is allowed for writes
                         // before it is returned as a JSON string.
                         if (!picked) return answer(true, "null");
                         self->write_scope_.allow(*picked);
                         answer(true, compact(ocpp::json(*picked)));
                       });
    return;
  }

  if (cmd == "shell:write_text_file" && granted(Facility::fs)) {
    std::string path, contents;
    if (auto error = take_text(args, cmd, "path", path)) return answer(false, *error);
    if (auto error = take_text(args, cmd, "contents", contents)) return answer(false, *error);
    // The scope is checked only after both arguments are taken, so a missing argument is reported
    // first.
    if (!write_scope_.allows(path)) {
      return answer(false, "writing '" + path +
                               "' is not allowed: only a path picked in the save dialog during "
                               "this run can be written");
    }
    if (auto error = write_text_file_atomic(path, contents)) {
      return answer(false, "cannot write '" + path + "': " + *error);
    }
    return answer(true, "null");
  }

  if (cmd == "shell:open_url" && granted(Facility::opener)) {
    std::string url;
    if (auto error = take_text(args, cmd, "url", url)) return answer(false, *error);
    // A refusal text from check_openable_url stops the call before the opener hook runs.
    if (auto refusal = check_openable_url(url)) return answer(false, *refusal);
    if (auto error = hooks_.open_uri(url)) return answer(false, *error);
    return answer(true, "null");
  }

  answer(false, refused);
}

}  // namespace pylonne::shell
