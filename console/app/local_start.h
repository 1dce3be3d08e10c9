// The local-only console's start: the linked client library instead of the API
// library, no relays, the same binding to the notification manager.
#pragma once

#include <memory>

#include "console/core/events/herald_link.h"
#include "console/core/sessions/api_binding.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/local_entry_points.h"
#include "console/core/sessions/remote_start.h"

namespace vmr::console {

class LocalRemoteStart : public SystemRemoteStart {
 public:
  uint32_t BindApi() override {
    if (theDataStore) theDataStore->SetApi(&LocalEntryPoints());
    return InitializeApi(LocalEntryPoints(), kLocalConsoleInitFlags);
  }
};

}  // namespace vmr::console
