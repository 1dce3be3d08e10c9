// The data object of the server itself, the root of both configuration trees.
#pragma once

#include <cstdint>
#include <string>

#include "console/config/objects/ui_data.h"

namespace vmr::console::config {

struct ServerInformation {
  std::string server_name;
  std::string state;
  int32_t picture = 0;
  std::string os;
};

class RUIServer : public RUIData {
 public:
  static constexpr UIClass kClass = UIClass::kServer;
  // Fetches the element at once.
  explicit RUIServer(const RElementKey& key);

  void Refresh() override;
  bool GetDisplayRow(RUIDisplayInfo& row) override;
  void Update(RSubject*, uint32_t, void*) override {}
  bool GetInformation(ServerInformation& out) const;
};

}  // namespace vmr::console::config
