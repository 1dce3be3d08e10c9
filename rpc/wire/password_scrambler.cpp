/*
 * Shifts each password character in '0'..'z' by a key-table character chosen by seed and position,
 * and draws seeds from the system's random source. KeyStartIndex picks where a text's run of keys
 * begins, and both directions must use the same seed and length.
 */
#include "rpc/wire/password_scrambler.h"

#include <sys/random.h>

#include <cstring>

namespace vmr::rpc {
namespace {

// Shared by every program that scrambles; changing it invalidates stored passwords.
constexpr char kKeyTable[] =
    "qND5QRM$@}zIp1(WPI{q,91%;L!AIIXV<_s{xRWB~)mDRFS@=h5Y{)yS%M}fVQ.yX[M)0lq9{)xyHL}<f#Mi$ABQRgY}'j4+";
constexpr size_t kKeyTableSize = 96;
static_assert(sizeof(kKeyTable) - 1 == kKeyTableSize);

constexpr int kAlphabetFirst = '0';
constexpr int kAlphabetLast = 'z';
constexpr int kAlphabetSize = kAlphabetLast - kAlphabetFirst + 1;  // 75

uint16_t RandomWord() {
  uint16_t value = 0;
  // Retries until both bytes of the word are filled.
  while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
  }
  return value;
}

}  // namespace

size_t KeyStartIndex(size_t length, uint16_t seed) {
  size_t start = seed % kKeyTableSize;
  // Keeps start plus length within the table. For seed 90 and length 10 the start is 90, only 6
  // keys are left, so it becomes 80 and keys 80..89 are used.
  if (kKeyTableSize - start < length) start -= length;
  return start;
}

bool ScramblePassword(std::string& text, uint16_t seed, ScrambleDirection direction) {
  if (text.size() > kPasswordMaxLength) return false;
  const size_t start = KeyStartIndex(text.size(), seed);
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = static_cast<unsigned char>(text[i]);
    if (c < kAlphabetFirst || c > kAlphabetLast) continue;
    // Indexed by position, so a character that is skipped still uses up its key character.
    const int k = static_cast<unsigned char>(kKeyTable[start + i]) - kAlphabetFirst;
    int v = c - kAlphabetFirst;
    v = direction == ScrambleDirection::kScramble ? v + k : v - k;
    v %= kAlphabetSize;
    // The % operator keeps the sign of v, so a result below zero is brought back into range: a v
    // of -3 becomes 72.
    if (v < 0) v += kAlphabetSize;
    text[i] = static_cast<char>(kAlphabetFirst + v);
  }
  return true;
}

// The mask clears the top bit, giving 0..32767.
uint16_t DrawFileSeed() { return RandomWord() & 0x7fff; }
uint16_t DrawCallSeed() { return RandomWord() % kKeyTableSize; }

}  // namespace vmr::rpc
