// Changing the configuration (arrays, spares, names, LUNs, cache) and keeping it in
// the configuration file.
#include <fstream>

#include "arraysvc/tests/test_support.h"
#include "testing/damaged_file.h"
#include "testing/temp_root.h"

namespace vmr::arraysvc::test {
namespace {

namespace c = api::comp;
namespace q = api::create_request;
using nlohmann::json;
using platform::LoadU16;
using platform::LoadU32;
using platform::StoreU32;

// Builds a kCmdCreateArray packet. Member ids come first and spare ids follow them, each as a
// 4-byte value from kElements on; the service tells the two apart only by the one-byte counts.
api::ApiRequest CreateRequest(uint8_t type, std::vector<uint32_t> members,
                              std::vector<uint32_t> spares, const char* name, bool init) {
  api::ApiRequest p = Packet(api::kCmdCreateArray);
  uint8_t* r = Payload(p);
  r[q::kLun] = 0;  // taken: the service picks the lowest free one
  r[q::kRaidType] = type;
  r[q::kMemberCount] = static_cast<uint8_t>(members.size());
  r[q::kSpareCount] = static_cast<uint8_t>(spares.size());
  platform::StoreText(r + q::kName, q::kNameSize, name);
  // Both stripe bytes carry 32; the bad-stripe case later overwrites only the first one.
  r[q::kStripeKb] = r[q::kStripeKb2] = 32;
  r[q::kFormat] = q::kFormatValue;
  // With init false the request asks for no initialise job, so the array needs no time before it
  // is usable.
  r[q::kInitKind] = init ? uint8_t{api::kJobInitialize} : q::kNoInitialize;
  r[q::kInitSchedule] = api::kPriorityMedium;
  // The 32-bit schedule flags sit right after the priority byte at kInitSchedule.
  StoreU32(r + q::kInitSchedule + 1, api::kSchedImmediate);
  // The index i is not reset between the two loops, so the spares follow the members with no gap.
  size_t i = 0;
  for (uint32_t d : members) StoreU32(r + q::kElements + 4 * i++, d);
  for (uint32_t d : spares) StoreU32(r + q::kElements + 4 * i++, d);
  return p;
}

TEST(Configuration, CreateInitialiseRenameAndDeleteAnArray) {
  Controller ctl = DefaultController();
  const uint32_t stamp = ctl.stamp();
  api::ApiRequest p = CreateRequest(c::kRaid5, {kFreeBig, kFreeNv, kPartitionedDisk}, {}, "SCRATCH", true);
  ASSERT_EQ(Send(ctl, p), api::kStatusOk);
  // The service writes the new array's index and its initialise job number back into the same
  // payload, as 16-bit values.
  const uint32_t array = LoadU16(Payload(p) + q::kArrayIndexOut);
  const uint32_t job = LoadU16(Payload(p) + q::kInitJobOut);
  EXPECT_GT(array, 38u);
  EXPECT_NE(job, 0u);
  // Each configuration change raises the stamp, which consoles compare to decide whether to read
  // again.
  EXPECT_GT(ctl.stamp(), stamp);
  auto rec = Record(ctl, array, false);
  EXPECT_EQ(platform::LoadText(rec.data() + c::array::kName, c::array::kNameSize), "SCRATCH");
  EXPECT_EQ(rec[c::array::kLun], 2);  // 0 and 1 belong to DATA and SYSTEM
  EXPECT_EQ(U32(rec, c::array::kStripeKb), 32u);
  EXPECT_EQ(U32(rec, c::array::kMemberBlocks), 17783240u);  // the smallest member
  // While it initialises, the array is offline, with initializing as the reason and initialize as
  // its running utility.
  EXPECT_EQ(U32(rec, c::array::kState), c::kArrayOffline);
  EXPECT_EQ(U32(rec, c::array::kOfflineReason), c::kOfflineInitializing);
  EXPECT_EQ(rec[c::array::kUtility], c::kUtilityInitialize);
  // Advance(300) lets the initialise job finish, after which the RAID 5 array reports fault
  // tolerant.
  ctl.Advance(300);
  EXPECT_EQ(U32(Record(ctl, array, false), c::array::kState), c::kArrayFaultTolerant);

  // The same name twice, or a disk that is a member now, is refused.
  api::ApiRequest again = CreateRequest(c::kRaid1, {kFreeSmall, kPartitionedDisk}, {}, "OTHER", false);
  // A disk already in an array answers kStatusBadState; a name already taken answers
  // kStatusNoResource below.
  EXPECT_EQ(Send(ctl, again), api::kStatusBadState);
  api::ApiRequest dup = CreateRequest(c::kRaid0, {kFreeSmall}, {}, "SCRATCH", false);
  EXPECT_EQ(Send(ctl, dup), api::kStatusNoResource);

  ASSERT_EQ(ctl.RenameArray(array, "ARCHIVE"), api::kStatusOk);
  // DATA is the name of an array in the default configuration; 33 characters is more than a name
  // may hold.
  EXPECT_EQ(ctl.RenameArray(array, "DATA"), api::kStatusNoResource);
  EXPECT_EQ(ctl.RenameArray(array, std::string(33, 'x')), api::kStatusBadParameter);
  ASSERT_EQ(ctl.ChangeLun(array, 0), api::kStatusOk);  // DATA takes the old LUN 2
  EXPECT_EQ(Record(ctl, array, false)[c::array::kLun], 0);
  EXPECT_EQ(Record(ctl, kDataArray, false)[c::array::kLun], 2);

  // Deleting the array hands its disks back: their records lose the member flag.
  ASSERT_EQ(ctl.DeleteArray(array), api::kStatusOk);
  for (const auto& [i, r] : ctl.Tables().logical) EXPECT_NE(i, array);
  EXPECT_EQ(Record(ctl, kFreeBig, true)[c::device::kStateFlags] & c::kDevMember, 0);
}

// Each case must be refused, and the loop checks that the array count is unchanged, so a refused
// request leaves no partial array behind.
TEST(Configuration, CreateRequestsBeyondTheLimitsAreRefused) {
  Controller ctl = DefaultController();
  struct Case {
    const char* name;
    api::ApiRequest request;
    uint32_t expected;
  };
  api::ApiRequest too_many = CreateRequest(c::kRaid0, {kFreeBig}, {}, "X", false);
  // The counts are changed after the packet is built, so the request claims 35 elements while only
  // one was written.
  Payload(too_many)[q::kMemberCount] = 30;
  Payload(too_many)[q::kSpareCount] = 5;  // 35 elements do not fit in the request
  api::ApiRequest bad_stripe = CreateRequest(c::kRaid0, {kFreeBig, kFreeNv}, {}, "X", false);
  // Only kStripeKb changes; kStripeKb2 stays at 32.
  Payload(bad_stripe)[q::kStripeKb] = 48;
  Case cases[] = {
      {"more elements than slots", too_many, api::kStatusBadParameter},
      {"a stripe that is no power of two", bad_stripe, api::kStatusBadParameter},
      {"a mirror of three", CreateRequest(c::kRaid1, {kFreeBig, kFreeNv, kFreeSmall}, {}, "X", false),
       api::kStatusBadParameter},
      {"a level the adapter lacks", CreateRequest(c::kRaid4, {kFreeBig, kFreeNv, kFreeSmall}, {}, "X", false),
       api::kStatusBadParameter},
      {"members on two adapters", CreateRequest(c::kRaid0, {kFreeBig, kAdapter2Disks[0]}, {}, "X", false),
       api::kStatusBadParameter},
      {"a CD-ROM as member", CreateRequest(c::kRaid0, {kAdapter2Disks[0], kCdRom}, {}, "X", false),
       api::kStatusNoSuchComponent},
      {"a spare smaller than the members",
       CreateRequest(c::kRaid1, {kFreeBig, kFreeNv}, {kFreeSmall}, "X", false), api::kStatusNoResource},
      {"a spare for a stripe set", CreateRequest(c::kRaid0, {kFreeBig}, {kFreeNv}, "X", false),
       api::kStatusBadParameter},
  };
  for (auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    size_t arrays = ctl.model().arrays.size();
    EXPECT_EQ(Send(ctl, cs.request), cs.expected);
    EXPECT_EQ(ctl.model().arrays.size(), arrays);
  }
}

TEST(Configuration, SparesAndCacheSettings) {
  Controller ctl = DefaultController();
  EXPECT_EQ(ctl.CreateSpare(kFreeSmall, kDataArray), api::kStatusNoResource);  // too small
  // A disk on the second adapter cannot back an array on the first, which matches the create case
  // for members on two adapters.
  EXPECT_EQ(ctl.CreateSpare(kAdapter2Disks[0], kDataArray), api::kStatusBadParameter);
  ASSERT_EQ(ctl.CreateSpare(kFreeBig, kDataArray), api::kStatusOk);
  ASSERT_EQ(ctl.CreateSpare(kFreeNv, 0), api::kStatusOk);
  EXPECT_EQ(ctl.CreateSpare(kFreeNv, 0), api::kStatusBadState);  // already one
  // kFreeBig was made a spare for kDataArray, so asking for it with array 0 and the flag set finds
  // nothing; the call that names kDataArray then succeeds.
  EXPECT_EQ(ctl.DeleteSpare(kFreeBig, 0, true), api::kStatusNoSuchComponent);
  ASSERT_EQ(ctl.DeleteSpare(kFreeBig, kDataArray, false), api::kStatusOk);

  uint8_t rec[api::cache_record::kSize];
  uint32_t kb = 0;
  // GetCacheInfo fills a cache_record and returns the assigned size in KB through its last
  // argument.
  ASSERT_EQ(ctl.GetCacheInfo(api::kKindArray, kDataArray, rec, &kb), api::kStatusOk);
  // More than the adapter has left is refused; what fits is kept.
  StoreU32(rec + api::cache_record::kAssignedBlocks, 20000);
  EXPECT_EQ(ctl.SetCacheInfo(api::kKindArray, kDataArray, rec), api::kStatusNoResource);
  StoreU32(rec + api::cache_record::kAssignedBlocks, 8192);
  ASSERT_EQ(ctl.SetCacheInfo(api::kKindArray, kDataArray, rec), api::kStatusOk);
  ASSERT_EQ(ctl.GetCacheInfo(api::kKindArray, kDataArray, rec, &kb), api::kStatusOk);
  // 8192 blocks read back as 32768 KB, so one block counts as 4 KB here.
  EXPECT_EQ(kb, 32768u);
  // After the assignment, the adapter's unused cache blocks read 8192 (32768 / 4).
  EXPECT_EQ(U32(Record(ctl, kAdapter1, true), c::adapter::kUnusedCacheBlocks), 32768u / 4);
  ASSERT_EQ(ctl.SwitchCache(api::kKindArray, kDataArray, api::cache_switch::kSwitchDisable),
            api::kStatusOk);
  ASSERT_EQ(ctl.GetCacheInfo(api::kKindArray, kDataArray, rec, &kb), api::kStatusOk);
  // A disabled cache reports a zero enabled byte and 0 KB assigned.
  EXPECT_EQ(rec[api::cache_record::kEnabled], 0);
  EXPECT_EQ(kb, 0u);
  EXPECT_EQ(ctl.GetCacheInfo(api::kKindArray, kSystemArray, rec, &kb), api::kStatusOk);
  ASSERT_EQ(ctl.SetCacheBias(kAdapter1, c::kCacheMix), api::kStatusOk);
  EXPECT_EQ(Record(ctl, kAdapter1, true)[c::adapter::kCacheMode], c::kCacheMix);
  // The second adapter refuses a cache bias with kStatusBadState while the first accepts one.
  EXPECT_EQ(ctl.SetCacheBias(kAdapter2, c::kCacheMix), api::kStatusBadState);
}

TEST(Configuration, PausedIoEndsAfterItsPeriod) {
  Controller ctl = DefaultController();
  EXPECT_EQ(ctl.PauseIo(kDataArray, 0, 0, 13), api::kStatusBadParameter);  // beyond 60 s
  ASSERT_EQ(ctl.PauseIo(kDataArray, 0, 0, 2), api::kStatusOk);
  EXPECT_TRUE(Record(ctl, kDataArray, false)[c::array::kFlags] & c::kArrayPaused);
  // Scope 255 names a channel; with period 0, this pause has no end of its own.
  ASSERT_EQ(ctl.PauseIo(kChannelB, 255, 1, 0), api::kStatusOk);
  EXPECT_EQ(U32(Record(ctl, kChannelB, true), c::channel::kState), c::kChannelPaused);
  ctl.Advance(15);
  EXPECT_FALSE(Record(ctl, kDataArray, false)[c::array::kFlags] & c::kArrayPaused);
  // Advance(15) has ended the array's timed pause, but the channel paused with period 0 stays
  // paused until it is resumed.
  EXPECT_EQ(U32(Record(ctl, kChannelB, true), c::channel::kState), c::kChannelPaused);
  // The same channel with action 0 is active again.
  ASSERT_EQ(ctl.PauseIo(kChannelB, 255, 0, 0), api::kStatusOk);
  EXPECT_EQ(U32(Record(ctl, kChannelB, true), c::channel::kState), c::kChannelActive);
}

// The scope byte must name the element's kind: 255 a channel or a drive, 0 an array.
TEST(Configuration, APauseWithTheWrongScopeIsRefused) {
  Controller ctl = DefaultController();
  struct Case {
    uint32_t element;
    uint8_t scope;
    uint8_t action;
    uint32_t status;
  } const cases[] = {
      {kChannelB, 0, 1, api::kStatusBadParameter},
      {kFreeBig, 0, 1, api::kStatusBadParameter},
      {kDataArray, 255, 0, api::kStatusBadParameter},
      {kFreeBig, 255, 0, api::kStatusOk},
      {kChannelB, 255, 1, api::kStatusOk},
  };
  // SCOPED_TRACE names the element, so a failed case can be told from the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(ctl.PauseIo(c.element, c.scope, c.action, 1), c.status);
  }
  // The only array case used the channel scope and was refused, so no pause reached the array.
  EXPECT_FALSE(Record(ctl, kDataArray, false)[c::array::kFlags] & c::kArrayPaused);
}

// An expansion's new drive is the array's from the moment the expansion is accepted:
// its record says "member", a member drive of the array names it, no new array may
// take it, and it keeps that member drive when the expansion completes.
TEST(Configuration, AnExpandingDriveIsTheArraysFromTheStart) {
  Controller ctl = DefaultController();
  // The job request starts zeroed, so every field not set below is 0.
  std::vector<uint8_t> job(api::job_request::kWireSize, 0);
  job[api::job_request::kKind] = api::kJobExpand;
  uint8_t* sched = job.data() + api::job_request::kSchedule;
  // The priority and flags offsets are given within api::job, so subtracting kSchedule places them
  // inside the request's schedule block.
  sched[api::job::kPriority - api::job::kSchedule] = api::kPriorityMedium;
  StoreU32(sched + api::job::kFlags - api::job::kSchedule, api::kSchedImmediate);
  uint8_t* par = job.data() + api::job_request::kParams;
  StoreU32(par + api::job_param::kTarget, kDataArray);
  // One new member, kFreeBig, is to be added to kDataArray.
  par[api::job_param::kNewCount] = 1;
  StoreU32(par + api::job_param::kNewMembers, kFreeBig);
  const uint32_t stamp = ctl.stamp();
  uint32_t number = 0;
  ASSERT_EQ(ctl.SubmitJob(job.data(), &number), api::kStatusOk);
  EXPECT_GT(ctl.stamp(), stamp);  // consoles read the configuration again

  // drive_of follows the physical-to-logical link from the device to a drive id, and returns that
  // drive only if a logical connection joins kDataArray to it; otherwise it returns 0.
  auto drive_of = [&](uint32_t device) -> uint32_t {
    const ComponentTables& t = ctl.Tables();
    for (const auto& pl : t.phys_log_connections) {
      if (LoadU32(pl.data() + api::kConnUpper) != device) continue;
      const uint32_t drive = LoadU32(pl.data() + api::kConnLower);
      for (const auto& l : t.logical_connections)
        if (LoadU32(l.data() + api::kConnUpper) == kDataArray &&
            LoadU32(l.data() + api::kConnLower) == drive)
          return drive;
    }
    return 0;
  };
  EXPECT_TRUE(Record(ctl, kFreeBig, true)[c::device::kStateFlags] & c::kDevMember);
  const uint32_t drive = drive_of(kFreeBig);
  EXPECT_NE(drive, 0u);
  api::ApiRequest p = CreateRequest(c::kRaid0, {kFreeBig, kFreeNv}, {}, "SECOND", false);
  // The drive being added already counts as a member, so a new array cannot take it.
  EXPECT_EQ(Send(ctl, p), api::kStatusBadState);

  // Advance(1000) lets the expansion finish; the member count of 5 is the array's four members
  // plus the new drive.
  ctl.Advance(1000);
  auto rec = Record(ctl, kDataArray, false);
  EXPECT_EQ(U32(rec, c::array::kMemberCount), 5u);
  // The drive id stays the same across completion, so consoles see no change of drive.
  EXPECT_EQ(drive_of(kFreeBig), drive);
}

TEST(Persistence, TheSavedConfigurationReadsBackTheSame) {
  Controller ctl = DefaultController();
  api::ApiRequest p = CreateRequest(c::kRaid1, {kFreeBig, kFreeNv}, {}, "MIRROR", false);
  ASSERT_EQ(Send(ctl, p), api::kStatusOk);
  ASSERT_EQ(ctl.FailDrive(kDataMembers[0]), api::kStatusOk);
  ctl.Advance(100);  // the rebuild is under way
  // Snapshot, then JSON, then a model, then JSON again must give the same document, so the save
  // loses nothing the load needs.
  json saved = ModelToJson(ctl.Snapshot());
  std::string error;
  auto model = ModelFromJson(saved, &error);
  ASSERT_TRUE(model) << error;
  EXPECT_EQ(ModelToJson(*model), saved);
  // A service started from it answers the same records.
  Controller back(*model, [] { return kTestNow + 100; });
  // The comparison covers each record from kName to the end of its body; the bytes before kName
  // are left out.
  for (uint32_t index : {kDataArray, kSystemArray, static_cast<uint32_t>(LoadU16(Payload(p) + q::kArrayIndexOut))}) {
    auto a = Record(ctl, index, false), b = Record(back, index, false);
    EXPECT_TRUE(std::equal(a.begin() + c::array::kName, a.begin() + c::kBodySize,
                           b.begin() + c::array::kName))
        << index;
  }
  uint32_t percent = 0;
  uint8_t running = 0;
  // The last job in the saved model keeps its progress in the restored service and reads 33
  // percent.
  ASSERT_EQ(back.PercentComplete(ctl.model().jobs.back().number, &percent, &running), api::kStatusOk);
  EXPECT_EQ(percent, 33u);
}

// A service writes its model after each change and turns each log record into text
// only once: the text is the same document as the whole model's, whatever the
// records hold, as the log grows, is trimmed and empties.
TEST(Persistence, TheTextOfARepeatedlyWrittenModelIsTheWholeModelsDocument) {
  Controller ctl = DefaultController();
  ASSERT_EQ(ctl.FailDrive(kDataMembers[0]), api::kStatusOk);
  Model m = ctl.Snapshot();
  LogTextCache cache;
  // The texts include quotes, a backslash, control bytes, non-ASCII bytes and an empty string, so
  // cached pieces must be escaped as the whole document would escape them.
  const std::vector<std::string> texts = {
      "plain", "\"server_log\": \"\x01server_log\x01\"", "\x01server_log\x01", "quote \" and \\",
      "\xc3\xa9t\xc3\xa9", ""};
  for (size_t round = 0; round < 6; ++round) {
    LogRecord r;
    // The new record's seq is one past the last record's, or 1 when the log is empty.
    r.seq = m.server_log.empty() ? 1 : m.server_log.back().seq + 1;
    r.number = r.seq;
    r.time = 1000 + static_cast<uint32_t>(round);
    r.spec.file = texts[round];
    // The argument takes the next entry's text, so each record's file and argument differ.
    r.spec.args.push_back({api::kArgString, 0, texts[(round + 1) % texts.size()]});
    m.server_log.push_back(r);
    if (round == 3) m.server_log.erase(m.server_log.begin());   // trimmed at the front
    if (round == 5) m.server_log.clear();                       // and empty
    m.system.name = texts[round];  // the rest of the model changes too
    const std::string cached = ModelText(m, &cache);
    // The cached text is compared with the uncached text as parsed JSON, so differences in layout
    // alone do not count.
    EXPECT_EQ(json::parse(cached), json::parse(ModelText(m))) << "round " << round;
    // A second call with the same cache must give exactly the same text.
    EXPECT_EQ(cached, ModelText(m, &cache)) << "round " << round;
  }
}

// Each case breaks one rule in a copy of a sound document; ModelFromJson must then fail and give a
// non-empty reason.
TEST(Persistence, BadConfigurationsAreRefusedWithAReason) {
  const json good = ModelToJson(DefaultModel());
  struct Case {
    const char* name;
    std::function<void(json&)> spoil;
  };
  const Case cases[] = {
      {"an index used twice", [](json& d) { d["adapters"][1]["index"] = 2; }},
      {"index 1 for a component", [](json& d) { d["adapters"][0]["index"] = 1; }},
      {"a member that does not exist", [](json& d) { d["arrays"][0]["members"][0]["device"] = 999; }},
      {"a member that is no disk", [](json& d) { d["arrays"][0]["members"][0]["device"] = kCdRom; }},
      {"a disk in an array and a spare", [](json& d) { d["spares"][0]["device"] = kDataMembers[0]; }},
      {"an enclosure beyond a record",
       [](json& d) {
         json& e = d["adapters"][0]["channels"][0]["enclosures"][0];
         // 250 slots and 200 fans together do not fit in one enclosure record.
         e["slots"] = json(std::vector<int>(250, 0));
         e["fans"] = json(std::vector<int>(200, 0));
       }},
      {"a text where a number belongs", [](json& d) { d["adapters"][0]["irq"] = "eleven"; }},
      {"a number out of range", [](json& d) { d["adapters"][0]["pci_bus"] = 300; }},
      {"a job with an unknown target", [](json& d) { d["jobs"][1]["target"] = 999; }},
      {"an unknown RAID type", [](json& d) { d["arrays"][0]["raid_type"] = 2; }},
      {"an array name too long", [](json& d) { d["arrays"][0]["name"] = std::string(40, 'n'); }},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    json doc = good;
    cs.spoil(doc);
    std::string error;
    EXPECT_FALSE(ModelFromJson(doc, &error));
    EXPECT_FALSE(error.empty());
  }
  // The unspoilt document still loads, so each failure above came from its own spoil.
  std::string error;
  EXPECT_TRUE(ModelFromJson(good, &error)) << error;
}

// A text longer than the record field that shows it, or than events carry, is kept
// whole and named, with its owner, in the loader's notes; the shipped samples have none.
TEST(Persistence, TextsLongerThanTheirFieldsAreNamed) {
  const json good = ModelToJson(DefaultModel());
  struct Case {
    const char* note;
    std::function<void(json&)> lengthen;
    size_t notes = 1;  // a text events carry too is named once more, for them
  };
  const Case cases[] = {
      {"\"diagnostics\" has 35 characters; its field shows the first 31",
       [](json& d) { d["adapters"][0]["channels"][0]["enclosures"][0]["diagnostics"] = std::string(35, 'd'); }},
      {"\"serial\" has 9 characters; its field shows the first 8",
       [](json& d) { d["adapters"][0]["channels"][0]["enclosures"][0]["serial"] = "K1200093B"; }},
      {"\"vendor\" has 9 characters",
       [](json& d) { d["adapters"][0]["channels"][0]["devices"][0]["vendor"] = "NINECHARS"; }},
      {"\"model\" has 70 characters", [](json& d) { d["adapters"][1]["model"] = std::string(70, 'm'); }, 2},
      {"\"name\" has 40 characters; its events carry the first 32",
       [](json& d) { d["adapters"][0]["channels"][0]["enclosures"][0]["name"] = std::string(40, 'e'); }},
      {"\"name\" has 74 characters; its field shows the first 64",
       [](json& d) { d["system"]["name"] = std::string(74, 's'); }, 2},
      {"\"description\" has 65 characters", [](json& d) { d["arrays"][0]["description"] = std::string(65, 'x'); }},
  };
  // Each lengthened text must still load, give exactly the expected number of notes, and have the
  // first note contain the expected wording.
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.note);
    json doc = good;
    cs.lengthen(doc);
    std::string error;
    std::vector<std::string> notes;
    const auto model = ModelFromJson(doc, &error, &notes);
    ASSERT_TRUE(model) << error;
    ASSERT_EQ(notes.size(), cs.notes);
    EXPECT_NE(notes[0].find(cs.note), std::string::npos) << notes[0];
    EXPECT_EQ(ModelToJson(*model), doc);  // kept whole
  }
  // The shipped sample configurations must load with no notes at all.
  for (const char* sample : {"default.json", "second.json", "failing-enclosure.json"}) {
    SCOPED_TRACE(sample);
    std::string error;
    std::vector<std::string> notes;
    EXPECT_TRUE(LoadModel(DefaultConfigPath().parent_path() / sample, &error, &notes)) << error;
    EXPECT_TRUE(notes.empty()) << notes.front();
  }
}

// Whatever stands under the configuration's name, the service says why it cannot use
// it rather than ending on an exception or waiting on a pipe.
TEST(Persistence, AConfigurationThatIsNoFileIsRefusedWithAReason) {
  using vmr::testing::Damage;
  vmr::testing::TempRoot root;
  const std::filesystem::path path = root.path() / "arraysvc.json";
  const std::string sound = ModelToJson(DefaultModel()).dump();
  // Each kind of damage leaves something under the configuration path that cannot be read as a
  // configuration; the error must contain the path.
  for (Damage damage : {Damage::kFolder, Damage::kFifo, Damage::kDevZero, Damage::kEmpty,
                        Damage::kCutShort, Damage::kUnreadable}) {
    SCOPED_TRACE(static_cast<int>(damage));
    vmr::testing::MakeDamaged(path, damage, sound);
    std::string error;
    EXPECT_FALSE(LoadModel(path, &error));
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  }
  // A sound file at the same path then loads, so each failure came from the damage.
  vmr::testing::PutFile(path, sound);
  std::string error;
  EXPECT_TRUE(LoadModel(path, &error)) << error;
}

TEST(Persistence, MissingIndexesAreHandedOutAfterTheLargest) {
  json doc = ModelToJson(DefaultModel());
  // One device and one spare lose their index; the loader must hand them new ones.
  doc["adapters"][1]["channels"][0]["devices"][0].erase("index");
  doc["spares"][1].erase("index");
  std::string error;
  auto m = ModelFromJson(doc, &error);
  ASSERT_TRUE(m) << error;
  std::set<uint32_t> seen;
  // All indexes stay distinct, and next_index ends above the largest of them.
  for (const auto& d : m->devices) EXPECT_TRUE(seen.insert(d.index).second);
  for (const auto& s : m->spares) EXPECT_TRUE(seen.insert(s.index).second);
  EXPECT_GT(m->next_index, *seen.rbegin());
}

}  // namespace
}  // namespace vmr::arraysvc::test
