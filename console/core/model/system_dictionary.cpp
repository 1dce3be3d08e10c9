/*
 * Runs the server dictionary. Added servers are keyed here and checked once before they are kept.
 * Removals disconnect a server and drop its links first. Every change to the list is written out
 * through the data store. A timer tick pings each server after the configured interval, and
 * Shutdown, also run by the destructor, unlinks all servers and leaves the timer list.
 */
#include "console/core/model/system_dictionary.h"

#include <strings.h>

#include "console/core/model/notification_codes.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console {

bool EqualsNoCase(const std::string& a, const std::string& b) {
  // The sizes must match first, so "Alpha" equals "ALPHA" but not "Alphas".
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

RSystemDictionary::RSystemDictionary() : RElementDictionary(kTypeSystem) {
  // Registered for ticks every kPingTickMs, and removed again in Shutdown.
  if (theTimerList) theTimerList->Add(static_cast<RTickClient*>(this), kPingTickMs, nullptr, false);
}

RSystemDictionary::~RSystemDictionary() { Shutdown(); }

RElementKey RSystemDictionary::Insert(const RElement& element) {
  auto copy = element.Copy();
  // Whatever key the caller's element carried is replaced by a fresh one, and the dictionary
  // stores a copy, not the caller's element.
  copy->SetKey(NewKey(0));
  return RElementDictionary::Insert(*copy);
}

RSystemElement* RSystemDictionary::FindServer(const RElementKey& key) const {
  return dynamic_cast<RSystemElement*>(Find(key));
}

RSystemElement* RSystemDictionary::FindByName(const std::string& name) const {
  for (const auto& [key, element] : elements_) {
    auto* s = static_cast<RSystemElement*>(element.get());
    if (EqualsNoCase(s->Name(), name)) return s;
  }
  return nullptr;
}

std::vector<RSystemElement*> RSystemDictionary::Servers() const {
  std::vector<RSystemElement*> out;
  for (const auto& [key, element] : elements_) out.push_back(static_cast<RSystemElement*>(element.get()));
  return out;
}

void RSystemDictionary::ApplyOp(uint32_t op, RElement* element) {
  const uint32_t plain = op & 0x00FFFFFF;
  auto* caller = dynamic_cast<RSystemElement*>(element);
  if (plain == kOpAddServer && caller) {
    // A name already listed, compared ignoring case, is refused with an error notice and the
    // failed state on the caller.
    if (FindByName(caller->Name())) {
      Notify(kNoteShowError, caller);
      caller->SetState(kServerAddFailed);
      return;
    }
    RElementKey key = Insert(*caller);
    RSystemElement* stored = FindServer(key);
    // The adding flag is raised only for the duration of the first check.
    if (stored) stored->Flags().adding = 1;
    if (stored && stored->CheckServer()) {
      // The server is looked up again by key after each call that reaches it, so no pointer from
      // before the call is used.
      stored = FindServer(key);
      if (stored) {
        stored->Flags().adding = 0;
        caller->CopyFrom(*stored);
        Current().CopyFrom(*stored);
        Notify(kNoteElementChanged, stored);
        SaveList();
        return;
      }
    }
    // Why it could not be reached goes to the caller with the failure.
    if ((stored = FindServer(key))) caller->SetLastStatus(stored->LastStatus());
    TakeOut(key);
    caller->SetState(kServerAddFailed);
    return;
  }
  if (plain == kOpRemoveServer && caller) {
    // While the store is busy, removal is refused and the caller is told with the add-failed
    // state.
    if (theDataStore && theDataStore->Busy()) {
      caller->SetState(kServerAddFailed);
      return;
    }
    RSystemElement* stored = FindServer(caller->Key());
    if (!stored) return;
    const RElementKey key = stored->Key();
    // The order is: disconnect, drop child links, announce the removal, then remove the entry and
    // write the list.
    stored->Execute(CMD_DISCONNECT);
    if ((stored = FindServer(key))) stored->RemoveAllChildLinks();
    if ((stored = FindServer(key))) stored->Execute(CMD_NOTIFY_REMOVE_ACTIVE);
    Remove(key);
    SaveList();
    return;
  }
  RElementDictionary::ApplyOp(op, element);
}

void RSystemDictionary::SaveList() {
  // Written at once (whole, replacing the file atomically): a console that is killed
  // keeps the servers it was given. The local-only console's file holds no servers.
  if (theDataStore && theDataStore->Systems() == this && !theDataStore->LocalOnly()) {
    theDataStore->WriteServerList();
  }
}

void RSystemDictionary::CheckAll() {
  std::vector<RElementKey> keys;
  // Keys are gathered first, so a check that changes the dictionary does not disturb the walk.
  for (const auto& [key, element] : elements_) keys.push_back(key);
  for (const RElementKey& key : keys) {
    if (RSystemElement* s = FindServer(key)) s->CheckServer();
  }
}

void RSystemDictionary::OnTick(RTimerList*) {
  if (!theDataStore) return;
  // A negative value means not read yet, so the interval is fetched from the store on the first
  // tick.
  if (ping_minutes_ < 0) ping_minutes_ = theDataStore->PingMinutes();
  const int64_t now = theDataStore->StoreClock();
  if (last_check_ == 0) last_check_ = now;
  // The first tick only stamps the time. With 5 ping minutes, servers are pinged once the clock
  // has moved more than 300 past the last check.
  if (now - last_check_ <= static_cast<int64_t>(ping_minutes_) * 60) return;
  last_check_ = now;
  std::vector<RElementKey> keys;
  for (const auto& [key, element] : elements_) keys.push_back(key);
  for (const RElementKey& key : keys) {
    // Each server gets its connection check.
    if (RSystemElement* s = FindServer(key)) s->PingServer();
  }
}

void RSystemDictionary::Shutdown() {
  // The flag lets the destructor call this again after an explicit shutdown without effect.
  if (shut_down_) return;
  shut_down_ = true;
  std::vector<RElementKey> keys;
  for (const auto& [key, element] : elements_) keys.push_back(key);
  for (const RElementKey& key : keys) {
    if (RSystemElement* s = FindServer(key)) s->RemoveAllChildLinks();
    if (RSystemElement* s = FindServer(key)) s->Execute(CMD_NOTIFY_REMOVE_ACTIVE);
  }
  Clear();
  if (theTimerList) theTimerList->Remove(static_cast<RTickClient*>(this));
}

}  // namespace vmr::console
