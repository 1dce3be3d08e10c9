// The message text and the reply codes: composition, the DATA transformation, the
// recipient list and the reply mapping.
#include <gtest/gtest.h>

#include <regex>

#include "notify/courier.h"
#include "notify/mail_message.h"
#include "notify/smtp_reply.h"

namespace vmr::notify {
namespace {

// One case of header composition; `expected` holds only the text after the Date line, because the
// test puts the fixed Date line in front itself.
struct ComposeCase {
  const char* name;
  std::vector<std::string> recipients;
  std::string subject;
  std::string organization;
  std::string expected;  // after the Date line
};
// Lets gtest name a failing case by its `name` instead of printing the bytes of every field.
void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

class NotifyMessageCompose : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(NotifyMessageCompose, HeaderLinesInOrder) {
  const ComposeCase& c = GetParam();
  // The date is passed as a ready string, so the whole header text can be compared exactly.
  MailHeader header{"09 Dec 26 14:05:09", "vmr@example.org", c.recipients, c.subject,
                    c.organization};
  EXPECT_EQ(ComposeMessage(header, "body"), "Date: 09 Dec 26 14:05:09\n" + c.expected);
}

// These cases fix the layout: "To:" has no blank after the colon; several recipients are joined by
// ", " and the last one is followed by a comma; Subject and Organization lines appear only when
// non-empty, Subject first; a blank line separates the header from the body.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotifyMessageCompose,
    ::testing::Values(
        ComposeCase{"bare", {"a@x.org"}, "", "",
                    "From: vmr@example.org\nTo:a@x.org\n\nbody"},
        ComposeCase{"two_recipients_end_with_a_comma", {"a@x.org", "b@y.org"}, "", "",
                    "From: vmr@example.org\nTo:a@x.org, b@y.org,\n\nbody"},
        ComposeCase{"subject_and_organization", {"a@x.org"}, "Disk failed", "Storage Team",
                    "From: vmr@example.org\nTo:a@x.org\nSubject: Disk failed\n"
                    "Organization: Storage Team\n\nbody"},
        ComposeCase{"organization_only", {"a@x.org"}, "", "Storage Team",
                    "From: vmr@example.org\nTo:a@x.org\nOrganization: Storage Team\n\nbody"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every line end (LF, CR LF or a lone CR) becomes CR LF, and a full stop at the start of a line
// gains one more, so "x\n..two" becomes "x\r\n...two". A body line can then never be read as the
// lone "." that ends DATA; a trailing line end is kept, and empty stays empty.
TEST(NotifyMessage, DataLinesEndInCrLfAndDoubleLeadingFullStops) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\nb", "a\r\nb"},
      {".start", "..start"},
      {"x\n.\ny", "x\r\n..\r\ny"},
      {"x\n..two", "x\r\n...two"},
      {"a\r\n.b", "a\r\n..b"},      // an existing CR LF is one line end
      {"a\rb", "a\r\nb"},           // a lone CR too
      {"mid.dot\n", "mid.dot\r\n"},
      {"", ""},
  };
  // Printing the input on failure shows which case broke.
  for (const Case& c : cases) EXPECT_EQ(ToDataLines(c.in), c.out) << c.in;
}

// Addresses are split at commas and trimmed of blanks, and empty pieces are dropped, so a list of
// only blanks and commas yields nothing.
TEST(NotifyMessage, RecipientListSplitsTrimsAndSkipsEmptyAddresses) {
  EXPECT_EQ(SplitRecipients("a@x.org"), (std::vector<std::string>{"a@x.org"}));
  EXPECT_EQ(SplitRecipients(" a@x.org ,  b@y.org "),
            (std::vector<std::string>{"a@x.org", "b@y.org"}));
  EXPECT_EQ(SplitRecipients("a@x.org,,b@y.org,"),
            (std::vector<std::string>{"a@x.org", "b@y.org"}));
  EXPECT_TRUE(SplitRecipients(" , ,").empty());
}

TEST(NotifyMessage, UnsafeTextIsRecognised) {
  EXPECT_FALSE(HasControlCharacters("plain text, with: punctuation"));
  // The NUL case needs the explicit length 3, because the literal alone would end at the NUL; CR,
  // LF, tab, NUL and DEL each count as control characters and also make an address unsafe.
  for (const std::string& bad : std::vector<std::string>{"a\rb", "a\nb", "a\tb", std::string("a\0b", 3), "a\x7f"}) {
    EXPECT_TRUE(HasControlCharacters(bad));
    EXPECT_FALSE(IsSafeAddress(bad));
  }
  EXPECT_TRUE(IsSafeAddress("first.last+tag@example.org"));
  // Angle brackets are refused even without control characters: the address is then unable to
  // close its bracketed path and carry parameters after it.
  EXPECT_FALSE(IsSafeAddress("a@x.org> NOTIFY=NEVER"));
  EXPECT_FALSE(IsSafeAddress("<a@x.org"));
}

TEST(NotifyMessage, DateHasTheFixedFormatWithEnglishMonths) {
  // The current time is used, so only the shape is checked: two-digit day, English month
  // abbreviation, two-digit year and a 24-hour time, as in "09 Dec 26 14:05:09".
  std::string date = FormatMailDate(std::time(nullptr));
  EXPECT_TRUE(std::regex_match(
      date, std::regex(R"(\d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d \d\d:\d\d:\d\d)")))
      << date;
}

// ReplyCode takes the three leading digits, or 0 when a line has fewer ("25", "abc", "").
// ReplyStatus gives the listed positive codes kCourierOk and each listed failure its own status;
// other 5xx codes (555, 530, 521) map to kReplyPermanent, other 4xx (454) to kReplyTemporary, and
// anything else, even 299, to kReplyUnexpected.
TEST(NotifyMessage, ReplyCodesMapToStatuses) {
  struct Case {
    const char* line;
    int code;
    uint32_t status;
  } cases[] = {
      {"220 ready", 220, kCourierOk},   {"250 OK", 250, kCourierOk},
      {"251 forwarded", 251, kCourierOk}, {"354 go", 354, kCourierOk},
      {"221 bye", 221, kCourierOk},     {"211 status", 211, kCourierOk},
      {"421 busy", 421, kReply421},     {"450 busy", 450, kReply450},
      {"451 err", 451, kReply451},      {"452 full", 452, kReply452},
      {"500 what", 500, kReply500},     {"501 args", 501, kReply501},
      {"502 no", 502, kReply502},       {"503 order", 503, kReply503},
      {"504 param", 504, kReply504},    {"550 no", 550, kReply550},
      {"551 elsewhere", 551, kReply551}, {"552 big", 552, kReply552},
      {"553 name", 553, kReply553},     {"554 failed", 554, kReply554},
      {"555 odd", 555, kReplyPermanent}, {"530 log in", 530, kReplyPermanent},
      {"521 closed", 521, kReplyPermanent}, {"454 later", 454, kReplyTemporary},
      {"299 odd", 299, kReplyUnexpected}, {"abc", 0, kReplyUnexpected},
      {"25", 0, kReplyUnexpected},      {"", 0, kReplyUnexpected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplyCode(c.line), c.code) << c.line;
    EXPECT_EQ(ReplyStatus(ReplyCode(c.line)), c.status) << c.line;
  }
  // A dash right after the code means more lines of the same reply follow; a bare code has nothing
  // after it and so does not continue.
  EXPECT_TRUE(ReplyContinues("250-first"));
  EXPECT_FALSE(ReplyContinues("250 last"));
  EXPECT_FALSE(ReplyContinues("250"));
  // A positive code where another was expected is a failure, never success.
  EXPECT_EQ(UnexpectedReplyStatus(354), kReplyUnexpected);
  // A failure code keeps its own status here, while a positive code becomes kReplyUnexpected.
  EXPECT_EQ(UnexpectedReplyStatus(550), kReply550);
}

}  // namespace
}  // namespace vmr::notify
