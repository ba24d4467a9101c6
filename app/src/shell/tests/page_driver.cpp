/*
 * Lets a test thread drive the shell's window and page, with each helper posting its work to the
 * GTK main thread and waiting a limited time for the answer. Each answer travels through a Pending
 * that both sides hold, so a reply that comes after the wait has ended is still set safely.
 * Scripts run as JavaScript function bodies through WebKit's async call, and their results come
 * back as JSON text. wait_for_script repeats a script until it yields a value other than null,
 * false or "". Failures are reported to gtest with ADD_FAILURE, and the helpers return an empty or
 * false result.
 */
#include "page_driver.hpp"

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "shell/main_thread.hpp"

namespace pylonne::shell::testing {

namespace {

// One answer from the main thread, which may come after the driver stopped
// waiting; both sides hold it.
template <class T>
struct Pending {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;

  void set(T v) {
    {
      std::lock_guard lock(mutex);
      value = std::move(v);
    }
    ready.notify_all();
  }
  // Gives back nothing when `limit` passes before set(). The value is copied out under the lock.
  std::optional<T> wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    ready.wait_for(lock, limit, [&] { return value.has_value(); });
    return value;
  }
};

struct ScriptOutcome {
  bool ok = false;
  std::string text;  // the JSON of the result, or the error
};

}  // namespace

// True only when fn ran within the limit. A later run is not cancelled, so fn may still run after
// this has returned false.
bool on_main(const std::function<void()>& fn, std::chrono::milliseconds limit) {
  auto done = std::make_shared<Pending<bool>>();
  post_to_main([fn, done] {
    fn();
    done->set(true);
  });
  return done->wait(limit).has_value();
}

namespace {

// Runs the script and waits at most `limit`; nothing when no answer came.
std::optional<ScriptOutcome> try_script(WebviewWindow& window, const std::string& body,
                                        std::chrono::milliseconds limit) {
  auto pending = std::make_shared<Pending<ScriptOutcome>>();
  post_to_main([self = window.shared_from_this(), body, pending] {
    WebKitWebView* view = self->web_view();
    if (!view) return pending->set({false, "the window no longer exists"});
    // The body is run as a function body, so a script gives its result with `return`. A length of
    // -1 means the string ends at its NUL.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes back the heap copy of the shared pointer made below, and frees it on every
          // return path of the callback.
          std::unique_ptr<std::shared_ptr<Pending<ScriptOutcome>>> out(
              static_cast<std::shared_ptr<Pending<ScriptOutcome>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            (*out)->set({false, error ? error->message : "no result"});
            g_clear_error(&error);
            return;
          }
          // undefined, null, and a value that cannot become JSON all arrive as the text "null".
          std::string text = "null";
          if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
            if (char* json = jsc_value_to_json(value, 0)) {
              text = json;
              g_free(json);
            }
          }
          g_object_unref(value);
          (*out)->set({true, std::move(text)});
        },
        new std::shared_ptr<Pending<ScriptOutcome>>(pending));
  });
  return pending->wait(limit);
}

std::optional<ocpp::json> parsed(const ScriptOutcome& outcome, const std::string& body) {
  if (!outcome.ok) {
    ADD_FAILURE() << "the script failed: " << outcome.text << "\n" << body;
    return std::nullopt;
  }
  // Text that is not valid JSON does not throw here.
  return ocpp::json::parse(outcome.text, nullptr, false);
}

}  // namespace

std::optional<ocpp::json> run_script(WebviewWindow& window, const std::string& body,
                                     std::chrono::milliseconds limit) {
  auto outcome = try_script(window, body, limit);
  if (!outcome) {
    ADD_FAILURE() << "the page did not answer within " << limit.count() << " ms:\n" << body;
    return std::nullopt;
  }
  return parsed(*outcome, body);
}

ocpp::json wait_for_script(WebviewWindow& window, const std::string& body,
                           std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // A page that is still starting, or a busy machine, may leave a call
    // unanswered for a while: that is "not yet", until the time is up.
    auto outcome = try_script(window, body, std::max(left, std::chrono::milliseconds(500)));
    ocpp::json last;
    if (outcome) {
      auto value = parsed(*outcome, body);
      // A script that threw or failed ends the wait at once with null; ADD_FAILURE has already
      // been called.
      if (!value) return nullptr;
      last = *value;
      // Only null, false and "" count as "not yet"; 0 and [] are returned as answers.
      const bool empty = last.is_null() || last == false || last == "";
      if (!empty) return last;
    }
    if (std::chrono::steady_clock::now() >= end) {
      // A page that kept answering false reaches the end with that answer and no failure. Only a
      // final try with no answer at all is reported.
      if (!outcome) ADD_FAILURE() << "the page did not answer within " << limit.count() << " ms";
      return last;
    }
    std::this_thread::sleep_for(50ms);
  }
}

std::optional<std::string> clipboard_text() {
  auto pending = std::make_shared<Pending<std::optional<std::string>>>();
  post_to_main([pending] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Waits on the main thread until the clipboard's owner supplies its text. A clipboard without
    // text gives nothing, which is returned as nullopt without a failure.
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    std::optional<std::string> out;
    if (text) out = text;
    g_free(text);
    pending->set(std::move(out));
  });
  auto answer = pending->wait(10s);
  if (!answer) {
    ADD_FAILURE() << "the clipboard did not answer";
    return std::nullopt;
  }
  return *answer;
}

void set_clipboard_text(const std::string& text) {
  EXPECT_TRUE(on_main([text] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // The explicit length means the whole string is set, even when it contains NUL bytes.
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  }));
}

bool resize_page(WebviewWindow& window, int width, int height) {
  if (!on_main([self = window.shared_from_this(), width, height] {
        if (GtkWindow* w = self->gtk_window()) gtk_window_resize(w, width, height);
      })) {
    return false;
  }
  const std::string check = "return innerWidth === " + std::to_string(width) +
                            " && innerHeight === " + std::to_string(height) + ";";
  // The resize is only a request to the window manager. Success means the page's innerWidth and
  // innerHeight reached the size within 20 s.
  return wait_for_script(window, check, 20s) == true;
}

bool save_snapshot(WebviewWindow& window, const std::filesystem::path& png) {
  auto pending = std::make_shared<Pending<std::string>>();
  post_to_main([self = window.shared_from_this(), path = png.string(), pending] {
    WebKitWebView* view = self->web_view();
    if (!view) return pending->set("the window no longer exists");
    // Carries the target path and the answer through the callback's gpointer in a single
    // allocation.
    struct Job {
      std::string path;
      std::shared_ptr<Pending<std::string>> out;
    };
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!surface) {
            job->out->set(error ? error->message : "no snapshot");
            g_clear_error(&error);
            return;
          }
          const cairo_status_t status = cairo_surface_write_to_png(surface, job->path.c_str());
          cairo_surface_destroy(surface);
          // An empty string means the PNG was written. Anything else is the error text that the
          // caller reports.
          job->out->set(status == CAIRO_STATUS_SUCCESS ? "" : cairo_status_to_string(status));
        },
        new Job{path, pending});
  });
  auto error = pending->wait(10s);
  if (!error || !error->empty()) {
    ADD_FAILURE() << "cannot save " << png << ": " << error.value_or("no answer");
    return false;
  }
  return true;
}

int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  // Binding to port 0 lets the kernel choose a port, and getsockname reads which one it chose. The
  // socket is closed again, and 0 is returned when any step fails.
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace pylonne::shell::testing
