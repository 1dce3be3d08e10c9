// Which trap each event gives, as one table of cases, and the bounds on what an
// event carries (file name, string arguments).
#include <gtest/gtest.h>

#include <cstring>

#include "snmp/tests/fake_service.h"
#include "snmp/trap_translation.h"

namespace vmr::snmp {
namespace {

using testing::AddArg;
using testing::AddStringArg;
using testing::MakeEvent;

// One row of the table: the event's inputs, the trap kind it must give, the three states expected
// and the exact text the diagnostic log must print.
struct TranslationCase {
  uint16_t category;
  const char* file;
  uint32_t number;  // the message number, or the status for category 12
  TrapKind kind;
  uint32_t s1, s2, s3;
  const char* name;       // the volume set named, "" for none, nullptr when absent
  const char* log;        // what the diagnostic log receives
};

// Two-letter aliases keep each table row on one line; NO marks an event that must give no request
// at all.
constexpr TrapKind VS = TrapKind::kVolumeSetState, VA = TrapKind::kVolumeSetActivity,
                   SP = TrapKind::kSpare, SC = TrapKind::kController, SD = TrapKind::kDevice,
                   EN = TrapKind::kEnclosure, NO = TrapKind::kNone;

// Every event carries string arguments "vs-one", "vs-two", number 3, string "vs-four".
const TranslationCase kCases[] = {
    {3, "VXMGR.MSG", 29, VS, 15, 0, 0, "", ""},
    {3, "VXMGR.MSG", 9, VS, 1, 0, 0, "vs-one", ""},
    {5, "VXMGR.MSG", 6, VS, 28, 0, 0, "vs-two", ""},
    {2, "VXMGR.MSG", 39, SD, 1, 0, 0, nullptr, ""},
    {2, "VXMGR.MSG", 12, SD, 2, 0, 0, nullptr, ""},
    {2, "VXMGR.MSG", 145, SD, 5, 0, 0, nullptr, ""},
    {0, "VXMGR.MSG", 18, VA, 1, 1, 0, "vs-one", ""},
    {0, "VXMGR.MSG", 54, VA, 8, 14, 0, "", ""},
    {4, "VXMGR.MSG", 90, SP, 2, 0, 0, nullptr, ""},
    {13, "VXMGR.MSG", 104, EN, 1, 0, 2, nullptr, ""},
    {13, "VXMGR.MSG", 106, EN, 2, 0, 3, nullptr, ""},  // number from argument 1 (a string: 0)
    {13, "VXMGR.MSG", 156, EN, 7, 6, 5, nullptr, ""},
    {13, "VXMGR.MSG", 165, EN, 1, 0, 22, nullptr, ""},
    {1, "VXMGR.MSG", 161, SC, 12, 0, 0, nullptr, ""},
    {1, "VXMGR.MSG", 164, VA, 13, 10, 0, "vs-one", ""},
    {1, "VXMGR.MSG", 93, NO, 0, 0, 0, nullptr, ""},
    {1, "VXMGR.MSG", 167, NO, 0, 0, 0, nullptr, ""},
    {1, "VXMGR.MSG", 168, NO, 0, 0, 0, nullptr, "raid_events: RAID event unrecognized, msgnum = 168\n"},
    {1, "ROREVO.MSG", 68, SC, 29, 0, 0, nullptr, ""},
    {1, "ROREVO.MSG", 76, SC, 37, 0, 0, nullptr, ""},
    {1, "ROREVO.MSG", 65, VS, 28, 0, 0, "vs-two", ""},
    {1, "ROREVO.MSG", 4, VA, 4, 3, 0, "", ""},
    {1, "ROREVO.MSG", 3, NO, 0, 0, 0, nullptr, ""},
    {1, "ROREVO.MSG", 80, NO, 0, 0, 0, nullptr, "raid_events: CAPI event unrecognized, msgnum = 80\n"},
    {1, "FMM.MSG", 46, SD, 21, 0, 0, nullptr, ""},
    {1, "FMM.MSG", 53, SD, 28, 0, 0, nullptr, ""},
    {1, "FMM.MSG", 86, SC, 19, 0, 0, nullptr, ""},
    {1, "FMM.MSG", 72, VS, 12, 0, 0, "vs-four", ""},
    {1, "FMM.MSG", 91, VA, 4, 9, 0, "", ""},
    {1, "FMM.MSG", 89, NO, 0, 0, 0, nullptr, ""},
    {1, "FMM.MSG", 92, NO, 0, 0, 0, nullptr, "raid_events: FMM event unrecognized, msgnum = 92\n"},
    {1, "vxmgr.msg", 29, NO, 0, 0, 0, nullptr,
     "raid_events: msgfile unrecognized, msgfile = vxmgr.msg, msgnum = 29\n"},
    {12, "ZBUS.MSG", 141, SC, 1, 0, 0, nullptr, ""},
    {12, "ZBUS.MSG", 144, SC, 3, 0, 0, nullptr, ""},
    {12, "ZBUS.MSG", 146, SD, 1, 0, 0, nullptr, ""},
    {12, "ZBUS.MSG", 161, SD, 6, 0, 0, nullptr, ""},
    {12, "ZBUS.MSG", 140, NO, 0, 0, 0, nullptr, ""},
    {12, "ZBUS.MSG", 107, NO, 0, 0, 0, nullptr, "zbus_events: event unrecognized: status = 107\n"},
    {12, "VXMGR.MSG", 141, NO, 0, 0, 0, nullptr,
     "zbus_events: msgfile unrecognized, msgfile = VXMGR.MSG, msgnum = 0\n"},
    {11, "VXMGR.MSG", 29, NO, 0, 0, 0, nullptr, "acyc_filltrapdata: unknown message category\n"},
};

// Each row gets the same four arguments and is translated with a verbose log while stdout is
// captured; the printed text is checked first, then either the absence of a request or each of its
// fields.
TEST(TrapTranslationTest, EveryTableRowGivesItsTrap) {
  for (const TranslationCase& c : kCases) {
    // Failures name their row, for example "VXMGR.MSG 3/29", since all rows run inside one test.
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.category) + "/" +
                 std::to_string(c.number));
    // Category 12 carries its number in the status code instead, so the message number goes in as
    // 0; this is why the category-12 VXMGR.MSG row expects "msgnum = 0".
    api::ApiEvent e = MakeEvent(c.category, c.file, c.category == 12 ? 0 : c.number,
                                api::kSevWarning, 42);
    if (c.category == 12) platform::StoreU16(e.data() + api::kEvStatusCode, static_cast<uint16_t>(c.number));
    // Arguments are numbered from 1 in this order, so rows naming "vs-one", "vs-two" or "vs-four"
    // take the name from argument 1, 2 or 4; argument 3 is a number.
    AddStringArg(e, "vs-one");
    AddStringArg(e, "vs-two");
    AddArg(e, api::kArgDecimal, 3);
    AddStringArg(e, "vs-four");
    // Message 156 is rebuilt with decimal arguments 1 and 6 in place of the strings; its row
    // expects 6 in state2 and no name.
    if (c.number == 156 && c.kind == EN) {  // the number from argument 2
      e = MakeEvent(c.category, c.file, c.number, api::kSevWarning, 42);
      AddArg(e, api::kArgDecimal, 1);
      AddArg(e, api::kArgDecimal, 6);
    }
    // Verbose so the translation's diagnostic lines reach the captured stdout; an empty expected
    // log means nothing may be printed.
    DiagLog log;
    log.acyc_setverbose(true);
    ::testing::internal::CaptureStdout();
    auto req = TranslateEvent(e, log);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.log);
    // An event giving no request is not examined further; its zero states are never compared.
    if (c.kind == NO) {
      EXPECT_FALSE(req.has_value());
      continue;
    }
    ASSERT_TRUE(req.has_value());
    EXPECT_EQ(req->kind, c.kind);
    EXPECT_EQ(req->state1, c.s1);
    EXPECT_EQ(req->state2, c.s2);
    EXPECT_EQ(req->state3, c.s3);
    EXPECT_EQ(req->component, 42u);
    EXPECT_EQ(req->severity, api::kSevWarning);
    // A null name means no name at all, while an empty one means the trap points at the enterprise
    // row, so only that flag is checked.
    if (c.name == nullptr) {
      EXPECT_FALSE(req->name.has_value());
    } else if (*c.name == '\0') {
      EXPECT_TRUE(req->enterprise_row);
    } else {
      ASSERT_TRUE(req->name.has_value());
      EXPECT_EQ(*req->name, c.name);
    }
  }
}

// Message 110 with one decimal argument 4: state2 takes the argument's value, while state1 and
// state3 are fixed by the message, 3 and 8.
TEST(TrapTranslationTest, EnclosureNumberComesFromTheNamedArgument) {
  api::ApiEvent e = MakeEvent(13, "VXMGR.MSG", 110, api::kSevCritical, 9);
  AddArg(e, api::kArgDecimal, 4);
  DiagLog log;
  auto req = TranslateEvent(e, log);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->state1, 3u);
  EXPECT_EQ(req->state2, 4u);
  EXPECT_EQ(req->state3, 8u);
}

// Offsets past the string area give nothing, a string reaching its end is cut there, and a number
// is not read as a string.
TEST(TrapTranslationTest, StringArgumentsStayInsideTheStringArea) {
  api::ApiEvent e = MakeEvent(3, "VXMGR.MSG", 9);
  // Argument 1 points past the area, argument 2 at its last byte with no NUL after
  // it, argument 3 is a number.
  AddArg(e, api::kArgString, api::kEvStringAreaSize);
  // Three bytes before the end; the memset below fills them with no terminator, so the read must
  // stop at the area's end and give "xxx".
  AddArg(e, api::kArgString, api::kEvStringAreaSize - 3);
  AddArg(e, api::kArgDecimal, 5);
  std::memset(e.data() + api::kEvStringArea + api::kEvStringAreaSize - 3, 'x', 3);
  EXPECT_FALSE(EventStringArgument(e, 1).has_value());
  EXPECT_EQ(EventStringArgument(e, 2), std::optional<std::string>("xxx"));
  EXPECT_FALSE(EventStringArgument(e, 3).has_value());
  EXPECT_FALSE(EventStringArgument(e, 4).has_value());  // not carried
  // An argument count beyond ten is read as ten.
  e[api::kEvArgCount] = 200;
  // With the count clamped to ten, index 10 still reads a value and index 11 does not, though only
  // three arguments were added.
  EXPECT_FALSE(EventArgumentValue(e, 11).has_value());
  EXPECT_TRUE(EventArgumentValue(e, 10).has_value());
  // A file name that fills its slot is cut at the slot.
  std::memset(e.data() + api::kEvMessageFile, 'A', api::kEvMessageFileSize);
  EXPECT_EQ(EventMessageFile(e), std::string(api::kEvMessageFileSize, 'A'));
  DiagLog log;
  EXPECT_FALSE(TranslateEvent(e, log).has_value());
}

// Severity codes 1, 2, 3 and 0 map to varbind values 4, 3, 2 and 1; name lookups return nullptr
// past their tables, e.g. controller state 38, which DescribeTrap rejects.
TEST(TrapTranslationTest, SeverityVarbindAndNames) {
  EXPECT_EQ(SeverityVarbind(1), 4);
  EXPECT_EQ(SeverityVarbind(2), 3);
  EXPECT_EQ(SeverityVarbind(3), 2);
  EXPECT_EQ(SeverityVarbind(0), 1);
  EXPECT_STREQ(SeverityName(3), "Warn");
  EXPECT_STREQ(ControllerStateName(36), "BattShortCrct");
  EXPECT_NE(ControllerStateName(37), nullptr);
  EXPECT_EQ(ControllerStateName(38), nullptr);
  EXPECT_STREQ(VolumeSetStateName(28), "NameChngd");
  EXPECT_STREQ(ActivityStatusName(21), "Aborted");
  EXPECT_STREQ(EnclosureStateName(22), "RespondingNow");
  EXPECT_EQ(SpareStateName(3), nullptr);
}

}  // namespace
}  // namespace vmr::snmp
