#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "api/service_records.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/events/herald_link.h"
#include "console/core/model/notification_codes.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/command_relay_watch.h"
#include "console/core/sessions/console_status.h"
#include "console/core/tests/any_request.h"
#include "console/core/tests/command_expectations.h"
#include "console/core/tests/store_fixture.h"
#include "platform/bytes.h"

namespace vmr::console::testing {
namespace {

// A request record large enough for every byte-record command.
struct Buffer {
  std::array<uint8_t, 1024> bytes{};
  uint8_t* data() { return bytes.data(); }
};

// Every command code but the unknown ones and the two that end the session.
std::vector<uint32_t> CommandCodes() {
  std::vector<uint32_t> codes;
  for (uint32_t code = 0; code <= kLastCommandCode; ++code) {
    if (Listed(kExpectedUnknownCodes, code)) continue;
    if (code == CMD_RELEASE_SESSION || code == CMD_DISCONNECT) continue;
    codes.push_back(code);
  }
  return codes;
}

class ConsoleDispatcherTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    server_ = List("alpha");
    Systems().Attach(&recorder_);
  }
  uint32_t Run(uint32_t code) {
    auto& info = InfoOf(code);
    return server_->Execute(code, req_.data(), info.request_size ? info.request_size : 4);
  }
  int Shown() const { return recorder_.Count(kNoteShowError); }
  int ServiceCalls() const {
    int n = 0;
    for (auto& c : fake_.calls) n += c.rfind("rm", 0) != 0;
    return n;
  }
  RSystemElement* server_ = nullptr;
  Buffer req_;
};

TEST_F(ConsoleDispatcherTest, StateCheck) {
  struct Case {
    const char* what;
    int32_t state;
    uint32_t code;
    bool checking;
    bool password_given;
    uint32_t status;
    bool called;
    bool shown;
  } cases[] = {
      {"connected", kServerConnected, CMD_BLINK_LIGHT, false, false, 0, true, false},
      {"unread critical counts as connected", kServerUnreadCritical, CMD_GET_TIMESTAMP, false, false, 0, true, false},
      {"unread warning counts as connected", kServerUnreadWarning, CMD_GET_TIMESTAMP, false, false, 0, true, false},
      {"not connected", kServerNotResponding, CMD_BLINK_LIGHT, false, false, kStatusNotConnected, false, true},
      {"not connected, quiet code", kServerNeverConnected, CMD_GET_TIMESTAMP, false, false, kStatusNotConnected, false, false},
      {"not connected while checking", kServerNotResponding, CMD_GET_TIMESTAMP, true, false, 0, true, false},
      {"locked", kServerLocked, CMD_BLINK_LIGHT, false, false, kStatusPasswordRequired, false, true},
      {"locked, code 22 not shown", kServerLocked, CMD_PERCENT_COMPLETE, false, false, kStatusPasswordRequired, false, false},
      {"locked, code 51 allowed", kServerLocked, CMD_GET_NEXT_EVENT, false, false, 0x40011, true, false},
      {"locked, code 62 allowed", kServerLocked, CMD_GET_SERVER_INFO, false, false, 0, true, false},
      {"locked, password given", kServerLocked, CMD_BLINK_LIGHT, false, true, 0, true, false},
      {"locked while checking", kServerLocked, CMD_BLINK_LIGHT, true, false, 0, true, false},
      {"other state: refused with the last status", 7, CMD_BLINK_LIGHT, false, false, 0x12345, false, false},
  };
  for (const auto& c : cases) {
    server_->SetState(c.state);
    server_->SetLastStatus(0x12345);
    server_->Flags().checking = c.checking;
    server_->Flags().password_given = c.password_given;
    // The server takes guests (again): what the console holds of it alone decides.
    fake_.status_of["vxmGetNextEvent"] = 0x40011;
    fake_.ClearCalls();
    recorder_.seen.clear();
    uint32_t cursor = 0;
    api::ApiEvent event{};
    EventRequest events{&cursor, event.data()};
    uint32_t status = c.code == CMD_GET_NEXT_EVENT ? server_->Execute(c.code, events) : Run(c.code);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(ServiceCalls() > 0, c.called) << c.what;
    EXPECT_EQ(Shown() > 0, c.shown) << c.what;
    EXPECT_EQ(server_->LastStatus(), c.status) << c.what;
    server_->Execute(CMD_DISCONNECT);
  }
}

TEST_F(ConsoleDispatcherTest, UnknownCodesAnswer0x40000AndShowItAfterReleasingTheSession) {
  for (uint32_t code : {14u, 32u, 65u, 1000u}) {
    recorder_.seen.clear();
    fake_.ClearCalls();
    EXPECT_EQ(server_->Execute(code, req_.data(), 16), kStatusUnknownCommand) << code;
    EXPECT_EQ(Shown(), 1) << code;
    EXPECT_EQ(server_->UseCount(), 0) << code;
    EXPECT_FALSE(server_->HasSession()) << code;
    EXPECT_EQ(fake_.Count("rmCloseSession"), 1) << code;
  }
}

TEST_F(ConsoleDispatcherTest, ExpectedStatusesAreNotShown) {
  struct Case {
    uint32_t code;
    uint32_t status;
    bool shown;
  } cases[] = {
      {CMD_GET_NEXT_JOB, 0x40006, false},   {CMD_GET_NEXT_JOB, 0x40001, true},
      {CMD_GET_JOB, 0x40006, false},        {CMD_CREATE_ARRAY, 0x40006, true},
      {CMD_PERCENT_COMPLETE, 0x40001, false}, {CMD_GET_NEXT_SERVER_LOG_ENTRY, 0x90008, false},
      {CMD_GET_NEXT_SERVER_LOG_ENTRY, 0x40006, true}, {CMD_GET_TIMESTAMP, 0x40001, true},
      {CMD_DELETE_ARRAY, 0x4000a, true},    {CMD_CACHE_MODE_3, 0x40004, true},
  };
  server_->Flags().password_time = theDataStore->StoreClock();
  theDataStore->Settings().password_cache_minutes = -1;
  const char* fn_of[65] = {};
  fn_of[CMD_GET_NEXT_JOB] = "vxmGetNextJob";
  fn_of[CMD_GET_JOB] = "vxmGetJob";
  fn_of[CMD_CREATE_ARRAY] = "amCreateArray";
  fn_of[CMD_PERCENT_COMPLETE] = "vxmPercentComplete";
  fn_of[CMD_GET_NEXT_SERVER_LOG_ENTRY] = "vxmGetNextServerLogEntry";
  fn_of[CMD_GET_TIMESTAMP] = "vxmGetTimeStamp";
  fn_of[CMD_DELETE_ARRAY] = "amDeleteArray";
  fn_of[CMD_CACHE_MODE_3] = "vxmEnableDisableCache";
  for (const auto& c : cases) {
    fake_.status_of.clear();
    fake_.status_of[fn_of[c.code]] = c.status;
    recorder_.seen.clear();
    uint32_t status;
    if (c.code == CMD_GET_NEXT_SERVER_LOG_ENTRY) {
      std::array<uint8_t, 324> entry{};
      LogWalkRequest walk{2, 0, entry.data()};
      status = server_->Execute(c.code, walk);
    } else {
      status = Run(c.code);
    }
    EXPECT_EQ(status, c.status) << c.code;
    EXPECT_EQ(Shown() > 0, c.shown) << c.code << " " << std::hex << c.status;
    if (c.code == CMD_PERCENT_COMPLETE) {
      EXPECT_EQ(req_.bytes[kPercentStatusByte], kPercentFailed);
    }
  }
}

TEST_F(ConsoleDispatcherTest, ABusyStoreRefusesWithoutCallingOrShowing) {
  uint32_t opened = 0;
  ASSERT_EQ(server_->Execute(CMD_OPEN_SESSION, opened), 0u);
  EXPECT_EQ(opened, 1u);
  theDataStore->BeginServerCall();
  fake_.ClearCalls();
  recorder_.seen.clear();
  EXPECT_EQ(Run(CMD_GET_TIMESTAMP), kStatusBusy);
  EXPECT_EQ(Run(CMD_PERCENT_COMPLETE), kStatusBusy);
  EXPECT_EQ(req_.bytes[kPercentStatusByte], kPercentBusy);
  EXPECT_EQ(ServiceCalls(), 0);
  EXPECT_EQ(recorder_.Count(kNoteShowError), 0);
  EXPECT_EQ(server_->UseCount(), 1);  // released again
  theDataStore->EndServerCall();
}

TEST_F(ConsoleDispatcherTest, ALostConnection) {
  theDataStore->Settings().password_cache_minutes = -1;
  server_->Flags().password_time = theDataStore->StoreClock();
  fake_.status_of["vxmPauseChannelIO"] = kStatusConnectionLost;
  fake_.status_of["amBlinkLight"] = kStatusConnectionLost;
  EXPECT_EQ(Run(CMD_PAUSE_CHANNEL_IO), 0u);  // pausing channel I/O drops the connection
  EXPECT_EQ(fake_.Count("rmChangeTimeout"), 1);
  EXPECT_EQ(server_->Flags().config_stale, 0);
  EXPECT_EQ(Run(CMD_BLINK_LIGHT), kStatusConnectionLost);
  EXPECT_EQ(server_->Flags().config_stale, 1);
  EXPECT_EQ(Shown(), 0);
}

// The console's command relay ends under it: the call that finds it gone starts it
// again and is made once more, and nothing is said; when it ends again at once, it
// waits for its pause, and the call says that the relay is down, without taking the
// server for lost.
TEST_F(ConsoleDispatcherTest, ACallThatFindsTheCommandRelayGoneStartsItAgainOrSaysItIsDown) {
  struct Relay : RemoteStartPorts {
    explicit Relay(FakeApi& fake) : fake(fake) {}
    uint32_t BindApi() override { return 0; }
    bool NetworkAvailable() override { return true; }
    void CloseWindow(const std::string&, const std::string&) override {}
    bool StartProgram(const std::string& program) override {
      if (program == kCommandRelayProgram.program) ++starts;
      fake.open_status = 0;  // the new relay takes the calls
      return true;
    }
    bool ProgramEnded(const std::string&) override { return std::exchange(ended, false); }
    std::unique_ptr<RHeraldLink> MakeHeraldLink() override { return nullptr; }
    FakeApi& fake;
    bool ended = false;
    int starts = 0;
  } relay(fake_);
  CommandRelayWatch watch(relay);
  theDataStore->Settings().password_cache_minutes = -1;
  server_->Flags().password_time = theDataStore->StoreClock();
  auto relay_ends = [&] {
    relay.ended = true;
    fake_.open_status = kStatusConnectionLost;  // no relay window: the library's answer
  };

  relay_ends();
  fake_.ClearCalls();
  EXPECT_EQ(Run(CMD_BLINK_LIGHT), 0u);
  EXPECT_EQ(relay.starts, 1);
  EXPECT_EQ(fake_.Count("rmOpenSession"), 2);
  EXPECT_EQ(fake_.Count("amBlinkLight"), 1);
  EXPECT_EQ(server_->State(), kServerConnected);
  EXPECT_EQ(Shown(), 0);

  relay_ends();
  EXPECT_EQ(Run(CMD_BLINK_LIGHT), kStatusCommandRelayDown);
  EXPECT_EQ(relay.starts, 1);  // within its pause
  EXPECT_EQ(Shown(), 1);
  EXPECT_EQ(server_->LastStatus(), kStatusCommandRelayDown);
  EXPECT_EQ(server_->State(), kServerConnected);
  server_->PingServer();  // a check meanwhile leaves the server as it is
  EXPECT_EQ(server_->State(), kServerConnected);
}

TEST_F(ConsoleDispatcherTest, StampAndJobKindGoWhereEachCodeSays) {
  theDataStore->Settings().password_cache_minutes = -1;
  server_->Flags().password_time = theDataStore->StoreClock();
  const uint32_t stamp = 0xA1B2C3D4;
  const uint8_t pattern[] = {0xD4, 0xC3, 0xB2, 0xA1};
  constexpr uint8_t kCallersKind = 9;
  server_->SetConfigStamp(stamp);
  size_t stamped = 0;
  for (uint32_t code : CommandCodes()) {
    SCOPED_TRACE(code);
    AnyRequest req;
    req.bytes[kJobKindByte] = kCallersKind;
    fake_.last_request.clear();
    const uint32_t status = req.Run(*server_, code);
    const ExpectedStamp* expected = ExpectedStampOf(code);
    if (!expected) {
      // No stamp anywhere in what the command hands over.
      auto carries = [&](const auto& buffer) {
        return std::search(buffer.begin(), buffer.end(), std::begin(pattern), std::end(pattern)) !=
               buffer.end();
      };
      EXPECT_FALSE(carries(req.bytes));
      EXPECT_FALSE(carries(req.record));
      EXPECT_FALSE(carries(req.connection));
      continue;
    }
    ASSERT_TRUE(status == 0 || status == 0x40006) << std::hex << status;
    ASSERT_GE(fake_.last_request.size(), expected->at + 4u);
    EXPECT_EQ(platform::LoadU32(fake_.last_request.data() + expected->at), stamp);
    if (expected->job_kind != 0) {
      EXPECT_EQ(fake_.last_request[kJobKindByte], expected->job_kind);
    } else if (expected->at == 64) {
      EXPECT_EQ(fake_.last_request[kJobKindByte], kCallersKind);  // the caller's own kind
    }
    ++stamped;
  }
  EXPECT_EQ(stamped, std::size(kExpectedStamps));
}

TEST_F(ConsoleDispatcherTest, ExactlyThePrivilegedCodesAskForThePassword) {
  theDataStore->Settings().password_cache_minutes = 0;  // every privileged command asks
  prompt_.accept = false;
  uint32_t opened = 0;
  ASSERT_EQ(server_->Execute(CMD_OPEN_SESSION, opened), 0u);  // held for the whole test
  for (uint32_t code : CommandCodes()) {
    SCOPED_TRACE(code);
    AnyRequest req;  // code 28: operation 0, not the query
    prompt_.prompts = 0;
    fake_.ClearCalls();
    const uint32_t status = req.Run(*server_, code);
    const bool privileged = Listed(kExpectedPrivileged, code);
    EXPECT_EQ(prompt_.prompts, privileged ? 1 : 0);
    if (privileged) {
      EXPECT_EQ(status, kStatusPasswordRefused);
      EXPECT_EQ(ServiceCalls(), 0);
      EXPECT_EQ(fake_.Count("rmGuestManagement"), 0);
    }
  }
  // The query of cehed access needs no password.
  AnyRequest query;
  platform::StoreU16(query.bytes.data() + kGuestOperationByte, kGuestQuery);
  prompt_.prompts = 0;
  EXPECT_EQ(query.Run(*server_, CMD_GUEST_MANAGEMENT), 0u);
  EXPECT_EQ(prompt_.prompts, 0);
}

TEST_F(ConsoleDispatcherTest, ExactlyTheQuietCodesHideTheNotConnectedError) {
  for (uint32_t code : CommandCodes()) {
    SCOPED_TRACE(code);
    server_->SetState(kServerNotResponding);
    recorder_.seen.clear();
    fake_.ClearCalls();
    AnyRequest req;
    EXPECT_EQ(req.Run(*server_, code), kStatusNotConnected);
    EXPECT_TRUE(fake_.calls.empty());
    EXPECT_EQ(Shown() > 0, !Listed(kExpectedQuiet, code));
  }
}

TEST_F(ConsoleDispatcherTest, TheRequestBlockCarriesSessionHandleAndServerVersion) {
  ASSERT_EQ(Run(CMD_GET_TIMESTAMP), 0u);
  const auto& b = fake_.last_block;
  EXPECT_EQ(b[kBlockSession], 0x5A);
  EXPECT_EQ(platform::LoadU32(b.data() + kBlockHandle), 77u);
  EXPECT_EQ(platform::LoadU32(b.data() + kBlockMajor), 4u);  // from the server-info answer
  EXPECT_EQ(platform::LoadU32(b.data() + kBlockMinor), 7u);
  for (size_t i = 0; i < kBlockSession; ++i) EXPECT_EQ(b[i], 0);
  for (size_t i = kBlockHandle + 4; i < kBlockMajor; ++i) ASSERT_EQ(b[i], 0);
}

TEST_F(ConsoleDispatcherTest, TooSmallARequestIsRefusedBeforeAnythingHappens) {
  uint8_t small[4] = {};
  EXPECT_EQ(server_->Execute(CMD_BLINK_LIGHT, small, sizeof small), kStatusBadRequest);
  EXPECT_EQ(server_->Execute(CMD_CREATE_ARRAY, nullptr, 0), kStatusBadRequest);
  EXPECT_TRUE(fake_.calls.empty());
}

// ---- Privileges and the password cache. ----

TEST_F(ConsoleDispatcherTest, PasswordCacheSettings) {
  struct Case {
    const char* what;
    int32_t minutes;
    std::vector<int> advance_minutes;  // before each privileged command
    std::vector<int> prompts_after;    // cumulative prompts after each command
  } cases[] = {
      {"0: every privileged command asks", 0, {0, 0, 0}, {1, 2, 3}},
      {"-1: asked once, never again", -1, {0, 600, 6000}, {1, 1, 1}},
      {"5: fresh for five minutes", 5, {0, 4, 2, 1}, {1, 1, 2, 2}},
  };
  for (const auto& c : cases) {
    theDataStore->Settings().password_cache_minutes = c.minutes;
    server_->ExpirePassword();
    prompt_.prompts = 0;
    for (size_t i = 0; i < c.advance_minutes.size(); ++i) {
      clock_.Advance(std::chrono::minutes(c.advance_minutes[i]));
      EXPECT_EQ(Run(CMD_BLINK_LIGHT + 0 * i), 0u) << c.what;  // not privileged: no prompt
      EXPECT_EQ(Run(CMD_DELETE_ARRAY), 0u) << c.what;
      EXPECT_EQ(prompt_.prompts, c.prompts_after[i]) << c.what << " command " << i;
    }
    EXPECT_EQ(server_->Password(), "secret");
  }
}

// A kept password that the server now refuses (it was changed since) is forgotten and
// the password asked for again, as on the first change; the new one is kept from then on.
TEST_F(ConsoleDispatcherTest, AKeptPasswordTheServerNowRefusesIsForgottenAndAskedAgain) {
  theDataStore->Settings().password_cache_minutes = -1;
  ASSERT_EQ(Run(CMD_DELETE_ARRAY), 0u);
  EXPECT_EQ(prompt_.prompts, 1);
  fake_.accepted_password = "changed";
  prompt_.typed = "changed";
  recorder_.seen.clear();
  EXPECT_EQ(Run(CMD_DELETE_ARRAY), 0u);
  EXPECT_EQ(prompt_.prompts, 2);
  EXPECT_EQ(server_->Password(), "changed");
  EXPECT_EQ(fake_.Count("amDeleteArray"), 2);
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(Run(CMD_DELETE_ARRAY), 0u);
  EXPECT_EQ(prompt_.prompts, 2);
  EXPECT_EQ(server_->UseCount(), 0);
}

TEST_F(ConsoleDispatcherTest, APasswordTheServerRefusesToStoreIsShownAndKeepsTheSession) {
  // The command server refuses a new password with a blank (0x30018), or has no
  // password file it can read, so that no password can be checked (0x30014): that
  // is the answer to this command, not a broken session to recover.
  for (const uint32_t refusal : {0x30018u, 0x30014u}) {
    SCOPED_TRACE(refusal);
    fake_.status_of["rmChangePassword"] = refusal;
    fake_.calls.clear();
    recorder_.seen.clear();
    const size_t events_before = theDataStore->Events()->Count();
    EXPECT_EQ(Run(CMD_CHANGE_PASSWORD), refusal);
    EXPECT_EQ(fake_.Count("rmChangePassword"), 1);
    EXPECT_EQ(theDataStore->Events()->Count(), events_before);  // no "connection lost"
    EXPECT_EQ(server_->State(), kServerConnected);
    EXPECT_EQ(Shown(), 1);
  }
}

TEST_F(ConsoleDispatcherTest, APasswordThatCannotBeCheckedIsRefusedWithoutLosingTheServer) {
  // No password file on the server: the privilege check answers 0x30014; the
  // command is refused with that reason and the server stays connected.
  theDataStore->Settings().password_cache_minutes = -1;
  ASSERT_EQ(Run(CMD_DELETE_ARRAY), 0u);
  fake_.status_of["rmSetReadWritePrivilege"] = 0x30014;
  fake_.calls.clear();
  recorder_.seen.clear();
  const size_t events_before = theDataStore->Events()->Count();
  EXPECT_EQ(Run(CMD_DELETE_ARRAY), 0x30014u);
  EXPECT_EQ(fake_.Count("amDeleteArray"), 0);
  EXPECT_EQ(theDataStore->Events()->Count(), events_before);
  EXPECT_EQ(server_->State(), kServerConnected);
  EXPECT_EQ(Shown(), 1);
}

TEST_F(ConsoleDispatcherTest, ARefusedPromptAnswers0x40003AndSendsNothing) {
  prompt_.accept = false;
  EXPECT_EQ(Run(CMD_DELETE_ARRAY), kStatusPasswordRefused);
  EXPECT_EQ(fake_.Count("amDeleteArray"), 0);
  EXPECT_EQ(server_->UseCount(), 0);
  EXPECT_EQ(Shown(), 0);  // the prompt gave no user name
}

TEST_F(ConsoleDispatcherTest, GuestManagementQueryNeedsNoPrivilegeOtherOperationsDo) {
  platform::StoreU16(req_.data() + kGuestOperationByte, kGuestQuery);
  EXPECT_EQ(Run(CMD_GUEST_MANAGEMENT), 0u);
  EXPECT_EQ(prompt_.prompts, 0);
  EXPECT_EQ(platform::LoadU32(req_.data() + kGuestValueByte), 1u);  // the answer lands in the request
  server_->Flags().password_given = 1;
  platform::StoreU16(req_.data() + kGuestOperationByte, 2);
  EXPECT_EQ(Run(CMD_GUEST_MANAGEMENT), 0u);
  EXPECT_EQ(prompt_.prompts, 1);
  EXPECT_EQ(server_->Flags().password_given, 0);
  EXPECT_EQ(server_->Flags().config_stale, 1);
}

TEST_F(ConsoleDispatcherTest, ALockedServerAnswersEverythingButFiveCodes) {
  fake_.guests_allowed = 0;
  uint8_t info[api::server_info::kSize] = {};
  // The cehed logon is refused: the server is up and takes only the password.
  EXPECT_EQ(server_->Execute(CMD_GET_SERVER_INFO, info, sizeof info), kStatusPasswordRequired);
  EXPECT_EQ(server_->State(), kServerLocked);
  EXPECT_EQ(server_->Flags().password_required, 1);
  EXPECT_EQ(server_->UseCount(), 0);
  // Guests are taken again, which the console has not seen yet: only the five codes
  // reach the server.
  fake_.guests_allowed = 1;
  for (uint32_t code : CommandCodes()) {
    SCOPED_TRACE(code);
    server_->SetState(kServerLocked);
    server_->Flags().password_given = 0;
    AnyRequest req;
    platform::StoreU16(req.bytes.data() + kGuestOperationByte, kGuestQuery);
    fake_.ClearCalls();
    const uint32_t status = req.Run(*server_, code);
    if (Listed(kExpectedAllowedWhileLocked, code)) {
      EXPECT_NE(status, kStatusPasswordRequired);
    } else {
      EXPECT_EQ(status, kStatusPasswordRequired);
      EXPECT_TRUE(fake_.calls.empty());
    }
  }
}

// A server that refuses guests: without a password the console's cehed logon is
// refused, the command is not sent and the server is shown refusing guests, not
// lost; with the password given the console logs on with it, and a password the
// server no longer takes counts as none.
TEST_F(ConsoleDispatcherTest, AServerRefusingGuestsIsCalledOnlyWithTheGivenPassword) {
  struct Case {
    const char* what;
    uint32_t code;
    const char* function;
    bool password_given;
    const char* servers_password;
    uint32_t status;
    bool called;
    bool shown;
    int32_t state_after;
    std::vector<std::string> logins;
  } cases[] = {
      {"no password", CMD_BLINK_LIGHT, "amBlinkLight", false, "secret", kStatusPasswordRequired,
       false, true, kServerLocked, {"CEHED "}},
      {"no password, quiet code", CMD_GET_TIMESTAMP, "vxmGetTimeStamp", false, "secret",
       kStatusPasswordRequired, false, false, kServerLocked, {"CEHED "}},
      {"password given", CMD_BLINK_LIGHT, "amBlinkLight", true, "secret", 0, true, false,
       kServerConnected, {"SUPERUSER secret"}},
      {"given password changed on the server", CMD_BLINK_LIGHT, "amBlinkLight", true, "changed",
       kStatusPasswordRequired, false, true, kServerLocked, {"SUPERUSER secret", "CEHED "}},
  };
  theDataStore->Settings().password_cache_minutes = -1;
  ASSERT_EQ(Run(CMD_DELETE_ARRAY), 0u);  // the password is remembered
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_->SetState(kServerConnected);
    server_->Flags().password_given = c.password_given;
    fake_.guests_allowed = 0;
    fake_.accepted_password = c.servers_password;
    fake_.ClearCalls();
    fake_.logins.clear();
    recorder_.seen.clear();
    const size_t events_before = theDataStore->Events()->Count();
    EXPECT_EQ(Run(c.code), c.status);
    EXPECT_EQ(fake_.Count(c.function) > 0, c.called);
    EXPECT_EQ(Shown() > 0, c.shown);
    EXPECT_EQ(server_->State(), c.state_after);
    EXPECT_EQ(theDataStore->Events()->Count(), events_before);  // no "connection lost"
    EXPECT_EQ(fake_.logins, c.logins);
    EXPECT_EQ(fake_.Count("rmOpenSession"), fake_.Count("rmCloseSession"));
    EXPECT_EQ(server_->UseCount(), 0);
  }
  EXPECT_EQ(server_->Flags().password_given, 0);
}

// ---- Session recovery. ----

TEST_F(ConsoleDispatcherTest, SessionRecoveryByState) {
  struct Case {
    const char* what;
    int32_t state;
    uint32_t code;
    uint32_t status;
    bool checking;
    bool event;
    bool shown;
    int32_t state_after = kServerNotResponding;
  } cases[] = {
      {"connected", kServerConnected, CMD_BLINK_LIGHT, 0x20014, false, true, true},
      {"connected, quiet code", kServerConnected, CMD_GET_TIMESTAMP, 0x20014, false, true, false},
      {"connected, checking", kServerConnected, CMD_BLINK_LIGHT, 0x20014, true, true, false},
      {"locked, allowed code", kServerLocked, CMD_GET_SERVER_INFO, 0x20014, false, true, false},
      // Guests refused under the session: the server is up.
      {"locked, status 0x30013", kServerLocked, CMD_GET_SERVER_INFO, 0x30013, false, false, false,
       kServerLocked},
      {"connected, status 0x30013, quiet code", kServerConnected, CMD_GET_TIMESTAMP, 0x30013, false,
       false, false, kServerLocked},
      {"not responding, checking: found reachable first", kServerNotResponding, CMD_BLINK_LIGHT, 0x20014, true, true, false},
  };
  for (const auto& c : cases) {
    server_->Execute(CMD_DISCONNECT);
    server_->SetState(c.state);
    server_->Flags().checking = c.checking;
    server_->Flags().never_connected = 0;
    fake_.guests_allowed = 1;
    fake_.status_of.clear();
    fake_.status_of[c.code == CMD_BLINK_LIGHT ? "amBlinkLight"
                    : c.code == CMD_GET_TIMESTAMP ? "vxmGetTimeStamp"
                                                  : "vxmGetServerInfo"] = c.status;
    // The connection itself must come up: its own server-info call answers 0.
    uint32_t opened = 0;
    fake_.status_of["vxmGetServerInfo"] = 0;
    server_->Flags().checking = 1;
    ASSERT_EQ(server_->Execute(CMD_OPEN_SESSION, opened), 0u) << c.what;
    // A server that refuses guests from now on, to the session it took before.
    fake_.guests_allowed = c.state == kServerLocked ? 0 : 1;
    server_->SetState(c.state);
    server_->Flags().checking = c.checking;
    if (c.code == CMD_GET_SERVER_INFO) fake_.status_of["vxmGetServerInfo"] = c.status;
    const size_t events_before = theDataStore->Events()->Count();
    recorder_.seen.clear();
    fake_.ClearCalls();
    EXPECT_EQ(Run(c.code), c.status) << c.what;
    EXPECT_FALSE(server_->HasSession()) << c.what;
    EXPECT_EQ(fake_.Count("rmCloseSession"), 1) << c.what;
    EXPECT_EQ(theDataStore->Events()->Count() > events_before, c.event) << c.what;
    EXPECT_EQ(Shown() > 0, c.shown) << c.what;
    EXPECT_EQ(server_->State(), c.state_after) << c.what;
    server_->Flags().checking = 0;
    server_->Execute(CMD_RELEASE_SESSION);
  }
}

// A server that no longer knows the session is logged on to again and the call
// repeated, once: a second refusal, or a new logon that fails, ends the session as
// any session error does.
TEST_F(ConsoleDispatcherTest, AForgottenSessionIsLoggedOnAgainOnlyOnce) {
  struct Case {
    const char* what;
    uint32_t login_again;  // what the new logon answers
    uint32_t status;
    int calls;  // of the command itself
  } cases[] = {
      {"the repeated call is refused as well", 0, kStatusSessionUnknown, 2},
      {"the new logon is refused", 0x30001, 0x30001, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_->Execute(CMD_DISCONNECT);
    server_->SetState(kServerConnected);
    fake_.status_of.clear();
    ASSERT_EQ(server_->OpenSession(), 0u);
    fake_.status_of["vxmGetTimeStamp"] = kStatusSessionUnknown;
    fake_.before_call = [&](const std::string& name) {
      if (name == "vxmGetTimeStamp") fake_.status_of["rmServerLogin"] = c.login_again;
    };
    fake_.ClearCalls();
    EXPECT_EQ(Run(CMD_GET_TIMESTAMP), c.status);
    fake_.before_call = nullptr;
    EXPECT_EQ(fake_.Count("vxmGetTimeStamp"), c.calls);
    EXPECT_EQ(fake_.Count("rmServerLogin"), 1);
    EXPECT_FALSE(server_->HasSession());
    EXPECT_EQ(server_->UseCount(), 0);
    EXPECT_EQ(server_->State(), kServerNotResponding);
  }
}

// The password given for the server was changed elsewhere meanwhile: the new logon
// forgets it and logs on as everyone else, as a first connection does, and the read
// goes through.
TEST_F(ConsoleDispatcherTest, AForgottenSessionWhosePasswordChangedLogsOnAsEveryoneElse) {
  server_->SetState(kServerConnected);
  server_->SetPassword("old");
  server_->Flags().password_given = 1;
  fake_.accepted_password = "old";
  ASSERT_EQ(server_->OpenSession(), 0u);
  fake_.accepted_password = "new";
  fake_.status_of["vxmGetTimeStamp"] = kStatusSessionUnknown;
  int reads = 0;
  fake_.before_call = [&](const std::string& name) {
    if (name == "vxmGetTimeStamp" && ++reads == 2) fake_.status_of.erase(name);
  };
  fake_.logins.clear();
  EXPECT_EQ(Run(CMD_GET_TIMESTAMP), 0u);
  EXPECT_EQ(fake_.logins, (std::vector<std::string>{"SUPERUSER old", "CEHED "}));
  EXPECT_EQ(server_->Flags().password_given, 0);
  EXPECT_EQ(server_->State(), kServerConnected);
  EXPECT_EQ(Shown(), 0);
  EXPECT_TRUE(server_->HasSession());
}

// The question whether guests are allowed needs no password: a new session for it is
// not given the one the console still keeps from an earlier command.
TEST_F(ConsoleDispatcherTest, ARenewedSessionIsGivenNoPasswordThatThisCommandDidNotCheck) {
  server_->SetState(kServerConnected);
  server_->SetPassword("stale");  // its time ran out
  ASSERT_EQ(server_->OpenSession(), 0u);
  int queries = 0;  // the cehed-state evaluation's, the command's, and its repetition
  fake_.before_call = [&](const std::string& name) {
    if (name != "rmGuestManagement") return;
    if (++queries == 2) {
      fake_.status_of[name] = kStatusSessionUnknown;
    } else {
      fake_.status_of.erase(name);
    }
  };
  fake_.passwords.clear();
  platform::StoreU16(req_.data() + kGuestOperationByte, kGuestQuery);
  EXPECT_EQ(Run(CMD_GUEST_MANAGEMENT), 0u);
  EXPECT_EQ(queries, 3);
  EXPECT_TRUE(fake_.passwords.empty());
  EXPECT_EQ(Shown(), 0);
}

TEST_F(ConsoleDispatcherTest, SessionsAreSharedByUseCount) {
  uint32_t opened = 0;
  ASSERT_EQ(server_->Execute(CMD_OPEN_SESSION, opened), 0u);
  EXPECT_EQ(opened, 1u);
  ASSERT_EQ(server_->Execute(CMD_OPEN_SESSION, opened), 0u);
  EXPECT_EQ(opened, 0u);
  EXPECT_EQ(server_->UseCount(), 2);
  EXPECT_EQ(Run(CMD_GET_TIMESTAMP), 0u);
  EXPECT_EQ(server_->UseCount(), 2);
  EXPECT_EQ(fake_.Count("rmOpenSession"), 1);
  server_->Execute(CMD_RELEASE_SESSION);
  EXPECT_TRUE(server_->HasSession());
  server_->Execute(CMD_RELEASE_SESSION);
  EXPECT_FALSE(server_->HasSession());
  ASSERT_EQ(server_->Execute(CMD_OPEN_SESSION, opened), 0u);
  server_->Execute(CMD_OPEN_SESSION, opened);
  server_->Execute(CMD_DISCONNECT);
  EXPECT_FALSE(server_->HasSession());
  EXPECT_EQ(server_->UseCount(), 0);
}

TEST_F(ConsoleDispatcherTest, AFailedLoginCleansUpAndMarksTheServerLost) {
  fake_.login_status = 0x20008;
  EXPECT_EQ(Run(CMD_GET_TIMESTAMP), 0x20008u);
  EXPECT_EQ(fake_.Count("rmCloseSession"), 1);
  EXPECT_EQ(fake_.Count("rmServerLogout"), 0);
  EXPECT_FALSE(server_->HasSession());
  EXPECT_EQ(server_->State(), kServerNotResponding);
  EXPECT_FALSE(theDataStore->Busy());
}

TEST_F(ConsoleDispatcherTest, TheLocalOnlyBuildHasNoSessionCalls) {
  CloseStore();
  OpenStore("VMRLOCAL.DAT", true);
  VxmEntryPoints local = fake_.Entries();
  local.local_only = true;
  theDataStore->SetApi(&local);
  server_ = List("local");
  fake_.ClearCalls();
  EXPECT_EQ(Run(CMD_GET_TIMESTAMP), 0u);
  for (uint32_t code = CMD_GET_NEXT_NOTIFY_ENTRY; code <= CMD_GUEST_MANAGEMENT; ++code) {
    platform::StoreU16(req_.data(), kGuestQuery);
    EXPECT_EQ(Run(code), kStatusUnknownCommand) << code;
  }
  for (const auto& call : fake_.calls) EXPECT_NE(call.rfind("rm", 0), 0u) << call;
  prompt_.prompts = 0;
  EXPECT_EQ(Run(CMD_DELETE_ARRAY), 0u);
  EXPECT_EQ(prompt_.prompts, 1);  // the same password cache
  CloseStore();  // while `local` still lives
  OpenStore();
}

}  // namespace
}  // namespace vmr::console::testing

namespace vmr::console::testing {
namespace {

TEST_F(ConsoleDispatcherTest, ThePingCountsMinutesOnTheMonotonicClock) {
  theDataStore->SetPingMinutes(10);
  auto ticks = [](int n) {
    for (int i = 0; i < n; ++i) theTimerList->Tick();
  };
  ticks(100);  // the first check notes the time
  fake_.ClearCalls();
  clock_.Advance(std::chrono::minutes(9));
  ticks(100);
  EXPECT_EQ(fake_.Count("vxmGetTimeStamp"), 0);
  // Server calls block the scheduler's clock word, not the monotonic clock.
  theDataStore->BeginServerCall();
  ticks(50);
  theDataStore->EndServerCall();
  clock_.Advance(std::chrono::minutes(2));
  ticks(100);
  EXPECT_GE(fake_.Count("vxmGetTimeStamp"), 1);  // pinged: the time stamp is checked
  EXPECT_EQ(server_->Flags().checking, 0);
}

}  // namespace
}  // namespace vmr::console::testing

namespace vmr::console::testing {
namespace {

TEST_F(ConsoleDispatcherTest, ACehedCheckThatLosesTheSessionEndsTheCommand) {
  server_->SetState(kServerNotResponding);
  server_->Flags().checking = 1;
  fake_.guests_status = 0x20011;
  const size_t events_before = theDataStore->Events()->Count();
  EXPECT_EQ(Run(CMD_BLINK_LIGHT), kStatusBusy);  // the session vanished before the call
  EXPECT_EQ(fake_.Count("amBlinkLight"), 0);
  EXPECT_EQ(theDataStore->Events()->Count(), events_before);  // no lost event while not connected
  EXPECT_EQ(Shown(), 0);
  EXPECT_FALSE(server_->HasSession());
  EXPECT_EQ(server_->State(), kServerNotResponding);
  EXPECT_FALSE(theDataStore->Busy());
}

}  // namespace
}  // namespace vmr::console::testing

// ---- The ping. ----

namespace vmr::console::testing {
namespace {

class ConsolePingTest : public ConsoleDispatcherTest {
 protected:
  int EventsInState(int32_t state) const {
    int n = 0;
    theDataStore->Events()->ForEach([&](RElement& e) { n += e.State() == state; });
    return n;
  }
};

TEST_F(ConsolePingTest, AConnectedServerThatStopsAnsweringIsLost) {
  struct Case {
    const char* what;
    const char* call;  // the call that stops answering
    uint32_t status;
  } cases[] = {
      {"the time stamp: connection lost", "vxmGetTimeStamp", kStatusConnectionLost},
      {"the session cannot be opened", "rmOpenSession", 0x20014},
      {"the cehed query fails", "rmGuestManagement", 0x20014},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.status_of.clear();
    fake_.open_status = 0;
    fake_.guests_status = 0;
    server_->SetState(kServerConnected);  // as the previous case's restore would leave it
    ASSERT_TRUE(server_->CheckServer());
    ASSERT_EQ(server_->SessionState(), kServerConnected);
    if (std::string(c.call) == "rmOpenSession") {
      fake_.open_status = c.status;
    } else if (std::string(c.call) == "rmGuestManagement") {
      fake_.guests_status = c.status;
    } else {
      fake_.status_of[c.call] = c.status;
    }
    const int lost = EventsInState(kEventStateLost);
    const int restored = EventsInState(kEventStateRestored);
    recorder_.seen.clear();
    server_->PingServer();
    EXPECT_EQ(server_->State(), kServerNotResponding);
    EXPECT_EQ(EventsInState(kEventStateLost), lost + 1);
    EXPECT_EQ(EventsInState(kEventStateRestored), restored);
    EXPECT_EQ(Shown(), 0);
    EXPECT_EQ(server_->Flags().checking, 0);
    EXPECT_FALSE(server_->HasSession());
  }
}

TEST_F(ConsolePingTest, AServerThatAnswersAgainIsRestoredAndItsCehedAccessReadAgain) {
  struct Case {
    const char* what;
    int32_t state;
    uint16_t guests_allowed;
    int32_t state_after;
  } cases[] = {
      {"never connected", kServerNeverConnected, 1, kServerConnected},
      {"not responding", kServerNotResponding, 1, kServerConnected},
      {"not responding, guests now refused", kServerNotResponding, 0, kServerLocked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_->SetState(c.state);
    server_->Flags().password_given = 0;
    fake_.guests_allowed = c.guests_allowed;
    const int lost = EventsInState(kEventStateLost);
    const int restored = EventsInState(kEventStateRestored);
    fake_.ClearCalls();
    server_->PingServer();
    EXPECT_EQ(EventsInState(kEventStateRestored), restored + 1);
    EXPECT_EQ(EventsInState(kEventStateLost), lost);
    EXPECT_EQ(server_->SessionState(), c.state_after);  // a restore also counts as unread
    if (c.guests_allowed) {
      EXPECT_GE(fake_.Count("rmGuestManagement"), 2);  // the ping's query, then the re-check
    } else {
      // The refused logon tells: nothing else is asked.
      EXPECT_EQ(fake_.Count("rmServerLogin"), 1);
      EXPECT_EQ(fake_.Count("vxmGetServerInfo"), 0);
    }
    EXPECT_EQ(server_->Flags().checking, 0);
    EXPECT_FALSE(server_->HasSession());
  }
}

// A server that refuses guests, without the password given: the ping finds it up
// and leaves it so, without asking for what it would refuse.
TEST_F(ConsolePingTest, AServerRefusingGuestsStaysSoWithoutAPassword) {
  server_->SetState(kServerLocked);
  server_->Flags().password_given = 0;
  fake_.guests_allowed = 0;
  fake_.status_of["vxmGetTimeStamp"] = kStatusPasswordRequired;
  fake_.status_of["vxmGetNextEvent"] = kStatusPasswordRequired;
  const size_t events_before = theDataStore->Events()->Count();
  fake_.ClearCalls();
  server_->PingServer();
  EXPECT_EQ(server_->State(), kServerLocked);
  EXPECT_EQ(theDataStore->Events()->Count(), events_before);
  EXPECT_EQ(fake_.Count("vxmGetTimeStamp"), 0);
  EXPECT_EQ(fake_.Count("vxmGetNextEvent"), 0);
  EXPECT_EQ(Shown(), 0);
  EXPECT_FALSE(server_->HasSession());
}

TEST_F(ConsolePingTest, AServerThatStaysSilentGetsNoEvent) {
  server_->SetState(kServerNotResponding);
  fake_.open_status = 0x20014;
  const size_t events = theDataStore->Events()->Count();
  server_->PingServer();
  EXPECT_EQ(theDataStore->Events()->Count(), events);
  EXPECT_EQ(server_->State(), kServerNotResponding);
}

}  // namespace
}  // namespace vmr::console::testing
