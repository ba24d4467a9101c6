#include "shell/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace pylonne::shell {

namespace {
std::atomic<std::thread::id> main_id{};
}  // namespace

void mark_main_thread() {
  main_id.store(std::this_thread::get_id());
}

bool on_main_thread() {
  return main_id.load() == std::this_thread::get_id();
}

void post_to_main(std::function<void()> fn) {
  // g_idle_add_full, unlike g_main_context_invoke, never runs the callback on
  // the calling thread, so posting from a worker never touches GTK there.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace pylonne::shell
