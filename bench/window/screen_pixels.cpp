/*
 * Reads one on-screen pixel of a webview window. The caller posts the work to the main thread,
 * which owns the GTK widgets, and then blocks until that task reports back or ten seconds pass.
 * The shared Answer keeps the lock, flag and value alive for whichever side finishes last.
 */
#include "screen_pixels.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "shell/main_thread.hpp"

namespace pylonne::bench {

std::optional<std::uint32_t> page_pixel(shell::WebviewWindow& window, double x, double y) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::optional<std::uint32_t> pixel;
  };
  auto answer = std::make_shared<Answer>();
  shell::post_to_main([self = window.shared_from_this(), x, y, answer] {
    std::optional<std::uint32_t> pixel;
    if (WebKitWebView* view = self->web_view()) {
      GtkWidget* top_level = gtk_widget_get_toplevel(GTK_WIDGET(view));
      GdkWindow* native = gtk_widget_get_window(top_level);
      // CSS coordinates are multiplied by the zoom level, so at zoom 2 the point (10, 5) is
      // sampled 20 and 10 pixels from the view's corner.
      const double scale = webkit_web_view_get_zoom_level(view);
      int left = 0;
      int top = 0;
      int dx = 0;
      int dy = 0;
      // The view's screen position is the toplevel's origin plus the view's offset inside it; with
      // no native window the origin stays 0, 0.
      if (native) gdk_window_get_origin(native, &left, &top);
      gtk_widget_translate_coordinates(GTK_WIDGET(view), top_level, 0, 0, &dx, &dy);
      left += dx;
      top += dy;
      // The root window holds what the X server shows, child windows included.
      GdkPixbuf* shot = gdk_pixbuf_get_from_window(
          gdk_get_default_root_window(), left + static_cast<int>(x * scale),
          top + static_cast<int>(y * scale), 1, 1);
      if (shot) {
        const guchar* p = gdk_pixbuf_get_pixels(shot);
        pixel = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        g_object_unref(shot);
      }
    }
    {
      std::lock_guard lock(answer->mutex);
      answer->pixel = pixel;
      answer->done = true;
    }
    answer->ready.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  answer->ready.wait_for(lock, std::chrono::seconds(10), [&] { return answer->done; });
  return answer->pixel;
}

}  // namespace pylonne::bench
