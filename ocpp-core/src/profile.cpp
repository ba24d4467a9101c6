#include "ocpp/profile.hpp"

namespace ocpp {

// The member initialisers of CpProfile are the defaults.
CpProfile default_cp_profile() {
  return CpProfile{};
}

}  // namespace ocpp
