/*
 * Gathers an application's settings through chained setters and moves all of them into a new App
 * in build(). Before that, build() names the program and the application for the desktop, starts
 * GTK, sets the window class once GTK is up, and marks the calling thread as the main one, so it
 * must run on the thread that will drive GTK. Its members are moved out, so a builder is spent
 * after one build.
 */
#include <gtk/gtk.h>

#include "app_parts.hpp"
#include "shell/app.hpp"
#include "shell/main_thread.hpp"

namespace pylonne::shell {

Builder::Builder() : hooks_(default_facility_hooks()) {}

Builder& Builder::facility(Facility facility) {
  facilities_.insert(facility);
  return *this;
}

// Only hooks that are set replace the defaults from the constructor, so a caller may override
// open_uri alone and keep the native save dialog.
Builder& Builder::facility_hooks(FacilityHooks hooks) {
  if (hooks.save_dialog) hooks_.save_dialog = std::move(hooks.save_dialog);
  if (hooks.open_uri) hooks_.open_uri = std::move(hooks.open_uri);
  return *this;
}

void Builder::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  // Managing a second value of the same type throws rather than replacing the first.
  if (!state_.emplace(type, std::move(value)).second) {
    throw std::logic_error(std::string("state for type ") + type.name() + " is already managed");
  }
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHook hook) {
  handler_ = std::move(hook);
  return *this;
}

std::shared_ptr<App> Builder::build(Context context) {
  if (!context.assets) throw std::runtime_error("the context has no embedded page");
  // The desktop matches windows to the .desktop entry by this name.
  const std::string& id = context.identity.identifier;
  // A program name already set elsewhere is kept.
  if (!id.empty() && !g_get_prgname()) g_set_prgname(id.c_str());
  if (!context.identity.product_name.empty()) {
    g_set_application_name(context.identity.product_name.c_str());
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    throw std::runtime_error("cannot initialise GTK (is a display available?)");
  }
  if (!id.empty()) gdk_set_program_class(id.c_str());
  mark_main_thread();
  App::Parts parts{std::move(context), std::move(facilities_), std::move(hooks_),
                   std::move(state_),  std::move(setup_),      std::move(handler_)};
  return std::shared_ptr<App>(new App(std::move(parts)));
}

}  // namespace pylonne::shell
