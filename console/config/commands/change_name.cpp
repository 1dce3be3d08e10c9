/*
 * Serves the Change name dialog and the alias request. The constructor takes the array's current
 * name, and Caption builds the title from the array's display row and that name. Accept trims and
 * checks the typed name against length and the document's names. Reread and ArrayStillThere
 * refresh the array before reading it.
 */
#include "console/config/commands/change_name.h"

#include "console/config/commands/number_input.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_array.h"
#include "console/core/files/sheet_strings.h"
#include "console/core/files/string_table.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace {
constexpr const char* kCaption = "Change name";
constexpr const char* kJoin = " - ";
}  // namespace

bool BuildAliasRequest(int32_t element, std::string_view name, AliasRequest& out) {
  // The field keeps its terminator.
  if (name.size() >= api::alias_request::kNameSize) return false;
  out.fill(0);
  platform::StoreU32(out.data() + api::alias_request::kArray, static_cast<uint32_t>(element));
  for (size_t i = 0; i < name.size(); ++i)
    out[api::alias_request::kName + i] = static_cast<uint8_t>(name[i]);
  return true;
}

ChangeNameModel::ChangeNameModel(RUIArray* array, const CScDoc* doc) : array_(array), doc_(doc) {
  if (array_) name_ = array_->Name();
}

std::string ChangeNameModel::Caption() const {
  std::string kind;
  if (array_) {
    RUIDisplayInfo row;
    if (array_->GetDisplayRow(row)) {
      // The kind text is the list name without the quoted name.
      kind = row.list_name.substr(0, row.list_name.find(" '"));
    }
  }
  return std::string(kCaption) + kJoin + kind + kJoin + name_;
}

ChangeNameModel::Answer ChangeNameModel::Accept(std::string_view typed) const {
  Answer a;
  // Trimming comes first, so an edit of blanks alone counts as empty.
  a.name = TrimBlanks(typed);
  if (a.name.empty()) {
    a.message = std::string(ConsoleString(kStrNameEmpty));
  } else if (CheckTextFits(a.name, kMaxArrayNameChars) != InputRefusal::kNone) {
    a.message = RefusalReason(InputRefusal::kTooLong, 0, kMaxArrayNameChars);
  } else if (doc_ && doc_->ArrayNameExists(a.name)) {
    a.message = std::string(ConsoleString(kStrNameDuplicate));
  } else {
    a.accepted = true;
  }
  return a;
}

bool ChangeNameModel::ArrayStillThere() {
  if (!array_) return false;
  // Refresh runs before HasRecord so that the answer reflects the array's current record.
  array_->Refresh();
  return array_->HasRecord();
}

void ChangeNameModel::Reread() {
  if (!array_) return;
  array_->Refresh();
  name_ = array_->Name();
}

}  // namespace vmr::console::config
