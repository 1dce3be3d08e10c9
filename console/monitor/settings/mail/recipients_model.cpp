/*
 * Handles the recipient records: fixed-size byte arrays read and built through the accessor
 * helpers. `HeraldRecipientBook` passes each change to `link_`. When an add fails because no
 * settings are stored, it stores them through `store_settings` and tries once more.
 * `RecipientsModel` keeps the list read at construction in `original_` and the shown list in
 * `rows_`. Each `Add`, `Modify` or `Remove` goes to the book first and changes `rows_` only when
 * it succeeds. The selected row is followed by its address across inserts and sorts.
 * `RecipientFormModel` holds the form's fields and the rules that tie the delay to the severities.
 * `Validate` computes the `delay_value_` that `Result` writes, so it must run first.
 */
#include "console/monitor/settings/mail/recipients_model.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstring>
#include <strings.h>

#include "console/core/events/herald_link.h"
#include "console/core/files/message_catalog.h"
#include "console/core/files/string_table.h"
#include "notify/herald.h"
#include "console/monitor/settings/texts/settings_texts.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace {

using namespace notify;

// Byte limit for address and nickname, highest accepted delay, and the delay filled in when the
// delay box is switched on with no usable value.
constexpr size_t kFieldMax = 63;
constexpr int kDelayMax = 999;
constexpr uint32_t kDelayWhenEnabled = 5;

// Compares byte by byte, case-sensitive, stopping at the first NUL.
int CompareBytes(const std::string& a, const std::string& b) {
  return std::strcmp(a.c_str(), b.c_str());
}

bool HoldsControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    // The cast to unsigned stops bytes of 0x80 and above from being seen as negative and counted
    // as control characters.
    unsigned char c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f;
  });
}

}  // namespace

std::string RecipientAddress(const Recipient& r) {
  return platform::LoadText(&r[kMrAddress], kMrConsoleAddressSize);
}
std::string RecipientNickname(const Recipient& r) {
  return platform::LoadText(&r[kMrNickname], kMrNicknameSize);
}
uint8_t RecipientMask(const Recipient& r) { return r[kMrMask]; }
uint32_t RecipientDelay(const Recipient& r) { return platform::LoadU32(&r[kMrDelay]); }

Recipient MakeRecipient(const std::string& nickname, const std::string& address, uint8_t mask,
                        uint32_t delay) {
  Recipient r{};
  platform::StoreText(&r[kMrAddress], kMrConsoleAddressSize, address);
  platform::StoreText(&r[kMrNickname], kMrNicknameSize, nickname);
  r[kMrMask] = mask;
  platform::StoreU32(&r[kMrDelay], delay);
  return r;
}

bool SameAddress(const std::string& a, const std::string& b) {
  // Compares without regard to case, so "A@X" and "a@x" count as the same address.
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool HeraldRecipientBook::Count(uint32_t* count) {
  return link_ && link_->GetRecipientCount(count, nullptr);
}
bool HeraldRecipientBook::Read(uint8_t* buffer, size_t size) {
  return link_ && link_->GetRecipients(buffer, size, nullptr);
}
bool HeraldRecipientBook::Add(const Recipient& r) {
  // The status and failure text from the previous change are cleared, so `LastFailure` only ever
  // describes this call.
  last_status_ = 0;
  failure_.clear();
  if (!link_) return false;
  if (link_->AddRecipient(r.data(), &last_status_)) return true;
  // Retrying is attempted only for `kPenNoData`, and only when a `store_settings` callback has
  // been set.
  if (last_status_ != notify::kPenNoData || !store_settings) return false;
  // The settings the recipient needs beside it could not be stored: that is the
  // failure to tell, with the folder they go to (the console's data folder), not that
  // none had been stored yet.
  errno = 0;
  if (!store_settings()) {
    const int error = errno;
    std::error_code ec;
    // If the working folder cannot be read, `ec` is set and the folder text is empty.
    failure_ = FormatConsoleString(kStrMailSettingsNotStored, std::filesystem::current_path(ec).string());
    if (error != 0) failure_ += std::string(": ") + std::strerror(error);
    failure_ += ".";
    return false;
  }
  last_status_ = 0;
  // After the settings are stored, the add is tried once more with a fresh status, and that result
  // is returned.
  return link_->AddRecipient(r.data(), &last_status_);
}
bool HeraldRecipientBook::Remove(const std::string& address) {
  last_status_ = 0;
  return link_ && link_->RemoveRecipient(address.c_str(), &last_status_);
}
std::string HeraldRecipientBook::LastFailure() const {
  // The console's own failure text takes precedence over the manager's status. With neither, the
  // reason is empty.
  if (!failure_.empty()) return failure_;
  return last_status_ == 0 ? std::string() : MessageCatalogs().FormatStatus(last_status_);
}

// ---- The list page. ----

RecipientsModel::RecipientsModel(RecipientBook* book) : link_(book) {
  uint32_t count = 0;
  if (!link_ || !link_->Count(&count) || count == 0) return;
  // Capping the count at `kMaxRecipients` bounds the buffer. A failed read leaves both lists
  // empty.
  count = std::min<uint32_t>(count, kMaxRecipients);
  std::vector<uint8_t> buffer(static_cast<size_t>(count) * kMailRecipientSize);
  if (!link_->Read(buffer.data(), buffer.size())) return;
  for (uint32_t i = 0; i < count; ++i) {
    Recipient r;
    std::memcpy(r.data(), &buffer[i * kMailRecipientSize], kMailRecipientSize);
    original_.push_back(r);
  }
  // Only the first record read is inserted with selection on. Later inserts keep the selection on
  // that record's address, wherever nickname order puts it.
  for (const Recipient& r : original_) Insert(r, rows_.empty());
}

std::string RecipientsModel::ColumnText(const Recipient& r, int column) {
  switch (column) {
    case 0: return RecipientNickname(r);
    // Column 1 shows "Yes" when the delay is 0. Every column other than 0 and 1 shows the address.
    case 1: return std::string(SettingsString(RecipientDelay(r) == 0 ? kSsYes : kSsNo));
    default: return RecipientAddress(r);
  }
}

void RecipientsModel::Insert(const Recipient& r, bool select) {
  // The list keeps itself ordered by nickname as rows come in.
  const std::string nick = RecipientNickname(r);
  // The new row goes before the first row whose nickname sorts after it, so equal nicknames keep
  // their arrival order. For example, inserting "Bob" into "Ann", "Cat" places it at index 1.
  auto at = std::find_if(rows_.begin(), rows_.end(), [&](const Recipient& x) {
    return CompareBytes(RecipientNickname(x), nick) > 0;
  });
  // The address is saved before inserting because the insert shifts indices. The selection is then
  // found again by address.
  const std::string selected_address = selected_ >= 0 ? RecipientAddress(rows_[selected_]) : "";
  auto pos = rows_.insert(at, r);
  if (select) {
    selected_ = static_cast<int>(pos - rows_.begin());
  } else if (selected_ >= 0) {
    selected_ = FindRow(selected_address);
  }
}

int RecipientsModel::FindRow(const std::string& address) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    // Exact byte comparison; the first match wins.
    if (RecipientAddress(rows_[i]) == address) return static_cast<int>(i);
  }
  return -1;
}

void RecipientsModel::SortBy(int column) {
  // Any column other than 0 or 2 turns sorting off. The rows keep their current order, and later
  // inserts only follow nickname order. Choosing the current mode again does nothing.
  RecipientSort mode = column == 0   ? RecipientSort::kNickname
                       : column == 2 ? RecipientSort::kAddress
                                     : RecipientSort::kNone;
  if (mode == sort_) return;
  sort_ = mode;
  Resort();
}

void RecipientsModel::Resort() {
  if (sort_ == RecipientSort::kNone) return;
  const std::string selected = selected_ >= 0 ? RecipientAddress(rows_[selected_]) : "";
  auto key = [this](const Recipient& r) {
    return sort_ == RecipientSort::kNickname ? RecipientNickname(r) : RecipientAddress(r);
  };
  // A stable sort keeps rows with equal keys in their current order.
  std::stable_sort(rows_.begin(), rows_.end(), [&](const Recipient& a, const Recipient& b) {
    return CompareBytes(key(a), key(b)) < 0;
  });
  if (selected_ >= 0) selected_ = FindRow(selected);
}

RecipientDetails RecipientsModel::Details() const {
  RecipientDetails d;
  if (selected_ < 0) return d;
  const Recipient& r = rows_[selected_];
  d.nickname = RecipientNickname(r);
  d.address = RecipientAddress(r);
  const uint32_t delay = RecipientDelay(r);
  // A delay of 0 shows the "none" text, 1 the singular text, and n the plural text formatted with
  // n.
  d.delay = delay == 0   ? std::string(SettingsString(kSsDelayNone))
            : delay == 1 ? FormatString(kSsDelayMinute, 1)
                         : FormatString(kSsDelayMinutes, static_cast<int>(delay));
  const uint8_t mask = RecipientMask(r);
  d.critical = mask & kRecipientCritical;
  d.warning = mask & kRecipientWarning;
  d.informational = mask & kRecipientInformational;
  d.boxes_enabled = true;
  return d;
}

uint32_t RecipientsModel::Add(const Recipient& r) {
  failure_.clear();
  // The limit is checked before the manager is asked. A successful add is selected and then
  // resorted if a sort mode is set.
  if (!CanAdd()) return kSsRecipientLimit;
  if (!link_ || !link_->Add(r)) {
    if (link_) failure_ = link_->LastFailure();
    return kSsRecipientNotAdded;
  }
  Insert(r, true);
  Resort();
  return 0;
}

uint32_t RecipientsModel::Modify(const Recipient& edited) {
  if (selected_ < 0) return 0;
  const Recipient old = rows_[selected_];
  failure_.clear();
  // Byte-wise equality of the whole record. An unchanged form is a no-op and sends nothing.
  if (old == edited) return 0;
  // The old recipient is removed before the edited one is added. If that add fails, the old one is
  // added again below.
  if (!link_ || !link_->Remove(RecipientAddress(old))) {
    if (link_) failure_ = link_->LastFailure();
    return kSsRecipientNotAdded;
  }
  rows_.erase(rows_.begin() + selected_);
  selected_ = -1;
  if (link_->Add(edited)) {
    Insert(edited, true);
    Resort();
    return 0;
  }
  // The edited recipient could not be added: the old one goes back where it was.
  failure_ = link_->LastFailure();
  // If re-adding the old recipient also fails, it stays out of `rows_` and nothing is selected,
  // which matches the manager.
  if (link_->Add(old)) Insert(old, true);
  Resort();
  return kSsRecipientNotAdded;
}

uint32_t RecipientsModel::Remove() {
  if (selected_ < 0) return 0;
  const std::string address = RecipientAddress(rows_[selected_]);
  // Unlike `Add` and `Modify`, a failure here leaves `failure_` unchanged.
  if (!link_ || !link_->Remove(address)) return kSsRecipientNotDeleted;
  rows_.erase(rows_.begin() + selected_);
  selected_ = -1;
  return 0;
}

void RecipientsModel::Cancel() {
  if (!link_) return;
  // Every shown row is removed, then the originals are added back in their read order. The results
  // of these calls are not checked. Afterwards `rows_` is empty, and `original_` is kept.
  for (const Recipient& r : rows_) link_->Remove(RecipientAddress(r));
  for (const Recipient& r : original_) link_->Add(r);
  rows_.clear();
  selected_ = -1;
}

// ---- The form. ----

RecipientFormModel::RecipientFormModel(RecipientFormMode mode, const Recipient& record)
    : mode_(mode) {
  // In add mode the record is ignored and every field keeps its default. `remembered_` is seeded
  // from the record, so turning the delay off restores the record's severities.
  if (mode == RecipientFormMode::kAdd) return;
  nickname = RecipientNickname(record);
  address = RecipientAddress(record);
  original_address_ = address;
  const uint8_t mask = RecipientMask(record);
  critical = remembered_[0] = mask & kRecipientCritical;
  warning = remembered_[1] = mask & kRecipientWarning;
  informational = remembered_[2] = mask & kRecipientInformational;
  delay_value_ = RecipientDelay(record);
  delay = std::to_string(delay_value_);
  delay_enabled_ = delay_value_ != 0;
}

std::string RecipientFormModel::Title() const {
  switch (mode_) {
    case RecipientFormMode::kAdd: return std::string(SettingsString(kSsAddRecipient));
    case RecipientFormMode::kModify: return std::string(SettingsString(kSsModifyRecipient));
    // Every mode other than add or modify gets the remove title.
    default: return std::string(SettingsString(kSsRemoveRecipient));
  }
}

void RecipientFormModel::SetDelayEnabled(bool enabled) {
  if (!Editable()) return;
  delay_enabled_ = enabled;
  if (enabled) {
    // Switching on turns "" or "0" into "5" and forces critical only. `remembered_` is left alone,
    // so switching off brings back the earlier choice.
    if (delay.empty() || delay == "0") delay = std::to_string(kDelayWhenEnabled);
    critical = true;
    warning = informational = false;
  } else {
    critical = remembered_[0];
    warning = remembered_[1];
    informational = remembered_[2];
  }
}

void RecipientFormModel::SetSeverity(uint8_t bit, bool on) {
  if (!Editable()) return;
  // While the delay is on, a click only keeps critical on. `remembered_` follows the boxes only
  // while the delay is off.
  if (delay_enabled_) {
    critical = true;
    return;
  }
  if (bit == kRecipientCritical) critical = on;
  if (bit == kRecipientWarning) warning = on;
  if (bit == kRecipientInformational) informational = on;
  remembered_[0] = critical;
  remembered_[1] = warning;
  remembered_[2] = informational;
}

bool RecipientFormModel::SeverityEnabled(uint8_t bit) const {
  if (!Editable()) return false;
  // While the delay is on, only the critical box can be used. In remove mode none can.
  return !delay_enabled_ || bit == kRecipientCritical;
}

uint32_t RecipientFormModel::Validate(const std::vector<Recipient>& stored, RecipientField* field) {
  *field = RecipientField::kAddress;
  if (address.empty()) return kSsAddressMissing;
  if (address.size() > kFieldMax) return kSsAddressTooLong;
  if (HoldsControlCharacter(address)) return kSsAddressControlCharacters;
  if (address.find('@') == std::string::npos) return kSsAddressIncorrect;
  // The manager removes recipients by address without regard to case, so two that
  // differ only in case could never be told apart: neither adding nor modifying
  // may make one.
  if (mode_ != RecipientFormMode::kRemove) {
    for (const Recipient& r : stored) {
      const std::string other = RecipientAddress(r);
      if (mode_ == RecipientFormMode::kModify && SameAddress(other, original_address_)) continue;
      if (SameAddress(other, address)) {
        *field = RecipientField::kNickname;
        return kSsRecipientExists;
      }
    }
  }
  *field = RecipientField::kNickname;
  if (nickname.size() > kFieldMax) return kSsNicknameTooLong;
  *field = RecipientField::kDelay;
  if (delay_enabled_) {
    int value = -1;
    // Only digits are accepted, at most 6 of them, so `stoi` cannot overflow. "1000" gives the
    // too-long message, "0" gives the zero message, and "007" gives 7.
    bool digits = !delay.empty() && delay.size() <= 6 &&
                  std::all_of(delay.begin(), delay.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) value = std::stoi(delay);
    if (!digits || value > kDelayMax) return kSsDelayTooLong;
    if (value == 0) return kSsDelayZero;
    delay_value_ = static_cast<uint32_t>(value);
  } else {
    delay_value_ = 0;
  }
  *field = RecipientField::kCritical;
  if (!critical && !warning && !informational) return kSsSeverityMissing;
  // Any warning or informational box forces the delay to 0. For example, delay "10" with warning
  // checked stores 0.
  if (warning || informational) delay_value_ = 0;
  *field = RecipientField::kNone;
  return 0;
}

Recipient RecipientFormModel::Result() const {
  uint8_t mask = (critical ? kRecipientCritical : 0) | (warning ? kRecipientWarning : 0) |
                 (informational ? kRecipientInformational : 0);
  // Uses the `delay_value_` set by `Validate`. Without `Validate`, it is the value read by the
  // constructor, or 0.
  return MakeRecipient(nickname, address, mask, delay_value_);
}

std::string RecipientFormModel::Message(uint32_t id) {
  // Only the too-long delay message takes a number, 999. Every other id is plain text.
  return id == kSsDelayTooLong ? FormatString(id, kDelayMax) : std::string(SettingsString(id));
}

}  // namespace vmr::console
