// The local-only console's API table: every service function runs the linked
// array-service client library directly (no request block, no session record);
// the session functions answer 0 and are not called by the dispatcher there.
#pragma once

#include "console/core/sessions/vxm_entry_points.h"

namespace vmr::console {

const VxmEntryPoints& LocalEntryPoints();

}  // namespace vmr::console
