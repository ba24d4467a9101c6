#include "ocpp/time.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace ocpp {

namespace {

// Writes `value` as exactly `width` digits, zero-padded.
char* put_digits(char* at, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

}  // namespace

// Every logged frame takes a time stamp, so it is written by hand rather than
// through printf.
std::string rfc3339(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  // Cut to the millisecond, towards the past, so a stamp never reads later
  // than the clock did.
  const auto ms = floor<milliseconds>(tp);
  const auto day = floor<days>(ms);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<seconds>(ms - day)};
  const auto frac = static_cast<unsigned>((ms - floor<seconds>(ms)).count());
  const int year = static_cast<int>(ymd.year());

  char buf[64];
  char* at = buf;
  if (year >= 0 && year <= 9999) {
    at = put_digits(at, static_cast<unsigned>(year), 4);
  } else {
    at += std::snprintf(at, 16, "%04d", year);
  }
  *at++ = '-';
  at = put_digits(at, static_cast<unsigned>(ymd.month()), 2);
  *at++ = '-';
  at = put_digits(at, static_cast<unsigned>(ymd.day()), 2);
  *at++ = 'T';
  at = put_digits(at, static_cast<unsigned>(hms.hours().count()), 2);
  *at++ = ':';
  at = put_digits(at, static_cast<unsigned>(hms.minutes().count()), 2);
  *at++ = ':';
  at = put_digits(at, static_cast<unsigned>(hms.seconds().count()), 2);
  if (frac != 0) {
    *at++ = '.';
    at = put_digits(at, frac, 3);
  }
  const std::string_view offset = "+00:00";
  at = std::copy(offset.begin(), offset.end(), at);
  return std::string(buf, at);
}

std::string now_rfc3339() {
  return rfc3339(std::chrono::system_clock::now());
}

}  // namespace ocpp
