/*
 * Lets any thread show, focus or query the GTK window that holds the web view, while GTK itself is
 * only touched on the main thread. On the main thread each call runs its *_here body or its
 * question at once. From another thread show and set_focus post that work with post_to_main and
 * return straight away without waiting. ask posts its question and blocks until the main thread
 * answers. Each posted request captures shared_from_this, which keeps the object alive until the
 * request has run.
 */
#include "shell/webview_window.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "shell/main_thread.hpp"

namespace pylonne::shell {

namespace {
constexpr const char* kGone = "the window no longer exists";
}  // namespace

GtkWindow* WebviewWindow::gtk_window() const {
  return window_ ? GTK_WINDOW(window_) : nullptr;
}

std::optional<std::string> WebviewWindow::show_here() {
  // A null window_ means the window is gone; this text is the error reported in that case.
  if (!window_) return kGone;
  if (!gtk_widget_get_visible(window_)) {
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }
  return std::nullopt;
}

std::optional<std::string> WebviewWindow::focus_here() {
  if (!window_) return kGone;
  // Focusing never unhides or de-iconifies a window, and does nothing when the window already has
  // focus.
  if (!gtk_widget_get_visible(window_)) return std::nullopt;
  GdkWindow* native = gtk_widget_get_window(window_);
  if (native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED)) return std::nullopt;
  if (gtk_window_is_active(GTK_WINDOW(window_))) return std::nullopt;
  gtk_window_present(GTK_WINDOW(window_));
  return std::nullopt;
}

std::optional<std::string> WebviewWindow::show() {
  if (on_main_thread()) return show_here();
  // The request holds the window until it has run.
  post_to_main([self = shared_from_this()] { self->show_here(); });
  return std::nullopt;
}

std::optional<std::string> WebviewWindow::set_focus() {
  if (on_main_thread()) return focus_here();
  post_to_main([self = shared_from_this()] { self->focus_here(); });
  return std::nullopt;
}

// question is a plain function pointer, so only lambdas without captures can be passed. The caller
// blocks until the main thread runs the question, so it must not be a thread that the main loop is
// waiting on.
Answer WebviewWindow::ask(bool (*question)(GtkWidget*)) {
  if (on_main_thread()) {
    if (!window_) return std::string(kGone);
    return question(window_);
  }
  // The promise is shared because it is held both by the posted request and by this thread. If the
  // request is destroyed without running, the promise dies unset and get() throws future_error,
  // which is caught below.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  post_to_main([self = shared_from_this(), promise, question] {
    if (!self->window_) {
      promise->set_value(std::string(kGone));
    } else {
      promise->set_value(question(self->window_));
    }
  });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // The request was dropped unanswered.
    return std::string("the window did not answer");
  }
}

Answer WebviewWindow::is_visible() {
  return ask([](GtkWidget* w) -> bool { return gtk_widget_get_visible(w); });
}

Answer WebviewWindow::is_focused() {
  return ask([](GtkWidget* w) -> bool { return gtk_window_is_active(GTK_WINDOW(w)); });
}

}  // namespace pylonne::shell
