#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "bridge_script.hpp"
#include "shell/app.hpp"

namespace pylonne::shell {

namespace {

struct WindowLink {
  std::weak_ptr<App> app;
  std::shared_ptr<WebviewWindow> window;
};

bool is_app_uri(const char* uri) {
  const std::string prefix = std::string(kAppOrigin) + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

// The page stays on the app's own origin; links leave through the URL opener.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_app_uri(uri) || (uri && std::strcmp(uri, "about:blank") == 0)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

std::string storage_dir(const char* base, const std::string& identifier) {
  gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

}  // namespace

void App::create_window(const WindowConfig& config) {
  if (!web_context_) {
    // The page's local storage persists across runs, under the app's identifier.
    const std::string& id = context_.identity.identifier;
    const std::string data_dir = storage_dir(g_get_user_data_dir(), id);
    const std::string cache_dir = storage_dir(g_get_user_cache_dir(), id);
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    if (!web_context_) throw std::runtime_error("cannot create the web context");

    std::weak_ptr<App> weak = weak_from_this();
    webkit_web_context_register_uri_scheme(
        web_context_, kAssetScheme,
        +[](WebKitURISchemeRequest* request, gpointer data) {
          if (auto app = static_cast<std::weak_ptr<App>*>(data)->lock()) {
            app->serve_asset(request);
          } else {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "application gone");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
          }
        },
        new std::weak_ptr<App>(weak),
        +[](gpointer data) { delete static_cast<std::weak_ptr<App>*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
  }

  GtkSettings* settings = gtk_settings_get_default();
  if (settings) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", config.dark_theme ? TRUE : FALSE,
                 nullptr);
  }

  auto window = std::make_shared<WebviewWindow>(config.label);
  GtkWidget* gtk_win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!gtk_win) throw std::runtime_error("cannot create window '" + config.label + "'");
  auto* win = GTK_WINDOW(gtk_win);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  gtk_window_set_resizable(win, config.resizable);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (context_.default_icon) {
    const Icon& icon = *context_.default_icon;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr);
    // The copy owns its pixels, so the window does not depend on the context's.
    GdkPixbuf* owned = gdk_pixbuf_copy(pixbuf);
    g_object_unref(pixbuf);
    gtk_window_set_icon(win, owned);
    g_object_unref(owned);
  }

  GdkRGBA background{};
  if (!gdk_rgba_parse(&background, config.background.c_str())) background = {1, 1, 1, 1};
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: " + config.background + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(gtk_win), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* calls = new WindowLink{weak_from_this(), window};
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect_data(
      content, signal.c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                     gpointer data) -> gboolean {
        auto* target = static_cast<WindowLink*>(data);
        auto app = target->app.lock();
        if (!app) return FALSE;
        app->handle_page_call(*target->window, value, reply);
        return TRUE;
      }),
      calls, +[](gpointer data, GClosure*) { delete static_cast<WindowLink*>(data); },
      GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                         nullptr);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (!view) throw std::runtime_error("cannot create the web view of '" + config.label + "'");
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  // Our secure scheme alone gives the page the async clipboard inside a click
  // only; the link fallback writes it after the URL opener has failed, when the
  // click is long over, and WebKit would refuse that. The page is our own.
  WebKitSettings* view_settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_javascript_can_access_clipboard(view_settings, TRUE);
  // The page is drawn without the engine's GL compositor. Where GL is a
  // software renderer (a virtual machine, a remote or virtual display) the
  // compositor draws the whole window anew and hands all of it to the X
  // server on every frame while anything animates: the status pill's pulse
  // alone kept two to five cores busy, more the longer the log. Without it
  // a frame repaints only what changed, and this page has nothing a GPU
  // would draw better.
  webkit_settings_set_hardware_acceleration_policy(view_settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // A page loaded again (a reload) holds none of the lists sent to the last one.
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* target = static_cast<WindowLink*>(data);
        if (event != WEBKIT_LOAD_COMMITTED) return;
        if (auto app = target->app.lock()) app->page_loaded(target->window->label());
      }),
      new WindowLink{weak_from_this(), window},
      +[](gpointer data, GClosure*) { delete static_cast<WindowLink*>(data); }, GConnectFlags{});
  gtk_container_add(GTK_CONTAINER(gtk_win), view);
  // The view is shown, the window is not: the page loads and runs while hidden.
  gtk_widget_show(view);

  window->window_ = gtk_win;
  window->view_ = WEBKIT_WEB_VIEW(view);
  g_signal_connect_data(
      gtk_win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* target = static_cast<WindowLink*>(data);
        target->window->window_ = nullptr;
        target->window->view_ = nullptr;
        if (auto app = target->app.lock()) app->window_destroyed(target->window->label());
      }),
      new WindowLink{weak_from_this(), window},
      +[](gpointer data, GClosure*) { delete static_cast<WindowLink*>(data); }, GConnectFlags{});

  {
    std::lock_guard lock(windows_mutex_);
    if (!windows_.emplace(config.label, window).second) {
      gtk_widget_destroy(gtk_win);
      throw std::runtime_error("a window labelled '" + config.label + "' already exists");
    }
  }

  std::string url = config.url;
  if (!url.starts_with('/')) url.insert(0, "/");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(kAppOrigin) + url).c_str());
  if (config.visible) window->show();
}

}  // namespace pylonne::shell
