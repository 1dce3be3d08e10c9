/*
 * Sends the create-array, create-spare, force-spare and expand-migrate choices to the server. Each
 * sender first checks whether the configuration changed while the dialog was open. Execute finds
 * the server in the global data store by the document's server key and maps status 0 to kSent and
 * any other status to kRefused. Force-spare and expand-migrate instead act through the array
 * object found in the document's lists. Any failed lookup returns a default SendOutcome:
 * kNotSendable with no message.
 */
#include "console/config/dialogs/config_commands.h"

#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/wizard/create_request.h"
#include "console/core/files/string_table.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console::config {

namespace {

SendOutcome Execute(CScDoc& doc, uint32_t code, uint8_t* request, size_t size) {
  SendOutcome out;
  RSystemElement* server = theDataStore ? theDataStore->Systems()->FindServer(doc.ServerKey()) : nullptr;
  if (!server) return out;
  out.status = server->Execute(code, request, size);
  out.result = out.status == 0 ? SendResult::kSent : SendResult::kRefused;
  return out;
}

// Brings the document up to date inside the open bracket.
void Reload(CScDoc& doc) {
  // EndCommand(false) followed by BeginCommand leaves the caller's bracket open, now over fresh
  // data.
  doc.EndCommand(false);
  doc.BeginCommand();
}

RUIData* Find(CScDoc& doc, DocKind kind, int32_t element) {
  return doc.List(kind).FindByKey(RElementKey(doc.ServerKey().System(), element));
}

}  // namespace

SendOutcome SendCreateArray(CScDoc& doc, CreateArrayWizard& wizard) {
  SendOutcome out;
  CreateArrayRequest request;
  // A request that cannot be built reports the element limit; nothing is sent and the document is
  // left as it was.
  if (!BuildCreateRequest(wizard, request)) {
    out.message = MakeMessage(kCfgTooManyElements, static_cast<int>(api::create_request::kMaxElements));
    return out;
  }
  // Only this sender reloads the document and refreshes the wizard; the message says whether the
  // wizard's choices survived the refresh.
  if (doc.ConfigChanged()) {
    Reload(doc);
    const bool kept = wizard.Refresh(CollectFacts(doc));
    out.result = SendResult::kConfigChanged;
    out.message = MakeMessage(kept ? kCfgConfigChanged : kCfgMembersChanged);
    return out;
  }
  return Execute(doc, CMD_CREATE_ARRAY, request.data(), request.size());
}

SendOutcome SendCreateSpare(CScDoc& doc, const CreateSpareModel& model) {
  // Unlike the other senders, this one returns no message and does not reload the document.
  if (doc.ConfigChanged()) return {SendResult::kConfigChanged, 0, {}};
  CreateSpareRequest request = model.Request();
  return Execute(doc, model.Code(), request.data(), request.size());
}

SendOutcome SendForceSpare(CScDoc& doc, int32_t array, int32_t member) {
  if (doc.ConfigChanged()) return {SendResult::kConfigChanged, 0, MakeMessage(kCfgConfigChanged)};
  auto* a = Find(doc, kDocArrays, array);
  auto* d = Find(doc, kDocDevices, member);
  RUIArray* object = a ? a->As<RUIArray>() : nullptr;
  RUIScsi* drive = d ? d->As<RUIScsi>() : nullptr;
  if (!object || !drive) return {};
  SendOutcome out;
  out.result = object->DownDrive(drive) ? SendResult::kSent : SendResult::kRefused;
  return out;
}

SendOutcome SendExpandMigrate(CScDoc& doc, const ExpandMigrateModel& model) {
  // The model's own check runs before the configuration check, so a missing target level is
  // reported even when the configuration changed.
  if (Message m = model.Ok()) return {SendResult::kNotSendable, 0, m};
  if (doc.ConfigChanged()) return {SendResult::kConfigChanged, 0, MakeMessage(kCfgConfigChanged)};
  auto* a = Find(doc, kDocArrays, model.Array().element);
  RUIArray* object = a ? a->As<RUIArray>() : nullptr;
  if (!object) return {};
  std::vector<const RUIScsi*> drives;
  // Every chosen drive must still be a device in the document; a single missing drive abandons the
  // whole send.
  for (int32_t e : model.Chosen()) {
    RUIData* d = Find(doc, kDocDevices, e);
    if (!d || !d->As<RUIScsi>()) return {};
    drives.push_back(d->As<RUIScsi>());
  }
  SendOutcome out;
  out.result = object->ExpandMigrate(model.TargetType(), drives, model.Schedule().data())
                   ? SendResult::kSent
                   : SendResult::kRefused;
  return out;
}

}  // namespace vmr::console::config
