// A quick look whether a managed server's host answers at all, made before a check
// or a re-read that would otherwise wait on a server that does not answer for the
// calls' whole time-out on the window's thread. The host answers when a TCP
// connection to its portmapper (port 111, which every managed server runs) is taken
// or refused within the bound, and, where the portmapper lists the command server,
// that server answers a null call within the same bound (a host that is up while its
// command server hangs would hold a re-read as long as a silent host). A host whose
// name is not known, that cannot be routed to, or that stays silent does not. A name
// is looked up off the caller's thread and kept a while: a lookup still under way
// when the bound runs out counts as not answering, and the next look uses its answer.
#pragma once

#include <chrono>
#include <string>

namespace vmr::console {

inline constexpr std::chrono::milliseconds kServerProbeBound{300};

bool ServerHostAnswers(const std::string& name,
                       std::chrono::milliseconds bound = kServerProbeBound);

}  // namespace vmr::console
