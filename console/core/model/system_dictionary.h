// The dictionary of managed servers (slot 1). Inserting gives a server a fresh key;
// adding a server checks it and builds its tree; removing one closes its session.
// Each server added or removed is written to the store's server list at once.
// It registers the periodic connection check with the tick scheduler.
#pragma once

#include <string>

#include "console/core/model/element_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/timer_list.h"

namespace vmr::console {

inline constexpr int32_t kPingTickMs = 10000;

class RSystemDictionary : public RElementDictionary, public RTickClient {
 public:
  RSystemDictionary();
  ~RSystemDictionary() override;

  RElementKey Insert(const RElement& element) override;
  void ApplyOp(uint32_t op, RElement* element) override;

  // The first server whose name equals `name` without regard to case.
  RSystemElement* FindByName(const std::string& name) const;
  RSystemElement* FindServer(const RElementKey& key) const;
  std::vector<RSystemElement*> Servers() const;
  // CheckServer on every server.
  void CheckAll();
  // Every 10 s: when the ping interval has passed since the last check, each server
  // gets a connection check.
  void OnTick(RTimerList* scheduler) override;
  // A new ping interval (the preferences), counted from the last check.
  void SetPingMinutes(int32_t minutes) { ping_minutes_ = minutes; }
  // Before the dictionaries go: every server drops its child links and stops its
  // events (code 38); then the dictionary empties and leaves the scheduler.
  void Shutdown();

 private:
  // Writes the store's server list when this is the store's dictionary and the
  // store keeps servers in its file (not the local-only console).
  void SaveList();

  bool shut_down_ = false;
  int32_t ping_minutes_ = -1;  // from the store at the first tick, then as set
  int64_t last_check_ = 0;     // store clock
};

bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace vmr::console
