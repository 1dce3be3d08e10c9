// The Preferences sheet's five pages (ping interval, event filter, alert styles,
// password policy, launch mode) over the console's data store.
//
// What a caller may rely on: the pages copy the store's values at construction and
// change nothing until Apply, which writes every page's value (a single-page sheet's
// only that page's) into the store (and
// into the event list and its filter record) where the core reads it: the ping
// interval of the server dictionary, the filter of the event views, the alerts, the
// password cache, the start-up mode. With the store-as-defaults key pressed, the
// ping, filter, notification and password values become defaults as well; the launch
// default is never written. LoadDefaults only changes the pages.
#pragma once

#include <cstdint>
#include <string>

namespace vmr::console {

class RDataStore;
class REventList;
class REventLog;
class RHeraldLink;

enum PreferencesPage : int { kPagePing = 0, kPageFilter = 1, kPageNotification = 2,
                             kPagePassword = 3, kPageLaunch = 4 };
inline constexpr int kPreferencesPages = 5;

struct AlertStyles {
  bool popup = false, beep = false, flash = false, email = false;
};

enum class PasswordPolicy : int { kFirstOperation = 0, kEveryOperation = 1, kMinutes = 2 };
enum class MailCheck { kFine, kAskConnection, kAskRecipients };

// The page types a sheet holds: all five, or with `single` just `type` (none above 4).
int PreferencesPageCount(bool single, int type);
// The filter page's heading for a filter record (nullptr: the default heading).
std::string FilterHeading(const REventLog* record);

class PreferencesModel {
 public:
  PreferencesModel(RDataStore* store, REventList* events, RHeraldLink* link);

  // Ping.
  std::string ping_minutes;
  // Filter.
  bool critical = false, warning = false, informational = false;
  void SetFilter(REventLog* record);
  const std::string& FilterHeadingText() const { return heading_; }
  // Notification: index 0 critical events (pop-up, beep and flash always on),
  // index 1 the others.
  AlertStyles styles[2];
  int style_index = 0;
  bool MailUsable() const;
  // Page activation without a usable binding switches e-mail off.
  void ActivateNotification();
  // Run while an e-mail box is on: what to ask before the page may close.
  MailCheck CheckMail() const;
  void DeclineMail();
  // Password.
  PasswordPolicy policy = PasswordPolicy::kEveryOperation;
  std::string policy_minutes = "0";
  // Launch: 0 as a status-bar icon, 1 maximized.
  int launch = 1;

  void SetStoreAsDefaults() { store_as_defaults_ = true; }
  bool StoreAsDefaults() const { return store_as_defaults_; }
  void LoadDefaults();

  // A single-page sheet: only that page is checked and written (none for a type
  // above 4).
  void KeepOnlyPage(int page) { only_page_ = page; }
  bool HasPage(int page) const { return only_page_ < 0 || only_page_ == page; }

  // 0, or the message id of the first refused value with its page.
  uint32_t Validate(int* page) const;
  std::string Message(uint32_t id) const;
  // Writes every page's value, or the single page's (Validate first). Answers true when the filter record
  // changed (its owner then tells the event views).
  bool Apply();

 private:
  void LoadStyles(uint32_t word);
  void LoadPolicy(int32_t minutes);
  int32_t PolicyValue() const;

  RDataStore* store_;
  REventList* events_;
  RHeraldLink* link_;
  REventLog* filter_ = nullptr;
  std::string heading_;
  bool store_as_defaults_ = false;
  int only_page_ = -1;
};

}  // namespace vmr::console
