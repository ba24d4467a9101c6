#pragma once
// A window with its one web view. The handle may be held and used on any
// thread; requests from other threads are carried out on the main thread.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "commands/window.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace pylonne::shell {

// A yes/no answer of the main thread, or why there is none.
using Answer = std::variant<bool, std::string>;

class WebviewWindow : public Window, public std::enable_shared_from_this<WebviewWindow> {
 public:
  explicit WebviewWindow(std::string label) : label_(std::move(label)) {}
  WebviewWindow(const WebviewWindow&) = delete;
  WebviewWindow& operator=(const WebviewWindow&) = delete;

  const std::string& label() const { return label_; }

  // Shows and activates a hidden window; nothing for a visible one. From
  // another thread the request is posted and success means "posted".
  std::optional<std::string> show() override;
  // Brings a visible, not minimised window to the foreground, unless it is already.
  std::optional<std::string> set_focus() override;

  // From another thread these wait, without a time limit, for the main thread.
  Answer is_visible();
  Answer is_focused();

  // Main thread only; null once the window is gone.
  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const { return view_; }

 private:
  friend class App;
  std::optional<std::string> show_here();
  std::optional<std::string> focus_here();
  Answer ask(bool (*question)(GtkWidget*));

  std::string label_;
  GtkWidget* window_ = nullptr;  // main thread only
  WebKitWebView* view_ = nullptr;
};

}  // namespace pylonne::shell
