/*
 * Pins the four action catalogues entry by entry and checks the rules callers rely on. These are
 * which version text selects which list, unique keys, labels equal to actions, a hint on every
 * entry, and that each call returns a list of its own. The expected tables repeat the catalogues'
 * literals, so changing an entry means changing it in both places.
 */
#include "ocpp/actions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ocpp {
namespace {

struct Entry {
  const char* key;
  const char* action;
  const char* group;
  const char* hint;
};

// Builds specs with the action in both the action and label positions, the same shape that
// action_spec_new produces.
std::vector<ActionSpec> expected(std::initializer_list<Entry> entries) {
  std::vector<ActionSpec> out;
  for (const auto& e : entries) out.push_back({e.key, e.action, e.action, e.group, e.hint});
  return out;
}

const std::vector<ActionSpec> kCpV16 = expected({
    {"BootNotification", "BootNotification", "lifecycle", "上电注册，CSMS 必须返回 Accepted"},
    {"Heartbeat", "Heartbeat", "lifecycle", "保活，确认链路与时间同步"},
    {"StatusNotification", "StatusNotification", "lifecycle", "上报枪口状态"},
    {"Authorize", "Authorize", "transaction", "刷卡鉴权"},
    {"StartTransaction", "StartTransaction", "transaction", "启动充电"},
    {"MeterValues", "MeterValues", "meter", "上报电表读数"},
    {"StopTransaction", "StopTransaction", "transaction", "结束充电并结算"},
    {"DataTransfer", "DataTransfer", "misc", "厂商自定义透传"},
    {"FirmwareStatusNotification", "FirmwareStatusNotification", "misc", "OTA 回执"},
});

const std::vector<ActionSpec> kCpV201 = expected({
    {"BootNotification", "BootNotification", "lifecycle",
     "上电注册，携带 ChargingStation 设备信息"},
    {"Heartbeat", "Heartbeat", "lifecycle", "保活"},
    {"StatusNotification", "StatusNotification", "lifecycle", "上报 EVSE / 枪口状态"},
    {"Authorize", "Authorize", "transaction", "idToken 鉴权"},
    {"TransactionEvent:Started", "TransactionEvent", "transaction", "TransactionEvent Started"},
    {"TransactionEvent:Updated", "TransactionEvent", "transaction", "TransactionEvent Updated"},
    {"TransactionEvent:Ended", "TransactionEvent", "transaction", "TransactionEvent Ended"},
    {"MeterValues", "MeterValues", "meter", "独立电量上报通道"},
    {"SecurityEventNotification", "SecurityEventNotification", "misc", "安全事件上报"},
    {"DataTransfer", "DataTransfer", "misc", "厂商自定义透传"},
});

const std::vector<ActionSpec> kCsmsV16 = expected({
    {"RemoteStartTransaction", "RemoteStartTransaction", "transaction", "下发远程启动"},
    {"RemoteStopTransaction", "RemoteStopTransaction", "transaction", "远程停止"},
    {"Reset", "Reset", "lifecycle", "远程重启（Soft / Hard）"},
    {"GetConfiguration", "GetConfiguration", "lifecycle", "读取全部配置项"},
    {"ChangeConfiguration", "ChangeConfiguration", "lifecycle", "修改配置项"},
    {"TriggerMessage", "TriggerMessage", "misc", "要求桩补发指定消息"},
    {"UnlockConnector", "UnlockConnector", "misc", "远程解锁枪口"},
    {"ChangeAvailability", "ChangeAvailability", "misc", "切换可用状态"},
    {"ClearCache", "ClearCache", "misc", "清空鉴权缓存"},
});

const std::vector<ActionSpec> kCsmsV201 = expected({
    {"RequestStartTransaction", "RequestStartTransaction", "transaction", "2.0.1 远程启动"},
    {"RequestStopTransaction", "RequestStopTransaction", "transaction", "远程停止事务"},
    {"Reset", "Reset", "lifecycle", "远程重启"},
    {"GetVariables", "GetVariables", "lifecycle", "按 Component + Variable 读取配置"},
    {"TriggerMessage", "TriggerMessage", "misc", "要求桩补发指定消息"},
    {"UnlockConnector", "UnlockConnector", "misc", "远程解锁枪口"},
    {"ChangeAvailability", "ChangeAvailability", "misc", "切换可用性"},
    {"GetReport", "GetReport", "misc", "拉取配置清单报告"},
    {"ClearCache", "ClearCache", "misc", "清空鉴权缓存"},
});

TEST(ActionCatalogue, OnlyExactly201PicksThe201Lists) {
  EXPECT_EQ(cp_action_list("2.0.1"), kCpV201);
  EXPECT_EQ(csms_action_list("2.0.1"), kCsmsV201);
  // Near misses must all fall back to the 1.6 lists: surrounding spaces, "2.0", "2.0.10",
  // unrelated text and the empty text.
  for (const char* version : {"1.6", "2.1", "", "2.0", "2.0.1 ", " 2.0.1", "2.0.10", "x"}) {
    EXPECT_EQ(cp_action_list(version), kCpV16) << '"' << version << '"';
    EXPECT_EQ(csms_action_list(version), kCsmsV16) << '"' << version << '"';
  }
}

TEST(ActionCatalogue, FullWidthPunctuationIsKept) {
  // Compares the stored hint with a literal whose middle bytes are written as escapes, so the test
  // fails if the catalogue's bytes change.
  EXPECT_EQ(*cp_action_list("1.6")[0].hint,
            "上电注册\xEF\xBC\x8C"
            "CSMS 必须返回 Accepted");
  EXPECT_EQ(*csms_action_list("1.6")[2].hint, "远程重启\xEF\xBC\x88Soft / Hard\xEF\xBC\x89");
}

TEST(ActionCatalogue, KeysAreUniqueAndLabelsEqualActions) {
  for (const char* version : {"1.6", "2.0.1"}) {
    // Each list comes from its own call, so the loop checks fresh results for both sides and both
    // versions.
    for (const auto& list : {cp_action_list(version), csms_action_list(version)}) {
      std::set<std::string> keys;
      for (const auto& spec : list) {
        // insert reports false for a key already seen, and the failure message then names the
        // duplicate.
        EXPECT_TRUE(keys.insert(spec.key).second) << spec.key;
        EXPECT_EQ(spec.label, spec.action);
        ASSERT_TRUE(spec.hint.has_value());
        EXPECT_FALSE(spec.hint->empty());
      }
    }
  }
}

// Changing and shortening one returned list must leave the next call's list exactly as the table
// has it.
TEST(ActionCatalogue, ReturnedListsAreIndependent) {
  auto first = cp_action_list("1.6");
  first[0].key = "changed";
  first.pop_back();
  EXPECT_EQ(cp_action_list("1.6"), kCpV16);
}

TEST(ActionCatalogue, ActionSpecNewCopiesActionIntoLabel) {
  const ActionSpec spec = action_spec_new("k", "Act", "misc", "h");
  // The result must equal a spec built by hand with the action repeated as its label.
  EXPECT_EQ(spec, (ActionSpec{"k", "Act", "Act", "misc", std::string("h")}));
}

}  // namespace
}  // namespace ocpp
