// The dial-up library over the "none" backend and over a scripted fake.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "fake_dialup_backend.h"
#include "notify/courier.h"
#include "notify/ringup.h"
#include "platform/registry.h"
#include "testing/smtp_server.h"
#include "testing/temp_root.h"

namespace vmr::notify {
namespace {

using Calls = std::vector<std::string>;
using Script = FakeDialupBackend::Script;

// A script with one change to the defaults.
template <typename Change>
Script With(Change change) {
  // Starts from the default script and applies the change, so each case names only the field it
  // alters.
  Script script;
  change(script);
  return script;
}

TEST(NotifyRingupNone, EveryCallFailsAsWithoutDialUp) {
  // With nullptr installed, every call that needs dial-up reports kDialNotLoaded and the probe
  // reports no connection. Disconnect and close still succeed because nothing is open.
  InstallDialupBackend(nullptr);
  EXPECT_EQ(dialIsRASInstalled(), 0u);
  EXPECT_EQ(dialConnect("entry", "user", "secret"), kDialNotLoaded);
  EXPECT_EQ(dialDisconnect(), kDialOk);  // nothing of ours is up
  uint32_t state = 0;
  EXPECT_EQ(dialPollConnectionStatus(&state), kDialNotLoaded);
  DialEntryList list{};
  EXPECT_EQ(dialGetRASEntries(&list), kDialNotLoaded);
  EXPECT_EQ(dialCreateRASEntry(), kDialNotLoaded);
  EXPECT_EQ(dialEditRASEntry("entry"), kDialNotLoaded);
  EXPECT_EQ(dialIsThereADialupTcpIpConnectionOnNow("127.0.0.1"), 0);
  EXPECT_EQ(dialClose(), kDialOk);
}

class NotifyRingup : public ::testing::Test {
 protected:
  // Each Install replaces the backend with a fresh fake; fake_ shares ownership so the test can
  // read the fake's recorded calls and autodial values afterwards.
  void Install(FakeDialupBackend::Script script = {}) {
    fake_ = std::make_shared<FakeDialupBackend>(std::move(script));
    InstallDialupBackend(fake_);
  }
  // Restores the "none" backend so no later test sees this fake.
  void TearDown() override { InstallDialupBackend(nullptr); }

  std::shared_ptr<FakeDialupBackend> fake_;
};

// Installed reads 1 only when the script says the service is both installed and openable; a
// service that cannot be opened also makes connect report kDialNotLoaded.
TEST_F(NotifyRingup, InstalledOnlyWhenTheServiceIsThereAndBinds) {
  Install();
  EXPECT_EQ(dialIsRASInstalled(), 1u);
  Install(With([](Script& s) { s.installed = false; }));
  EXPECT_EQ(dialIsRASInstalled(), 0u);
  Install(With([](Script& s) { s.openable = false; }));
  EXPECT_EQ(dialIsRASInstalled(), 0u);
  EXPECT_EQ(dialConnect("entry", "user", "secret"), kDialNotLoaded);
}

TEST_F(NotifyRingup, DialSwitchesAutodialOffAndHangUpRestoresIt) {
  FakeDialupBackend::Script script;
  // Autodial starts at 7 and 0. A dial sets both values to 1, and hang-up must put back exactly 7
  // and 0, which is checked by comparing the whole map.
  script.autodial = {{kAutodialDisableConnectionQuery, 7}, {kAutodialLoginSessionDisable, 0}};
  Install(script);
  ASSERT_EQ(dialConnect("Office", "jane", "pw"), kDialOk);
  EXPECT_EQ(fake_->Autodial()[kAutodialDisableConnectionQuery], 1u);
  EXPECT_EQ(fake_->Autodial()[kAutodialLoginSessionDisable], 1u);
  uint32_t state = 0;
  ASSERT_EQ(dialPollConnectionStatus(&state), kDialOk);
  EXPECT_EQ(state, kDialPollDone);
  // Connecting again while our dial is up reports kDialStillConnected instead of dialling a second
  // time.
  EXPECT_EQ(dialConnect("Office", "jane", "pw"), kDialStillConnected);
  ASSERT_EQ(dialDisconnect(), kDialOk);
  EXPECT_EQ(fake_->Autodial(), script.autodial);
  ASSERT_EQ(dialPollConnectionStatus(&state), kDialOk);
  EXPECT_EQ(state, kDialPollNoConnection);
  Calls calls = fake_->Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Dial Office jane pw"), calls.end());
  // Calls are recorded as text: the dial with entry, user and password, and the hang-up of handle
  // 100, the handle the fake gives a successful dial (the poll test uses it too).
  EXPECT_NE(std::find(calls.begin(), calls.end(), "HangUp 100"), calls.end());
}

// The entry is already connected under handle 7 by another program. Connect uses that connection
// without dialling, and disconnect leaves it up, so neither Dial nor HangUp is recorded and
// afterwards no connection of ours is reported.
TEST_F(NotifyRingup, EntryConnectedByAnotherProgramIsUsedAndLeftUp) {
  FakeDialupBackend::Script script;
  script.connections = {{7, "Office"}};
  script.states = {{7, kDialStateConnected}};
  Install(script);
  EXPECT_EQ(dialConnect("Office", "jane", "pw"), kDialOk);
  EXPECT_EQ(dialDisconnect(), kDialOk);
  for (const std::string& call : fake_->Calls()) {
    // rfind(x, 0) only matches at position 0, so it tests the prefix.
    EXPECT_EQ(call.rfind("Dial", 0), std::string::npos) << call;
    EXPECT_EQ(call.rfind("HangUp", 0), std::string::npos) << call;
  }
  uint32_t state = 0;
  ASSERT_EQ(dialPollConnectionStatus(&state), kDialOk);
  EXPECT_EQ(state, kDialPollNoConnection);
}

TEST_F(NotifyRingup, FailedDialReportsTheServiceErrorAndRestoresAutodial) {
  Install(With([](Script& s) { s.dial_error = 691; }));
  // The service's error comes back offset by kDialServiceError (691 gives kDialServiceError +
  // 691), and autodial is restored even though the dial failed.
  EXPECT_EQ(dialConnect("Office", "jane", "bad"), kDialServiceError + 691);
  EXPECT_EQ(fake_->Autodial()[kAutodialLoginSessionDisable], 0u);
  // A half-open connection left by the failed dial is hung up.
  Install(With([](Script& s) {
    s.dial_error = 678;
    s.handle_on_dial_error = 55;
  }));
  EXPECT_EQ(dialConnect("Office", "jane", "pw"), kDialServiceError + 678);
  Calls calls = fake_->Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "HangUp 55"), calls.end());
  EXPECT_EQ(fake_->Autodial()[kAutodialDisableConnectionQuery], 0u);
}

TEST_F(NotifyRingup, FailedHangUpKeepsTheConnection) {
  // A failed hang-up returns kDialServiceError + 5 and the connection still counts as ours, so the
  // next connect reports it still connected.
  Install(With([](Script& s) { s.hang_up_error = 5; }));
  ASSERT_EQ(dialConnect("Office", "jane", "pw"), kDialOk);
  EXPECT_EQ(dialDisconnect(), kDialServiceError + 5);
  EXPECT_EQ(dialConnect("Office", "jane", "pw"), kDialStillConnected);
}

TEST_F(NotifyRingup, PollMapsTheServiceStates) {
  Install();
  ASSERT_EQ(dialConnect("Office", "jane", "pw"), kDialOk);
  struct Case {
    uint32_t raw, mapped;
  } cases[] = {{0, 0},   {5, 5},     {18, 18},   {19, 28},   {4096, 21}, {4097, 22},
               {4099, 24}, {4100, 28}, {8192, 25}, {8193, 25}, {9000, 28}};
  for (const Case& c : cases) {
    fake_->SetState(100, c.raw);
    uint32_t state = 0;
    ASSERT_EQ(dialPollConnectionStatus(&state), kDialOk);
    EXPECT_EQ(state, c.mapped) << c.raw;
  }
  // A null out-pointer is reported as kDialMissingArgument.
  EXPECT_EQ(dialPollConnectionStatus(nullptr), kDialMissingArgument);
}

TEST_F(NotifyRingup, EntriesComeAsOneArrayOfFixedSizeNames) {
  Install();
  // The list starts with junk (count 99, a bogus pointer) to show every field is overwritten: with
  // no entries, count is 0, entry_size is set, and entries is null, so nothing needs freeing.
  DialEntryList list{99, reinterpret_cast<char*>(1), 0};
  ASSERT_EQ(dialGetRASEntries(&list), kDialOk);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.entry_size, kDialEntrySize);
  EXPECT_EQ(list.entries, nullptr);

  Install(With([](Script& s) { s.entries = {"Office", "Home"}; }));
  ASSERT_EQ(dialGetRASEntries(&list), kDialOk);
  ASSERT_EQ(list.count, 2u);
  // Names sit in one buffer at a stride of kDialEntrySize, each NUL-terminated; the caller
  // releases the buffer with free.
  EXPECT_STREQ(list.entries, "Office");
  EXPECT_STREQ(list.entries + kDialEntrySize, "Home");
  std::free(list.entries);

  // One entry more than kDialMaxEntries is reported as kDialServiceError +
  // kDialErrorBufferTooSmall.
  Install(With([](Script& s) { s.entries.assign(kDialMaxEntries + 1, "x"); }));
  EXPECT_EQ(dialGetRASEntries(&list), kDialServiceError + kDialErrorBufferTooSmall);
  EXPECT_EQ(dialGetRASEntries(nullptr), kDialMissingArgument);
}

TEST_F(NotifyRingup, PhonebookEditorsPassTheirResults) {
  Install(With([](Script& s) { s.edit_error = 623; }));
  // Creating an entry reports kDialOk, while editing the named entry returns the scripted 623
  // offset by kDialServiceError.
  EXPECT_EQ(dialCreateRASEntry(), kDialOk);
  EXPECT_EQ(dialEditRASEntry("Office"), kDialServiceError + 623);
  EXPECT_EQ(dialEditRASEntry(nullptr), kDialMissingArgument);
  // A null entry name is a missing argument for both edit and connect.
  EXPECT_EQ(dialConnect(nullptr, "u", "p"), kDialMissingArgument);
  Calls calls = fake_->Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "EditEntry Office"), calls.end());
}

TEST_F(NotifyRingup, CloseReleasesTheService) {
  Install();
  // Close is the last call recorded, and connect afterwards reports kDialNotLoaded;
  // dialIsRASInstalled binds the service again and reports 1.
  EXPECT_EQ(dialClose(), kDialOk);
  EXPECT_EQ(fake_->Calls().back(), "Close");
  EXPECT_EQ(dialConnect("Office", "jane", "pw"), kDialNotLoaded);
  EXPECT_EQ(dialIsRASInstalled(), 1u);  // binds again
}

class NotifyRingupProbe : public NotifyRingup {
 protected:
  // Starts the local SMTP server and stores its port under the courier's registry key, so the
  // probe's session reaches this server.
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_EQ(platform::Registry::SetDword(platform::kLocalMachine, kCourierRegistryKey,
                                           kSmtpPortValue, server_.port()),
              platform::kRegOk);
  }
  testing::TempRoot root_;
  testing::SmtpServer server_;
};

TEST_F(NotifyRingupProbe, ConnectionUpAndServerReachableOpensASessionWithoutMail) {
  FakeDialupBackend::Script script;
  script.connections = {{7, "Office"}};
  script.states = {{7, kDialStateConnected}};
  Install(script);
  // With an entry connected, the probe holds a session with the host that sends no mail: the
  // server sees only HELO and QUIT and records no message. Once the server stops, the same probe
  // returns 0.
  EXPECT_EQ(dialIsThereADialupTcpIpConnectionOnNow("127.0.0.1"), 1);
  auto steps = server_.Steps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].type, "helo");
  EXPECT_EQ(steps[1].type, "quit");
  EXPECT_TRUE(server_.Messages().empty());

  server_.Stop();
  EXPECT_EQ(dialIsThereADialupTcpIpConnectionOnNow("127.0.0.1"), 0);
}

TEST_F(NotifyRingupProbe, NoConnectionUpMeansNoSession) {
  Install();
  // With no connection up, the probe returns 0 without touching the server, and a null host also
  // gives 0.
  EXPECT_EQ(dialIsThereADialupTcpIpConnectionOnNow("127.0.0.1"), 0);
  EXPECT_EQ(dialIsThereADialupTcpIpConnectionOnNow(nullptr), 0);
  EXPECT_TRUE(server_.Steps().empty());
}

}  // namespace
}  // namespace vmr::notify
