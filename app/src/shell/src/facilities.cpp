/*
 * Provides the default platform hooks for the shell: a native save dialog that answers
 * asynchronously, and a launcher that opens a URI with the desktop's default handler. It also
 * provides an atomic text-file write. Failures are reported as text. nullopt means success for the
 * launcher and the writer, while the dialog passes nullopt to its callback when nothing was
 * picked.
 */
#include "shell/facilities.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

namespace pylonne::shell {

namespace {

void native_save_dialog(GtkWindow* parent, const SaveDialogRequest& request,
                        std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (request.default_path && !request.default_path->empty()) {
    const std::string& path = *request.default_path;
    // An absolute default path opens the dialog in its folder with its name filled in, so
    // "/home/u/run.log" gives the folder "/home/u" and the name "run.log". A relative path only
    // fills in the name.
    if (g_path_is_absolute(path.c_str())) {
      gchar* dir = g_path_get_dirname(path.c_str());
      gchar* base = g_path_get_basename(path.c_str());
      gtk_file_chooser_set_current_folder(chooser, dir);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(dir);
      g_free(base);
    } else {
      gtk_file_chooser_set_current_name(chooser, path.c_str());
    }
  }
  for (const auto& filter : request.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& ext : filter.extensions) {
      // Each extension becomes a glob, so "txt" matches "*.txt".
      gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, f);
  }

  // The callback lives on the heap so it outlives this function. The response handler takes
  // ownership with unique_ptr and deletes it after one call.
  auto* pending = new std::function<void(std::optional<std::string>)>(std::move(done));
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(std::optional<std::string>)>> finish(
                         static_cast<std::function<void(std::optional<std::string>)>*>(data));
                     std::optional<std::string> picked;
                     // A cancel, any other response, or an accepted dialog with no local filename
                     // all give nullopt.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         picked = name;
                         g_free(name);
                       }
                     }
                     // The reference from gtk_file_chooser_native_new is dropped only after the
                     // filename has been read; done runs after that.
                     g_object_unref(d);
                     (*finish)(std::move(picked));
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::optional<std::string> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  // GLib's message is used when it gives one, otherwise a generic text naming the URI.
  std::string why = error ? error->message : "cannot open " + uri;
  g_clear_error(&error);
  return why;
}

}  // namespace

FacilityHooks default_facility_hooks() {
  return {native_save_dialog, launch_default};
}

std::optional<std::string> write_text_file_atomic(const std::string& path,
                                                  const std::string& contents) {
  GError* error = nullptr;
  // With G_FILE_SET_CONTENTS_CONSISTENT, GLib writes a temporary file and renames it over the
  // target, so readers see either the old contents or the new, never a partial file. 0666, less
  // the umask, is the mode of a newly created file.
  if (g_file_set_contents_full(path.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                               G_FILE_SET_CONTENTS_CONSISTENT, 0666, &error)) {
    return std::nullopt;
  }
  std::string why = error ? error->message : "cannot write " + path;
  g_clear_error(&error);
  return why;
}

}  // namespace pylonne::shell
