// Change LUN of an array: the dialog's text and list (the free LUNs of the array's
// adapter), strict reading of the chosen entry, and the request of command 43.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/service_records.h"
#include "console/config/objects/ui_adapter.h"

namespace vmr::console::config {

class RUIArray;

using LunRequest = std::array<uint8_t, api::lun_request::kWireSize>;

// The request for the array element and the new LUN; every other byte zero.
LunRequest BuildLunRequest(int32_t element, uint8_t lun);

class ChangeLunModel {
 public:
  explicit ChangeLunModel(RUIArray* array);
  // "Array <name> at <current LUN>".
  std::string Text() const;
  // The entries of the "Change to:" list, in number order; the first is selected.
  const std::vector<LunItem>& Choices() const { return choices_; }
  // OK with the selected entry (-1: none): the LUN it names, or nothing (the dialog
  // stays open) without a selection or when the entry is not a LUN number.
  std::optional<uint8_t> Accept(int selected) const;

 private:
  RUIArray* array_;
  std::vector<LunItem> choices_;
};

}  // namespace vmr::console::config
