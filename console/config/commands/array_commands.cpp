#include "console/config/commands/array_commands.h"

#include "api/service_records.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_array.h"
#include "console/core/files/sheet_strings.h"
#include "console/core/files/string_table.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/console_status.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console::config {

namespace {
template <size_t N>
CommandOutcome Send(const CScDoc& doc, uint32_t code, std::array<uint8_t, N>& request,
                    const CommandScreen& screen) {
  RSystemDictionary* systems = theDataStore ? theDataStore->Systems() : nullptr;
  RSystemElement* server = systems ? systems->FindServer(doc.ServerKey()) : nullptr;
  if (!server) return CommandOutcome::kRefused;
  // The call's own status: the box it raises may read the configuration again (and so
  // set the server's last status) before it returns.
  const uint32_t status = server->Execute(code, request.data(), N);
  if (status == kStatusOk) return CommandOutcome::kSent;
  // A change the server refused as meant for an earlier configuration: the
  // dispatcher's error box says the configuration changed, and it is read again.
  if (status == api::kStatusStaleStamp) return CommandOutcome::kConfigChanged;
  if (screen.show && screen.status_text) screen.show(screen.status_text(status));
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
  // A change of configuration is said once: by this command's own box, or by the
  // service's refusal of the name; the configuration is then read again in silence.
  doc.EndCommand(outcome != CommandOutcome::kConfigChanged);
  return outcome;
}

CommandOutcome RunChangeLun(CScDoc& doc, RUIArray* array, const CommandScreen& screen) {
  if (!array || !screen.lun_dialog) return CommandOutcome::kNotRun;
  doc.BeginCommand();
  CommandOutcome outcome = CommandOutcome::kCancelled;
  ChangeLunModel model(array);
  bool refused_as_stale = false;
  if (std::optional<uint8_t> lun = screen.lun_dialog(model)) {
    if (!screen.ask || !screen.ask(std::string(ConsoleString(kStrLunQuestion)))) {
      outcome = CommandOutcome::kCancelled;
    } else if (doc.ConfigChanged()) {
      outcome = CommandOutcome::kConfigChanged;
    } else {
      LunRequest request = BuildLunRequest(array->GetKey().Element(), *lun);
      outcome = Send(doc, CMD_CHANGE_UNIT_NUMBER, request, screen);
      // The service's refusal for a changed configuration has been said.
      refused_as_stale = outcome == CommandOutcome::kConfigChanged;
    }
  }
  doc.EndCommand(!refused_as_stale);
  return outcome;
}

}  // namespace vmr::console::config
