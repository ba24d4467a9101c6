/*
 * Holds the fixed catalogues of actions that each side of the link can start: the calls the
 * simulated charging station sends and the calls the local CSMS sends, with one list per OCPP
 * version. Each list function builds a new vector from a literal table of Row views through
 * to_list, so callers own what they get and may change it. Only the exact text "2.0.1" selects the
 * 2.0.1 tables; any other version text, the empty text included, gets the 1.6 ones.
 */
#include "ocpp/actions.hpp"

namespace ocpp {
namespace {

constexpr std::string_view kV201 = "2.0.1";

// One catalogue entry, held as views into string literals. The key is unique within a list and may
// differ from the action: the three TransactionEvent keys all share one action.
struct Row {
  std::string_view key;
  std::string_view action;
  std::string_view group;
  std::string_view hint;
};

// Copies each row into an owning ActionSpec in the table's order, so the returned list never
// points at the rows and each call yields a separate vector.
std::vector<ActionSpec> to_list(std::initializer_list<Row> rows) {
  std::vector<ActionSpec> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(action_spec_new(r.key, r.action, r.group, r.hint));
  return out;
}

}  // namespace

// The action text fills two fields, so the label always equals the action. The hint is copied in
// as text, so a spec made here always carries a hint, and that hint is empty when the argument is
// empty.
ActionSpec action_spec_new(std::string_view key, std::string_view action, std::string_view group,
                           std::string_view hint) {
  return ActionSpec{std::string(key), std::string(action), std::string(action), std::string(group),
                    std::string(hint)};
}

std::vector<ActionSpec> cp_action_list(std::string_view version) {
  // This is a plain equality test, so texts such as "2.0.1 " or "2.0.10" fall through to the 1.6
  // list.
  if (version == kV201) {
    return to_list({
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
  }
  return to_list({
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
}

// Uses the same version rule as cp_action_list, applied to the calls the CSMS side can send.
std::vector<ActionSpec> csms_action_list(std::string_view version) {
  if (version == kV201) {
    return to_list({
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
  }
  return to_list({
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
}

}  // namespace ocpp
