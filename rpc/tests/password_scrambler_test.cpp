/*
 * Tests ScramblePassword in both directions through two helpers that each scramble a copy in place
 * and fail the test if the call returns false. One test checks that every seed below 96 and every
 * length up to kPasswordMaxLength comes back unchanged. The others check that seeds repeat every
 * 96, that characters outside the alphabet pass through, where the key window starts, that
 * over-long text is refused, and the ranges of the drawn seeds.
 */
#include "rpc/wire/password_scrambler.h"

#include <gtest/gtest.h>

#include <string>

namespace vmr::rpc {
namespace {

// The text is taken by value, so the caller's string stays as it was and the scrambled copy is
// returned.
std::string Scrambled(std::string text, uint16_t seed) {
  EXPECT_TRUE(ScramblePassword(text, seed, ScrambleDirection::kScramble));
  return text;
}

std::string Unscrambled(std::string text, uint16_t seed) {
  EXPECT_TRUE(ScramblePassword(text, seed, ScrambleDirection::kUnscramble));
  return text;
}

TEST(RpcScramble, EveryShortSeedAndLengthComesBack) {
  const std::string alphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (uint16_t seed = 0; seed < 96; ++seed) {
    for (size_t length = 0; length <= kPasswordMaxLength; ++length) {
      std::string text;
      // Each seed and length gets its own text from the alphabet; for example, seed 1 and i = 0
      // give index 7, which is '7'.
      for (size_t i = 0; i < length; ++i) text += alphabet[(seed * 7 + i * 13) % alphabet.size()];
      std::string scrambled = Scrambled(text, seed);
      ASSERT_EQ(scrambled.size(), text.size());
      ASSERT_EQ(Unscrambled(scrambled, seed), text) << "seed " << seed << " length " << length;
    }
  }
}

TEST(RpcScramble, ScramblingChangesTheText) {
  EXPECT_NE(Scrambled("secret42", 17), "secret42");
  EXPECT_NE(Scrambled("secret42", 17), Scrambled("secret42", 18));
}

TEST(RpcScramble, SeedsRepeatEveryNinetySix) {
  // 96 * 300 + 5 = 28805 still fits in uint16_t, so the seed reaches the call unchanged and should
  // behave like seed 5.
  EXPECT_EQ(Scrambled("Password1", 96), Scrambled("Password1", 0));
  EXPECT_EQ(Scrambled("Password1", 96 * 300 + 5), Scrambled("Password1", 5));
}

TEST(RpcScramble, CharactersOutsideTheAlphabetPassThrough) {
  std::string scrambled = Scrambled("ab cd!~{", 40);
  EXPECT_EQ(scrambled[2], ' ');
  EXPECT_EQ(scrambled[5], '!');
  EXPECT_EQ(scrambled[6], '~');
  EXPECT_EQ(scrambled[7], '{');
  // Only positions 0, 1, 3 and 4, which held letters, are checked to land inside '0'..'z'.
  for (char c : scrambled.substr(0, 2) + scrambled.substr(3, 2)) {
    EXPECT_TRUE(c >= '0' && c <= 'z') << c;
  }
}

TEST(RpcScramble, KeyWindowMovesBackWhenTheTableEnds) {
  // A window that would run past the table's end moves back: ten keys from 90 start at 80, while
  // six keys from 90 fit and stay at 90.
  EXPECT_EQ(KeyStartIndex(10, 90), 80u);
  EXPECT_EQ(KeyStartIndex(6, 90), 90u);
  EXPECT_EQ(KeyStartIndex(10, 5), 5u);
  // Seeds 90 and 80 both take keys 80 to 89 for ten characters.
  EXPECT_EQ(Scrambled("0123456789", 90), Scrambled("0123456789", 80));
}

TEST(RpcScramble, TextsLongerThanThirtyOneAreRefused) {
  std::string text(kPasswordMaxLength + 1, 'a');
  EXPECT_FALSE(ScramblePassword(text, 3, ScrambleDirection::kScramble));
  // A refused text must be left exactly as it was, not partly scrambled.
  EXPECT_EQ(text, std::string(kPasswordMaxLength + 1, 'a'));
}

TEST(RpcScramble, SeedsStayInTheirRanges) {
  for (int i = 0; i < 200; ++i) {
    // Two hundred draws only sample each range and do not prove its bounds.
    EXPECT_LT(DrawCallSeed(), 96);
    EXPECT_LE(DrawFileSeed(), 32767);
  }
}

}  // namespace
}  // namespace vmr::rpc
