// The Activity window's view of one server in the console's data store: the jobs the
// store holds for it, the names of their targets, and console commands on it.
#pragma once

#include "console/monitor/settings/activity/activity_model.h"

namespace vmr::console {

class StoreActivityPort : public ActivityPort {
 public:
  explicit StoreActivityPort(const RElementKey& server) : server_(server) {}
  std::vector<ActivityJob> ServerJobs() override;
  bool FindJob(const RElementKey& key, ActivityJob* job) override;
  bool TargetName(int32_t type, uint32_t index, std::string* name) override;
  bool Command(uint32_t code, uint8_t* request, size_t size) override;

 private:
  RElementKey server_;
};

}  // namespace vmr::console
