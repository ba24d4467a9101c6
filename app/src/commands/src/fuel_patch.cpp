/*
 * Copies charge-point profile overrides from a JSON object onto a CpProfile. Text fields take a
 * value only when it is a JSON string. Numeric fields take one only when it is a non-negative
 * integer, cast to the field's own type. A missing key or a value of another type leaves the field
 * unchanged, and a patch that is not an object changes nothing.
 */
#include "fuel_patch.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pylonne {
namespace {

// A JSON integer without fraction or exponent, not below zero, within 64 bits.
std::optional<std::uint64_t> non_negative_integer(const ocpp::json& v) {
  // A float such as 3.0 is neither unsigned nor integer, so it yields nothing and the field keeps
  // its value.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    // A negative value such as -5 falls through to nothing rather than wrapping to a huge unsigned
    // number.
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

void patch_text(const ocpp::json& patch, std::string_view key, std::string& field) {
  const auto it = patch.find(key);
  if (it != patch.end() && it->is_string()) field = it->get<std::string>();
}

// 32-bit fields keep the low 32 bits, with no range check.
template <class Field>
void patch_number(const ocpp::json& patch, std::string_view key, Field& field) {
  const auto it = patch.find(key);
  if (it == patch.end()) return;
  // For a 32-bit field, 4294967301 (2^32 + 5) is stored as 5.
  if (const auto n = non_negative_integer(*it)) field = static_cast<Field>(*n);
}

}  // namespace

void apply_fuel_patch(ocpp::CpProfile& p, const ocpp::json& patch) {
  if (!patch.is_object()) return;
  patch_text(patch, "cpId", p.cpId);
  patch_text(patch, "vendor", p.vendor);
  patch_text(patch, "model", p.model);
  patch_text(patch, "serial", p.serial);
  patch_text(patch, "firmware", p.firmware);
  patch_text(patch, "idTag", p.idTag);
  patch_text(patch, "idTagType", p.idTagType);
  patch_number(patch, "connectorId", p.connectorId);
  patch_number(patch, "evseId", p.evseId);
  patch_number(patch, "transactionId", p.transactionId);
  patch_number(patch, "voltage", p.voltage);
  patch_number(patch, "currentA", p.currentA);
  patch_number(patch, "soc", p.soc);
  patch_number(patch, "meterStart", p.meterStart);
  patch_number(patch, "energyWh", p.energyWh);
  patch_number(patch, "powerW", p.powerW);
}

}  // namespace pylonne
