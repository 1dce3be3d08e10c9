#include "rpc/server/command_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "rpc/server/password_file.h"
#include "rpc/tests/rpc_test_support.h"
#include "testing/damaged_file.h"
#include "testing/fake_clock.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

using test::Caller;
using test::Console;
using test::FakeService;
using test::Login;
using test::Request;
using test::ScrambledWith;

constexpr const char* kPassword = "Tr1cky pw";
// Slot 0 is never given out.
constexpr size_t kUsableSlots = SessionTable::kSlotCount - 1;

class RpcCommandServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = root_.path().string() + "/service/";
    std::filesystem::create_directories(dir_);
    uint32_t status = 0;
    table_ = ConsoleTable::Create(&status);
    ASSERT_TRUE(table_) << std::hex << status;
    server_ = std::make_unique<CommandServer>(table_.get(), &service_, dir_);
  }

  void SetPassword(const std::string& password) {
    ASSERT_TRUE(WritePasswordFile(PasswordFilePath(dir_), password));
  }

  // Logs on from `address` and answers the status; *caller receives the key.
  uint32_t LogonAs(const std::string& user, const std::string& password, CallerSession* caller,
                   const std::string& address = "10.0.0.7", uint16_t seed = 33) {
    WireConsole console;
    console.text = Console(address);
    platform::StoreText(console.raw_address.data(), console.raw_address.size(), address);
    uint32_t key = 0;
    uint32_t status = server_->Logon(*caller, Login(user, password, seed), seed, console, &key);
    if (status == 0) caller->key = key;
    return status;
  }

  size_t SlotsInUse() const {
    size_t n = 0;
    for (size_t i = 0; i < SessionTable::kSlotCount; ++i) {
      n += server_->sessions().slot(i).state != kSlotFree;
    }
    return n;
  }

  uint32_t Run(const CallerSession& caller, uint32_t level, uint32_t code) {
    auto buffer = Request(code);
    bool reached = false;
    return server_->Command(caller, level, buffer.data(), &reached);
  }

  vmr::testing::TempRoot root_;
  std::string dir_;
  FakeService service_;
  std::unique_ptr<ConsoleTable> table_;
  std::unique_ptr<CommandServer> server_;
};

TEST_F(RpcCommandServer, CehedLogsOnInAnyCaseWithoutPassword) {
  for (const char* user : {"CEHED", "cehed", "CeHeD"}) {
    CallerSession caller = Caller("srv", 7);
    ASSERT_EQ(LogonAs(user, "", &caller), 0u) << user;
    EXPECT_NE(caller.key, 0u);
    EXPECT_EQ(server_->CheckAccess(caller, kLevelRead), 0u);
    EXPECT_EQ(server_->CheckAccess(caller, kLevelWrite), kStatusPrivilegeTooLow);
  }
}

TEST_F(RpcCommandServer, LogonOutcomes) {
  struct Case {
    const char* user;
    const char* password;
    bool file;
    uint32_t status;
  } cases[] = {
      {"SUPERUSER", kPassword, false, kStatusPasswordFile},
      {"SUPERUSER", "wrong", true, kStatusWrongPassword},
      {"SUPERUSER", "tr1cky", true, kStatusWrongPassword},  // case matters, and blanks end words
      {"SuperUser", "Tr1cky", false, kStatusPasswordFile},
      {"ADMIN", "", true, kStatusUnknownUser},
      {"", "", true, kStatusUnknownUser},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(PasswordFilePath(dir_));
    if (c.file) SetPassword("Tr1cky");
    CallerSession caller = Caller("srv", 9);
    EXPECT_EQ(LogonAs(c.user, c.password, &caller), c.status) << c.user << " " << c.password;
    // A failed logon leaves no slot behind.
    EXPECT_EQ(SlotsInUse(), 0u) << c.user;
  }
}

// A password file that is not one whole line grants no superuser logon, whatever
// password is given (the empty one above all), and answers as a missing file does;
// the cehed logon, which needs no password, still works.
TEST_F(RpcCommandServer, ADamagedPasswordFileGrantsNoLogon) {
  std::vector<std::pair<std::string, std::function<void()>>> cases;
  const std::string sound = "4711,C5gmRo\r\n";  // "Open9z"
  for (const auto& form : vmr::testing::DamagedForms()) {
    cases.push_back({form.name, [this, form, sound] {
                       vmr::testing::MakeDamaged(PasswordFilePath(dir_), form.damage, sound);
                     }});
  }
  for (const std::string raw : {"4711", "4711,", "4711,\r\n", "4711,C5gmRo"}) {
    cases.push_back({raw, [this, raw] { vmr::testing::PutFile(PasswordFilePath(dir_), raw); }});
  }
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    make();
    for (const char* given : {"", "Open9z", "C5gmRo"}) {
      CallerSession caller = Caller("srv", 9);
      EXPECT_EQ(LogonAs("SUPERUSER", given, &caller), kStatusPasswordFile) << given;
      EXPECT_EQ(SlotsInUse(), 0u);
    }
    CallerSession guest = Caller("srv", 10);
    EXPECT_EQ(LogonAs("CEHED", "", &guest), 0u);
    server_->Logoff(guest);
  }
  // The sound file itself logs on.
  vmr::testing::PutFile(PasswordFilePath(dir_), sound);
  CallerSession caller = Caller("srv", 9);
  EXPECT_EQ(LogonAs("SUPERUSER", "Open9z", &caller), 0u);
}

TEST_F(RpcCommandServer, SuperuserGetsWriteAccess) {
  SetPassword("Tr1cky");
  CallerSession caller = Caller("srv", 9);
  ASSERT_EQ(LogonAs("superuser", "Tr1cky", &caller), 0u);
  EXPECT_EQ(server_->CheckAccess(caller, kLevelWrite), 0u);
}

TEST_F(RpcCommandServer, PasswordsLongerThanThirtyOneAreRefused) {
  SetPassword(std::string(31, 'p'));
  CallerSession caller = Caller("srv", 9);
  EXPECT_EQ(LogonAs("SUPERUSER", std::string(32, 'p'), &caller), kStatusWrongPassword);
  EXPECT_EQ(LogonAs("SUPERUSER", std::string(31, 'p'), &caller), 0u);
}

// The address is the caller's say: a logon from the address of a session (in any
// case, or with the same identity word) gets a slot and a key of its own, and the
// session that was there keeps its key and its privilege.
TEST_F(RpcCommandServer, ALogonNeverTakesTheSlotOfAnotherSession) {
  SetPassword("Word5");
  struct Case {
    const char* what;
    const char* user;
    const char* password;
    uint32_t identity;
    const char* address;
  } cases[] = {
      {"cehed, same identity", "CEHED", "", 1, "host-a"},
      {"cehed, other identity", "cehed", "", 2, "host-a"},
      {"cehed, address in other case", "CEHED", "", 1, "HOST-A"},
      {"superuser again", "SUPERUSER", "Word5", 1, "host-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_ = std::make_unique<CommandServer>(table_.get(), &service_, dir_);
    CallerSession admin = Caller("srv", 1);
    ASSERT_EQ(LogonAs("SUPERUSER", "Word5", &admin, "host-a"), 0u);
    CallerSession other = Caller("srv", c.identity);
    ASSERT_EQ(LogonAs(c.user, c.password, &other, c.address), 0u);
    EXPECT_NE(other.key, admin.key);
    EXPECT_EQ(server_->CheckAccess(admin, kLevelWrite), 0u);
    EXPECT_EQ(server_->CheckAccess(other, kLevelRead), 0u);
    EXPECT_EQ(SlotsInUse(), 2u);
  }
}

// The same for an SPX console, known by 26 binary bytes of its address.
TEST_F(RpcCommandServer, AnSpxLogonNeverTakesTheSlotOfAnotherSession) {
  SetPassword("Word5");
  std::array<uint8_t, kAddrTextSize> raw{};
  for (size_t i = 0; i < kSpxAddressSize; ++i) raw[i] = static_cast<uint8_t>(i * 7 + 1);
  auto logon = [&](const std::string& user, const std::string& password, CallerSession* caller) {
    WireConsole console;
    console.text = Console("", "", "SPX");
    console.raw_address = raw;
    uint32_t key = 0;
    const uint32_t status = server_->Logon(*caller, Login(user, password, 5), 5, console, &key);
    caller->key = key;
    return status;
  };
  CallerSession admin = Caller("srv", 1);
  CallerSession guest = Caller("srv", 1);
  ASSERT_EQ(logon("SUPERUSER", "Word5", &admin), 0u);
  ASSERT_EQ(logon("CEHED", "", &guest), 0u);
  EXPECT_EQ(server_->CheckAccess(admin, kLevelWrite), 0u);
  EXPECT_EQ(server_->CheckAccess(guest, kLevelWrite), kStatusPrivilegeTooLow);
  EXPECT_EQ(SlotsInUse(), 2u);
}

// Logons without a password stop short of the last slots; those with the password
// still find one, up to the table's last slot.
TEST_F(RpcCommandServer, LogonsWithoutAPasswordLeaveTheLastSlotsToThePassword) {
  SetPassword("Word5");
  size_t guests = 0;
  for (size_t i = 1; i <= SessionTable::kSlotCount; ++i) {
    CallerSession caller = Caller("srv", static_cast<uint32_t>(i));
    const uint32_t status = LogonAs("CEHED", "", &caller, "host" + std::to_string(i));
    if (status != 0) {
      EXPECT_EQ(status, kStatusNoFreeSession);
      break;
    }
    ++guests;
  }
  EXPECT_EQ(guests, kUsableSlots - kSlotsKeptForPasswordLogons);
  for (size_t i = 0; i < kSlotsKeptForPasswordLogons; ++i) {
    CallerSession admin = Caller("srv", 5000);
    ASSERT_EQ(LogonAs("SUPERUSER", "Word5", &admin, "admin"), 0u) << i;
  }
  CallerSession extra = Caller("srv", 5000);
  EXPECT_EQ(LogonAs("SUPERUSER", "Word5", &extra, "admin"), kStatusNoFreeSession);
  EXPECT_EQ(SlotsInUse(), kUsableSlots);
  EXPECT_EQ(server_->sessions().slot(0).state, kSlotFree);
}

// A session unused for its time-out keeps working, and its slot, while the table has
// room; once a logon finds no slot it may take, the slot of that session is taken
// back for it, and not a moment before the time-out. Every checked call starts the
// time-out anew; a time-out of days is cut to the longest one.
TEST_F(RpcCommandServer, AnIdleSessionKeepsItsSlotUntilALogonNeedsIt) {
  SetPassword("Word5");
  struct Case {
    const char* what;
    std::optional<uint32_t> asked;  // with ChangeLogonTimeout
    int timeout;                    // seconds it lasts unused
  } cases[] = {
      {"default", std::nullopt, 300},
      {"ten seconds", 10, 10},
      {"days asked", 5 * 86400, static_cast<int>(kLongestSessionTimeout)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_ = std::make_unique<CommandServer>(table_.get(), &service_, dir_);
    vmr::testing::FakeClock clock;
    CallerSession caller = Caller("srv", 8);
    ASSERT_EQ(LogonAs("CEHED", "", &caller), 0u);
    if (c.asked) {
      ASSERT_EQ(server_->ChangeLogonTimeout(caller, *c.asked), 0u);
    }
    clock.Advance(std::chrono::seconds(2 * c.timeout));
    ASSERT_EQ(server_->CheckAccess(caller, kLevelRead), 0u) << "ended while the table had room";

    std::vector<CallerSession> others;
    for (uint32_t i = 100;; ++i) {
      CallerSession other = Caller("srv", i);
      if (LogonAs("SUPERUSER", "Word5", &other, "other") != 0) break;
      others.push_back(other);
    }
    ASSERT_EQ(others.size(), kUsableSlots - 1);  // all but the caller's
    clock.Advance(std::chrono::seconds(c.timeout - 1));
    for (const CallerSession& other : others) {
      ASSERT_EQ(server_->CheckAccess(other, kLevelRead), 0u);
    }
    CallerSession late = Caller("srv", 9000);
    EXPECT_EQ(LogonAs("SUPERUSER", "Word5", &late, "late"), kStatusNoFreeSession);
    clock.Advance(std::chrono::seconds(1));
    ASSERT_EQ(LogonAs("SUPERUSER", "Word5", &late, "late"), 0u);
    EXPECT_EQ(server_->CheckAccess(caller, kLevelRead), kStatusSessionUnknown);
    EXPECT_EQ(server_->Logoff(caller), kStatusSessionUnknown);
    EXPECT_EQ(server_->CheckAccess(late, kLevelWrite), 0u);
    EXPECT_EQ(SlotsInUse(), kUsableSlots);
  }
}

// A session's remaining time is its time-out less the time since its last use: it
// counts down while the session lies unused, starts again at each checked call, and
// a new time-out starts it there. Once it is out, the session still answers while
// no logon has needed its slot, and its next call starts the time-out again.
TEST_F(RpcCommandServer, ASessionsRemainingTimeCountsDownFromItsLastUse) {
  vmr::testing::FakeClock clock;
  CallerSession caller = Caller("srv", 8);
  ASSERT_EQ(LogonAs("CEHED", "", &caller), 0u);
  const SessionSlot& slot =
      server_->sessions().slot(server_->sessions().FindSession(caller.identity, caller.key));
  auto remaining = [&] { return slot.Remaining(clock.Now()); };
  EXPECT_EQ(remaining(), kDefaultSessionTimeout);
  clock.Advance(std::chrono::seconds(120));
  EXPECT_EQ(remaining(), kDefaultSessionTimeout - 120);
  ASSERT_EQ(server_->CheckAccess(caller, kLevelRead), 0u);
  EXPECT_EQ(remaining(), kDefaultSessionTimeout);
  clock.Advance(std::chrono::milliseconds(90500));
  EXPECT_EQ(remaining(), kDefaultSessionTimeout - 90);
  ASSERT_EQ(server_->ChangeLogonTimeout(caller, 100), 0u);
  EXPECT_EQ(remaining(), 100u);
  clock.Advance(std::chrono::milliseconds(99999));
  EXPECT_EQ(remaining(), 1u);
  EXPECT_FALSE(slot.Expired(clock.Now()));
  clock.Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(remaining(), 0u);
  EXPECT_TRUE(slot.Expired(clock.Now()));
  EXPECT_EQ(server_->CheckAccess(caller, kLevelRead), 0u);
  EXPECT_EQ(slot.state, kSlotLoggedOn);
  EXPECT_EQ(remaining(), 100u);
}

// A table filled by logons that are never used again does not stay full: after the
// time-out each logon takes back the slot of the session unused the longest, the
// oldest first, and leaves the slots kept for the password free.
TEST_F(RpcCommandServer, ATableFilledByIdleLogonsGivesBackTheOldestSlotsFirst) {
  vmr::testing::FakeClock clock;
  std::vector<CallerSession> flood;
  for (int i = 1;; ++i) {
    CallerSession caller = Caller("srv", static_cast<uint32_t>(i));
    if (LogonAs("CEHED", "", &caller, "host" + std::to_string(i)) != 0) break;
    flood.push_back(caller);
    clock.Advance(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(flood.size(), kUsableSlots - kSlotsKeptForPasswordLogons);
  CallerSession late = Caller("srv", 9000);
  ASSERT_EQ(LogonAs("CEHED", "", &late, "late"), kStatusNoFreeSession);
  clock.Advance(std::chrono::seconds(kDefaultSessionTimeout));
  for (int i = 0; i < 2; ++i) {
    CallerSession next = Caller("srv", 9000 + i);
    ASSERT_EQ(LogonAs("CEHED", "", &next, "late"), 0u) << i;
  }
  EXPECT_EQ(server_->CheckAccess(flood[0], kLevelRead), kStatusSessionUnknown);
  EXPECT_EQ(server_->CheckAccess(flood[1], kLevelRead), kStatusSessionUnknown);
  EXPECT_EQ(server_->CheckAccess(flood[2], kLevelRead), 0u);
  EXPECT_EQ(SlotsInUse(), flood.size());
}

TEST_F(RpcCommandServer, LogoffEndsTheSession) {
  CallerSession caller = Caller("srv", 4);
  ASSERT_EQ(LogonAs("CEHED", "", &caller), 0u);
  EXPECT_EQ(server_->Logoff(caller), 0u);
  EXPECT_EQ(server_->Logoff(caller), kStatusSessionUnknown);
  EXPECT_EQ(server_->CheckAccess(caller, kLevelRead), kStatusSessionUnknown);
}

TEST_F(RpcCommandServer, ReadOnlyUntilThePasswordIsGivenAgain) {
  SetPassword("Word5");
  CallerSession caller = Caller("srv", 3);
  ASSERT_EQ(LogonAs("SUPERUSER", "Word5", &caller), 0u);
  ASSERT_EQ(server_->SetReadOnlyPrivilege(caller), 0u);
  EXPECT_EQ(server_->CheckAccess(caller, kLevelWrite), kStatusPrivilegeTooLow);
  EXPECT_EQ(server_->CheckAccess(caller, kLevelRead), 0u);
  // Giving up writing twice finds no superuser session.
  EXPECT_EQ(server_->SetReadOnlyPrivilege(caller), kStatusSessionUnknown);
  EXPECT_EQ(server_->SetReadWritePrivilege(caller, ScrambledWith("wrong", 12), 12),
            kStatusWrongPassword);
  EXPECT_EQ(server_->SetReadWritePrivilege(caller, std::nullopt, 12), kStatusWrongPassword);
  EXPECT_EQ(server_->CheckAccess(caller, kLevelWrite), kStatusPrivilegeTooLow);
  EXPECT_EQ(server_->SetReadWritePrivilege(caller, ScrambledWith("Word5", 12), 12), 0u);
  EXPECT_EQ(server_->CheckAccess(caller, kLevelWrite), 0u);
}

TEST_F(RpcCommandServer, CehedCanBecomeSuperuserWithThePassword) {
  SetPassword(kPassword);
  CallerSession caller = Caller("srv", 3);
  ASSERT_EQ(LogonAs("CEHED", "", &caller), 0u);
  EXPECT_EQ(server_->SetReadWritePrivilege(caller, ScrambledWith(kPassword, 50), 50), 0u);
  EXPECT_EQ(server_->CheckAccess(caller, kLevelWrite), 0u);
}

TEST_F(RpcCommandServer, DisabledCehedAccess) {
  SetPassword("Word5");
  CallerSession admin = Caller("srv", 1);
  CallerSession guest = Caller("srv", 2);
  ASSERT_EQ(LogonAs("SUPERUSER", "Word5", &admin, "admin-host"), 0u);
  ASSERT_EQ(LogonAs("CEHED", "", &guest, "guest-host"), 0u);

  uint16_t flag = 9;
  EXPECT_EQ(server_->GuestManagement(guest, kGuestDisable, &flag), kStatusPrivilegeTooLow);
  ASSERT_EQ(server_->GuestManagement(admin, kGuestDisable, &flag), 0u);
  EXPECT_EQ(flag, 0);
  EXPECT_FALSE(server_->cehed_enabled());

  EXPECT_EQ(server_->CheckAccess(guest, kLevelRead), kStatusCehedDisabled);
  EXPECT_EQ(server_->CheckAccess(guest, kLevelWrite), kStatusPrivilegeTooLow);
  // No read reaches the service for it, not even the server's version or its events.
  service_.codes.clear();
  for (uint32_t code : {api::kCmdGetTimeStamp, api::kCmdGetServerInfo, api::kCmdGetLastEvent,
                        api::kCmdGetNextEvent}) {
    EXPECT_EQ(Run(guest, kLevelRead, code), kStatusCehedDisabled) << code;
  }
  EXPECT_TRUE(service_.codes.empty());
  EXPECT_EQ(server_->CheckAccess(admin, kLevelRead), 0u);
  // Only the password logs on now; a refused logon takes no slot.
  CallerSession late = Caller("srv", 3);
  EXPECT_EQ(LogonAs("cehed", "", &late, "late-host"), kStatusCehedDisabled);
  EXPECT_EQ(SlotsInUse(), 2u);
  EXPECT_EQ(LogonAs("SUPERUSER", "Word5", &late, "late-host"), 0u);
  // The query needs no session at all.
  flag = 9;
  EXPECT_EQ(server_->GuestManagement(Caller("x", 0), kGuestQuery, &flag), 0u);
  EXPECT_EQ(flag, 0);
  // An unknown operation changes nothing.
  EXPECT_EQ(server_->GuestManagement(admin, 7, &flag), 0u);
  EXPECT_EQ(flag, 0);

  ASSERT_EQ(server_->GuestManagement(admin, kGuestEnable, &flag), 0u);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(server_->CheckAccess(guest, kLevelRead), 0u);
  CallerSession again = Caller("srv", 4);
  EXPECT_EQ(LogonAs("CEHED", "", &again, "late-host"), 0u);
}

TEST_F(RpcCommandServer, LogonTimeoutIsKeptPerSession) {
  vmr::testing::FakeClock clock;
  CallerSession caller = Caller("srv", 8);
  ASSERT_EQ(LogonAs("CEHED", "", &caller), 0u);
  ASSERT_EQ(server_->ChangeLogonTimeout(caller, 150), 0u);
  const size_t slot = server_->sessions().FindSession(caller.identity, caller.key);
  EXPECT_EQ(server_->sessions().slot(slot).timeout, 150u);
  EXPECT_EQ(server_->sessions().slot(slot).Remaining(clock.Now()), 150u);
  EXPECT_EQ(server_->ChangeLogonTimeout(Caller("srv", 8, caller.key + 1), 10),
            kStatusSessionUnknown);
}

TEST_F(RpcCommandServer, ChangePasswordReplacesTheStoredOne) {
  SetPassword("OldOne");
  CallerSession caller = Caller("srv", 5);
  ASSERT_EQ(LogonAs("SUPERUSER", "OldOne", &caller), 0u);
  const uint16_t seed = 71;
  EXPECT_EQ(server_->ChangePassword(caller, ScrambledWith("Wrong", seed),
                                    ScrambledWith("NewOne", seed), seed),
            kStatusWrongPassword);
  EXPECT_EQ(server_->ChangePassword(caller, ScrambledWith("OldOne", seed),
                                    std::string(32, 'n'), seed),
            kStatusWrongPassword);
  ASSERT_EQ(server_->ChangePassword(caller, ScrambledWith("OldOne", seed),
                                    ScrambledWith("NewOne", seed), seed),
            0u);
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(PasswordFilePath(dir_), &plain));
  EXPECT_EQ(plain, "NewOne");

  CallerSession again = Caller("srv", 6);
  EXPECT_EQ(LogonAs("SUPERUSER", "OldOne", &again, "other"), kStatusWrongPassword);
  EXPECT_EQ(LogonAs("SUPERUSER", "NewOne", &again, "other"), 0u);
}

// A logon's password word ends at the first blank, so a new password holding one
// could never be given again, and an empty one would grant nothing: either is
// refused and the old one stays.
TEST_F(RpcCommandServer, ChangePasswordRefusesAPasswordWithABlank) {
  SetPassword("OldOne");
  CallerSession caller = Caller("srv", 5);
  ASSERT_EQ(LogonAs("SUPERUSER", "OldOne", &caller), 0u);
  const uint16_t seed = 29;
  for (const char* renewed : {"two words", " lead", "trail ", "tab\there", "line\nend", ""}) {
    EXPECT_EQ(server_->ChangePassword(caller, ScrambledWith("OldOne", seed),
                                      ScrambledWith(renewed, seed), seed),
              kStatusPasswordHasBlank)
        << renewed;
  }
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(PasswordFilePath(dir_), &plain));
  EXPECT_EQ(plain, "OldOne");
  CallerSession again = Caller("srv", 6);
  EXPECT_EQ(LogonAs("SUPERUSER", "OldOne", &again, "other"), 0u);
}

TEST_F(RpcCommandServer, ChangePasswordNeedsWriteAccess) {
  SetPassword("OldOne");
  CallerSession caller = Caller("srv", 5);
  ASSERT_EQ(LogonAs("CEHED", "", &caller), 0u);
  EXPECT_EQ(server_->ChangePassword(caller, ScrambledWith("OldOne", 1), ScrambledWith("x", 1), 1),
            kStatusPrivilegeTooLow);
}

TEST_F(RpcCommandServer, RequestsNeverReachTheServiceWithoutASession) {
  for (uint32_t level : {0u, 1u, 2u, 4u}) {
    EXPECT_EQ(Run(Caller("srv", 0, 0), level, api::kCmdGetTimeStamp), kStatusSessionUnknown);
    EXPECT_EQ(Run(Caller("srv", 77, 12345), level, api::kCmdGetTimeStamp), kStatusSessionUnknown);
  }
  EXPECT_TRUE(service_.codes.empty());
}

TEST_F(RpcCommandServer, ConfigurationChangesNeedWriteAccessWhateverLevelIsNamed) {
  SetPassword("Word5");
  CallerSession guest = Caller("srv", 2);
  CallerSession admin = Caller("srv", 1);
  ASSERT_EQ(LogonAs("CEHED", "", &guest, "guest-host"), 0u);
  ASSERT_EQ(LogonAs("SUPERUSER", "Word5", &admin, "admin-host"), 0u);
  for (uint32_t level : {1u, 2u}) {
    EXPECT_EQ(Run(guest, level, api::kCmdCreateArray), kStatusPrivilegeTooLow);
    EXPECT_EQ(Run(guest, level, api::kCmdDeleteArray), kStatusPrivilegeTooLow);
    EXPECT_EQ(Run(guest, level, api::kCmdUnregisterClient), kStatusPrivilegeTooLow);
  }
  EXPECT_TRUE(service_.codes.empty());
  EXPECT_EQ(Run(guest, 1, api::kCmdGetTimeStamp), 0u);
  EXPECT_EQ(Run(admin, 2, api::kCmdCreateArray), 0u);
  EXPECT_EQ(service_.codes, (std::vector<uint32_t>{api::kCmdGetTimeStamp, api::kCmdCreateArray}));
}

TEST_F(RpcCommandServer, ServiceStatusAndReplyPassThrough) {
  CallerSession caller = Caller("srv", 2);
  ASSERT_EQ(LogonAs("CEHED", "", &caller), 0u);
  service_.answer = api::kStatusEndOfEnumeration;
  service_.reply_word = 0xabcdef;
  auto buffer = Request(api::kCmdGetNextPhysicalComponent);
  bool reached = false;
  EXPECT_EQ(server_->Command(caller, kLevelRead, buffer.data(), &reached),
            api::kStatusEndOfEnumeration);
  EXPECT_TRUE(reached);
  EXPECT_EQ(platform::LoadU32(buffer.data() + api::kReqPayload), 0xabcdefu);
}

// A packet the service would not take as a request is refused here and never
// reaches it.
TEST_F(RpcCommandServer, AMalformedRequestNeverReachesTheService) {
  CallerSession caller = Caller("srv", 2);
  ASSERT_EQ(LogonAs("CEHED", "", &caller), 0u);
  for (uint32_t length_word : {0u, 739u, 741u, 0xffffffffu}) {
    auto buffer = Request(api::kCmdGetTimeStamp);
    platform::StoreU32(buffer.data() + api::kReqLength, length_word);
    bool reached = true;
    EXPECT_EQ(server_->Command(caller, kLevelRead, buffer.data(), &reached),
              api::kStatusMalformedRequest)
        << length_word;
    EXPECT_FALSE(reached);
  }
  EXPECT_TRUE(service_.codes.empty());
}

TEST(RpcRequiredLevel, ReadsNeedTwoEverythingElseFour) {
  for (uint32_t code : {1u, 2u, 6u, 7u, 8u, 9u, 12u, 13u, 14u, 15u, 16u, 17u, 23u, 24u, 26u, 27u,
                        42u, 43u, 44u, 46u, 47u, 48u, 49u, 50u, 53u, 54u, 55u, 63u}) {
    EXPECT_EQ(RequiredLevel(code), kLevelRead) << code;
  }
  for (uint32_t code : {10u, 11u, 18u, 19u, 20u, 21u, 22u, 25u, 28u, 29u, 32u, 34u, 35u, 36u,
                        37u, 38u, 39u, 40u, 41u, 45u, 51u, 52u, 56u, 64u, 65u, 66u, 0u, 999u}) {
    EXPECT_EQ(RequiredLevel(code), kLevelWrite) << code;
  }
}

}  // namespace
}  // namespace vmr::rpc
