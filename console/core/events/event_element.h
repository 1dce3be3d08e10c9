// One event of a server: the service's 256-byte event record as received, the key
// of the server it belongs to, the server's name and whether the console has
// renumbered it yet. Its state is 2 for an event of the service, 0 and 1 for the
// console's own connection-restored and connection-lost events, 3 for a request to
// re-check the server. Never written to a file.
#pragma once

#include <array>
#include <string>

#include "api/api_records.h"
#include "console/core/model/element.h"

namespace vmr::console {

inline constexpr int32_t kEventStateRestored = 0;
inline constexpr int32_t kEventStateLost = 1;
inline constexpr int32_t kEventStateService = 2;
inline constexpr int32_t kEventStateRecheck = 3;

class REventElement : public RElement {
 public:
  REventElement() : RElement(kTypeEvent) { SetState(kEventStateService); }
  std::unique_ptr<RElement> NewSpecies() const override { return std::make_unique<REventElement>(); }
  void CopyFrom(const RElement& other) override;

  const api::ApiEvent& Event() const { return event_; }
  api::ApiEvent& MutableEvent() { return event_; }
  void SetEvent(const uint8_t* event) { std::copy(event, event + api::kEventSize, event_.begin()); }
  uint32_t Number() const;
  void SetNumber(uint32_t number);

  const RElementKey& ServerKey() const { return server_key_; }
  void SetServerKey(const RElementKey& key) { server_key_ = key; }
  const std::string& ServerName() const { return server_name_; }
  void SetServerName(std::string name) { server_name_ = std::move(name); }
  bool Numbered() const { return numbered_ != 0; }
  void SetNumbered(bool numbered) { numbered_ = numbered ? 1 : 0; }

  // Orders events by their 32-bit number, unsigned.
  int CompareTo(const REventElement& other) const;

 private:
  api::ApiEvent event_{};
  RElementKey server_key_;
  std::string server_name_;
  uint32_t numbered_ = 0;
};

}  // namespace vmr::console
