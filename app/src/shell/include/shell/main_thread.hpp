#pragma once
// Every GTK and WebKit call runs on the main thread, the one that runs the
// event loop. Work from other threads is posted there with g_idle_add_full
// and runs in the order posted.
#include <functional>

namespace pylonne::shell {

// Marks the calling thread as the main thread; done once by the builder.
void mark_main_thread();
bool on_main_thread();

// Queues `fn` for the main thread and returns at once.
void post_to_main(std::function<void()> fn);

}  // namespace pylonne::shell
