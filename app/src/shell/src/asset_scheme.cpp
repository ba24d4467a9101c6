#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace pylonne::shell {

namespace {

// A long reply waits at a path of its own, unguessable, until fetched once.
constexpr std::string_view kReplies = "/__reply/";
// Replies fetched by no page (it was loaded again meanwhile) go beyond this.
constexpr std::size_t kKeptReplies = 4;

// The body is megabytes for a long reply: the bytes own it rather than copy it.
GBytes* bytes_of(std::string body) {
  auto* owned = new std::string(std::move(body));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), +[](gpointer data) { delete static_cast<std::string*>(data); },
      owned);
}

void respond(WebKitURISchemeRequest* request, std::string body, const char* mime, int status,
             const char* reason) {
  const std::size_t size = body.size();
  GBytes* bytes = bytes_of(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, mime);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  // The page's fetch() sees only what the headers say.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A long reply goes gzipped, which the page's door undoes: the engine reads a
// scheme's answer 8 KB at a time, a trip through the main loop and to the web
// process each, so moving a report of 13 MB as it is took half a second, and
// its JSON compresses about tenfold at the fastest level.
void respond_gzipped(WebKitURISchemeRequest* request, std::string body) {
  GBytes* bytes = bytes_of(std::move(body));
  GInputStream* plain = g_memory_input_stream_new_from_bytes(bytes);
  GZlibCompressor* gzip = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1);
  GInputStream* stream = g_converter_input_stream_new(plain, G_CONVERTER(gzip));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, -1);
  webkit_uri_scheme_response_set_content_type(response, "application/gzip");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_object_unref(gzip);
  g_object_unref(plain);
  g_bytes_unref(bytes);
}

}  // namespace

std::string App::keep_long_reply(std::string text) {
  gchar* id = g_uuid_string_random();
  std::string path = std::string(kReplies) + id;
  g_free(id);
  if (long_replies_.size() >= kKeptReplies) long_replies_.pop_front();
  long_replies_.emplace_back(path, std::move(text));
  return path;
}

std::optional<std::string> App::take_long_reply(std::string_view path) {
  for (auto it = long_replies_.begin(); it != long_replies_.end(); ++it) {
    if (it->first != path) continue;
    std::string text = std::move(it->second);
    long_replies_.erase(it);
    return text;
  }
  return std::nullopt;
}

void App::serve_asset(WebKitURISchemeRequest* request) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path && *raw_path ? raw_path : "/";
  if (path == "/") path = "/index.html";

  if (path.starts_with(kReplies)) {
    if (auto reply = take_long_reply(path)) {
      respond_gzipped(request, std::move(*reply));
    } else {
      respond(request, "no such reply", "text/plain", 404, "Not Found");
    }
    return;
  }

  const EmbeddedFile* file = find_asset(*context_.assets, path);
  if (!file) {
    respond(request, "not found: " + path, "text/plain", 404, "Not Found");
    return;
  }
  auto body = decompress(*file);
  if (!body) {
    respond(request, "corrupt asset: " + path, "text/plain", 500, "Internal Server Error");
    return;
  }
  const std::string mime(mime_type_for(path));
  respond(request, std::move(*body), mime.c_str(), 200, "OK");
}

}  // namespace pylonne::shell
