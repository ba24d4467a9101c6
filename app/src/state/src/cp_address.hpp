#pragma once
// The charge-point client's checks of a CSMS address, before any network use,
// and its Basic credentials header.
#include <string>
#include <string_view>
#include <variant>

namespace pylonne {

struct CpTarget {
  std::string scheme;      // as typed; only "ws" and "wss" can connect
  std::string host;        // for name resolution (an IPv6 literal without brackets)
  std::string port;        // decimal, or the scheme's default
  std::string hostHeader;  // authority without user information
  std::string target;      // path and query, "/" when there is no path
};

// Trims Unicode White_Space from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

// The target of a CSMS address, or the error text that ends the start.
std::variant<CpTarget, std::string> prepare_cp_target(std::string_view address);

// "Basic " and the Base64 of user ":" password.
std::string basic_auth_value(std::string_view user, std::string_view password);

}  // namespace pylonne
