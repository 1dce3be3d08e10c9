// A request fit for any console command code, for tests that run every code: byte
// records in one zeroed 1024-byte buffer, the structures that carry pointers pointing
// at buffers of their own. Codes 39 and 40 ask for component 2.
#pragma once

#include <array>
#include <cstdint>

#include "api/api_records.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"

namespace vmr::console::testing {

// The typed requests hold addresses of this object's own members, so copying is deleted: a copy
// would still point into the original.
struct AnyRequest {
  std::array<uint8_t, 1024> bytes{};
  api::ApiComponent record{};
  api::ApiConnection connection{};
  api::ApiEvent event{};
  std::array<uint8_t, 324> entry{};
  std::array<uint8_t, 280> definition{};
  std::array<uint8_t, 144> result{};
  uint32_t cursor = 0, index = 2, size = api::kComponentSize;
  // Members are initialized in declaration order, so cursor, index, size and the buffers already
  // exist when these requests take their addresses.
  ComponentRequest walk{&cursor, record.data(), &size};
  ComponentRequest by_index{&index, record.data(), &size};
  // walk, link and events share one cursor, which starts at 0.
  ConnectionRequest link{&cursor, connection.data()};
  EventRequest events{&cursor, event.data()};
  LogWalkRequest log_walk{2, 0, entry.data()};
  LogGetRequest log_get{0, 1, entry.data()};
  ValidateRequest validate{definition.data(), result.data()};
  ChangePasswordRequest password{};

  AnyRequest() = default;
  AnyRequest(const AnyRequest&) = delete;
  AnyRequest& operator=(const AnyRequest&) = delete;

  // Picks the request shape each code expects; every other code gets the raw zeroed buffer
  // together with its full size.
  uint32_t Run(RSystemElement& server, uint32_t code) {
    switch (code) {
      case CMD_GET_NEXT_PHYSICAL_COMPONENT:
      case CMD_GET_NEXT_LOGICAL_COMPONENT: return server.Execute(code, walk);
      case CMD_GET_LOGICAL_COMPONENT:
      case CMD_GET_PHYSICAL_COMPONENT: return server.Execute(code, by_index);
      case CMD_GET_NEXT_PHYSICAL_CONNECTION:
      case CMD_GET_NEXT_LOGICAL_CONNECTION: return server.Execute(code, link);
      case CMD_CHANGE_PASSWORD: return server.Execute(code, password);
      case CMD_GET_NEXT_SERVER_LOG_ENTRY: return server.Execute(code, log_walk);
      case CMD_GET_SERVER_LOG_ENTRY: return server.Execute(code, log_get);
      case CMD_GET_NEXT_EVENT:
      case CMD_GET_LAST_EVENT: return server.Execute(code, events);
      case CMD_VALIDATE_CREATE_ARRAY: return server.Execute(code, validate);
      default: return server.Execute(code, bytes.data(), bytes.size());
    }
  }
};

}  // namespace vmr::console::testing
