// Password scrambling shared by the command server, the command relay and the
// local console: one key table of 96 printable characters and a 16-bit seed chosen
// by whoever scrambles. Characters from '0' to 'z' are shifted by a key character
// modulo 75; every other character passes through unchanged, and the length never
// changes. Unscrambling with the same seed undoes scrambling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vmr::rpc {

enum class ScrambleDirection { kScramble = 0, kUnscramble = 1 };

// The longest text the routine takes; anything longer is refused.
inline constexpr size_t kPasswordMaxLength = 31;

// Scrambles or unscrambles `text` in place. False (and `text` unchanged) when it is
// longer than kPasswordMaxLength.
bool ScramblePassword(std::string& text, uint16_t seed, ScrambleDirection direction);

// The key characters that a text of `length` uses with `seed` start at this index
// of the key table.
size_t KeyStartIndex(size_t length, uint16_t seed);

// A seed for the password file: 0 to 32767, from the system's random source.
uint16_t DrawFileSeed();
// A seed for a call: 0 to 95, from the system's random source.
uint16_t DrawCallSeed();

}  // namespace vmr::rpc
