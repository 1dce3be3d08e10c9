/*
 * Builds the server's information and display row from the system element: LookOf turns the
 * server's state into a status text and picture, and OsText turns the system byte into an
 * operating-system name. The element is fetched on construction and again on Refresh, and
 * GetInformation decodes it afresh each time it is asked.
 */
#include "console/config/objects/ui_server.h"

#include "api/component_record.h"
#include "console/config/objects/config_texts.h"
#include "console/core/model/element_types.h"
#include "console/core/model/system_element.h"

namespace vmr::console::config {

namespace {

struct StateLook {
  const char* text;
  int32_t picture;
};

// Any state not listed, including an unknown value, shows as OK with its picture.
StateLook LookOf(int32_t state) {
  switch (state) {
    case kServerNeverConnected: return {text::kUnknown, 164};
    case kServerNotResponding: return {text::kDown, 166};
    case kServerUnreadCritical: return {text::kCritical, 165};
    case kServerUnreadWarning: return {text::kWarning, 163};
    case kServerLocked: return {text::kCehedDisabled, 162};
    default: return {text::kOk, 167};
  }
}

const char* OsText(uint8_t code) {
  switch (code) {
    case api::comp::kOsSco: return text::kSco;
    case api::comp::kOsNetWare: return text::kNetWare;
    case api::comp::kOsWindowsNt: return text::kWindowsNt;
    default: return text::kUnknown;
  }
}

}  // namespace

RUIServer::RUIServer(const RElementKey& key) : RUIData(kClass, kTypeSystem, key) {
  FetchElement();
}

void RUIServer::Refresh() { FetchElement(); }

bool RUIServer::GetInformation(ServerInformation& out) const {
  // A missing element, or one that is not a system element, gives false, and GetDisplayRow then
  // gives false too.
  const auto* server = dynamic_cast<const RSystemElement*>(Element());
  if (!server) return false;
  const StateLook look = LookOf(server->State());
  out.server_name = GetServerName();
  out.state = look.text;
  out.picture = look.picture;
  out.os = OsText(server->SystemByte());
  return true;
}

bool RUIServer::GetDisplayRow(RUIDisplayInfo& row) {
  ServerInformation info;
  if (!GetInformation(info)) return false;
  // Reset first so that fields this row does not set keep no values from an earlier use.
  row = RUIDisplayInfo{};
  row.picture = info.picture;
  row.list_name = text::kSystem;
  row.tree_label = std::string(text::kSystem) + "  " + info.server_name;
  row.utilization = info.os;
  row.status = info.state;
  return true;
}

}  // namespace vmr::console::config
