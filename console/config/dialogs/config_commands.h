// Sending what a wizard or dialog chose, inside the document's command bracket (the
// caller has called BeginCommand before the dialog opened and calls EndCommand when
// it closes). A refused request leaves the dialog open with its choices; the command
// layer has already shown the status's text from the message catalogue.
//
// When the configuration changed while the dialog was open, nothing is sent: the
// document is brought up to date (its bracket closed and opened again) and the
// wizard's choices are refreshed, so that it never names a drive that is no longer
// free.
#pragma once

#include <cstdint>

#include "console/config/dialogs/expand_migrate.h"
#include "console/config/dialogs/spare_dialogs.h"
#include "console/config/wizard/create_array_wizard.h"

namespace vmr::console::config {

class CScDoc;

enum class SendResult {
  kSent,           // the service accepted the request
  kRefused,        // the service answered a status (in `status`)
  kConfigChanged,  // nothing sent; the choices were refreshed
  kNotSendable,    // nothing sent; `message` says why
};

struct SendOutcome {
  SendResult result = SendResult::kNotSendable;
  uint32_t status = 0;
  Message message;
};

// Command 4 with the wizard's request.
SendOutcome SendCreateArray(CScDoc& doc, CreateArrayWizard& wizard);
// Command 6 or 41. A configuration change drops it without a message.
SendOutcome SendCreateSpare(CScDoc& doc, const CreateSpareModel& model);
// Command 44 for the member: a spare takes its place.
SendOutcome SendForceSpare(CScDoc& doc, int32_t array, int32_t member);
// Command 18 with the target, the chosen drives and the schedule bytes.
SendOutcome SendExpandMigrate(CScDoc& doc, const ExpandMigrateModel& model);

}  // namespace vmr::console::config
