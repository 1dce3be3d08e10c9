/*
 * Serves Pause I/O. The model takes its maximum period from the object's adapter, words the
 * question, and reads the typed seconds strictly into a pause request. RunPauseIo wraps the dialog
 * in the document's command bracket and sends the request only when the configuration has not
 * changed meanwhile.
 */
#include "console/config/commands/pause_io.h"

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/config/commands/number_input.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_adapter.h"
#include "console/core/files/sheet_strings.h"
#include "console/core/files/string_table.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace {
// The dialog's template text, used as the question's format.
constexpr const char* kPauseQuestion =
    "Are you sure you want to pause I/O to all channels on the  %s [PCI bus number: %d] on "
    "%s? The maximum allowable pause period is %d seconds.";
}  // namespace

uint32_t PauseSpinStep(double seconds_held) {
  struct Acceleration {
    double after_seconds;
    uint32_t step;
  };
  // The rows run from the longest hold down, and the first match wins: a 5-second hold gives step
  // 5, 2.5 seconds gives 2, and 1 second gives 1.
  static constexpr Acceleration kAccelerations[] = {{10, 10}, {4, 5}, {2, 2}, {0, 1}};
  for (const Acceleration& a : kAccelerations)
    if (seconds_held >= a.after_seconds) return a.step;
  // Reached only for a negative or NaN hold.
  return 1;
}

uint8_t PauseScope(const RUIData& object) { return object.Class() == UIClass::kScsi ? 255 : 0; }

PauseRequest BuildPauseRequest(int32_t element, uint8_t scope, uint32_t seconds) {
  PauseRequest r{};
  platform::StoreU32(r.data() + api::pause_request::kElement, static_cast<uint32_t>(element));
  r[api::pause_request::kScope] = scope;
  // Integer division drops any part of a unit, and the unit count is clamped to 255 to fit its
  // byte.
  const uint32_t units = seconds / api::comp::adapter::kPauseUnitSeconds;
  r[api::pause_request::kPeriod] = static_cast<uint8_t>(units > 255 ? 255 : units);
  return r;
}

PauseIoModel::PauseIoModel(RUIData* object) : object_(object) {
  // Without an object or adapter, max_seconds_ keeps its initial value.
  if (const RUIAdapter* a = object ? object->GetAdapter() : nullptr)
    max_seconds_ = a->MaxPauseUnits() * api::comp::adapter::kPauseUnitSeconds;
}

std::string PauseIoModel::Question() const {
  const RUIAdapter* a = object_ ? object_->GetAdapter() : nullptr;
  return Format(kPauseQuestion, a ? a->GetModelName().c_str() : "",
                a ? static_cast<int>(a->GetBusNumber()) : 0,
                object_ ? object_->GetServerName().c_str() : "", static_cast<int>(max_seconds_));
}

PauseIoModel::Answer PauseIoModel::Accept(std::string_view text) const {
  Answer a;
  const NumberInput n = ParseNumberInRange(text, kPauseMinSeconds, max_seconds_);
  // When the adapter's maximum is below kPauseMinSeconds, every entry is refused, even one that
  // would otherwise parse.
  if (!n.ok() || max_seconds_ < kPauseMinSeconds) {
    // The dialog names the allowed range itself; the refusal is the message alone.
    a.message = std::string(ConsoleString(kStrInvalidPausePeriod));
    return a;
  }
  a.accepted = true;
  a.request = BuildPauseRequest(object_->GetKey().Element(), PauseScope(*object_), n.value);
  return a;
}

bool PauseIoModel::ObjectLost() const {
  if (!object_) return true;
  object_->Refresh();
  return !object_->HasRecord();
}

PauseOutcome RunPauseIo(CScDoc& doc, RUIData* object, const PauseDialogRun& dialog) {
  if (!object || !dialog) return PauseOutcome::kNotRun;
  doc.BeginCommand();
  PauseIoModel model(object);
  PauseOutcome outcome = PauseOutcome::kCancelled;
  if (std::optional<PauseRequest> request = dialog(model)) {
    // A configuration change while the dialog was open drops the request unsent.
    if (doc.ConfigChanged())
      outcome = PauseOutcome::kConfigChanged;
    else
      outcome = object->PauseIO(&*request) ? PauseOutcome::kSent : PauseOutcome::kRefused;
  }
  // The command is ended on every path once it has begun, including cancel and refusal.
  doc.EndCommand(true);
  return outcome;
}

}  // namespace vmr::console::config
