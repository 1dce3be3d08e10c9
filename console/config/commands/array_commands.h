// The array commands that run a small dialog inside the document's command bracket:
// rename and change LUN. Each asks its question, sends its request to the document's
// server, and ends the command on every path.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/config/commands/change_lun.h"
#include "console/config/commands/change_name.h"

namespace vmr::console::config {

enum class CommandOutcome { kNotRun, kCancelled, kConfigChanged, kSent, kRefused };

// What the command needs from the screen: the dialog, a yes/no question and a
// message box.
struct CommandScreen {
  std::function<std::optional<std::string>(ChangeNameModel&)> rename_dialog;
  std::function<std::optional<uint8_t>(ChangeLunModel&)> lun_dialog;
  std::function<bool(const std::string& question)> ask;
  std::function<void(const std::string& message)> show;
  // The configuration changed while the dialog was open (a box with the exclamation
  // icon).
  std::function<void()> config_changed;
  // The catalogue's text of a status the server answered (a refused request shows it).
  std::function<std::string(uint32_t status)> status_text;
};

// A configuration change after the dialog, or while its question is open, shows "The
// configuration has changed, and the operation may not proceed.  Please try again."
// and sends nothing; the name is sent whole. A change the server refuses as meant for
// an earlier configuration answers kConfigChanged (the dispatcher's box says so).
CommandOutcome RunRename(CScDoc& doc, RUIArray* array, const CommandScreen& screen);
// A configuration change drops the command without a message. A request the server
// refuses shows the catalogue's text of its status.
CommandOutcome RunChangeLun(CScDoc& doc, RUIArray* array, const CommandScreen& screen);

}  // namespace vmr::console::config
