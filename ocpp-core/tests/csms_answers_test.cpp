/*
 * Checks csms_default_answer, which builds the central system's reply payload for an incoming
 * action, given a version, a transaction id and the current time. Only the exact text "1.6"
 * selects the 1.6 answers; every other version string, including "1.6 " with a trailing space,
 * selects the 2.0.1 answers, the reverse of the payload builders. An action without a listed
 * answer gives "{}".
 */
#include <gtest/gtest.h>

#include <string>

#include "ocpp/respond.hpp"

namespace ocpp {
namespace {

// The time is passed in rather than read from a clock, so it appears verbatim as currentTime and
// the expected texts stay fixed.
constexpr std::string_view kNow = "2024-05-06T07:08:09.123+00:00";

struct AnswerCase {
  std::string action;
  std::string expected;
};

// The transaction id 4 passed by each test reappears only in StartTransaction's answer.
const AnswerCase kV16Table[] = {
    {"BootNotification",
     R"({"currentTime":"2024-05-06T07:08:09.123+00:00","interval":300,"status":"Accepted"})"},
    {"Heartbeat", R"({"currentTime":"2024-05-06T07:08:09.123+00:00"})"},
    {"Authorize", R"({"idTagInfo":{"status":"Accepted"}})"},
    {"StartTransaction", R"({"idTagInfo":{"status":"Accepted"},"transactionId":4})"},
    {"StopTransaction", R"({"idTagInfo":{"status":"Accepted"}})"},
    {"DataTransfer", R"({"status":"Accepted"})"},
    {"StatusNotification", "{}"},
    {"MeterValues", "{}"},
    {"FirmwareStatusNotification", "{}"},
    {"TransactionEvent", "{}"},
    {"heartbeat", "{}"},
    {"", "{}"},
};

// In 2.0.1, TransactionEvent gets an idTokenInfo answer, and the 1.6-only actions fall through to
// "{}".
const AnswerCase kV201Table[] = {
    {"BootNotification",
     R"({"currentTime":"2024-05-06T07:08:09.123+00:00","interval":300,"status":"Accepted"})"},
    {"Heartbeat", R"({"currentTime":"2024-05-06T07:08:09.123+00:00"})"},
    {"Authorize", R"({"idTokenInfo":{"status":"Accepted"}})"},
    {"TransactionEvent", R"({"idTokenInfo":{"status":"Accepted"}})"},
    {"DataTransfer", R"({"status":"Accepted"})"},
    {"StartTransaction", "{}"},
    {"StopTransaction", "{}"},
    {"StatusNotification", "{}"},
    {"MeterValues", "{}"},
    {"SecurityEventNotification", "{}"},
};

TEST(CsmsAnswers, Exactly16PicksThe16Table) {
  for (const auto& c : kV16Table) {
    EXPECT_EQ(to_compact(csms_default_answer("1.6", c.action, 4, kNow)), c.expected) << c.action;
  }
}

TEST(CsmsAnswers, EveryOtherVersionPicksThe201Table) {
  for (const char* version : {"2.0.1", "2.1", "", "1.6 "}) {
    for (const auto& c : kV201Table) {
      EXPECT_EQ(to_compact(csms_default_answer(version, c.action, 4, kNow)), c.expected)
          << '"' << version << "\" " << c.action;
    }
  }
}

TEST(CsmsAnswers, TransactionIdIsAnUnsignedNumber) {
  const json answer = csms_default_answer("1.6", "StartTransaction", 4294967295U, kNow);
  // is_number_unsigned checks the stored kind, so 4294967295 must stay unsigned rather than become
  // a signed or floating value.
  EXPECT_TRUE(answer["transactionId"].is_number_unsigned());
  EXPECT_EQ(answer["transactionId"], 4294967295ULL);
}

}  // namespace
}  // namespace ocpp
