#include "commands/redact.hpp"

#include <array>
#include <string>
#include <string_view>

#include "utf8.hpp"

namespace pylonne {
namespace {

constexpr std::array<std::string_view, 14> kFullMaskWords = {
    "authorization",   "authorizationkey", "password",    "passwd",       "token",
    "secret",          "apikey",           "accesstoken", "refreshtoken", "certificate",
    "csmscertificate", "cpcertificate",    "privatekey",  "signature",
};
constexpr std::array<std::string_view, 2> kPartialMaskKeys = {"chargeboxidentity", "idtag"};
constexpr std::array<std::string_view, 4> kUrlPrefixes = {"ws://", "wss://", "http://", "https://"};
constexpr std::string_view kFullMask = "***";

// Only ASCII letters change; other bytes, UTF-8 included, stay as they are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool wants_full_mask(const std::string& lower_key) {
  for (const auto word : kFullMaskWords) {
    if (lower_key.find(word) != std::string::npos) return true;
  }
  return false;
}

bool wants_partial_mask(const std::string& lower_key) {
  for (const auto key : kPartialMaskKeys) {
    if (lower_key == key) return true;
  }
  return false;
}

ocpp::json partial_mask(const ocpp::json& value) {
  if (!value.is_string()) return "";
  const auto chars = utf8::characters(value.get_ref<const std::string&>());
  const auto n = chars.size();
  if (n >= 5) {
    std::string out(chars.front());
    out += kFullMask;
    out += chars.back();
    return out;
  }
  return std::string(n, '*');
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The length of the URL prefix at `at`, or 0.
std::size_t url_prefix_at(const std::string& text, std::size_t at) {
  // Every prefix starts with one of these, and most bytes are neither.
  if (at >= text.size() || (text[at] != 'w' && text[at] != 'h')) return 0;
  for (const auto prefix : kUrlPrefixes) {
    if (text.compare(at, prefix.size(), prefix) == 0) return prefix.size();
  }
  return 0;
}

// A URL further on in a text ("已连接 ws://host/path?token=…", as the
// connection notes write the address) would carry its query out of the
// program in clear, so its query goes too, up to the end of the URL (the next
// white space); the rest of the text stays.
std::string redact_embedded_urls(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (url_prefix_at(text, i) == 0) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_ascii_space(text[end])) ++end;
    const auto q = text.find('?', i);
    if (q != std::string::npos && q < end) {
      out.append(text, i, q - i);
      out += "?<redacted>";
    } else {
      out.append(text, i, end - i);
    }
    i = end;
  }
  return out;
}

ocpp::json redact_text(const std::string& text) {
  if (url_prefix_at(text, 0) != 0) {
    const auto q = text.find('?');
    if (q == std::string::npos) return text;
    return text.substr(0, q) + "?<redacted>";
  }
  return redact_embedded_urls(text);
}

}  // namespace

ocpp::json redact_value(const ocpp::json& value) {
  switch (value.type()) {
    case ocpp::json::value_t::string:
      return redact_text(value.get_ref<const std::string&>());
    case ocpp::json::value_t::array: {
      auto out = ocpp::json::array();
      for (const auto& element : value) out.push_back(redact_value(element));
      return out;
    }
    case ocpp::json::value_t::object: {
      auto out = ocpp::json::object();
      for (const auto& [key, member] : value.items()) {
        const auto lower = ascii_lower(key);
        if (wants_full_mask(lower)) {
          out[key] = kFullMask;
        } else if (wants_partial_mask(lower)) {
          out[key] = partial_mask(member);
        } else {
          out[key] = redact_value(member);
        }
      }
      return out;
    }
    default:
      return value;
  }
}

}  // namespace pylonne
