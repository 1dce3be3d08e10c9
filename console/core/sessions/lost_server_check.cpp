/*
 * Re-checks servers that are in the not-responding state on a per-server backoff kept in due_,
 * keyed by element key. A newly lost server waits kFirstPause, and each check that fails doubles
 * its pause up to kLongestPause. Tick is the scheduler callback and only forwards to Look. Look
 * does nothing while the store is missing, busy or local-only. It probes the host before pinging,
 * and notifies the dictionary when a ping brings the server back.
 */
#include "console/core/sessions/lost_server_check.h"

#include <algorithm>
#include <vector>

#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console {

LostServerCheck::LostServerCheck(Probe probe) : probe_(std::move(probe)) {}

void LostServerCheck::Tick(void* object, RTimerList*) { static_cast<LostServerCheck*>(object)->Look(); }

void LostServerCheck::Look() {
  RDataStore* store = theDataStore;
  RSystemDictionary* systems = store ? store->Systems() : nullptr;
  if (!systems || store->Busy() || store->Api().local_only) return;
  const auto now = std::chrono::steady_clock::now();
  std::vector<RElementKey> lost;
  for (RSystemElement* s : systems->Servers()) {
    if (s->SessionState() == kServerNotResponding) lost.push_back(s->Key());
  }
  // Servers found again, or removed, are forgotten.
  std::erase_if(due_, [&](const auto& entry) {
    return std::find(lost.begin(), lost.end(), entry.first) == lost.end();
  });
  for (const RElementKey& key : lost) {
    // try_emplace inserts only on first sight, so a newly lost server is never checked on the look
    // that finds it: a server lost at time t is first checked at t+2s.
    auto [it, first] = due_.try_emplace(key, Due{now + kFirstPause, kFirstPause});
    if (first || now < it->second.at) continue;
    RSystemElement* server = systems->FindServer(key);
    // Returning ends the whole look, so the keys not reached are left for the next tick with their
    // schedule unchanged.
    if (!server || store->Busy()) return;
    if (probe_(server->Name())) {
      server->PingServer();
      // The server is looked up again by key after the ping instead of reusing the pointer, and a
      // missing one is not notified.
      server = systems->FindServer(key);
      if (server && server->SessionState() != kServerNotResponding) {
        systems->Notify(kNoteElementChanged, server);
        due_.erase(key);
        continue;
      }
    }
    // Still not answering: looked at again later, up to the longest pause.
    it = due_.find(key);
    if (it == due_.end()) continue;
    // Pauses run 2s, 4s, 8s, 16s, 32s, then stay at 60s. The next time is taken after the probe
    // and ping, so their duration does not shorten the wait.
    it->second.pause = std::min<std::chrono::seconds>(it->second.pause * 2, kLongestPause);
    it->second.at = std::chrono::steady_clock::now() + it->second.pause;
  }
}

}  // namespace vmr::console
