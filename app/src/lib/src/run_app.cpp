#include "lib/run_app.hpp"

#include <openssl/ssl.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "lib/setup_hook.hpp"
#include "state/app_state.hpp"

namespace pylonne {

namespace {

[[noreturn]] void fail_startup(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kStartupFailure);
}

// OpenSSL sets itself up once per process; a second call is a no-op.
void init_tls() {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

// The context is large; it is built on a thread of its own with room to spare.
shell::Context build_context_on_thread(const ContextBuilder& build) {
  struct Job {
    const ContextBuilder* build;
    std::optional<shell::Context> context;
    std::string error;
  } job{&build, std::nullopt, {}};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      +[](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        try {
          j->context = (*j->build)();
        } catch (const std::exception& e) {
          j->error = e.what();
        } catch (...) {
          j->error = "unknown failure";
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    fail_startup(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc) +
                 " (os error " + std::to_string(rc) + ")");
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    fail_startup("the generated application context failed during creation: " + job.error);
  }
  return std::move(*job.context);
}

}  // namespace

void run_app_with(const ContextBuilder& build_context, shell::CommandHook handler) {
  init_tls();
  shell::Builder builder;
  builder.facility(shell::Facility::dialog)
      .facility(shell::Facility::opener)
      .facility(shell::Facility::fs);
  std::shared_ptr<shell::App> app;
  try {
    builder.manage(std::make_shared<AppState>());
    builder.setup(setup_hook);
    builder.invoke_handler(std::move(handler));
    shell::Context context = build_context_on_thread(build_context);
    app = builder.build(std::move(context));
  } catch (const std::exception& e) {
    fail_startup(std::string("error while running application: ") + e.what());
  }
  try {
    app->run();
  } catch (const std::exception& e) {
    fail_startup(std::string("error while running application: ") + e.what());
  }
  // The user closed the window. Session tasks are not stopped first, and
  // nothing is saved, so the process ends here without tearing them down.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace pylonne
