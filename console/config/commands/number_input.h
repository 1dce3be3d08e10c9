// Strict reading of what a user typed into a dialog's number or text field. A number
// is accepted only when the whole field is a decimal number within the field's range;
// a text only when it fits its record field. A refusal names the reason, so that the
// dialog can say why instead of silently cutting or clamping the input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vmr::console::config {

enum class InputRefusal {
  kNone = 0,
  kEmpty,        // nothing but blanks
  kNotANumber,   // no digit where the number starts (a sign counts as junk)
  kTrailing,     // digits followed by anything but blanks
  kBelowRange,
  kAboveRange,   // above the range, or too large for 32 bits
  kTooLong,      // a text longer than its record field
};

struct NumberInput {
  InputRefusal refusal = InputRefusal::kNone;
  uint32_t value = 0;  // valid only without a refusal
  bool ok() const { return refusal == InputRefusal::kNone; }
};

// Blanks around the digits are allowed; nothing else is.
NumberInput ParseNumberInRange(std::string_view text, uint32_t min, uint32_t max);

// Refuses a text longer than `max_chars` (bytes) with kTooLong, else kNone.
InputRefusal CheckTextFits(std::string_view text, size_t max_chars);

// The sentence that follows the dialog's own message, saying why the input was
// refused (with the range or length where it matters); empty for kNone.
std::string RefusalReason(InputRefusal refusal, uint32_t min, uint32_t max);

// Blanks (spaces and tabs) removed on both sides.
std::string TrimBlanks(std::string_view text);

}  // namespace vmr::console::config
