// Each command function: its wire code, where its arguments land in the packet, what
// comes back on a reply status of 0, and that any other status leaves the caller's
// buffers untouched.
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/tests/forked_service.h"
#include "api/vxm_client.h"
#include "platform/bytes.h"
#include "testing/temp_root.h"

namespace vmr::api {
namespace {

using test::ServicePattern;

// Everything a caller hands to a command function, in one place so that a whole
// before/after comparison shows any stray write.
struct Args {
  // Slots the command lambdas pick by index, holding sizes, cursors, keys and flags.
  uint32_t w[3];
  ApiComponent component;
  ApiEvent event;
  ApiConnection connection;
  // Caller buffer for byte records that are sent, or sent and returned.
  std::array<uint8_t, kPayloadSize> record;
  // Caller buffer for output that only the reply fills.
  std::array<uint8_t, kPayloadSize> result;
};

// kIn fields are only sent, kOut fields are only written back from the reply, and kInOut fields
// are both.
enum class Dir { kIn, kOut, kInOut };
// kWord fields compare the packet word read through LoadU32 with the caller's native word; kBytes
// fields compare raw bytes.
enum class Kind { kWord, kBytes };

// One field: where it sits in the packet, and where in Args the caller keeps it.
struct FieldSpec {
  // Absolute offset of the field in the request packet, not offset within the payload.
  size_t packet_offset;
  size_t size;
  Dir dir;
  Kind kind;
  // Locates the caller's copy of the field inside a given Args, so the same spec works on before,
  // after and expected.
  std::function<uint8_t*(Args&)> where;
};

// A 4-byte field at the given packet offset, kept in a.w[i].
FieldSpec Word(size_t offset, Dir dir, int i) {
  return {offset, 4, dir, Kind::kWord, [i](Args& a) { return reinterpret_cast<uint8_t*>(&a.w[i]); }};
}
// Bytes at the given packet offset, kept from the start of a.record.
FieldSpec Record(size_t offset, size_t size, Dir dir) {
  return {offset, size, dir, Kind::kBytes, [](Args& a) { return a.record.data(); }};
}
// Reply-only bytes, copied into the start of a.result.
FieldSpec Result(size_t offset, size_t size) {
  return {offset, size, Dir::kOut, Kind::kBytes, [](Args& a) { return a.result.data(); }};
}
// The component record sits at pl_component::kRecord within the payload, is kComponentSize long,
// and travels both ways.
FieldSpec Component() {
  return {kReqPayload + pl_component::kRecord, kComponentSize, Dir::kInOut, Kind::kBytes,
          [](Args& a) { return a.component.data(); }};
}
FieldSpec Event() {
  return {kReqPayload + pl_event::kRecord, kEventSize, Dir::kInOut, Kind::kBytes,
          [](Args& a) { return a.event.data(); }};
}
FieldSpec Connection() {
  return {kReqPayload + pl_connection::kRecord, kConnectionSize, Dir::kInOut, Kind::kBytes,
          [](Args& a) { return a.connection.data(); }};
}

// One command: its trace name, the command code expected in the packet, a call that runs it on an
// Args, and every payload field it uses.
struct CommandCase {
  const char* name;
  uint32_t code;
  std::function<uint32_t(Args&)> call;
  std::vector<FieldSpec> fields;
};

// A fixed-extent view of the first N bytes of a payload-sized array, so N must be at most
// kPayloadSize.
template <size_t N>
std::span<uint8_t, N> Span(std::array<uint8_t, kPayloadSize>& a) {
  return std::span<uint8_t, N>(a.data(), N);
}

// The payload fields as the command table gives them, written out independently of the
// library's own constants where the table names a plain number.
std::vector<CommandCase> Cases() {
  const Dir in = Dir::kIn, out = Dir::kOut, io = Dir::kInOut;
  // In the component cases, w[0] is the size word at packet offset 32 and w[1] the cursor or key
  // at 36. Commands with an empty field list must send an all-zero payload.
  return {
      {"GetNextLogicalComponent", 1,
       [](Args& a) { return vxmGetNextLogicalComponent(0, &a.w[1], &a.component, &a.w[0]); },
       {Word(32, io, 0), Word(36, io, 1), Component()}},
      {"GetNextPhysicalComponent", 2,
       [](Args& a) { return vxmGetNextPhysicalComponent(0, &a.w[1], &a.component, &a.w[0]); },
       {Word(32, io, 0), Word(36, io, 1), Component()}},
      {"GetLogicalComponent", 6,
       [](Args& a) { return vxmGetLogicalComponent(0, a.w[1], &a.component, &a.w[0]); },
       {Word(32, io, 0), Word(36, in, 1), Component()}},
      {"GetPhysicalComponent", 7,
       [](Args& a) { return vxmGetPhysicalComponent(0, a.w[1], &a.component, &a.w[0]); },
       {Word(32, io, 0), Word(36, in, 1), Component()}},
      {"GetNextEvent", 8, [](Args& a) { return vxmGetNextEvent(0, &a.w[0], &a.event); },
       {Word(32, io, 0), Event()}},
      {"GetLastEvent", 9, [](Args& a) { return vxmGetLastEvent(0, &a.w[0], &a.event); },
       {Word(32, io, 0), Event()}},
      {"GetNextLogicalConnection", 12,
       [](Args& a) { return vxmGetNextLogicalConnection(0, &a.w[0], &a.connection); },
       {Word(32, io, 0), Connection()}},
      {"GetNextPhysicalConnection", 13,
       [](Args& a) { return vxmGetNextPhysicalConnection(0, &a.w[0], &a.connection); },
       {Word(32, io, 0), Connection()}},
      {"GetLogicalConnection", 14,
       [](Args& a) { return vxmGetLogicalConnection(0, a.w[0], &a.connection); },
       {Word(32, in, 0), Connection()}},
      {"GetPhysicalConnection", 15,
       [](Args& a) { return vxmGetPhysicalConnection(0, a.w[0], &a.connection); },
       {Word(32, in, 0), Connection()}},
      {"GetNextPhysLogConnection", 16,
       [](Args& a) { return vxmGetNextPhysLogConnection(0, &a.w[0], &a.connection); },
       {Word(32, io, 0), Connection()}},
      {"GetPhysLogConnection", 17,
       [](Args& a) { return vxmGetPhysLogConnection(0, a.w[0], &a.connection); },
       {Word(32, in, 0), Connection()}},
      {"SubmitJob", 18, [](Args& a) { return vxmSubmitJob(0, Span<584>(a.record)); },
       {Record(32, 584, io)}},
      {"ModifySched", 19, [](Args& a) { return vxmModifySched(0, Span<64>(a.record)); },
       {Record(32, 64, io)}},
      {"ChangePriority", 20, [](Args& a) { return vxmChangePriority(0, Span<6>(a.record)); },
       {Record(32, 6, io)}},
      {"DeleteJob", 21, [](Args& a) { return vxmDeleteJob(0, a.w[0]); }, {Word(32, in, 0)}},
      {"AbortJob", 22, [](Args& a) { return vxmAbortJob(0, a.w[0]); }, {Word(32, in, 0)}},
      {"GetJob", 23, [](Args& a) { return vxmGetJob(0, Span<592>(a.record)); },
       {Record(32, 592, io)}},
      {"GetNextJob", 24, [](Args& a) { return vxmGetNextJob(0, Span<592>(a.record)); },
       {Record(32, 592, io)}},
      {"PauseChannelIO", 25, [](Args& a) { return vxmPauseChannelIO(0, Span<11>(a.record)); },
       {Record(32, 11, io)}},
      {"PercentComplete", 26, [](Args& a) { return vxmPercentComplete(0, Span<9>(a.record)); },
       {Record(32, 9, io)}},
      {"BlinkLight", 27, [](Args& a) { return amBlinkLight(0, Span<12>(a.record)); },
       {Record(32, 12, io)}},
      {"CreateArray", 28, [](Args& a) { return amCreateArray(0, Span<280>(a.record)); },
       {Record(32, 280, io)}},
      {"ChangeAlias", 29, [](Args& a) { return amChangeAlias(0, Span<41>(a.record)); },
       {Record(32, 41, io)}},
      {"DeleteArray", 32, [](Args& a) { return amDeleteArray(0, Span<8>(a.record)); },
       {Record(32, 8, in)}},
      {"ReactivateArray", 34, [](Args& a) { return amReactivateArray(0, Span<8>(a.record)); },
       {Record(32, 8, in)}},
      {"CreateSpare", 35, [](Args& a) { return amCreateSpare(0, Span<12>(a.record)); },
       {Record(32, 12, io)}},
      {"DeleteSpare", 36, [](Args& a) { return amDeleteSpare(0, Span<12>(a.record)); },
       {Record(32, 12, io)}},
      {"AddPoolSpare", 37, [](Args& a) { return amAddPoolSpare(0, Span<12>(a.record)); },
       {Record(32, 12, in)}},
      {"DelPoolSpare", 38, [](Args& a) { return amDelPoolSpare(0, Span<12>(a.record)); },
       {Record(32, 12, io)}},
      {"RescanSCSI", 39, [](Args&) { return vxmRescanSCSI(0); }, {}},
      {"ChangeUnitNum", 40, [](Args& a) { return amChangeUnitNum(0, Span<9>(a.record)); },
       {Record(32, 9, io)}},
      {"DownADrive", 41, [](Args& a) { return amDownADrive(0, Span<8>(a.record)); },
       {Record(32, 8, in)}},
      {"GetTimeStamp", 42, [](Args& a) { return vxmGetTimeStamp(0, &a.w[0]); },
       {Word(32, out, 0)}},
      {"GetNextServerLogEntry", 43,
       [](Args& a) { return vxmGetNextServerLogEntry(0, a.w[0], &a.w[1], Span<324>(a.result)); },
       {Word(32, in, 0), Word(36, io, 1), Result(40, 324)}},
      {"GetServerLogEntry", 44,
       [](Args& a) { return vxmGetServerLogEntry(0, a.w[0], a.w[1], Span<324>(a.result)); },
       {Word(32, in, 0), Word(36, in, 1), Result(40, 324)}},
      {"ClearServerLog", 45, [](Args&) { return vxmClearServerLog(0); }, {}},
      {"GetNumberOfRecordsInServerLog", 46,
       [](Args& a) { return vxmGetNumberOfRecordsInServerLog(0, &a.w[0]); }, {Word(32, io, 0)}},
      {"ValidateCreateArrayDevices", 47,
       [](Args& a) {
         // Both the 280-byte input record and the 144-byte result start at packet offset 32. The
         // request's bytes there come from record, and the reply's bytes there go to result.
         return amValidateCreateArrayDevices(0, Span<280>(a.record), Span<144>(a.result));
       },
       {Record(32, 280, in), Result(32, 144)}},
      {"CheckPartition", 48, [](Args& a) { return vxmCheckPartition(0, Span<16>(a.record)); },
       {{32, 8, in, Kind::kBytes, [](Args& a) { return a.record.data(); }},
        {40, 4, out, Kind::kBytes, [](Args& a) { return a.record.data() + 8; }},
        {44, 4, in, Kind::kBytes, [](Args& a) { return a.record.data() + 12; }}}},
      {"GetCacheInfo", 50, [](Args& a) { return vxmGetCacheInfo(0, Span<44>(a.record)); },
       {Record(32, 44, io)}},
      {"SetCacheInfo", 51, [](Args& a) { return vxmSetCacheInfo(0, Span<44>(a.record)); },
       {Record(32, 44, io)}},
      {"EnableDisableCache", 52,
       [](Args& a) { return vxmEnableDisableCache(0, Span<12>(a.record), a.w[0]); },
       {Record(32, 12, in), Word(44, in, 0)}},
      {"GetCacheStatistics", 53,
       [](Args& a) { return vxmGetCacheStatistics(0, Span<56>(a.record)); },
       {Record(32, 56, io)}},
      {"GetProfilerStatistics", 54,
       [](Args& a) { return vxmGetProfilerStatistics(0, Span<480>(a.record)); },
       {Record(32, 480, io)}},
      {"GetServerInfo", 55, [](Args& a) { return vxmGetServerInfo(0, Span<136>(a.record)); },
       {Record(32, 136, io)}},
      {"SetCacheBias", 56, [](Args& a) { return vxmSetCacheBias(0, Span<12>(a.record)); },
       {Record(32, 12, in)}},
      {"ServiceCommand64", 64, [](Args&) { return vxmServiceCommand64(); }, {}},
      {"ServiceCommand65", 65, [](Args&) { return vxmServiceCommand65(); }, {}},
      {"ServiceCommand66", 66, [](Args&) { return vxmServiceCommand66(); }, {}},
  };
}

// Distinct caller bytes, unlike the service's pattern at any offset.
void FillCaller(Args& a) {
  // Byte i gets 0x80 ^ (i * 13 + 5), cut to 8 bits. For example, byte 0 is 0x85 and byte 1 is
  // 0x92.
  auto* bytes = reinterpret_cast<uint8_t*>(&a);
  for (size_t i = 0; i < sizeof a; ++i) bytes[i] = static_cast<uint8_t>(0x80 ^ (i * 13 + 5));
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The forked service answers with test::PatternHandler. The test expects each reply byte at
    // packet offset k to be ServicePattern(k), with the status taken from log().reply_status.
    service_ = std::make_unique<test::ForkedService>(test::PatternHandler);
    ASSERT_TRUE(service_->serving());
    ASSERT_EQ(vxmApiInitialize(4, nullptr, nullptr), kStatusOk);
  }
  void TearDown() override {
    vxmApiTerminate();
    service_.reset();
  }
  // Declared before service_, so it outlives the forked service on destruction.
  testing::TempRoot root_;
  std::unique_ptr<test::ForkedService> service_;
};

TEST_F(CommandsTest, InFieldsAreSentAndOutFieldsComeBackOnlyOnStatusZero) {
  for (const CommandCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // kStatusOk must deliver the out fields. kStatusEndOfEnumeration, a nonzero status, must leave
    // every caller byte as it was.
    for (uint32_t status : {kStatusOk, kStatusEndOfEnumeration}) {
      SCOPED_TRACE(status);
      // Set before the call, so the service replies to this request with that status.
      service_->log().reply_status.store(status);
      Args before, after;
      FillCaller(before);
      // before stays untouched as the reference; only after is handed to the command.
      std::memcpy(&after, &before, sizeof after);
      ASSERT_EQ(c.call(after), status);

      // The most recent request the service received, which is the one this call sent.
      const ApiRequest& sent = service_->log().last;
      EXPECT_EQ(platform::LoadU32(sent.data() + kReqCommand), c.code);
      EXPECT_EQ(platform::LoadU32(sent.data() + kReqStatus), kStatusRequestPending);
      EXPECT_EQ(platform::LoadU32(sent.data() + kReqLength), kRequestLengthWord);

      // Payload bytes that the command does not send are zero, never stale memory.
      std::vector<bool> sent_field(kRequestSize, false);
      // Marks the bytes covered by in and in-out fields. kOut fields stay unmarked, so their
      // packet bytes must be zero. For example, GetTimeStamp sends no field at all.
      for (const FieldSpec& f : c.fields) {
        if (f.dir == Dir::kOut) continue;
        for (size_t i = 0; i < f.size; ++i) sent_field[f.packet_offset + i] = true;
      }
      for (size_t offset = kReqPayload; offset < kRequestSize; ++offset) {
        if (!sent_field[offset] && sent[offset] != 0) {
          ADD_FAILURE() << "payload byte " << offset << " is not zero";
          // Reports only the first nonzero byte per case, to keep the output short.
          break;
        }
      }

      // Starts as the caller's original bytes. Out fields are overwritten with the reply pattern
      // only on kStatusOk.
      Args expected;
      std::memcpy(&expected, &before, sizeof expected);
      for (const FieldSpec& f : c.fields) {
        // Reads from before, because after may already hold reply bytes.
        uint8_t* caller = f.where(before);
        if (f.dir != Dir::kOut) {
          if (f.kind == Kind::kWord) {
            uint32_t value;
            std::memcpy(&value, caller, 4);
            EXPECT_EQ(platform::LoadU32(sent.data() + f.packet_offset), value)
                << "in-field at " << f.packet_offset;
          } else {
            EXPECT_EQ(std::memcmp(sent.data() + f.packet_offset, caller, f.size), 0)
                << "in-field at " << f.packet_offset;
          }
        }
        if (f.dir != Dir::kIn && status == kStatusOk) {
          std::vector<uint8_t> reply(f.size);
          // The reply bytes for a field are ServicePattern at each of its packet offsets. A word
          // field is decoded with LoadU32 and stored in native form.
          for (size_t i = 0; i < f.size; ++i) reply[i] = ServicePattern(f.packet_offset + i);
          if (f.kind == Kind::kWord) {
            const uint32_t value = platform::LoadU32(reply.data());
            std::memcpy(f.where(expected), &value, 4);
          } else {
            std::memcpy(f.where(expected), reply.data(), f.size);
          }
        }
      }
      // Comparing the whole struct also catches writes outside the declared fields.
      EXPECT_EQ(std::memcmp(&after, &expected, sizeof after), 0)
          << "the caller's buffers differ from what the reply should have left";
    }
  }
}

TEST_F(CommandsTest, PathsAreCopiedWithTheirNulAndCutToTheCallersBuffer) {
  service_->log().reply_status.store(kStatusOk);
  // The standard reply carries no NUL in its payload: the copy stops at the payload's end.
  char path[kPathReplyMax + 1];
  std::memset(path, 'x', sizeof path);
  ASSERT_EQ(vxmGetServicePath(0, path, sizeof path), kStatusOk);
  EXPECT_EQ(std::strlen(path), kPathReplyMax);
  EXPECT_EQ(static_cast<uint8_t>(path[0]), ServicePattern(kReqPayload + path_request::kPath));

  // With eight bytes, the path is cut to seven characters plus the NUL.
  char small[8];
  ASSERT_EQ(vxmGetGlobalPath(small, sizeof small), kStatusOk);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_EQ(platform::LoadU32(service_->log().last.data() + kReqCommand), kCmdGetGlobalPath);

  service_->log().reply_status.store(kStatusEndOfEnumeration);
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(vxmGetGlobalPath(small, sizeof small), kStatusEndOfEnumeration);
  // A nonzero reply status leaves the prefilled 'x' in place.
  EXPECT_EQ(small[0], 'x');
}

// Runs with no service and without vxmApiInitialize. Every command must return kStatusNotConnected
// and leave all of Args unchanged.
TEST(CommandsUnconnectedTest, EveryCommandAnswersNotConnected) {
  testing::TempRoot root;
  for (const CommandCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Args before, after;
    FillCaller(before);
    std::memcpy(&after, &before, sizeof after);
    EXPECT_EQ(c.call(after), kStatusNotConnected);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
  }
}

}  // namespace
}  // namespace vmr::api
