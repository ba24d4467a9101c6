/*
 * Checks `select_subprotocol` against a table of offered header values and the name it should
 * pick, or none, in the order the table lists them.
 */
#include "subprotocol.hpp"

#include <gtest/gtest.h>

namespace pylonne {
namespace {

struct Case {
  std::vector<std::string_view> offered;
  std::optional<std::string> chosen;
};

TEST(SelectSubprotocol, FirstKnownNameWinsAsOffered) {
  // Traced from the rows: matching ignores case and returns the name as spelled, whitespace and
  // empty pieces are skipped, a header holding a bad byte or a piece with an inner space is passed
  // over, and a later header can still win.
  const Case cases[] = {
      {{"ocpp2.0.1, ocpp1.6"}, "ocpp2.0.1"},
      {{"OCPP1.6"}, "OCPP1.6"},
      {{" \tocpp2.1\t "}, "ocpp2.1"},
      {{",,ocpp1.6,,"}, "ocpp1.6"},
      {{"foo", "ocpp2.1"}, "ocpp2.1"},
      {{"ocpp2.0, ocpp1.5"}, std::nullopt},
      {{"ocpp1.6, café", "ocpp2.0.1"}, "ocpp2.0.1"},
      {{"ocpp1.6\x7f"}, std::nullopt},
      {{}, std::nullopt},
      {{"ocpp1.6 x, ocpp2.1"}, "ocpp2.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select_subprotocol(c.offered), c.chosen)
        << (c.offered.empty() ? "(none)" : std::string(c.offered[0]));
  }
}

}  // namespace
}  // namespace pylonne
