// The service's answer to one request packet: a plain function of the controller and
// the packet, so that every command can be tested without a transport.
//
// The packet is answered in place: the status word gets the result (0 success), the
// command's out-fields are written, and bytes the command does not name are left as
// they were. Every command code of the wire table is answered; any other code gets
// kStatusUnknownCommand. The caller holds the controller's lock.
#pragma once

#include <string>

#include "api/api_records.h"
#include "arraysvc/client_table.h"
#include "arraysvc/controller.h"

namespace vmr::arraysvc {

struct ServicePaths {
  std::string service_dir;  // command 49
  std::string install_dir;  // command 63
};

// Commands 10 and 11 keep `clients`; every other command goes to the controller.
void HandleRequest(Controller& controller, ClientTable& clients, const ServicePaths& paths,
                   api::ApiRequest& packet);

}  // namespace vmr::arraysvc
