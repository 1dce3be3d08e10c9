// The request handler without a transport: every command code against the default
// configuration, enumerations, bad cursors and indexes.
#include <functional>
#include <set>

#include "arraysvc/tests/test_support.h"

namespace vmr::arraysvc::test {
namespace {

using platform::LoadU16;
using platform::LoadU32;
using platform::StoreU16;
using platform::StoreU32;

// One enumeration to walk: the command code, how many records its table holds, the status the walk
// must end on, a setup for the first request, and a key that identifies each answered record so a
// repeat can be caught.
struct Enumeration {
  const char* name;
  uint32_t code;
  size_t expected;  // records the table holds
  // Status expected after the last record; for events it is kStatusNoNewerEvent rather than
  // kStatusEndOfEnumeration.
  uint32_t end_status;
  std::function<void(uint8_t*)> first;            // sets up the first request
  std::function<uint32_t(const uint8_t*)> key;    // identifies the answered record
};

TEST(RequestHandler, EnumerationsAnswerEachRecordOnceThenEnd) {
  Controller c = DefaultController();
  // The default controller holds no event (GetLastEvent answers kStatusNoEvents below), so five
  // are raised; without them the events case would fail ASSERT_GT on an expected count of 0.
  for (int i = 0; i < 5; ++i) c.RaiseEvent(api::kCatArray, 99, api::kSevInformational);
  // Counts are read from the tables before any request is sent, so each expected value is the size
  // the walk must match.
  const auto& t = c.Tables();
  const Enumeration cases[] = {
      {"physical components", api::kCmdGetNextPhysicalComponent, t.physical.size(),
       api::kStatusEndOfEnumeration,
       [](uint8_t* p) { StoreU32(p + api::pl_component::kBufferSize, api::kComponentSize); },
       [](const uint8_t* p) { return LoadU32(p + api::pl_component::kCursor); }},
      {"logical components", api::kCmdGetNextLogicalComponent, t.logical.size(),
       api::kStatusEndOfEnumeration,
       [](uint8_t* p) { StoreU32(p + api::pl_component::kBufferSize, 635); },
       [](const uint8_t* p) { return LoadU32(p + api::pl_component::kCursor); }},
      {"physical connections", api::kCmdGetNextPhysicalConnection, t.physical_connections.size(),
       api::kStatusEndOfEnumeration, [](uint8_t*) {},
       [](const uint8_t* p) { return LoadU32(p + api::pl_connection::kCursor); }},
      {"logical connections", api::kCmdGetNextLogicalConnection, t.logical_connections.size(),
       api::kStatusEndOfEnumeration, [](uint8_t*) {},
       [](const uint8_t* p) { return LoadU32(p + api::pl_connection::kCursor); }},
      {"physical-to-logical connections", api::kCmdGetNextPhysLogConnection,
       t.phys_log_connections.size(), api::kStatusEndOfEnumeration, [](uint8_t*) {},
       [](const uint8_t* p) { return LoadU32(p + api::pl_connection::kCursor); }},
      {"jobs", api::kCmdGetNextJob, c.model().jobs.size(), api::kStatusEndOfEnumeration,
       [](uint8_t* p) { p[api::job::kEnumFlag] = 0; },
       [](const uint8_t* p) { return LoadU32(p + api::job::kNumber); }},
      {"server log", api::kCmdGetNextServerLogEntry, c.model().server_log.size(),
       api::kStatusEndOfEnumeration,
       [](uint8_t* p) { StoreU32(p + api::log_request::kMode, api::kLogEnumerate); },
       [](const uint8_t* p) { return LoadU32(p + api::log_request::kCursor); }},
      {"events", api::kCmdGetNextEvent, c.events().history().size(), api::kStatusNoNewerEvent,
       [](uint8_t*) {}, [](const uint8_t* p) { return LoadU32(p + api::pl_event::kCursor); }},
  };
  for (const auto& e : cases) {
    SCOPED_TRACE(e.name);
    ASSERT_GT(e.expected, 0u);
    // One packet serves the whole walk: each reply's cursor stays in place and drives the next
    // request.
    api::ApiRequest p = Packet(e.code);
    e.first(Payload(p));
    std::set<uint32_t> seen;
    uint32_t status = 0;
    // Up to expected + 2 sends: the expected records, the ending status, and one more. For 3
    // records that is rounds 0 to 4. A walk that never ends stops here with status still
    // kStatusOk, and the check after the loop fails.
    for (size_t round = 0; round <= e.expected + 1; ++round) {
      status = Send(c, p);
      // The first status other than ok ends the walk and is the one compared with end_status.
      if (status != api::kStatusOk) break;
      // insert returns false in .second when the key is already in the set, meaning the same
      // record came back twice.
      EXPECT_TRUE(seen.insert(e.key(Payload(p))).second) << "answered twice";
      // The reply goes back unchanged as the next request, as a client does.
      StoreU32(p.data() + api::kReqStatus, api::kStatusRequestPending);
    }
    // Together these show the walk ended the right way and answered exactly as many distinct
    // records as the table holds.
    EXPECT_EQ(status, e.end_status);
    EXPECT_EQ(seen.size(), e.expected);
  }
}

TEST(RequestHandler, ComponentEnumerationAnswersWholeRecordsInIndexOrder) {
  Controller c = DefaultController();
  api::ApiRequest p = Packet(api::kCmdGetNextPhysicalComponent);
  // 636 is asked, and the reply rewrites the size field with the size it actually used.
  StoreU32(Payload(p) + api::pl_component::kBufferSize, 636);
  ASSERT_EQ(Send(c, p), api::kStatusOk);
  EXPECT_EQ(LoadU32(Payload(p) + api::pl_component::kCursor), 1u);  // the server heads it
  EXPECT_EQ(LoadU32(Payload(p) + api::pl_component::kBufferSize), api::kComponentSize);
  // rec points into p itself, so after the second Send it reads the second record, which is
  // written into the same packet.
  const uint8_t* rec = Payload(p) + api::pl_component::kRecord;
  EXPECT_EQ(api::comp::KindOf(rec), api::kKindServer);
  // Each component record carries the controller's current configuration stamp.
  EXPECT_EQ(LoadU32(rec + api::comp::kConfigStamp), c.stamp());
  ASSERT_EQ(Send(c, p), api::kStatusOk);
  // The adapter follows the server, showing records come in index order.
  EXPECT_EQ(LoadU32(Payload(p) + api::pl_component::kCursor), kAdapter1);
  EXPECT_EQ(api::comp::KindOf(rec), api::kKindAdapter);
}

TEST(RequestHandler, UnknownCodesGetAClearStatus) {
  Controller c = DefaultController();
  // These are 0, the gaps in the code list of EveryWireCodeIsAnswered (3 to 5, 30, 31, 33, 57,
  // 62), 67 just past its end, and one far beyond.
  for (uint32_t code : {0u, 3u, 4u, 5u, 30u, 31u, 33u, 57u, 62u, 67u, 0x1000u}) {
    api::ApiRequest p = Packet(code);
    EXPECT_EQ(Send(c, p), api::kStatusUnknownCommand) << code;
  }
}

TEST(RequestHandler, EveryWireCodeIsAnswered) {
  const uint32_t codes[] = {1,  2,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                            19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 32, 34, 35, 36,
                            37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51,
                            52, 53, 54, 55, 56, 63, 64, 65, 66};
  for (uint32_t code : codes) {
    // A fresh controller per code, so a code that changes state, such as clearing the log, cannot
    // alter what a later code sees.
    Controller c = DefaultController();
    api::ApiRequest p = Packet(code);
    // The payload is left as Packet makes it. Only some answer is required, not success.
    uint32_t status = Send(c, p);
    EXPECT_NE(status, api::kStatusUnknownCommand) << code;
    // A status still pending would mean the handler left the request unanswered.
    EXPECT_NE(status, api::kStatusRequestPending) << code;
  }
}

// A request that must be refused: the command, how its payload is filled, and the status it must
// get.
struct BadCase {
  const char* name;
  uint32_t code;
  std::function<void(uint8_t*)> fill;
  uint32_t expected;
};

TEST(RequestHandler, BadCursorsIndexesAndFieldsGetClearStatuses) {
  const BadCase cases[] = {
      {"component index unknown", api::kCmdGetPhysicalComponent,
       [](uint8_t* p) {
         StoreU32(p + api::pl_component::kBufferSize, 636);
         // 9999 is an index no table holds.
         StoreU32(p + api::pl_component::kCursor, 9999);
       },
       api::kStatusNoSuchComponent},
      {"logical index asked in the physical table", api::kCmdGetPhysicalComponent,
       [](uint8_t* p) {
         StoreU32(p + api::pl_component::kBufferSize, 636);
         // kDataArray is a logical index, so the physical table has no such component.
         StoreU32(p + api::pl_component::kCursor, kDataArray);
       },
       api::kStatusNoSuchComponent},
      {"component buffer too small", api::kCmdGetNextLogicalComponent,
       [](uint8_t* p) { StoreU32(p + api::pl_component::kBufferSize, 100); },
       api::kStatusBufferTooSmall},
      {"cursor past the last component", api::kCmdGetNextPhysicalComponent,
       [](uint8_t* p) {
         StoreU32(p + api::pl_component::kBufferSize, 636);
         // A cursor past the end is not an error for an enumeration: it simply ends.
         StoreU32(p + api::pl_component::kCursor, 0xffffffff);
       },
       api::kStatusEndOfEnumeration},
      {"connection index 0", api::kCmdGetLogicalConnection, [](uint8_t*) {},
       api::kStatusNoSuchComponent},
      {"connection index past the end", api::kCmdGetPhysicalConnection,
       [](uint8_t* p) { StoreU32(p + api::pl_connection::kCursor, 5000); },
       api::kStatusNoSuchComponent},
      {"connection cursor past the end", api::kCmdGetNextPhysLogConnection,
       [](uint8_t* p) { StoreU32(p + api::pl_connection::kCursor, 5000); },
       api::kStatusEndOfEnumeration},
      {"no event held yet", api::kCmdGetLastEvent, [](uint8_t*) {}, api::kStatusNoEvents},
      {"no newer event", api::kCmdGetNextEvent, [](uint8_t*) {}, api::kStatusNoNewerEvent},
      {"unknown job", api::kCmdGetJob,
       [](uint8_t* p) { StoreU32(p + api::job::kNumber, 4242); }, api::kStatusNoSuchJob},
      {"percent of an unknown job", api::kCmdPercentComplete,
       [](uint8_t* p) { StoreU32(p + api::percent_request::kJobNumber, 4242); },
       api::kStatusNoSuchJob},
      {"log record past the end", api::kCmdGetServerLogEntry,
       [](uint8_t* p) { StoreU32(p + api::log_request::kCursor, 5000); },
       api::kStatusNoLogRecord},
      {"blink with an unknown mode", api::kCmdBlinkLight,
       [](uint8_t* p) {
         StoreU32(p + api::blink_request::kElement, kFreeBig);
         // The element is valid, so the refusal can come only from mode 9.
         p[api::blink_request::kMode] = 9;
       },
       api::kStatusBadParameter},
      {"partition check of an unknown kind", api::kCmdCheckPartition,
       [](uint8_t* p) {
         StoreU32(p + api::partition_request::kElement, kDataArray);
         // The array is valid; only kind 9 is out of range.
         StoreU32(p + api::partition_request::kKind, 9);
       },
       api::kStatusBadParameter},
      {"cache settings of something that is no array", api::kCmdGetCacheInfo,
       [](uint8_t* p) {
         // The kind and index name an adapter, which has no array cache settings.
         StoreU16(p + api::cache_settings::kKind, api::kKindAdapter);
         StoreU16(p + api::cache_settings::kIndex, kAdapter1);
       },
       api::kStatusBadParameter},
      {"profiler selector out of range", api::kCmdGetProfilerStatistics,
       [](uint8_t* p) {
         StoreU32(p + api::profiler::kIndex, kAdapter1);
         StoreU32(p + api::profiler::kKind, api::kKindAdapter);
         // Index and kind name a real adapter, leaving selector 9 as the only bad field.
         StoreU32(p + api::profiler::kSelector, 9);
       },
       api::kStatusBadParameter},
      {"cache mode out of range", api::kCmdSetCacheBias,
       [](uint8_t* p) {
         StoreU32(p + api::cache_bias::kAdapter, kAdapter1);
         // Adapter valid, bias value 7 out of range.
         StoreU32(p + api::cache_bias::kValue, 7);
       },
       api::kStatusBadParameter},
      {"create spare without an array", api::kCmdCreateSpare,
       [](uint8_t* p) { StoreU32(p + api::spare_request::kDevice, kFreeBig); },
       api::kStatusBadParameter},
      {"delete the pool spare as a dedicated one", api::kCmdDeleteSpare,
       [](uint8_t* p) { StoreU32(p + api::spare_request::kDevice, kPoolSpareDevice); },
       api::kStatusNoSuchComponent},
      {"fail a drive that does not exist", api::kCmdDownADrive,
       [](uint8_t* p) { StoreU32(p + api::down_request::kDevice, 4242); },
       api::kStatusNoSuchComponent},
      {"a job of an unknown kind", api::kCmdSubmitJob,
       [](uint8_t* p) {
         // Kind 99 is unknown while the schedule is set to immediate, so only the kind is at
         // fault.
         p[api::job_request::kKind] = 99;
         StoreU32(p + api::job_request::kSchedule + 1, api::kSchedImmediate);
       },
       api::kStatusBadParameter},
  };
  for (const auto& bc : cases) {
    SCOPED_TRACE(bc.name);
    // Each case gets its own controller, so the stamp check compares against an untouched
    // configuration.
    Controller c = DefaultController();
    uint32_t stamp = c.stamp();
    api::ApiRequest p = Packet(bc.code);
    bc.fill(Payload(p));
    EXPECT_EQ(Send(c, p), bc.expected);
    // An unchanged stamp shows the refused request changed nothing.
    EXPECT_EQ(c.stamp(), stamp) << "a refused request changed the configuration";
  }
}

TEST(RequestHandler, BytesACommandDoesNotNameAreLeftAsTheyWere) {
  Controller c = DefaultController();
  api::ApiRequest p = Packet(api::kCmdGetTimeStamp);
  // Payload bytes from offset 4 get a recognisable pattern, i * 7 cut to a byte; byte 40 gets 280,
  // which becomes 24.
  for (size_t i = 4; i < api::kPayloadSize; ++i) Payload(p)[i] = static_cast<uint8_t>(i * 7);
  api::ApiRequest before = p;
  ASSERT_EQ(Send(c, p), api::kStatusOk);
  EXPECT_EQ(LoadU32(Payload(p) + api::stamp_request::kStamp), c.stamp());
  // Only the first four payload bytes may change; every byte after them must come back as sent.
  EXPECT_TRUE(std::equal(p.begin() + api::kReqPayload + 4, p.end(),
                         before.begin() + api::kReqPayload + 4));
  // The sequence field is echoed untouched, so a client can match the reply to its request.
  EXPECT_EQ(LoadU32(p.data() + api::kReqSequence), LoadU32(before.data() + api::kReqSequence));
}

// Two consoles read one configuration and both change it: the change sent second
// carries the stamp the first one made old, and is refused; a change without a
// stamp (0) is taken as ever.
TEST(RequestHandler, AChangeMeantForAnEarlierConfigurationIsRefused) {
  Controller c = DefaultController();
  // Renames the data array, sending the configuration stamp the caller last read. Returns the
  // status.
  auto rename = [&](const std::string& name, uint32_t stamp) {
    api::ApiRequest p = Packet(api::kCmdChangeAlias);
    StoreU32(Payload(p) + api::alias_request::kArray, kDataArray);
    platform::StoreText(Payload(p) + api::alias_request::kName, api::alias_request::kNameSize, name);
    StoreU32(Payload(p) + api::alias_request::kStamp, stamp);
    return Send(c, p);
  };
  // The data array's current name, or empty when no array has that index.
  auto name = [&] {
    for (const auto& a : c.model().arrays)
      if (a.index == kDataArray) return a.name;
    return std::string();
  };
  // The stamp both consoles read before either changed anything.
  const uint32_t read = c.stamp();
  EXPECT_EQ(rename("FROM_B", read), api::kStatusOk);
  EXPECT_NE(c.stamp(), read);
  // The same stamp is now old after the first rename, so the second console's change is refused.
  EXPECT_EQ(rename("FROM_A", read), api::kStatusStaleStamp);
  EXPECT_EQ(name(), "FROM_B");
  // Other changes as well: the array stays.
  api::ApiRequest del = Packet(api::kCmdDeleteArray);
  StoreU32(Payload(del) + api::array_request::kArray, kDataArray);
  // Deleting with the old stamp is refused the same way, and the name check shows the array is
  // still there.
  StoreU32(Payload(del) + api::array_request::kStamp, read);
  EXPECT_EQ(Send(c, del), api::kStatusStaleStamp);
  EXPECT_EQ(name(), "FROM_B");
  // A change carrying the current stamp goes through; stamp 0 on the next line bypasses the check.
  EXPECT_EQ(rename("FROM_A", c.stamp()), api::kStatusOk);
  EXPECT_EQ(rename("NO_STAMP", 0), api::kStatusOk);
  EXPECT_EQ(name(), "NO_STAMP");
}

TEST(RequestHandler, AnswersTheSmallQueries) {
  Controller c = DefaultController();
  {
    api::ApiRequest p = Packet(api::kCmdGetServerInfo);
    // 4 is written into the major field before sending. The reply must still hold 4 there, with
    // minor 1 beside it.
    StoreU16(Payload(p) + api::server_info::kMajor, 4);
    ASSERT_EQ(Send(c, p), api::kStatusOk);
    EXPECT_EQ(LoadU16(Payload(p) + api::server_info::kMajor), 4);
    EXPECT_EQ(LoadU16(Payload(p) + api::server_info::kMinor), 1);
    EXPECT_EQ(Payload(p)[api::server_info::kOsCode], api::comp::kOsWindowsNt);
    EXPECT_EQ(platform::LoadText(Payload(p) + api::server_info::kName, api::server_info::kNameSize),
              "stor-srv-01");
  }
  {
    api::ApiRequest p = Packet(api::kCmdGetServicePath);
    ASSERT_EQ(Send(c, p), api::kStatusOk);
    // Both paths come back as plain text over the whole payload.
    EXPECT_EQ(platform::LoadText(Payload(p), api::kPayloadSize), "/root/service");
    api::ApiRequest q = Packet(api::kCmdGetGlobalPath);
    ASSERT_EQ(Send(c, q), api::kStatusOk);
    EXPECT_EQ(platform::LoadText(Payload(q), api::kPayloadSize), "/root/install");
  }
  {
    api::ApiRequest p = Packet(api::kCmdPercentComplete);
    // The running verify job reports 35 percent and still running.
    StoreU32(Payload(p) + api::percent_request::kJobNumber, kRunningVerify);
    ASSERT_EQ(Send(c, p), api::kStatusOk);
    EXPECT_EQ(LoadU32(Payload(p) + api::percent_request::kPercent), 35u);
    EXPECT_EQ(Payload(p)[api::percent_request::kStatus], api::percent_request::kJobStillRunning);
  }
  {
    api::ApiRequest p = Packet(api::kCmdGetJob);
    StoreU32(Payload(p) + api::job::kNumber, kWeeklyVerify);
    ASSERT_EQ(Send(c, p), api::kStatusOk);
    const uint8_t* r = Payload(p);
    EXPECT_EQ(r[api::job::kKind], api::kJobVerify);
    EXPECT_EQ(LoadU32(r + api::job::kFlags), static_cast<uint32_t>(api::kSchedWeekly));
    EXPECT_EQ(r[api::job::kState], api::kJobWaiting);
    EXPECT_EQ(LoadU32(r + api::job::kRunStart), 0u);
    EXPECT_EQ(LoadU32(r + api::job::kParams + api::job_param::kTarget), kDataArray);
    // The weekly job has never run (run start 0), and its next run is no earlier than the test's
    // now.
    EXPECT_GE(LoadU32(r + api::job::kNextRun), kTestNow);
  }
  {
    api::ApiRequest p = Packet(api::kCmdGetNumberOfRecordsInServerLog);
    ASSERT_EQ(Send(c, p), api::kStatusOk);
    EXPECT_EQ(LoadU32(Payload(p)), c.model().server_log.size());
    api::ApiRequest q = Packet(api::kCmdGetNextServerLogEntry);
    StoreU32(Payload(q) + api::log_request::kMode, api::kLogByIndex);
    // By index, cursor 1 answers the record numbered 2.
    StoreU32(Payload(q) + api::log_request::kCursor, 1);
    ASSERT_EQ(Send(c, q), api::kStatusOk);
    const uint8_t* e = Payload(q) + api::log_request::kEntry;
    EXPECT_EQ(LoadU32(e + api::log_entry::kRecordNumber), 2u);
    EXPECT_EQ(platform::LoadText(e + api::log_entry::kMessageFile, 16), "VXMGR.MSG");
    EXPECT_EQ(LoadU32(e + api::log_entry::kMessageNumber), 36u);
    EXPECT_EQ(e[api::log_entry::kArgCount], 1);
    // The second four-byte word of the argument list is the offset of the argument's text within
    // the string area.
    uint32_t off = LoadU32(e + api::log_entry::kArgs + 4);
    // The text is read from that offset up to the end of an 86-byte span.
    EXPECT_EQ(platform::LoadText(e + api::log_entry::kStringArea + off, 86 - off), "DATA");
  }
  {
    api::ApiRequest p = Packet(api::kCmdCheckPartition);
    StoreU32(Payload(p) + api::partition_request::kElement, kSystemArray);
    StoreU32(Payload(p) + api::partition_request::kKind, api::kKindArray);
    ASSERT_EQ(Send(c, p), api::kStatusOk);
    // The answer is a set of flags: the system array holds OS partitions and is known to the OS.
    EXPECT_EQ(LoadU32(Payload(p) + api::partition_request::kResult),
              static_cast<uint32_t>(api::kPartOsPartitions | api::kPartKnownToOs));
  }
  {
    api::ApiRequest p = Packet(api::kCmdGetCacheInfo);
    StoreU16(Payload(p) + api::cache_settings::kKind, api::kKindArray);
    StoreU16(Payload(p) + api::cache_settings::kIndex, kDataArray);
    ASSERT_EQ(Send(c, p), api::kStatusOk);
    const uint8_t* r = Payload(p) + api::cache_settings::kRecord;
    EXPECT_EQ(LoadU32(r + api::cache_record::kAssignedBlocks), 4096u);
    EXPECT_EQ(r[api::cache_record::kEnabled], 1);
    EXPECT_EQ(LoadU32(r + api::cache_record::kMode), api::cache_record::kModeWriteBack);
    // 16,384 KB is 16 MB, DATA's share that the next comment subtracts, and it equals 4,096 units
    // of 4 KB.
    EXPECT_EQ(LoadU32(Payload(p) + api::cache_settings::kCacheKbOut), 16384u);
    // 64 MB less DATA's 16 MB, in 4 KB units.
    EXPECT_EQ(LoadU32(r + api::cache_record::kUnusedAdapter), 12288u);
  }
}

TEST(RequestHandler, ServerLogByIndexAndClear) {
  Controller c = DefaultController();
  const uint32_t count = c.LogCount();
  api::ApiRequest p = Packet(api::kCmdGetServerLogEntry);
  // count - 1 is the last index, and its record number must equal the last record in the model's
  // log.
  StoreU32(Payload(p) + api::log_request::kCursor, count - 1);
  ASSERT_EQ(Send(c, p), api::kStatusOk);
  EXPECT_EQ(LoadU32(Payload(p) + api::log_request::kEntry + api::log_entry::kRecordNumber),
            c.model().server_log.back().number);
  api::ApiRequest clear = Packet(api::kCmdClearServerLog);
  ASSERT_EQ(Send(c, clear), api::kStatusOk);
  EXPECT_EQ(c.LogCount(), 0u);
  api::ApiRequest again = Packet(api::kCmdGetServerLogEntry);
  // After clearing, a request at cursor 0 finds no record.
  EXPECT_EQ(Send(c, again), api::kStatusNoLogRecord);
}

TEST(RequestHandler, ValidationReportsEachElement) {
  Controller c = DefaultController();
  namespace cr = api::create_request;
  // The reply's payload carries the result in place of the request.
  auto validate = [&](uint32_t first, uint32_t second) {
    api::ApiRequest p = Packet(api::kCmdValidateCreateArrayDevices);
    uint8_t* q = Payload(p);
    q[cr::kRaidType] = api::comp::kRaid1;
    q[cr::kMemberCount] = 2;
    StoreU32(q + cr::kElements, first);
    StoreU32(q + cr::kElements + 4, second);
    EXPECT_EQ(Send(c, p), api::kStatusOk);
    return p;
  };
  api::ApiRequest p = validate(kFreeNv, kDataMembers[0]);  // the second is already a member
  // The overall result takes the failing member's status. Slot 0 passes with 0 and slot 1 holds
  // kStatusBadState.
  EXPECT_EQ(LoadU32(Payload(p) + api::validation::kResult), api::kStatusBadState);
  EXPECT_EQ(LoadU32(Payload(p) + api::validation::kSlots), 0u);
  EXPECT_EQ(LoadU32(Payload(p) + api::validation::kSlots + 4), api::kStatusBadState);
  // Two free disks of one adapter pass, and the capacity is the smaller member's.
  p = validate(kFreeNv, kFreeSmall);
  EXPECT_EQ(LoadU32(Payload(p) + api::validation::kResult), 0u);
  // Integer division gives 8891620 / 2048 = 4341, as 4341 * 2048 = 8890368 leaves 1252 over.
  EXPECT_EQ(LoadU32(Payload(p) + api::validation::kCapacityMb), 8891620u / 2048);
  // Disks of two adapters do not.
  p = validate(kFreeNv, kAdapter2Disks[0]);
  // The second slot is refused because its disk sits on the other adapter.
  EXPECT_EQ(LoadU32(Payload(p) + api::validation::kSlots + 4), api::kStatusBadParameter);
}

}  // namespace
}  // namespace vmr::arraysvc::test
