#pragma once
// The two replies that write records field by field in declaration order
// instead of as sorted JSON objects.
#include <string>

#include "state/app_state.hpp"

namespace pylonne {

// {"id":…,"port":…,"version":…,"mode":…,"cpId":…,"connected":…,"connectedCp":…,
// "csmsUrl":…,"authUser":…}, absent texts as null.
std::string session_info_record(const SessionInfo& info);

// {"seq":…,"ts":…,"dir":…[,"frameType":…][,"id":…][,"action":…][,"payload":…]
// [,"error":…][,"note":…]}, absent fields left out.
std::string frame_record(const FrameRecord& record);

// The records as one JSON array, in order.
std::string frame_records(const FrameLog& records);

}  // namespace pylonne
