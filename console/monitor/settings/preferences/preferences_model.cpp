/*
 * Loads the preference pages' public fields from the data store: ping interval, severity filter,
 * notification flags (from the event list when there is one), password cache policy and launch
 * mode. The page edits these fields. `Validate` checks the number fields of the pages shown, and
 * `Apply` writes each shown page back to the store, the event filter, the event list and the mail
 * link. When `store_as_defaults_` is set, `Apply` also copies the values into the store's
 * defaults. `CheckMail` says which mail setup is still missing before an e-mail notification can
 * work.
 */
#include "console/monitor/settings/preferences/preferences_model.h"

#include <algorithm>

#include "console/core/events/event_list.h"
#include "console/core/events/herald_link.h"
#include "console/core/sessions/data_store.h"
#include "console/monitor/settings/texts/settings_texts.h"
#include "notify/herald.h"
#include "notify/pen_records.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace {

// Highest minutes accepted for ping and cache; the filter mask bits for the three severity boxes;
// and the control code queued when non-critical e-mail is switched off.
constexpr int kMinutesMax = 999;
constexpr uint16_t kFilterCritical = 8, kFilterWarning = 4, kFilterInformational = 1;
constexpr uint8_t kControlDropPending = 1;

// Accepts at most 6 digits, so `stoi` cannot overflow; the range is inclusive. `*value` is written
// even when it is out of range: "1000" with high 999 sets 1000 and returns false. Non-digit text
// leaves it untouched.
bool Number(const std::string& text, int low, int high, int* value) {
  if (text.empty() || text.size() > 6 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  *value = std::stoi(text);
  return *value >= low && *value <= high;
}

}  // namespace

int PreferencesPageCount(bool single, int type) {
  if (!single) return kPreferencesPages;
  // A single page is shown only for a valid type; otherwise no pages are shown.
  return type >= 0 && type < kPreferencesPages ? 1 : 0;
}

std::string FilterHeading(const REventLog* record) {
  uint32_t id = kSsFilterDefault;
  // A null record, or any other kind, gets the default heading.
  if (record && record->Kind() == kLogKindCurrent) id = kSsFilterCurrent;
  if (record && record->Kind() == kLogKindHistoric) id = kSsFilterHistoric;
  return std::string(SettingsString(id));
}

PreferencesModel::PreferencesModel(RDataStore* store, REventList* events, RHeraldLink* link)
    : store_(store), events_(events), link_(link) {
  // `store_` is used without a check, while `events_` and `link_` may be null.
  ping_minutes = std::to_string(store_->PingMinutes());
  const uint16_t mask = static_cast<uint16_t>(store_->Settings().severity_mask);
  critical = mask & kFilterCritical;
  warning = mask & kFilterWarning;
  informational = mask & kFilterInformational;
  heading_ = FilterHeading(nullptr);
  LoadStyles(events_ ? events_->NotificationFlags() : store_->Settings().notification);
  LoadPolicy(store_->Settings().password_cache_minutes);
  // Launch 0 means the console starts hidden; 1 means it starts shown.
  launch = store_->Settings().start_hidden ? 0 : 1;
}

void PreferencesModel::SetFilter(REventLog* record) {
  // A null record keeps the previous filter. Otherwise the boxes are reloaded from the record's
  // mask, replacing the store's mask.
  if (!record) return;
  filter_ = record;
  heading_ = FilterHeading(record);
  const uint16_t mask = record->SeverityMask();
  critical = mask & kFilterCritical;
  warning = mask & kFilterWarning;
  informational = mask & kFilterInformational;
}

void PreferencesModel::LoadStyles(uint32_t word) {
  // The popup, beep and flash boxes of `styles[0]` are always on; only its e-mail box comes from
  // the word.
  styles[0] = {true, true, true, (word & kNotifyMailCritical) != 0};
  styles[1] = {(word & kNotifyPopup) != 0, (word & kNotifyBeep) != 0, (word & kNotifyFlash) != 0,
               (word & kNotifyMailOther) != 0};
}

void PreferencesModel::LoadPolicy(int32_t minutes) {
  // A positive value means minutes, 0 means every operation, and a negative value means first
  // operation. The text shows 0 for anything not positive: -1 gives first operation with "0".
  policy = minutes > 0    ? PasswordPolicy::kMinutes
           : minutes == 0 ? PasswordPolicy::kEveryOperation
                          : PasswordPolicy::kFirstOperation;
  policy_minutes = std::to_string(minutes > 0 ? minutes : 0);
}

int32_t PreferencesModel::PolicyValue() const {
  switch (policy) {
    case PasswordPolicy::kFirstOperation: return -1;
    case PasswordPolicy::kEveryOperation: return 0;
    default: {
      int v = 0;
      // Relies on the text having been validated: non-digit text yields 0.
      Number(policy_minutes, 0, kMinutesMax, &v);
      return v;
    }
  }
}

bool PreferencesModel::MailUsable() const { return link_ && link_->IsUsable(); }

void PreferencesModel::ActivateNotification() {
  // Both e-mail boxes are cleared when the mail link cannot be used.
  if (!MailUsable()) DeclineMail();
}

void PreferencesModel::DeclineMail() { styles[0].email = styles[1].email = false; }

MailCheck PreferencesModel::CheckMail() const {
  if (!(styles[0].email || styles[1].email) || !MailUsable()) return MailCheck::kFine;
  notify::PenMailSettings s{};
  uint32_t status = 0;
  // A failed query with `kPenNoData` means no settings are stored. Otherwise the server field must
  // be non-empty; a failed query leaves the record zeroed, so its server is empty.
  bool read = link_->QuerySettings(s.data(), &status);
  bool configured = (read || status != notify::kPenNoData) &&
                    !platform::LoadText(&s[notify::kMsServer], notify::kMsAddressSize).empty();
  if (!configured) return MailCheck::kAskConnection;
  uint32_t count = 0;
  // A count that cannot be read counts as no recipients.
  if (!link_->GetRecipientCount(&count, nullptr) || count == 0) return MailCheck::kAskRecipients;
  return MailCheck::kFine;
}

void PreferencesModel::LoadDefaults() {
  // Refills the fields from the store's defaults, leaving the filter and heading alone. Nothing is
  // stored until `Apply`.
  const StoreDefaults& d = store_->Defaults();
  ping_minutes = std::to_string(d.ping_minutes);
  const uint16_t mask = static_cast<uint16_t>(d.severity_mask);
  critical = mask & kFilterCritical;
  warning = mask & kFilterWarning;
  informational = mask & kFilterInformational;
  LoadStyles(d.notification);
  LoadPolicy(d.password_cache_minutes);
  launch = d.start_hidden ? 0 : 1;
}

uint32_t PreferencesModel::Validate(int* page) const {
  int v = 0;
  // Only the pages shown are checked. Ping must be 1..999, and the cache minutes must be 0..999
  // only when the minutes policy is chosen.
  if (HasPage(kPagePing) && !Number(ping_minutes, 1, kMinutesMax, &v)) {
    *page = kPagePing;
    return kSsIntegerRange;
  }
  if (HasPage(kPagePassword) && policy == PasswordPolicy::kMinutes &&
      !Number(policy_minutes, 0, kMinutesMax, &v)) {
    *page = kPagePassword;
    return kSsIntervalTooLong;
  }
  *page = -1;
  return 0;
}

std::string PreferencesModel::Message(uint32_t id) const {
  if (id == kSsIntegerRange) return FormatString(id, 1, kMinutesMax);
  if (id == kSsIntervalTooLong) return FormatString(id, kMinutesMax);
  return std::string(SettingsString(id));
}

bool PreferencesModel::Apply() {
  int page;
  // `Validate` runs again here, so the `Number` calls below always succeed. The defaults are
  // collected in a copy and written once at the end.
  if (Validate(&page) != 0) return false;
  StoreDefaults defaults = store_->Defaults();
  // Ping.
  if (HasPage(kPagePing)) {
    int ping = 0;
    Number(ping_minutes, 1, kMinutesMax, &ping);
    store_->SetPingMinutes(ping);
    if (store_as_defaults_) defaults.ping_minutes = ping;
  }
  // Filter.
  const uint16_t mask = (critical ? kFilterCritical : 0) | (warning ? kFilterWarning : 0) |
                        (informational ? kFilterInformational : 0);
  bool filter_changed = false;
  if (filter_ && HasPage(kPageFilter)) {
    // The changed flag is cleared first so an earlier change does not linger. The list is reset
    // only when the mask differs. The store's mask is written either way.
    filter_->SetChanged(false);
    if (mask != filter_->SeverityMask()) {
      filter_->SetSeverityMask(mask);
      filter_->SetList(filter_->List());  // its cursor starts again
      filter_->SetChanged(true);
      filter_changed = true;
    }
    store_->Settings().severity_mask = static_cast<int16_t>(mask);
    if (store_as_defaults_) defaults.severity_mask = static_cast<int16_t>(mask);
  }
  // Notification.
  if (events_ && HasPage(kPageNotification)) {
    const uint32_t before = events_->NotificationFlags();
    uint32_t word = before;
    // Only these five flags are set or cleared; every other bit of the word is kept.
    auto set = [&word](uint32_t bit, bool on) { word = on ? word | bit : word & ~bit; };
    set(kNotifyPopup, styles[1].popup);
    set(kNotifyBeep, styles[1].beep);
    set(kNotifyFlash, styles[1].flash);
    set(kNotifyMailOther, styles[1].email);
    set(kNotifyMailCritical, styles[0].email);
    // Switching non-critical e-mail off queues the drop control with the mail link, and only when
    // that link can be used.
    if ((before & kNotifyMailOther) && !(word & kNotifyMailOther) && MailUsable()) {
      link_->QueueControl(kControlDropPending, nullptr);
    }
    events_->SetNotificationFlags(word);
    store_->Settings().notification = word;
    if (store_as_defaults_) defaults.notification = word;
  }
  // Password.
  if (HasPage(kPagePassword)) {
    store_->SetPasswordCacheMinutes(PolicyValue());
    if (store_as_defaults_) defaults.password_cache_minutes = PolicyValue();
  }
  // Launch (its default stays).
  if (HasPage(kPageLaunch)) store_->Settings().start_hidden = launch == 0 ? 1 : 0;
  // The defaults are written whenever the option is set, even if no shown page changed them.
  if (store_as_defaults_) store_->SetDefaults(defaults);
  return filter_changed;
}

}  // namespace vmr::console
