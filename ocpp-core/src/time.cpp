#include "ocpp/time.hpp"

#include <cstdint>
#include <cstdio>

namespace ocpp {

std::string rfc3339(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(tp);
  const auto day = floor<days>(ns);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<seconds>(ns - day)};
  const auto frac = static_cast<std::uint32_t>((ns - floor<seconds>(ns)).count());

  char buf[64];
  int len =
      std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                    static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                    static_cast<int>(hms.seconds().count()));
  std::string out(buf, static_cast<std::size_t>(len));

  // Write the fewest of 3, 6 or 9 digits that hold the fraction exactly.
  if (frac != 0) {
    if (frac % 1'000'000 == 0) {
      len = std::snprintf(buf, sizeof buf, ".%03u", frac / 1'000'000);
    } else if (frac % 1'000 == 0) {
      len = std::snprintf(buf, sizeof buf, ".%06u", frac / 1'000);
    } else {
      len = std::snprintf(buf, sizeof buf, ".%09u", frac);
    }
    out.append(buf, static_cast<std::size_t>(len));
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339() {
  return rfc3339(std::chrono::system_clock::now());
}

}  // namespace ocpp
