/*
 * Checks whether a URL may be opened and keeps the set of file paths that may be written.
 * check_openable_url parses the text with GLib, lowercases its scheme and accepts only http,
 * https, mailto and tel. It returns an error message when it refuses, or nothing when the URL may
 * be opened. WriteScope is a set guarded by a mutex, so allow and allows may be called from any
 * thread.
 */
#include "shell/permissions.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

namespace pylonne::shell {

std::optional<std::string> check_openable_url(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kAllowed{"http", "https", "mailto", "tel"};
  const std::string text(url);
  GError* error = nullptr;
  // With no flags, text without a scheme fails here, so "not a url" is refused with GLib's
  // message.
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) {
    std::string why = error ? error->message : "not a URL";
    g_clear_error(&error);
    return "cannot open '" + text + "': " + why;
  }
  // Unrefs the parsed URI on both of the returns below.
  std::unique_ptr<GUri, decltype(&g_uri_unref)> guard(uri, g_uri_unref);
  std::string scheme = g_uri_get_scheme(uri);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  if (std::find(kAllowed.begin(), kAllowed.end(), scheme) == kAllowed.end()) {
    return "opening '" + scheme + ":' URLs is not allowed (only http, https, mailto and tel)";
  }
  return std::nullopt;
}

void WriteScope::allow(std::string path) {
  std::lock_guard lock(mutex_);
  paths_.insert(std::move(path));
}

bool WriteScope::allows(std::string_view path) const {
  std::lock_guard lock(mutex_);
  // Matching is by exact text, so "/d/./f" is refused even when "/d/f" was allowed.
  return paths_.find(path) != paths_.end();
}

}  // namespace pylonne::shell
