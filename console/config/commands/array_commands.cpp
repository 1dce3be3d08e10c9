#include "console/config/commands/array_commands.h"

#include "api/service_records.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_array.h"
#include "console/core/files/sheet_strings.h"
#include "console/core/files/string_table.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console::config {

namespace {
template <size_t N>
CommandOutcome Send(const CScDoc& doc, uint32_t code, std::array<uint8_t, N>& request,
                    const CommandScreen& screen) {
  if (!theDataStore) return CommandOutcome::kRefused;
  if (theDataStore->SubmitCommand(doc.ServerKey(), code, request.data(), N))
    return CommandOutcome::kSent;
  const RSystemElement* server =
      theDataStore->Systems() ? theDataStore->Systems()->FindServer(doc.ServerKey()) : nullptr;
  // A change the server refused as meant for an earlier configuration: the
  // dispatcher's error box says the configuration changed, and it is read again.
  if (server && server->LastStatus() == api::kStatusStaleStamp) return CommandOutcome::kConfigChanged;
  if (server && screen.show && screen.status_text) screen.show(screen.status_text(server->LastStatus()));
  return CommandOutcome::kRefused;
}

bool ShowIfConfigChanged(const CScDoc& doc, const CommandScreen& screen) {
  if (!doc.ConfigChanged()) return false;
  if (screen.config_changed) screen.config_changed();
  return true;
}
}  // namespace

CommandOutcome RunRename(CScDoc& doc, RUIArray* array, const CommandScreen& screen) {
  if (!array || !screen.rename_dialog) return CommandOutcome::kNotRun;
  doc.BeginCommand();
  CommandOutcome outcome = CommandOutcome::kCancelled;
  ChangeNameModel model(array, &doc);
  if (std::optional<std::string> name = screen.rename_dialog(model)) {
    AliasRequest request;
    if (ShowIfConfigChanged(doc, screen)) {
      outcome = CommandOutcome::kConfigChanged;
    } else if (!screen.ask || !screen.ask(std::string(ConsoleString(kStrRenameQuestion)))) {
      outcome = CommandOutcome::kCancelled;
    } else if (ShowIfConfigChanged(doc, screen)) {
      // Another change came while the question was open: the name is not sent over it.
      outcome = CommandOutcome::kConfigChanged;
    } else if (!BuildAliasRequest(array->GetKey().Element(), *name, request)) {
      outcome = CommandOutcome::kRefused;
    } else {
      outcome = Send(doc, CMD_CHANGE_ALIAS, request, screen);
    }
  }
  doc.EndCommand(true);
  return outcome;
}

CommandOutcome RunChangeLun(CScDoc& doc, RUIArray* array, const CommandScreen& screen) {
  if (!array || !screen.lun_dialog) return CommandOutcome::kNotRun;
  doc.BeginCommand();
  CommandOutcome outcome = CommandOutcome::kCancelled;
  ChangeLunModel model(array);
  if (std::optional<uint8_t> lun = screen.lun_dialog(model)) {
    if (!screen.ask || !screen.ask(std::string(ConsoleString(kStrLunQuestion)))) {
      outcome = CommandOutcome::kCancelled;
    } else if (doc.ConfigChanged()) {
      outcome = CommandOutcome::kConfigChanged;
    } else {
      LunRequest request = BuildLunRequest(array->GetKey().Element(), *lun);
      outcome = Send(doc, CMD_CHANGE_UNIT_NUMBER, request, screen);
    }
  }
  doc.EndCommand(true);
  return outcome;
}

}  // namespace vmr::console::config
