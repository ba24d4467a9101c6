/*
 * Describes the simulated charging station whose identity, meter values and counters the payload
 * builders read. Every field has a default, so a plain CpProfile is already complete.
 */
#pragma once
#include <cstdint>
#include <string>

namespace ocpp {

// The simulated charging station as the payloads describe it.
struct CpProfile {
  std::string cpId = "CP-SIM-0001";
  std::string vendor = "Brenwick";
  std::string model = "Sim-AC-7kW";
  std::string serial = "SN-SIM-0001";
  std::string firmware = "1.0.0-sim";
  std::string idTag = "0E7F3A9B6C";
  std::string idTagType = "ISO14443";
  std::uint64_t meterStart = 0;
  std::uint64_t energyWh = 1250;
  std::uint64_t powerW = 6900;
  std::uint32_t connectorId = 1;
  std::uint32_t evseId = 1;
  std::uint32_t transactionId = 1;
  std::uint32_t seqNo = 0;
  std::uint32_t voltage = 230;
  std::uint32_t currentA = 30;
  std::uint32_t soc = 42;

  // Two profiles are equal only when every field matches.
  bool operator==(const CpProfile&) const = default;
};

CpProfile default_cp_profile();

}  // namespace ocpp
