// The control socket's language: one request line in, one answer out ("ok ..." or
// "error <why>"). Tests and the demo use it to inject faults and to move time on.
//
//   ping                                   ok pong
//   fail-drive <index>                     the drive goes down
//   remove-drive <index>                   the drive goes missing
//   insert-drive <index>                   a down or missing drive comes back
//   enclosure-alarm <index> <fan|power|temperature|door> [n]   n counts from 1
//   enclosure-clear <index>
//   raise-event <category> <status> <severity> [<physical> [<logical>]]   ok <number>
//   advance <seconds>                      jobs and the service's clock move on
//   restart-log                            ok <new identity word>
//   stamp                                  ok <configuration time stamp>
//   save | stop
//
// Numbers are decimal. A line longer than kControlLineMax bytes is refused whole.
//
// The caller holds the controller's lock; saving and stopping are left to it.
#pragma once

#include <cstddef>
#include <string>

#include "arraysvc/controller.h"

namespace vmr::arraysvc {

// The longest control line the service takes.
inline constexpr size_t kControlLineMax = 1024;

struct ControlActions {
  bool save = false;
  bool stop = false;
};

std::string HandleControlLine(Controller& controller, const std::string& line,
                              ControlActions* actions);

// Reads `text` as decimal digits with an optional fraction ("16", "0.5"): no sign,
// exponent, hexadecimal nor "inf", as an administrator who types a number means it.
// False when it is none, or too large to hold.
bool ParseDecimal(const std::string& text, double* out);

// A short text for a service status code ("no such component (0x40002)").
std::string StatusText(uint32_t status);

}  // namespace vmr::arraysvc
