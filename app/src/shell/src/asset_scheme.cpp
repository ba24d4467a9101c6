#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace pylonne::shell {

namespace {

void respond(WebKitURISchemeRequest* request, std::string body, const char* mime, int status,
             const char* reason) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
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

}  // namespace

void App::serve_asset(WebKitURISchemeRequest* request) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path && *raw_path ? raw_path : "/";
  if (path == "/") path = "/index.html";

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
