/*
 * Decodes PNG bytes into an Icon of tightly packed 8-bit RGBA rows, or returns nullopt when no
 * loader can be made or the data does not decode.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "shell/context.hpp"

namespace pylonne::shell {

std::optional<Icon> decode_icon(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return std::nullopt;
  bool fed = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                     png.size(), nullptr);
  bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = fed && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<Icon> icon;
  if (pixbuf) {
    // Gives every image four channels, so an opaque PNG gets full alpha. The result is a new
    // pixbuf owned here.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    if (rgba) {
      Icon out;
      out.width = gdk_pixbuf_get_width(rgba);
      out.height = gdk_pixbuf_get_height(rgba);
      const int stride = gdk_pixbuf_get_rowstride(rgba);
      const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
      out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
      // Rows are copied one at a time because the rowstride may be wider than width × 4. A width
      // of 3 copies 12 bytes per row and drops any padding.
      for (int y = 0; y < out.height; ++y) {
        std::memcpy(out.rgba.data() + static_cast<size_t>(y) * out.width * 4,
                    pixels + static_cast<size_t>(y) * stride, static_cast<size_t>(out.width) * 4);
      }
      icon = std::move(out);
      g_object_unref(rgba);
    }
  }
  g_object_unref(loader);
  return icon;
}

}  // namespace pylonne::shell
