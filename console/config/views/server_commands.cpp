/*
 * Runs two server-menu commands that need no dialog: a rescan after a yes/no question, and
 * stopping the blinking lights on every adapter. Both open the document's command bracket, check
 * for a configuration change before sending, and close the bracket with true.
 */
#include "console/config/views/server_commands.h"

#include "api/service_records.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_adapter.h"
#include "console/core/files/string_table.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace {
// Kinds of the question box (ui_data.h).
constexpr int kYesNo = 1;
constexpr int kInformation = 0;
constexpr uint8_t kWholeAdapter = 255;

std::string TextOf(uint32_t id) { return std::string(ConsoleString(id)); }
}  // namespace

bool RunRescan(CScDoc& doc) {
  doc.BeginCommand();
  bool done = false;
  if (AskUser(TextOf(kCfgConfirmRescan), kYesNo) && !doc.ConfigChanged()) {
    // The rescan sends no payload; a missing data store counts as a failure and shows the failure
    // message.
    done = theDataStore && theDataStore->SubmitCommand(doc.ServerKey(), CMD_RESCAN_SCSI, nullptr, 0);
    if (!done) AskUser(TextOf(kCfgRescanFailed), kInformation);
  }
  doc.EndCommand(true);
  return done;
}

bool RunUnblinkAll(CScDoc& doc) {
  namespace b = api::blink_request;
  doc.BeginCommand();
  bool ok = false;
  // Sends one stop request per adapter, carrying that adapter's element and kWholeAdapter as its
  // scope; the loop ends at the first failed send.
  for (const auto& object : doc.List(kDocAdapters).Objects()) {
    const RUIAdapter* a = object->As<RUIAdapter>();
    if (!a) continue;
    // Checked before each send, so a change seen partway leaves `ok` at the previous send's
    // result: true if an earlier adapter was stopped, false if none was.
    if (doc.ConfigChanged()) break;
    std::array<uint8_t, b::kWireSize> request{};
    request[b::kScope] = kWholeAdapter;
    platform::StoreU32(request.data() + b::kElement, static_cast<uint32_t>(a->GetKey().Element()));
    request[b::kMode] = b::kBlinkStop;
    ok = theDataStore && theDataStore->SubmitCommand(doc.ServerKey(), CMD_BLINK_LIGHT, request.data(), request.size());
    if (!ok) break;
  }
  doc.EndCommand(true);
  // With no adapters the loop never runs, `ok` stays false and the failure text is shown.
  AskUser(TextOf(ok ? kCfgUnblinkDone : kCfgUnblinkFailed), kInformation);
  return ok;
}

}  // namespace vmr::console::config
