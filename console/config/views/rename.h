// Renaming an array in place: the checks on the typed text and the request of
// command 16 (the element number and a 33-byte zero-filled name).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "api/service_records.h"
#include "console/config/wizard/create_array_wizard.h"

namespace vmr::console::config {

class CScDoc;
class RUIArray;

using RenameRequest = std::array<uint8_t, api::alias_request::kWireSize>;

struct RenameCheck {
  bool accepted = false;
  std::string name;  // the trimmed text
  Message message;   // why it was refused, when it says anything
};

// Refused silently when the text is empty or the array's own name, or when the array
// may not be renamed; with 61289 when longer than 15 characters, with 61288 when
// another array has the name.
RenameCheck CheckRename(const CScDoc& doc, const RUIArray& array, const std::string& typed);
RenameRequest MakeRenameRequest(const RUIArray& array, const std::string& name);

}  // namespace vmr::console::config
