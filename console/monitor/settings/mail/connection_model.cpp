/*
 * Reads the notification manager's mail settings record through `link_` into `values_`, checks
 * them and builds a record to write back. `Activate` does its work once: it keeps a snapshot for
 * `Cancel`, loads the fields, turns a stored dial-up mode into direct mode (written at once) when
 * dial-up networking is missing, fills `entries_` from the phonebook and drops a stored entry that
 * is no longer listed. `Validate` is meant to run before `Store`, which writes `Record()` and does
 * not check anything itself. `Leave` stores silently only when the manager answers that it holds
 * no settings yet. Every operation first checks `Usable`, so a null or unusable link makes each
 * one do nothing or return false.
 */
#include "console/monitor/settings/mail/connection_model.h"

#include "console/core/events/herald_link.h"
#include "console/monitor/settings/texts/settings_texts.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace {

using namespace notify;
using platform::LoadText;
using platform::StoreText;

// Byte limits used by `Validate`: 63 for sender, server and organization, and 31 for the dial-up
// user and password. `Record` writes the timeout and direct-mode values as they stand.
constexpr size_t kFieldMax = 63;
constexpr size_t kDialFieldMax = 31;
constexpr uint8_t kTimeoutSeconds = 60;
constexpr uint8_t kModeDirect = 1;

}  // namespace

bool ConnectionModel::Usable() const { return link_ && link_->IsUsable(); }
bool ConnectionModel::DialUpInstalled() const { return Usable() && link_->IsDialUpInstalled(); }

// The `initialised_` flag makes later calls return 0 without reloading, so edits already made on
// the page survive a second activation. `snapshot_read_` records whether the snapshot read
// succeeded, so `Cancel` never writes back a zeroed record.
uint32_t ConnectionModel::Activate() {
  if (!Usable() || initialised_) return 0;
  initialised_ = true;
  snapshot_read_ = link_->QuerySettings(snapshot_.data(), nullptr);
  // Resetting the values means a failed query leaves empty fields and direct mode.
  values_ = ConnectionValues{};
  uint32_t message = 0;
  PenMailSettings s{};
  uint32_t status = 0;
  if (link_->QuerySettings(s.data(), &status)) {
    values_.sender = LoadText(&s[kMsSender], kMsAddressSize);
    values_.server = LoadText(&s[kMsServer], kMsAddressSize);
    values_.organization = LoadText(&s[kMsOrganization], kMsAddressSize);
    values_.dial_up = s[kMsMode] == kMailModeDialUp;
    // The switch to direct mode is written to the manager at once, not when OK is pressed. Because
    // `dial_up` is then false, the entry check below cannot also fire.
    if (values_.dial_up && !DialUpInstalled()) {
      message = kSsDialUpRemoved;
      values_.dial_up = false;
      s[kMsMode] = kModeDirect;
      link_->SetSettings(s.data(), nullptr);
    }
    if (values_.dial_up) {
      values_.user = LoadText(&s[kMsDialUser], kMsDialUserSize);
      values_.password = LoadText(&s[kMsDialPassword], kMsDialPasswordSize);
      values_.entry = LoadText(&s[kMsDialEntry], kMsDialEntrySize);
    }
  }
  // The entry list is filled even when the settings query failed.
  FillEntries();
  if (values_.dial_up && !values_.entry.empty() && EntryIndex() < 0) {
    message = kSsDunEntryRemoved;
    values_.entry.clear();
  }
  return message;
}

// Matches the exact bytes of the name, so the comparison is case-sensitive. The first match wins.
int ConnectionModel::EntryIndex() const {
  if (values_.entry.empty()) return -1;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i] == values_.entry) return static_cast<int>(i);
  return -1;
}

// Any index out of range, such as -1 when the list has no selection, clears the entry.
void ConnectionModel::SelectEntry(int index) {
  values_.entry = index >= 0 && index < static_cast<int>(entries_.size()) ? entries_[index] : std::string();
}

void ConnectionModel::CreateEntry() {
  if (!DialUpInstalled()) return;
  // The name is kept only if it was valid in the old list. After the reload it is cleared again if
  // the phonebook lost it. For example, if "Office" was selected and is gone after the dialog, the
  // entry becomes empty.
  const std::string selected = EntryIndex() >= 0 ? values_.entry : std::string();
  link_->CreateModifyRasEntry(nullptr);
  FillEntries();
  values_.entry = selected;
  if (EntryIndex() < 0) values_.entry.clear();
}

void ConnectionModel::FillEntries() {
  entries_.clear();
  if (!DialUpInstalled()) return;
  uint32_t count = 0, size = 0;
  // Each entry fills a slot of `size` bytes. With count 3 and size 40, the buffer is 120 bytes and
  // entry 2 starts at byte 80. Any failure leaves the list empty.
  if (!link_->GetRasEntryCount(&count, &size, nullptr) || count == 0 || size == 0) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(count) * size);
  if (!link_->GetRasEntries(buffer.data(), buffer.size(), nullptr)) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* entry = &buffer[static_cast<size_t>(i) * size];
    // Forcing the slot's last byte to NUL keeps `LoadText` inside the slot.
    entry[size - 1] = 0;
    entries_.push_back(LoadText(entry, size));
  }
}

// Before each group of checks, `*field` is set to the field being checked, so the first failure
// also names the field to focus. Lengths are counted in bytes. A control character here means a
// byte below 0x20, or DEL.
uint32_t ConnectionModel::Validate(ConnectionField* field) const {
  *field = ConnectionField::kSender;
  const ConnectionValues& v = values_;
  if (v.sender.empty()) return kSsAddressMissing;
  if (v.sender.size() > kFieldMax) return kSsAddressTooLong;
  for (unsigned char c : v.sender) {
    if (c < 0x20 || c == 0x7f) return kSsAddressControlCharacters;
  }
  if (v.sender.find('@') == std::string::npos) return kSsAddressIncorrect;
  *field = ConnectionField::kServer;
  if (v.server.empty()) return kSsSmtpMissing;
  if (v.server.size() > kFieldMax) return kSsSmtpTooLong;
  *field = ConnectionField::kOrganization;
  if (v.organization.size() > kFieldMax) return kSsTextTooLong;
  // The dial-up fields are ignored when dial-up is not installed, which matches `Record` writing
  // direct mode in that case.
  if (v.dial_up && DialUpInstalled()) {
    *field = ConnectionField::kEntry;
    if (v.entry.empty()) return kSsDunEntryRequired;
    *field = ConnectionField::kUser;
    if (v.user.empty()) return kSsDunUserMissing;
    if (v.user.size() > kDialFieldMax) return kSsDunUserTooLong;
    *field = ConnectionField::kPassword;
    if (v.password.empty()) return kSsDunPasswordMissing;
    if (v.password.size() > kDialFieldMax) return kSsDunPasswordTooLong;
  }
  *field = ConnectionField::kNone;
  return 0;
}

// The record starts zeroed, so every field not written here stays zero. In direct mode this
// includes all three dial-up fields.
PenMailSettings ConnectionModel::Record() const {
  PenMailSettings s{};
  const bool dial_up = values_.dial_up && DialUpInstalled();
  s[kMsMode] = dial_up ? kMailModeDialUp : kModeDirect;
  StoreText(&s[kMsSender], kMsAddressSize, values_.sender);
  StoreText(&s[kMsServer], kMsAddressSize, values_.server);
  // The server name is also written into the HELO domain field.
  StoreText(&s[kMsHeloDomain], kMsAddressSize, values_.server);
  s[kMsTimeout] = kTimeoutSeconds;
  StoreText(&s[kMsOrganization], kMsAddressSize, values_.organization);
  if (dial_up) {
    StoreText(&s[kMsDialUser], kMsDialUserSize, values_.user);
    StoreText(&s[kMsDialPassword], kMsDialPasswordSize, values_.password);
    // An entry name longer than the field holds is cut to fit, NUL included.
    StoreText(&s[kMsDialEntry], kMsDialEntrySize, values_.entry);
  }
  return s;
}

bool ConnectionModel::Store() {
  if (!Usable()) return false;
  PenMailSettings s = Record();
  return link_->SetSettings(s.data(), nullptr);
}

void ConnectionModel::Leave() {
  if (!Usable()) return;
  ConnectionField field;
  if (Validate(&field) != 0) return;
  PenMailSettings s{};
  uint32_t status = 0;
  // This store happens only when the page validates and the query failed with `kPenNoData`. An
  // existing record, or any other failure, leaves the stored settings untouched.
  if (!link_->QuerySettings(s.data(), &status) && status == kPenNoData) Store();
}

void ConnectionModel::Cancel() {
  // This restores the snapshot even after a successful `Store`. If `Activate` never ran, nothing
  // is written.
  if (Usable() && snapshot_read_) link_->SetSettings(snapshot_.data(), nullptr);
}

}  // namespace vmr::console
