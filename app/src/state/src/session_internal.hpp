#pragma once
// The two sides that a session task runs. Each completes with nothing on
// success or with the error text of a failed start.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "state/app_handle.hpp"

namespace pylonne {

boost::asio::awaitable<std::optional<std::string>> run_local_csms(AppHandlePtr app, std::string id,
                                                                  std::uint16_t port);
boost::asio::awaitable<std::optional<std::string>> run_cp_client(AppHandlePtr app, std::string id);

}  // namespace pylonne
