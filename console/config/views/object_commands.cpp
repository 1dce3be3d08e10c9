/*
 * Runs the configuration window's object commands that need only the question box, plus the test
 * that enables the server menu's create commands. Most commands open the document's command
 * bracket, ask through AskUser, check ConfigChanged after the answer, and only then send, either
 * through the object or as a raw request to the data store under the document's server key. Job
 * commands build their request with PrepareJob, whose schedule callback can cancel the command
 * before its last question.
 */
#include "console/config/views/object_commands.h"

#include <array>
#include <cstdio>

#include "api/service_records.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/views/context_menu.h"
#include "console/core/files/string_table.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace {

// Kinds of the question box (ui_data.h).
constexpr int kInformation = 0;
constexpr int kYesNo = 1;

constexpr uint32_t kTxtBlinking = 639;
constexpr uint32_t kTxtDownDrive = 61293;
constexpr uint32_t kTxtPartitions = 61300;
constexpr uint32_t kTxtNoPartitions = 61301;
constexpr uint32_t kTxtDriveKnown = 61302;
constexpr uint32_t kTxtDriveNotKnown = 61303;
constexpr uint32_t kTxtInitialize = 61351;
constexpr uint32_t kTxtReconstruct = 61352;
constexpr uint32_t kTxtVerifyUnsafe = 61359;
constexpr uint32_t kTxtVerify = 61360;
constexpr uint32_t kTxtFirstVirtual = 61364;
constexpr uint32_t kTxtDeleteArray = 61369;
constexpr uint32_t kTxtUnknownPartitions = 61370;
constexpr uint32_t kTxtHasPartitions = 61371;
constexpr uint32_t kTxtReconstructUnsafe = 61375;
constexpr uint32_t kTxtTestSpares = 61390;
constexpr uint32_t kTxtSpareBlinking = 61391;
constexpr uint32_t kTxtDeleteSpare = 61392;
constexpr uint32_t kTxtReactivate = 61407;
constexpr uint32_t kTxtArrayKnown = 61410;
constexpr uint32_t kTxtArrayNotKnown = 61411;

std::string TextOf(uint32_t id) { return std::string(ConsoleString(id)); }
bool Ask(uint32_t id) { return AskUser(TextOf(id), kYesNo); }
void Show(const std::string& text) { AskUser(text, kInformation); }

// Sends all N bytes of the fixed-size request; with no data store nothing is sent and the result
// is false.
template <size_t N>
bool Submit(const CScDoc& doc, uint32_t code, std::array<uint8_t, N>& request) {
  return theDataStore && theDataStore->SubmitCommand(doc.ServerKey(), code, request.data(), N);
}

// The element is written as four bytes through StoreU32 and the mode as one byte; every other byte
// stays zero.
bool SubmitBlink(const CScDoc& doc, int32_t element, uint8_t mode) {
  namespace b = api::blink_request;
  std::array<uint8_t, b::kWireSize> request{};
  platform::StoreU32(request.data() + b::kElement, static_cast<uint32_t>(element));
  request[b::kMode] = mode;
  return Submit(doc, CMD_BLINK_LIGHT, request);
}

// One bracket around the question: Yes, with the configuration unchanged meanwhile,
// runs `send`; a change seen during the question ends the command with its message.
template <typename Send>
bool AskThenSend(CScDoc& doc, uint32_t question, Send send) {
  doc.BeginCommand();
  // The short-circuit order matters: No asks nothing more, a configuration change seen after the
  // answer skips `send`, and the bracket closes with true on all three paths.
  const bool sent = Ask(question) && !doc.ConfigChanged() && send();
  doc.EndCommand(true);
  return sent;
}

// Two lines, each chosen by one flag bit (kPartOsPartitions, then kPartKnownToOs); the caller
// supplies the array or drive wording for the second line.
std::string PartitionMessage(uint32_t flags, uint32_t known, uint32_t not_known) {
  return TextOf(flags & api::kPartOsPartitions ? kTxtPartitions : kTxtNoPartitions) + "\n" +
         TextOf(flags & api::kPartKnownToOs ? known : not_known);
}

// The string-table text serves as a printf format that receives the array's name; the result is
// cut to 511 bytes plus the terminator.
std::string HasPartitionsText(const RUIArray& array) {
  char text[512];
  std::snprintf(text, sizeof text, TextOf(kTxtHasPartitions).c_str(), array.Name().c_str());
  return text;
}

}  // namespace

// Zero-fills first, so every field left unset reads 0; then it writes the kind, medium priority,
// an immediate start and the 32-bit target.
bool PrepareJob(JobRequest& request, uint8_t kind, int32_t target, const std::string& target_name,
                const ScheduleJob& schedule) {
  namespace jr = api::job_request;
  request.fill(0);
  request[jr::kKind] = kind;
  // The job record's schedule fields are offsets within that record, so subtracting
  // api::job::kSchedule moves them onto the request's own schedule block at jr::kSchedule.
  request[jr::kSchedule + (api::job::kPriority - api::job::kSchedule)] = api::kPriorityMedium;
  platform::StoreU32(request.data() + jr::kSchedule + (api::job::kFlags - api::job::kSchedule),
                     api::kSchedImmediate);
  platform::StoreU32(request.data() + jr::kParams + api::job_param::kTarget, static_cast<uint32_t>(target));
  // A new verification fixes parity unless its schedule says otherwise.
  if (kind == api::kJobVerify) request[jr::kParams + api::job_param::kAutofix] = 1;
  // Without a callback the defaults stand and the job goes ahead; with one, a false return cancels
  // it.
  return !schedule || schedule(target_name, kind, request);
}

bool RunArrayCheckPartition(RUIArray* array) {
  if (!array || !array->CanCheckPartition() || !array->CheckPartition()) return false;
  Show(PartitionMessage(array->PartitionFlags(), kTxtArrayKnown, kTxtArrayNotKnown));
  return true;
}

bool RunArrayInitialize(CScDoc& doc, RUIArray* array) {
  if (!array) return false;
  // The partition state is refreshed first, so CanInitialize judges the current partitions; a
  // refusal shows its message and reloads the document with no bracket open.
  array->CheckPartition();
  if (!array->CanInitialize()) {
    Show(HasPartitionsText(*array));
    doc.Reload();
    return false;
  }
  doc.BeginCommand();
  if (!Ask(kTxtInitialize)) {
    // A No closes the bracket with false, unlike every other path in these commands.
    doc.EndCommand(false);
    return false;
  }
  const bool sent = !doc.ConfigChanged() && array->Initialize();
  doc.EndCommand(true);
  return sent;
}

bool RunArrayVerify(CScDoc& doc, RUIArray* array, const ScheduleJob& schedule) {
  if (!array) return false;
  // Every question is asked inside the bracket: a reload meanwhile then waits for the
  // command's end instead of destroying the array under it.
  doc.BeginCommand();
  // Order: the unsafe-shutdown question (only for an array not shut down properly), then the
  // schedule callback, then the verify question, then the change check; any refusal ends the chain
  // with nothing sent.
  bool sent = false;
  JobRequest request;
  if ((!array->NotShutDownProperly() || Ask(kTxtVerifyUnsafe)) &&
      PrepareJob(request, api::kJobVerify, array->GetKey().Element(), array->Name(), schedule) &&
      Ask(kTxtVerify) && !doc.ConfigChanged())
    sent = Submit(doc, CMD_VERIFY, request);
  doc.EndCommand(true);
  return sent;
}

bool RunArrayReconstruct(CScDoc& doc, RUIArray* array, const ScheduleJob& schedule) {
  if (!array) return false;
  doc.BeginCommand();
  bool sent = false;
  JobRequest request;
  if ((!array->NotShutDownProperly() || Ask(kTxtReconstructUnsafe)) &&
      PrepareJob(request, api::kJobReconstruct, array->GetKey().Element(), array->Name(), schedule) &&
      Ask(kTxtReconstruct)) {
    // Unlike verify, a change seen after the answers is reported before the bracket closes, and
    // the request goes through the array's Reconstruct instead of straight to the store.
    if (doc.ConfigChanged())
      ShowConfigChanged();
    else
      sent = array->Reconstruct(request);
  }
  doc.EndCommand(true);
  return sent;
}

bool RunMakeFirstVirtual(CScDoc& doc, RUIArray* array) {
  if (!array) return false;
  // The request is built before asking, so the lambda only sends; it carries the array's element
  // and the fixed LUN value kFirstVirtual.
  std::array<uint8_t, api::lun_request::kWireSize> request{};
  platform::StoreU32(request.data() + api::lun_request::kArray, static_cast<uint32_t>(array->GetKey().Element()));
  request[api::lun_request::kLun] = api::lun_request::kFirstVirtual;
  return AskThenSend(doc, kTxtFirstVirtual, [&] { return Submit(doc, CMD_CHANGE_UNIT_NUMBER, request); });
}

bool RunArrayBlink(CScDoc& doc, RUIArray* array) {
  if (!array) return false;
  const int32_t element = array->GetKey().Element();
  // Start is sent before the bracket opens; if it fails, nothing is shown and no stop is sent.
  if (!SubmitBlink(doc, element, api::blink_request::kBlinkStart)) return false;
  doc.BeginCommand();
  Show(TextOf(kTxtBlinking));
  // The message box keeps the lights on until it is dismissed; the stop is skipped when the
  // configuration changed meanwhile, and the command returns true whether or not the stop
  // succeeds.
  if (!doc.ConfigChanged()) SubmitBlink(doc, element, api::blink_request::kBlinkStop);
  doc.EndCommand(true);
  return true;
}

bool RunArrayReactivate(CScDoc& doc, RUIArray* array) {
  return array && AskThenSend(doc, kTxtReactivate, [array] { return array->Reactivate(); });
}

bool RunArrayDelete(CScDoc& doc, RUIArray* array) {
  if (!array || !array->CanDelete()) return false;
  // Refreshed first, so the flags read next describe the current partitions.
  array->CheckPartition();
  const uint32_t flags = array->PartitionFlags();
  const bool partitions = flags & api::kPartOsPartitions;
  // Partitions known to the system block the delete outright, with no question and no bracket;
  // unknown ones only add a warning line above the delete question.
  if (partitions && (flags & api::kPartKnownToOs)) {
    Show(HasPartitionsText(*array));
    return false;
  }
  std::string question = TextOf(kTxtDeleteArray);
  if (partitions) question = TextOf(kTxtUnknownPartitions) + "\n" + question;
  std::array<uint8_t, api::array_request::kWireSize> request{};
  platform::StoreU32(request.data() + api::array_request::kArray,
                     static_cast<uint32_t>(array->GetKey().Element()));
  doc.BeginCommand();
  const bool sent = AskUser(question, kYesNo) && !doc.ConfigChanged() &&
                    Submit(doc, CMD_DELETE_ARRAY, request);
  doc.EndCommand(true);
  return sent;
}

bool RunSpareBlink(CScDoc& doc, RUISpare* spare) {
  if (!spare || !spare->Blink(true)) return false;
  doc.BeginCommand();
  Show(TextOf(kTxtSpareBlinking));
  // A change seen while the message was up is reported, and the stop is not sent.
  if (doc.ConfigChanged())
    ShowConfigChanged();
  else
    spare->Blink(false);
  doc.EndCommand(true);
  return true;
}

bool RunTestSpares(CScDoc& doc, RUISpare* spare, const ScheduleJob& schedule) {
  if (!spare) return false;
  doc.BeginCommand();
  bool sent = false;
  JobRequest request;
  // Every spare is tested: no target, no spare named.
  if (PrepareJob(request, api::kJobTestSpares, 0, std::string(), schedule) && Ask(kTxtTestSpares)) {
    if (doc.ConfigChanged())
      ShowConfigChanged();
    else
      sent = spare->TestSpares(request);
  }
  doc.EndCommand(true);
  return sent;
}

bool RunSpareDelete(CScDoc& doc, RUISpare* spare) {
  if (!spare) return false;
  doc.BeginCommand();
  bool sent = false;
  if (Ask(kTxtDeleteSpare)) {
    // A change seen after Yes is reported, and the spare is not deleted.
    if (doc.ConfigChanged())
      ShowConfigChanged();
    else
      sent = spare->Delete();
  }
  doc.EndCommand(true);
  return sent;
}

bool RunDeviceBlink(CScDoc& doc, RUIScsi* device) {
  if (!device) return false;
  doc.BeginCommand();
  // Here the start happens inside the bracket, and the command returns whether blinking started,
  // not whether it stopped.
  const bool on = device->BlinkOn();
  if (on) {
    Show(TextOf(kTxtBlinking));
    if (!doc.ConfigChanged()) device->BlinkOff();
  }
  doc.EndCommand(true);
  return on;
}

bool RunDeviceCheckPartition(RUIScsi* device) {
  if (!device || !device->CheckPartition()) return false;
  Show(PartitionMessage(device->PartitionFlags(), kTxtDriveKnown, kTxtDriveNotKnown));
  return true;
}

bool RunDownDrive(CScDoc& doc, RUIScsi* device) {
  return device && AskThenSend(doc, kTxtDownDrive, [device] { return device->DownDrive(); });
}

bool RunBatteryRecondition(CScDoc& doc, RUIAdapter* adapter, const ScheduleJob& schedule) {
  if (!adapter) return false;
  // No question is asked: the schedule callback is the only place the user can cancel.
  doc.BeginCommand();
  bool sent = false;
  JobRequest request;
  // The server and model names form the label that the schedule callback receives as the target
  // name.
  const std::string title = adapter->GetServerName() + " - " + adapter->GetModelName();
  if (PrepareJob(request, api::kJobBatteryRecondition, adapter->GetKey().Element(), title, schedule) &&
      !doc.ConfigChanged())
    sent = Submit(doc, CMD_BATTERY_RECONDITION, request);
  doc.EndCommand(true);
  return sent;
}

bool ServerCommandEnabled(const CScDoc& doc, uint32_t command) {
  // Only the two create commands depend on the adapters; every other command is enabled.
  if (command != kIdCreateArray && command != kIdCreateSpare) return true;
  // The first adapter that can do it enables the command; a document with no adapters disables
  // both.
  for (const auto& object : doc.List(kDocAdapters).Objects()) {
    const RUIAdapter* a = object->As<RUIAdapter>();
    if (a && (command == kIdCreateArray ? a->CanCreateArray() : a->CanCreateSpare())) return true;
  }
  return false;
}

}  // namespace vmr::console::config
