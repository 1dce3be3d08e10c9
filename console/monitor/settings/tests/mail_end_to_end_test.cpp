// E-mail through the console: connection settings and recipients set through the
// setup pages' models, a critical event raised in a real arraysvc, fetched by the
// local console and forwarded by its event model through the notification manager
// to a real SMTP server; only the recipient whose mask holds critical events gets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "api/vxm_client.h"
#include "console/core/events/event_list.h"
#include "console/core/events/herald_link.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/api_binding.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/local_entry_points.h"
#include "console/monitor/settings/mail/connection_model.h"
#include "console/monitor/settings/mail/recipients_model.h"
#include "notify/courier.h"
#include "platform/registry.h"
#include "testing/arraysvc_process.h"
#include "testing/smtp_server.h"
#include "testing/temp_root.h"
#include "console/core/tests/counting_alerts.h"

namespace vmr::console {
namespace {

// Changes the process working directory for the object's lifetime and restores the old one on
// destruction. The restore uses the error_code overload so that a failure to go back cannot throw
// out of a destructor.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& p) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

using QuietScreen = vmr::console::CountingAlerts;

TEST(MailEndToEnd, ACriticalEventReachesTheRecipientWhoseMaskHoldsIt) {
  testing::TempRoot root;
  WorkingDirectory cwd(root.path());
  testing::SmtpServer smtp;
  ASSERT_TRUE(smtp.Start());
  // Writes the test server's port into the courier's registry value, so that mail sent by the
  // notification path goes to this in-process server.
  ASSERT_EQ(platform::Registry::SetDword(platform::kLocalMachine, notify::kCourierRegistryKey,
                                         notify::kSmtpPortValue, smtp.port()),
            platform::kRegOk);
  testing::ArraySvcProcess svc;
  ASSERT_TRUE(svc.running());
  auto link = std::make_unique<RHeraldLink>();
  ASSERT_TRUE(link->IsUsable());
  // Sets the global to the link for the rest of the test. It is cleared at the end before the link
  // is freed, so the global never points at a destroyed object.
  theHeraldLink = link.get();
  {
    // The setup models live in their own block and are gone before the data store opens.
    ConnectionModel connection(link.get());
    connection.Activate();
    connection.Values().sender = "console@example.org";
    connection.Values().server = "127.0.0.1";
    ConnectionField field;
    ASSERT_EQ(connection.Validate(&field), 0u);
    ASSERT_TRUE(connection.Store());
    HeraldRecipientBook book(link.get());
    RecipientsModel recipients(&book);
    // One recipient's mask holds only critical events and the other's only informational ones. The
    // checks below expect mail for the first alone.
    ASSERT_EQ(recipients.Add(MakeRecipient("On call", "oncall@example.org", kRecipientCritical, 0)), 0u);
    ASSERT_EQ(recipients.Add(MakeRecipient("Log", "log@example.org", kRecipientInformational, 0)), 0u);
  }

  ElementClassRegistry classes;
  StoreOptions options;
  options.folder = root.path().string();
  options.local_only = true;
  ASSERT_EQ(RDataStore::Open("VMRLOCAL.DAT", options), 0u);
  theDataStore->SetApi(&LocalEntryPoints());
  ASSERT_EQ(InitializeApi(LocalEntryPoints(), kLocalConsoleInitFlags), 0u);
  theDataStore->Settings().notification = kNotifyMailCritical;
  {
    QuietScreen screen;
    HeraldNotificationPort mail;
    REventList events(&screen, &mail);
    RSystemElement e;
    e.SetName("local");
    // Adding the local server through the store is expected to report 1.
    ASSERT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &e), 1);
    theDataStore->RegisterWithEventRelay(0);
    // Asks the running arraysvc to fail a drive, which raises the critical event. A reply not
    // starting with "ok" fails the test and prints the reply.
    const std::string answer = svc.Control("fail-drive 5");
  ASSERT_EQ(answer.substr(0, 2), "ok") << answer;
    // Each tick runs the store's scheduler once, giving the poll a chance to fetch the event and
    // forward it to the notification port.
    for (int i = 0; i < 5; ++i) theDataStore->Scheduler().Tick();
    // Waits until some message's first RCPT TO is the on-call address.
    ASSERT_TRUE(smtp.WaitFor([](const auto& messages) {
      return std::any_of(messages.begin(), messages.end(), [](const testing::SmtpMessage& m) {
        return m.rcpt_tos[0] == "oncall@example.org";
      });
    }));
    // Every message received must carry only the on-call recipient and the configured sender. This
    // shows the informational-only recipient got nothing.
    for (const auto& m : smtp.Messages()) {
      EXPECT_EQ(m.rcpt_tos, std::vector<std::string>{"oncall@example.org"});
      EXPECT_EQ(m.mail_from, "console@example.org");
    }
    // Polling is stopped while the screen, mail port and event list in this block still exist.
    theDataStore->StopPoll();
  }
  // Teardown runs in reverse of setup: close the store, end the API, clear the global, then free
  // the link.
  RDataStore::Close();
  api::vxmApiTerminate();
  theHeraldLink = nullptr;
  link.reset();
}

}  // namespace
}  // namespace vmr::console
