// What the owner of a named object (the process that made it) found when it looked
// whether another process of the machine's group had cut the object's file short.
#pragma once

namespace vmr::platform {

enum class CutRepair {
  kWhole,     // nothing to mend
  kRestored,  // cut short (or overwritten), and made whole again in place
  kFailed,    // cut short, and it could not be mended now (looked at again next time)
};

}  // namespace vmr::platform
