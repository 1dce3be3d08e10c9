// Pause I/O of an array or a SCSI device: the dialog's state without a screen (the
// allowed period from the adapter's record, the question text, strict reading of the
// period typed), the 11-byte request, and the command bracket around the dialog.
//
// What a caller may rely on: RunPauseIo ends the document's command on every path
// (sent, refused, cancelled, object lost), so a configuration change seen meanwhile
// is always taken in; nothing is sent unless the period was accepted and the
// configuration did not change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/config/objects/ui_data.h"

namespace vmr::console::config {

class CScDoc;

inline constexpr uint32_t kPauseMinSeconds = 5;

// The period's spin control steps faster the longer an arrow is held: 1 second at
// first, 2 after 2 seconds, 5 after 4 seconds and 10 after 10 seconds.
uint32_t PauseSpinStep(double seconds_held);

// The scope byte of an object's pause: 255 for a device, paused as one unit like a
// channel; 0 for an array, paused through its members.
uint8_t PauseScope(const RUIData& object);
// The request of commands 17 and 20 for `element`: the scope, the period in units of
// five seconds (truncated) at its byte, every other byte zero.
PauseRequest BuildPauseRequest(int32_t element, uint8_t scope, uint32_t seconds);

class PauseIoModel {
 public:
  // `object` is an array or a device (not owned).
  explicit PauseIoModel(RUIData* object);

  // Five times the adapter's pause byte; 0 without an adapter (nothing can be paused).
  uint32_t MaxSeconds() const { return max_seconds_; }
  // The period the dialog opens with (the maximum).
  uint32_t InitialSeconds() const { return max_seconds_; }
  // The question above the period, with the adapter, its bus, the system and the
  // maximum filled in.
  std::string Question() const;

  struct Answer {
    bool accepted = false;
    std::string message;  // the refusal: "Invalid pause period." and why
    PauseRequest request{};
  };
  // The OK button: the period typed, read strictly.
  Answer Accept(std::string_view text) const;

  // While the dialog is open, after a notification about the object: re-reads it and
  // answers true when it has gone (the dialog then says "Cannot pause I/O!" and closes).
  bool ObjectLost() const;

  RUIData* Object() const { return object_; }

 private:
  RUIData* object_;
  uint32_t max_seconds_ = 0;
};

enum class PauseOutcome {
  kNotRun,         // no object: nothing shown
  kCancelled,      // the dialog was cancelled or closed because the object was lost
  kConfigChanged,  // accepted, but the configuration changed meanwhile: not sent
  kSent,
  kRefused,        // the server refused the command
};

// The dialog as the command sees it: runs with the model and answers the accepted
// request, or nothing when cancelled.
using PauseDialogRun = std::function<std::optional<PauseRequest>(PauseIoModel&)>;

// Begins a command on `doc`, runs the dialog, sends the pause when accepted and the
// configuration did not change, and ends the command (with its message) on every path.
PauseOutcome RunPauseIo(CScDoc& doc, RUIData* object, const PauseDialogRun& dialog);

}  // namespace vmr::console::config
