// Change name of an array: the dialog's caption and checks, and the rename request.
//
// What a caller may rely on: a name is accepted only trimmed of blanks, non-empty, at
// most kMaxArrayNameChars characters and unlike every array name of the document (the
// array's own included, by exact comparison); the refusal carries the message to show.
// The request is zero-filled and holds the name whole (never cut).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/service_records.h"

namespace vmr::console::config {

class CScDoc;
class RUIArray;

// The name edit takes at most this many characters.
inline constexpr size_t kMaxArrayNameChars = 15;

using AliasRequest = std::array<uint8_t, api::alias_request::kWireSize>;

// The alias request of command 16 for the array element; false (request untouched)
// when the name does not fit the request's field.
bool BuildAliasRequest(int32_t element, std::string_view name, AliasRequest& out);

class ChangeNameModel {
 public:
  // `array` and `doc` are not owned; `doc` may be null (no duplicate test).
  ChangeNameModel(RUIArray* array, const CScDoc* doc);

  // "Change name - <kind> - <name>".
  std::string Caption() const;
  const std::string& InitialName() const { return name_; }

  struct Answer {
    bool accepted = false;
    std::string name;     // trimmed
    std::string message;  // the refusal
  };
  Answer Accept(std::string_view typed) const;

  // After a notification naming the array: re-reads its name (the caption follows).
  void Reread();
  // Re-reads the array; false when it has gone.
  bool ArrayStillThere();
  RUIArray* Array() const { return array_; }

 private:
  RUIArray* array_;
  const CScDoc* doc_;
  std::string name_;
};

}  // namespace vmr::console::config
