// Internal: what keeps a process alive when another process cuts short a file it
// maps. Every member of a machine's group may write the files of its named objects,
// so any of them can truncate one, and a touch of a mapping past its file's new end
// raises SIGBUS, which would end the process (a daemon run as root, often). Each
// mapping of an object is guarded here: a SIGBUS inside one gives the touched page
// private zero memory in place of the lost one, the touch goes through and the process
// lives on. The object is then no longer shared on that page: its owner makes the file
// whole again, and a process whose view was given such pages maps the file over its
// view again (MapOver), which shares it once more. A SIGBUS
// anywhere else goes to the handler that was there before (by default the process
// ends, as it would have).
#pragma once

#include <cstddef>

namespace vmr::platform::detail {

// Guards [data, data + size) until UnguardMapping(data); the first call installs the
// handler. A process that guards more mappings at once than the guard has room for
// leaves the rest unguarded.
void GuardMapping(void* data, size_t size);
// Before the mapping goes.
void UnguardMapping(void* data);
// Whether a page of the mapping at `data` was given zero memory since the last call.
bool TakeReplaced(void* data);

}  // namespace vmr::platform::detail
