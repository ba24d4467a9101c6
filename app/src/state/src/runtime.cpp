#include "runtime.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>

namespace pylonne::runtime {

namespace asio = boost::asio;

namespace {

struct Worker {
  asio::io_context ctx{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard{ctx.get_executor()};
  std::thread thread;
};

class Pool {
 public:
  Pool() {
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 2U, 4U);
    for (unsigned i = 0; i < n; ++i) {
      auto w = std::make_unique<Worker>();
      w->thread = std::thread([ctx = &w->ctx] {
        // A task's unexpected exception ends that task only.
        for (;;) {
          try {
            ctx->run();
            return;
          } catch (...) {
          }
        }
      });
      w->thread.detach();
      workers_.push_back(std::move(w));
    }
  }

  asio::io_context& next() { return workers_[next_++ % workers_.size()]->ctx; }

 private:
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace

asio::io_context& next_context() {
  // Never destroyed: detached threads may still be inside it when the process
  // exits, and tasks that never end (a listening local CSMS) stay parked in it.
  static Pool* pool = new Pool();
  return pool->next();
}

}  // namespace pylonne::runtime
