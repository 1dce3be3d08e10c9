// The console core against a real arraysvc through libvxmapi.so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/job_dictionary.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/api_binding.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "console/core/tests/any_request.h"
#include "console/core/tests/command_expectations.h"
#include "platform/bytes.h"
#include "platform/machine_root.h"
#include "rpc/server/password_file.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

using testing::ExpectedStamp;
using testing::ExpectedStampOf;
using testing::kExpectedUnknownCodes;
using testing::Listed;

// The buffer is zeroed and gethostname is given one byte less than its size, so the name ends in a
// zero even when cut. AddLocal and the restore test look the server up by this name.
std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

// This machine's access password, as its command server keeps it.
constexpr const char* kAccessPassword = "Secret7";

// Accepts every password prompt, giving SUPERUSER and the password that SetUp writes to the
// service's password file, and counts how often it was asked.
class AcceptingPrompt : public PasswordPromptPort {
 public:
  bool Prompt(std::string& user, std::string& password, RSystemElement&) override {
    user = "SUPERUSER";
    password = kAccessPassword;
    ++prompts;
    return true;
  }
  int prompts = 0;
};

TEST(VxmApiBindingTest, BindsAllNamesOrStubsTheMissingOnes) {
  VxmApiBinding full;
  // A complete library binds every entry name, leaving MissingNames empty.
  ASSERT_EQ(full.Bind("vxmapi.dll"), VxmApiBinding::kBound);
  EXPECT_TRUE(full.MissingNames().empty());

  VxmApiBinding partial;
  ASSERT_EQ(partial.Bind("vxmpartial.dll"), VxmApiBinding::kNameMissing);
  // All but two entry names are missing, so the partial library supplies exactly two functions.
  EXPECT_EQ(partial.MissingNames().size(), static_cast<size_t>(kVxmEntryCount - 2));
  uint32_t stamp = 0;
  // The timestamp function is one of those two, as the value 1234 shows. amDeleteArray is stubbed.
  EXPECT_EQ(partial.Entries().vxmGetTimeStamp(nullptr, &stamp), 0u);
  EXPECT_EQ(stamp, 1234u);
  EXPECT_EQ(partial.Entries().amDeleteArray(nullptr, nullptr), 0u);  // a stub answers 0
  // Initialisation still succeeds with the partial table.
  EXPECT_EQ(InitializeApi(partial.Entries()), 0u);
  partial.Unbind();
  EXPECT_FALSE(partial.IsLoaded());
  // After Unbind, the entry table can still be called, which means every entry falls back to a
  // stub.
  EXPECT_EQ(partial.Entries().vxmGetTimeStamp(nullptr, &stamp), 0u);

  VxmApiBinding none;
  // A library that cannot be loaded reports kNotLoadable rather than missing names.
  EXPECT_EQ(none.Bind("vxmnothere.dll"), VxmApiBinding::kNotLoadable);
}

TEST(VxmApiBindingTest, VersionRule) {
  // Each case gives the version the fake initialiser reports, its status, and the result
  // InitializeApi must give. Minor versions 1 and 9 of major 4 pass; minor 10, or major 3, are a
  // wrong version.
  struct Case {
    uint16_t major, minor;
    uint32_t answer;
    uint32_t expected;
  } cases[] = {{4, 1, 0, 0},
               {4, 9, 0, 0},
               {4, 10, 0, kStatusWrongApiVersion},
               {3, 1, 0, kStatusWrongApiVersion},
               {4, 1, 0xe0001, kStatusApiInitFailed}};
  // A static pointer instead of a capture, because the lambda must convert to a plain function
  // pointer.
  static const Case* current = nullptr;
  VxmEntryPoints t = StubEntryPoints();
  // Checks that the console asks for version 4.1 with its own flags, then overwrites the version
  // with the case's and returns the case's status.
  t.vxmApiInitialize = [](uint32_t flags, uint16_t* mj, uint16_t* mn, void*, void*) {
    EXPECT_EQ(flags, kConsoleInitFlags);
    EXPECT_EQ(*mj, 4);
    EXPECT_EQ(*mn, 1);
    *mj = current->major;
    *mn = current->minor;
    return current->answer;
  };
  for (const auto& c : cases) {
    current = &c;
    EXPECT_EQ(InitializeApi(t), c.expected) << c.major << "." << c.minor;
  }
}

// A store on a fresh machine with arraysvc running, bound to libvxmapi.so.
class ConsoleEndToEndTest : public ::testing::Test {
 protected:
  // Creates the store folder, requires the service process to be running, and writes the access
  // password where the service looks for it, all before the store is opened.
  void SetUp() override {
    folder_ = root_.path() / "console";
    std::filesystem::create_directories(folder_);
    ASSERT_TRUE(svc_.running());
    ASSERT_TRUE(rpc::WritePasswordFile(
        rpc::PasswordFilePath((platform::MachineRoot() / std::string(api::kServiceDirName)).string()),
        kAccessPassword));
    Open();
  }
  // Closing the store between tests keeps any entry table a test swapped in from outliving that
  // test.
  void TearDown() override { RDataStore::Close(); }
  void Open() {
    StoreOptions o;
    o.folder = folder_;
    RDataStore::Open("VMR.DAT", o);
    // The store must bind to the real library; the prompt callback is set after binding.
    ASSERT_EQ(theDataStore->BindApi(), 0u);
    theDataStore->LoginPrompt().SetCallback(&prompt_);
  }
  RSystemElement* AddLocal() {
    RSystemElement e;
    e.SetName(HostName());
    // The element is passed to kOpAddServer, and the stored copy is then found again by the host
    // name.
    theDataStore->Perform(kTypeSystem, kOpAddServer, &e);
    return theDataStore->Systems()->FindByName(HostName());
  }
  // The service's tables read straight through the bound functions.
  struct Tables {
    // Keyed by the cursor value returned with each record, mapped to the component kind read from
    // it.
    std::map<uint32_t, uint16_t> kinds;  // index -> component kind
    // Pairs of words read from bytes 4 and 8 of each connection record; the tests check each pair
    // as an upper and a lower element.
    std::set<std::pair<uint32_t, uint32_t>> links;
  };
  Tables ReadTables(RSystemElement& s) {
    Tables t;
    const VxmEntryPoints& api = theDataStore->Api();
    // The system's own session is opened here and released at the end of ReadTables.
    EXPECT_EQ(s.OpenSession(), 0u);
    RequestBlock block{};
    // The block's session record is what the console would put there.
    VxmSessionRecord rec{};
    // The open record holds the transport in its first 8 bytes and the server name in the 64 bytes
    // that follow.
    std::array<uint8_t, VXM_SESSION_OPEN_SIZE> open{};
    platform::StoreText(open.data(), 8, "TCP");
    platform::StoreText(open.data() + 8, 64, s.Name());
    EXPECT_EQ(api.rmOpenSession(open.data(), &rec), 0u);
    // The new session record goes into the request block where the API expects it, at
    // kBlockSession.
    std::memcpy(block.data() + kBlockSession, rec.bytes, sizeof rec.bytes);
    for (auto fn : {api.vxmGetNextPhysicalComponent, api.vxmGetNextLogicalComponent}) {
      uint32_t cursor = 0;
      for (;;) {
        api::ApiComponent c{};
        uint32_t size = c.size();
        // Each call returns the next record after `cursor` and advances it; a fresh size is passed
        // every time.
        uint32_t st = fn(block.data(), &cursor, c.data(), &size);
        // Any component scan must stop with end-of-table, never with another error.
        if (st != 0) {
          EXPECT_EQ(st, kStatusEndOfTable);
          break;
        }
        t.kinds[cursor] = api::comp::KindOf(c.data());
      }
    }
    for (auto fn : {api.vxmGetNextPhysicalConnection, api.vxmGetNextLogicalConnection}) {
      uint32_t cursor = 0;
      for (;;) {
        api::ApiConnection c{};
        // The connection scans stop at any nonzero status without checking which.
        if (fn(block.data(), &cursor, c.data()) != 0) break;
        t.links.insert({platform::LoadU32(c.data() + 4), platform::LoadU32(c.data() + 8)});
      }
    }
    s.ReleaseSession();
    return t;
  }

  vmr::testing::TempRoot root_;
  vmr::testing::ArraySvcProcess svc_;
  ElementClassRegistry classes_;
  AcceptingPrompt prompt_;
  std::filesystem::path folder_;
};

// Maps each component kind the service reports to the console element type that must store it.
// Kinds 5 and 7 both become drives, and 0 marks a kind the console does not keep.
int32_t TypeOfKind(uint16_t kind) {
  switch (kind) {
    case 2: return kTypeAdapter;
    case 3: return kTypeChannel;
    case 4: return kTypeDevice;
    case 5: case 7: return kTypeDrive;
    case 6: return kTypeArray;
    case 8: return kTypeSparePool;
    case 9: return kTypeArrayGroup;
    case 10: return kTypeSpare;
    case 11: return kTypeEnclosure;
    default: return 0;
  }
}

TEST_F(ConsoleEndToEndTest, ConnectsAndBuildsTheDefaultConfiguration) {
  RSystemElement* s = AddLocal();
  ASSERT_TRUE(s) << "adding the local server failed";
  EXPECT_EQ(s->State(), kServerConnected);
  EXPECT_EQ(s->ServerMajor(), 4);
  Tables t = ReadTables(*s);
  // The service's default configuration is expected to have more than 20 components.
  ASSERT_GT(t.kinds.size(), 20u);
  const int32_t n = s->Key().System();
  size_t elements = 0;
  // Every component whose kind maps to a type must be found under the system's number and the
  // component's index.
  for (auto [index, kind] : t.kinds) {
    int32_t type = TypeOfKind(kind);
    if (type == 0) continue;
    ++elements;
    EXPECT_TRUE(theDataStore->Dictionary(type)->Find(RElementKey(n, index)))
        << "component " << index << " of kind " << kind;
  }
  size_t stored = 0;
  // Counts every stored element of types 2 to 13 except events and jobs, which must equal the
  // mapped components: the build stores nothing extra.
  for (int32_t type = 2; type <= 13; ++type) {
    if (type != kTypeEvent && type != kTypeJob) stored += theDataStore->Dictionary(type)->Count();
  }
  EXPECT_EQ(stored, elements);
  for (auto [upper, lower] : t.links) {
    // Index 1 as an upper end stands for the system element itself; any other index is looked up
    // as a stored element.
    RElement* up = upper == 1 ? s : theDataStore->FindElement(RElementKey(n, upper), 0);
    RElement* low = theDataStore->FindElement(RElementKey(n, lower), 0);
    ASSERT_TRUE(up && low) << upper << "->" << lower;
    bool linked = false;
    // The lower end must appear among the upper element's child links.
    for (const RLink& l : up->ChildLinks()) linked = linked || l.Key() == low->Key();
    EXPECT_TRUE(linked) << upper << "->" << lower;
  }
  EXPECT_GT(theDataStore->Jobs()->Count(), 0u);
  uint32_t stamp = 0;
  // The stamp kept after the build must equal the one the server reports now.
  EXPECT_EQ(s->Execute(CMD_GET_TIMESTAMP, stamp), 0u);
  EXPECT_EQ(s->ConfigStamp(), stamp);
}

// Fails a drive the first time the physical connections are read: the configuration
// changes under the build.
struct ChangeDuringBuild {
  // Static members, because the wrapper must be a plain function that can go into the entry table.
  static inline vmr::testing::ArraySvcProcess* svc = nullptr;
  static inline decltype(&::vxmGetNextPhysicalConnection) real = nullptr;
  static inline int builds = 0;
  static uint32_t Call(uint8_t* b, uint32_t* cursor, uint8_t* c) {
    // `builds` is incremented only when a scan starts at cursor 0, so it counts scans. The drive
    // fails during the first scan only, after the stamp for that build has been taken.
    if (*cursor == 0 && builds++ == 0) svc->Control("fail-drive 5");
    return real(b, cursor, c);
  }
};

TEST_F(ConsoleEndToEndTest, RebuildsWhenTheStampChangesDuringTheBuild) {
  RSystemElement* s = AddLocal();
  ASSERT_TRUE(s);
  VxmEntryPoints wrapped = theDataStore->Api();
  ChangeDuringBuild::svc = &svc_;
  ChangeDuringBuild::real = wrapped.vxmGetNextPhysicalConnection;
  ChangeDuringBuild::builds = 0;
  wrapped.vxmGetNextPhysicalConnection = &ChangeDuringBuild::Call;
  // The store now calls through `wrapped`, a local, which is why the store is closed before the
  // test returns.
  theDataStore->SetApi(&wrapped);
  const uint32_t before = s->ConfigStamp();
  EXPECT_TRUE(s->CheckServer());
  // At least two scans show that the changed stamp made the check build again.
  EXPECT_GE(ChangeDuringBuild::builds, 2);
  EXPECT_NE(s->ConfigStamp(), before);
  uint32_t now = 0;
  s->Execute(CMD_GET_TIMESTAMP, now);
  EXPECT_EQ(s->ConfigStamp(), now);
  // Closed and reopened before `wrapped` goes out of scope, so TearDown and later tests do not use
  // a dead table.
  RDataStore::Close();  // before `wrapped` goes
  Open();
}

// Records the request record of every byte-record API call, then forwards it.
struct Recording {
  static inline VxmEntryPoints real;
  static inline std::map<std::string, std::vector<uint8_t>> requests;
  // Copies the first N bytes of the caller's request record under the function's name. A later
  // call of the same function replaces the earlier copy.
  template <size_t N>
  static void Keep(const char* name, const uint8_t* r) {
    requests[name].assign(r, r + N);
  }
};

// Defines a captureless lambda that records the request and forwards it to the real entry kept in
// Recording::real.
#define VMR_RECORD_ENTRY(fn, size)                                          \
  t.fn = [](uint8_t* b, uint8_t* r) {                                       \
    Recording::Keep<size>(#fn, r);                                          \
    return Recording::real.fn(b, r);                                        \
  };

VxmEntryPoints RecordingTable(const VxmEntryPoints& real) {
  Recording::real = real;
  Recording::requests.clear();
  // Starts from the real table, so every entry not wrapped below passes straight through.
  VxmEntryPoints t = real;
  VMR_RECORD_ENTRY(amCreateArray, api::create_request::kSize)
  VMR_RECORD_ENTRY(amDeleteArray, api::array_request::kWireSize)
  VMR_RECORD_ENTRY(amCreateSpare, api::spare_request::kWireSize)
  VMR_RECORD_ENTRY(amDeleteSpare, api::spare_request::kWireSize)
  VMR_RECORD_ENTRY(vxmSubmitJob, api::job_request::kWireSize)
  VMR_RECORD_ENTRY(amReactivateArray, api::array_request::kWireSize)
  VMR_RECORD_ENTRY(amChangeAlias, api::alias_request::kWireSize)
  VMR_RECORD_ENTRY(vxmPauseChannelIO, api::pause_request::kWireSize)
  VMR_RECORD_ENTRY(amBlinkLight, api::blink_request::kWireSize)
  VMR_RECORD_ENTRY(amAddPoolSpare, api::spare_request::kWireSize)
  VMR_RECORD_ENTRY(amDelPoolSpare, api::spare_request::kWireSize)
  VMR_RECORD_ENTRY(amChangeUnitNum, api::lun_request::kWireSize)
  VMR_RECORD_ENTRY(amDownADrive, api::down_request::kWireSize)
  VMR_RECORD_ENTRY(vxmCheckPartition, api::partition_request::kWireSize)
  VMR_RECORD_ENTRY(vxmGetCacheInfo, api::cache_settings::kWireSize)
  VMR_RECORD_ENTRY(vxmSetCacheInfo, api::cache_settings::kWireSize)
  VMR_RECORD_ENTRY(vxmGetCacheStatistics, api::cache_statistics::kSize)
  VMR_RECORD_ENTRY(vxmGetProfilerStatistics, api::profiler::kSize)
  VMR_RECORD_ENTRY(vxmSetCacheBias, api::cache_bias::kWireSize)
  t.vxmEnableDisableCache = [](uint8_t* b, uint8_t* r, uint32_t mode) {
    // Keyed by mode, so the mode 3 and mode 2 calls are kept apart; RecordedName maps codes 58 and
    // 59 to these keys.
    Recording::Keep<api::cache_switch::kRecordSize>(mode == 3 ? "cache3" : "cache2", r);
    return Recording::real.vxmEnableDisableCache(b, r, mode);
  };
  // Component and connection records are recorded as 16 and 12 bytes respectively.
  t.vxmGetNextPhysicalComponent = [](uint8_t* b, uint32_t* c, uint8_t* r, uint32_t* s) {
    Recording::Keep<16>("vxmGetNextPhysicalComponent", r);
    return Recording::real.vxmGetNextPhysicalComponent(b, c, r, s);
  };
  t.vxmGetNextLogicalComponent = [](uint8_t* b, uint32_t* c, uint8_t* r, uint32_t* s) {
    Recording::Keep<16>("vxmGetNextLogicalComponent", r);
    return Recording::real.vxmGetNextLogicalComponent(b, c, r, s);
  };
  t.vxmGetPhysicalComponent = [](uint8_t* b, uint32_t i, uint8_t* r, uint32_t* s) {
    Recording::Keep<16>("vxmGetPhysicalComponent", r);
    return Recording::real.vxmGetPhysicalComponent(b, i, r, s);
  };
  t.vxmGetLogicalComponent = [](uint8_t* b, uint32_t i, uint8_t* r, uint32_t* s) {
    Recording::Keep<16>("vxmGetLogicalComponent", r);
    return Recording::real.vxmGetLogicalComponent(b, i, r, s);
  };
  t.vxmGetNextPhysicalConnection = [](uint8_t* b, uint32_t* c, uint8_t* r) {
    Recording::Keep<12>("vxmGetNextPhysicalConnection", r);
    return Recording::real.vxmGetNextPhysicalConnection(b, c, r);
  };
  t.vxmGetNextLogicalConnection = [](uint8_t* b, uint32_t* c, uint8_t* r) {
    Recording::Keep<12>("vxmGetNextLogicalConnection", r);
    return Recording::real.vxmGetNextLogicalConnection(b, c, r);
  };
  return t;
}

// Maps each console command code to the key of the recorded call that carries its request. Codes 8
// to 12, 15, 18, 19 and 63 all go through vxmSubmitJob, and a code with no recorded call gets
// null.
const char* RecordedName(uint32_t code) {
  switch (code) {
    case 0: return "vxmGetNextPhysicalComponent";
    case 1: return "vxmGetNextLogicalComponent";
    case 2: return "vxmGetNextPhysicalConnection";
    case 3: return "vxmGetNextLogicalConnection";
    case 4: return "amCreateArray";
    case 5: return "amDeleteArray";
    case 6: return "amCreateSpare";
    case 7: return "amDeleteSpare";
    case 8: case 9: case 10: case 11: case 12: case 15: case 18: case 19: case 63:
      return "vxmSubmitJob";
    case 13: return "amReactivateArray";
    case 16: return "amChangeAlias";
    case 17: case 20: return "vxmPauseChannelIO";
    case 21: return "amBlinkLight";
    case 39: return "vxmGetLogicalComponent";
    case 40: return "vxmGetPhysicalComponent";
    case 41: return "amAddPoolSpare";
    case 42: return "amDelPoolSpare";
    case 43: return "amChangeUnitNum";
    case 44: return "amDownADrive";
    case 54: return "vxmCheckPartition";
    case 56: return "vxmGetCacheInfo";
    case 57: return "vxmSetCacheInfo";
    case 58: return "cache3";
    case 59: return "cache2";
    case 60: return "vxmGetCacheStatistics";
    case 61: return "vxmGetProfilerStatistics";
    case 64: return "vxmSetCacheBias";
    default: return nullptr;
  }
}

TEST_F(ConsoleEndToEndTest, EveryCommandCodeRunsWithTheStampWhereItBelongs) {
  RSystemElement* s = AddLocal();
  ASSERT_TRUE(s);
  // Sets the store's password cache to -1 before any command runs.
  theDataStore->Settings().password_cache_minutes = -1;
  VxmEntryPoints recording = RecordingTable(theDataStore->Api());
  theDataStore->SetApi(&recording);
  const uint32_t stamp = s->ConfigStamp();
  ASSERT_NE(stamp, 0u);
  // Runs one code past kLastCommandCode, which must be reported as unknown.
  for (uint32_t code = 0; code <= kLastCommandCode + 1; ++code) {
    const ExpectedStamp* expected = ExpectedStampOf(code);
    // These two codes would end the session the rest of the loop needs.
    if (code == CMD_DISCONNECT || code == CMD_NOTIFY_REMOVE_ACTIVE) continue;  // keep the session
    testing::AnyRequest req;
    if (code == CMD_GUEST_MANAGEMENT) platform::StoreU16(req.bytes.data(), 1);  // the query
    const uint32_t status = req.Run(*s, code);
    EXPECT_NE(status, kStatusBadRequest) << code;
    // Codes on the expected-unknown list, and the code past the last one, must answer
    // kStatusUnknownCommand; no code may answer kStatusBadRequest.
    if (Listed(kExpectedUnknownCodes, code) || code > kLastCommandCode) {
      EXPECT_EQ(status, kStatusUnknownCommand) << code;
    }
    if (expected) {
      const char* name = RecordedName(code);
      ASSERT_TRUE(name) << code;
      auto it = Recording::requests.find(name);
      ASSERT_NE(it, Recording::requests.end()) << code;
      // The recorded request must be long enough to hold a four-byte stamp at the expected offset.
      ASSERT_GE(it->second.size(), expected->at + 4u) << code;
      EXPECT_EQ(platform::LoadU32(it->second.data() + expected->at), stamp) << code;
      if (expected->job_kind) {
        EXPECT_EQ(it->second[kJobKindByte], expected->job_kind) << code;
      }
      // The recording is erased, so a later code that makes no call cannot be checked against this
      // one's request.
      Recording::requests.erase(it);
    }
    // Whatever a command changed, the next one carries the new stamp.
    if (s->ConfigStamp() != stamp) s->SetConfigStamp(stamp);
  }
  RDataStore::Close();
  Open();
}

// Closes and reopens the store to show that the server list survives.
TEST_F(ConsoleEndToEndTest, TheServerListIsSavedAndRestored) {
  RSystemElement* s = AddLocal();
  ASSERT_TRUE(s);
  s->SetDescription("this machine");
  RDataStore::Close();
  Open();
  RSystemElement* back = theDataStore->Systems()->FindByName(HostName());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Description(), "this machine");
  // A restored server comes back with its password marked expired and with no child links.
  EXPECT_EQ(back->Flags().password_time, kPasswordExpired);
  EXPECT_TRUE(back->ChildLinks().empty());
  // CheckServer connects again and rebuilds the configuration, so devices are stored once more.
  EXPECT_TRUE(back->CheckServer());
  EXPECT_GT(theDataStore->Dictionary(kTypeDevice)->Count(), 0u);
}

TEST_F(ConsoleEndToEndTest, ASessionToAnotherHostIsALostConnection) {
  RSystemElement e;
  e.SetName("elsewhere.invalid");
  // Perform answers 0 even though the host cannot be reached. The failure shows in the element's
  // state, and the server is not added to the list.
  EXPECT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &e), 0);
  EXPECT_EQ(e.State(), kServerAddFailed);
  EXPECT_EQ(theDataStore->Systems()->Count(), 0u);
}

}  // namespace
}  // namespace vmr::console
