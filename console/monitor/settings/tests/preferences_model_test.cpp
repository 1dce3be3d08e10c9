// The Preferences pages over a data store with a scripted server: each page's value
// reaches the store on Apply and changes what the core does with it.
#include "console/monitor/settings/preferences/preferences_model.h"

#include <gtest/gtest.h>

#include "console/core/events/event_list.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/tests/store_fixture.h"
#include "console/monitor/settings/texts/settings_texts.h"

namespace vmr::console::testing {
namespace {

// Reports no main window and ignores every alert, so events can be added without any window.
class QuietAlerts : public AlertPort {
 public:
  bool MainWindowExists() override { return false; }
  bool MainWindowMinimized() override { return false; }
  void Beep() override {}
  void FlashTitleBar() override {}
  void ShowMessage(const std::string&) override {}
  void RunCriticalEventWindow(const std::string&, const std::string&) override {}
  void CloseCriticalEventWindow() override {}
};

// Reports itself unusable and refuses every queued item, so no e-mail is produced.
class NoMail : public NotificationPort {
 public:
  bool Usable() override { return false; }
  bool QueueEvent(std::string_view, uint8_t) override { return false; }
  bool QueueControl(uint8_t) override { return false; }
};

class PreferencesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    server_ = List("alpha");
  }
  // Advances the timer list by hand, one tick per call.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) theTimerList->Tick();
  }
  // Executes CMD_DELETE_ARRAY with a zeroed 1024-byte request. The tests use it only as one
  // operation that passes through the password policy.
  uint32_t DeleteArray() {
    std::array<uint8_t, 1024> request{};
    return server_->Execute(CMD_DELETE_ARRAY, request.data(), request.size());
  }
  RSystemElement* server_ = nullptr;
  QuietAlerts alerts_;
  NoMail mail_;
};

TEST_F(PreferencesTest, ThePingIntervalChangesThePingPeriodAtOnce) {
  theDataStore->SetPingMinutes(10);
  Ticks(100);  // the first check notes the time
  // Clears the recorded calls so that only pings made after the change are counted.
  fake_.ClearCalls();
  PreferencesModel prefs(theDataStore, nullptr, nullptr);
  EXPECT_EQ(prefs.ping_minutes, "10");
  prefs.ping_minutes = "1";
  prefs.Apply();
  EXPECT_EQ(theDataStore->PingMinutes(), 1);
  // 70 seconds is past the new one-minute period but far short of the old ten minutes, so a
  // vxmGetTimeStamp call now shows the change took effect at once.
  clock_.Advance(std::chrono::seconds(70));
  Ticks(100);
  EXPECT_GE(fake_.Count("vxmGetTimeStamp"), 1);
}

// Applies each policy and then runs three operations one minute apart, counting how often the
// password is asked for.
TEST_F(PreferencesTest, ThePasswordPolicyChangesWhenThePasswordIsAskedAgain) {
  struct Case {
    PasswordPolicy policy;
    const char* minutes;
    int32_t stored;
    int prompts_after_three;
  } cases[] = {
      {PasswordPolicy::kEveryOperation, "0", 0, 3},
      {PasswordPolicy::kFirstOperation, "0", -1, 1},
      {PasswordPolicy::kMinutes, "30", 30, 1},
      {PasswordPolicy::kMinutes, "0", 0, 3},  // 0 minutes means every operation
  };
  // Stored minutes per policy: every operation 0, first operation -1, minutes the number given.
  // With 30 minutes, three operations a minute apart all fall inside the window, so there is only
  // one prompt.
  for (const auto& c : cases) {
    PreferencesModel prefs(theDataStore, nullptr, nullptr);
    prefs.policy = c.policy;
    prefs.policy_minutes = c.minutes;
    prefs.Apply();
    EXPECT_EQ(theDataStore->Settings().password_cache_minutes, c.stored);
    // The prompt count is reset per case, because cases share one store and one prompt.
    prompt_.prompts = 0;
    for (int i = 0; i < 3; ++i) {
      clock_.Advance(std::chrono::minutes(1));
      EXPECT_EQ(DeleteArray(), 0u);
    }
    EXPECT_EQ(prompt_.prompts, c.prompts_after_three) << c.stored;
  }
  // Loading the stored value picks the radio again.
  PreferencesModel again(theDataStore, nullptr, nullptr);
  // The last case stored 0, which loads back as kEveryOperation rather than kMinutes with "0".
  EXPECT_EQ(again.policy, PasswordPolicy::kEveryOperation);
}

TEST_F(PreferencesTest, TheFilterHidesRowsInTheEventViews) {
  theDataStore->Settings().severity_mask = 15;
  REventList events(&alerts_, &mail_);
  events.AddEvent(1, "alpha", 1, 1000, "critical one");
  events.AddEvent(2, "alpha", 2, 1001, "warning one");
  events.AddEvent(3, "alpha", 3, 1002, "info one");
  // The loops use GetAt(-1) to step to the next row until it returns null; with mask 15, all three
  // events are shown.
  REventLog view = events.Filter();
  int shown = 0;
  while (view.GetAt(-1)) ++shown;
  EXPECT_EQ(shown, 3);

  PreferencesModel prefs(theDataStore, &events, nullptr);
  prefs.SetFilter(&view);
  // The heading for this view is "Current Event Viewing Filter"; SheetTest shows the headings for
  // a historic log and for no log.
  EXPECT_EQ(prefs.FilterHeadingText(), "Current Event Viewing Filter");
  EXPECT_TRUE(prefs.warning);
  prefs.warning = false;
  EXPECT_TRUE(prefs.Apply());
  // Clearing warning changes the mask from 15 to 9. Apply returns true, marks the view changed,
  // and writes 9 to both the view and the store.
  EXPECT_TRUE(view.Changed());
  EXPECT_EQ(view.SeverityMask(), 9);
  EXPECT_EQ(theDataStore->Settings().severity_mask, 9);
  std::vector<std::string> texts;
  while (const REvent* e = view.GetAt(-1)) texts.push_back(e->text);
  // Two rows remain, in the order the view returns them.
  EXPECT_EQ(texts, (std::vector<std::string>{"info one", "critical one"}));
  // The same mask again is no change.
  PreferencesModel same(theDataStore, &events, nullptr);
  same.SetFilter(&view);
  // A model loaded with the mask already in effect applies nothing: Apply returns false and the
  // view stays unchanged.
  EXPECT_FALSE(same.Apply());
  EXPECT_FALSE(view.Changed());
}

TEST_F(PreferencesTest, AlertStylesAndLaunchModeReachTheStore) {
  theDataStore->Settings().notification = 0;
  REventList events(&alerts_, &mail_);
  PreferencesModel prefs(theDataStore, &events, nullptr);
  // A word of 0: critical events pop up, beep and flash; nothing else.
  EXPECT_TRUE(prefs.styles[0].popup && prefs.styles[0].beep && prefs.styles[0].flash);
  EXPECT_FALSE(prefs.styles[0].email);
  EXPECT_FALSE(prefs.styles[1].popup || prefs.styles[1].beep || prefs.styles[1].flash);
  prefs.styles[1].beep = true;
  prefs.styles[1].flash = true;
  prefs.styles[0].email = true;  // no binding: the page switches e-mail off on activation
  // Activating the notification page applies its rule on e-mail before Apply.
  prefs.ActivateNotification();
  prefs.launch = 0;
  prefs.Apply();
  // The resulting word 0x06 reaches both the event list and the store. Launch 0 stores
  // start_hidden 1.
  EXPECT_EQ(events.NotificationFlags(), 0x06u);
  EXPECT_EQ(theDataStore->Settings().notification, 0x06u);
  EXPECT_EQ(theDataStore->Settings().start_hidden, 1u);
  PreferencesModel maximized(theDataStore, &events, nullptr);
  // A new model reads start_hidden 1 back as launch 0. Setting launch 1 then stores start_hidden
  // 0.
  EXPECT_EQ(maximized.launch, 0);
  maximized.launch = 1;
  maximized.Apply();
  EXPECT_EQ(theDataStore->Settings().start_hidden, 0u);
}

TEST_F(PreferencesTest, StoreAsDefaultsKeepsTheLaunchDefault) {
  StoreDefaults d = theDataStore->Defaults();
  d.start_hidden = 0;
  theDataStore->SetDefaults(d);
  REventList events(&alerts_, &mail_);
  REventLog view = events.Filter();
  PreferencesModel prefs(theDataStore, &events, nullptr);
  prefs.SetFilter(&view);
  prefs.ping_minutes = "7";
  prefs.critical = true;
  prefs.warning = prefs.informational = false;
  prefs.styles[1].popup = true;
  prefs.policy = PasswordPolicy::kMinutes;
  prefs.policy_minutes = "12";
  prefs.launch = 0;
  // With store-as-defaults set, Apply writes the pages into Defaults too, except start_hidden. The
  // defaults keep their 0 while the current settings get 1 from launch 0.
  prefs.SetStoreAsDefaults();
  prefs.Apply();
  const StoreDefaults& after = theDataStore->Defaults();
  EXPECT_EQ(after.ping_minutes, 7);
  // Critical alone gives mask 8, and one popup style sets the lowest notification bit.
  EXPECT_EQ(after.severity_mask, 8);
  EXPECT_EQ(after.notification & 0x01u, 0x01u);
  EXPECT_EQ(after.password_cache_minutes, 12);
  EXPECT_EQ(after.start_hidden, 0u);
  EXPECT_EQ(theDataStore->Settings().start_hidden, 1u);
}

TEST_F(PreferencesTest, DefaultsButtonChangesOnlyThePages) {
  StoreDefaults d = theDataStore->Defaults();
  d.ping_minutes = 33;
  d.password_cache_minutes = -1;
  theDataStore->SetDefaults(d);
  theDataStore->SetPingMinutes(10);
  theDataStore->Settings().password_cache_minutes = 0;
  PreferencesModel prefs(theDataStore, nullptr, nullptr);
  // LoadDefaults fills only the page fields: ping "33", and cache minutes -1 as kFirstOperation.
  // The store keeps 10 and 0, since Apply is never called.
  prefs.LoadDefaults();
  EXPECT_EQ(prefs.ping_minutes, "33");
  EXPECT_EQ(prefs.policy, PasswordPolicy::kFirstOperation);
  // Cancel: nothing applied.
  EXPECT_EQ(theDataStore->PingMinutes(), 10);
  EXPECT_EQ(theDataStore->Settings().password_cache_minutes, 0);
}

TEST_F(PreferencesTest, RefusesOutOfRangeValues) {
  struct Case {
    const char* ping;
    PasswordPolicy policy;
    const char* minutes;
    int page;
    const char* message;
  } cases[] = {
      {"0", PasswordPolicy::kEveryOperation, "0", kPagePing,
       "Please enter an integer between 1 and 999."},
      {"1000", PasswordPolicy::kEveryOperation, "0", kPagePing,
       "Please enter an integer between 1 and 999."},
      {"x", PasswordPolicy::kEveryOperation, "0", kPagePing,
       "Please enter an integer between 1 and 999."},
      {"5", PasswordPolicy::kMinutes, "1000", kPagePassword,
       "The interval must be less than 999.  Please enter a valid value."},
      {"5", PasswordPolicy::kMinutes, "-3", kPagePassword,
       "The interval must be less than 999.  Please enter a valid value."},
  };
  for (const auto& c : cases) {
    PreferencesModel prefs(theDataStore, nullptr, nullptr);
    prefs.ping_minutes = c.ping;
    prefs.policy = c.policy;
    prefs.policy_minutes = c.minutes;
    int page = -1;
    // Validate returns a message id and the page of the bad field. Apply then refuses, and the
    // store's ping minutes stay as they were.
    uint32_t id = prefs.Validate(&page);
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(prefs.Message(id), c.message);
    const int32_t before = theDataStore->PingMinutes();
    EXPECT_FALSE(prefs.Apply());
    EXPECT_EQ(theDataStore->PingMinutes(), before);
  }
}

TEST(PreferencesSheetTest, PagesOfASheet) {
  // Page counts for each combination of the two arguments; the result can be 0.
  EXPECT_EQ(PreferencesPageCount(false, 3), 5);
  EXPECT_EQ(PreferencesPageCount(true, 1), 1);
  EXPECT_EQ(PreferencesPageCount(true, 5), 0);
  REventLog historic(nullptr, 15, kLogKindHistoric);
  // The heading depends on the log's kind, and a null log gives the default filter's heading.
  EXPECT_EQ(FilterHeading(&historic), "Historic Event Viewing Filter");
  EXPECT_EQ(FilterHeading(nullptr), "Default Event Viewing Filter");
}

}  // namespace
}  // namespace vmr::console::testing
