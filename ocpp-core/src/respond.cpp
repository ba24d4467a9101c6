#include "ocpp/respond.hpp"
namespace ocpp {
CallReply respond_to_call(std::string_view, std::string_view action, const json&, std::uint32_t) {
  return not_implemented(action);
}
CallReply not_implemented(std::string_view action) {
  return CallReply{
      std::nullopt,
      ReplyError{"NotImplemented", std::string(action) + " is not implemented by this simulator"},
      std::nullopt};
}
}  // namespace ocpp
