#pragma once
// The local CSMS's choice of an OCPP subprotocol from a station's offer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylonne {

// `offered` holds the values of every Sec-WebSocket-Protocol header of the
// request, in header order. Returns the first known name as the station wrote
// it (trimmed, own letter case), or nothing.
std::optional<std::string> select_subprotocol(const std::vector<std::string_view>& offered);

}  // namespace pylonne
