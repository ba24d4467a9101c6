#pragma once
// The session runtime: a few io_contexts, each run by one thread of its own.
// A connection's tasks stay on one context, so their completions never hop
// between threads.
#include <boost/asio/io_context.hpp>

namespace pylonne::runtime {

// The context for the next session task, round robin. Started on first use;
// lives until the process ends.
boost::asio::io_context& next_context();

}  // namespace pylonne::runtime
