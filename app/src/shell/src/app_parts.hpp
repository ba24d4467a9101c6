#pragma once
// What the builder hands over to the App it builds.
#include "shell/app.hpp"

namespace pylonne::shell {

struct App::Parts {
  Context context;
  std::set<Facility> facilities;
  FacilityHooks hooks;
  std::map<std::type_index, std::shared_ptr<void>> state;
  SetupHook setup;
  CommandHook handler;
};

}  // namespace pylonne::shell
