/*
 * Reads typed input strictly. The text is trimmed of blanks, must start with a digit and hold
 * nothing but digits, and is then checked for 32-bit overflow and range. Each failure gives an
 * InputRefusal, which RefusalReason turns into the sentence to show.
 */
#include "console/config/commands/number_input.h"

#include "console/config/objects/config_texts.h"

namespace vmr::console::config {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string TrimBlanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

NumberInput ParseNumberInRange(std::string_view text, uint32_t min, uint32_t max) {
  NumberInput out;
  const std::string t = TrimBlanks(text);
  if (t.empty()) {
    out.refusal = InputRefusal::kEmpty;
    return out;
  }
  // A leading sign or any other non-digit refuses here, before any digit is read.
  if (t[0] < '0' || t[0] > '9') {
    out.refusal = InputRefusal::kNotANumber;
    return out;
  }
  uint64_t v = 0;
  bool overflow = false;
  size_t i = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    v = v * 10 + static_cast<uint64_t>(t[i] - '0');
    // Once the value passes UINT32_MAX, it is pinned to 2^33, so later digits cannot wrap the
    // 64-bit value. For example, "99999999999" ends as kAboveRange, not as a small wrapped number.
    if (v > UINT32_MAX) overflow = true, v = UINT64_C(1) << 33;
  }
  // Inner blanks count as trailing junk: "12 3" stops at the blank and is refused.
  if (i != t.size()) {
    out.refusal = InputRefusal::kTrailing;
    return out;
  }
  // The above-range test comes first, so an overflow is never reported as below range.
  if (overflow || v > max) {
    out.refusal = InputRefusal::kAboveRange;
    return out;
  }
  if (v < min) {
    out.refusal = InputRefusal::kBelowRange;
    return out;
  }
  out.value = static_cast<uint32_t>(v);
  return out;
}

InputRefusal CheckTextFits(std::string_view text, size_t max_chars) {
  return text.size() > max_chars ? InputRefusal::kTooLong : InputRefusal::kNone;
}

std::string RefusalReason(InputRefusal refusal, uint32_t min, uint32_t max) {
  switch (refusal) {
    case InputRefusal::kNone: return {};
    case InputRefusal::kEmpty: return "Nothing was entered.";
    case InputRefusal::kNotANumber: return "The entry is not a number.";
    case InputRefusal::kTrailing: return "The entry has characters after the number.";
    // Both range refusals give the same sentence naming the whole range.
    case InputRefusal::kBelowRange:
    case InputRefusal::kAboveRange: return Format("Enter a number from %u to %u.", min, max);
    // The limit is the record field's, in bytes of UTF-8: a name of as many letters
    // may not fit when some lie outside plain ASCII.
    case InputRefusal::kTooLong:
      return Format("Enter at most %u bytes; a letter outside plain ASCII takes two or more.", max);
  }
  return {};
}

}  // namespace vmr::console::config
