#pragma once
// Starting a session's network task. Returns at once; the task runs on the
// session runtime's threads and is never awaited.
#include <cstdint>
#include <string>

#include "state/app_handle.hpp"

namespace pylonne {

void run_session(AppHandlePtr app, std::string id, std::string mode, std::uint16_t port);

}  // namespace pylonne
