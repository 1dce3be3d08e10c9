// The e-mail setup's connection settings page: the notification manager's 343-byte
// mail settings record read into fields, validated, and written back through the
// console's binding.
//
// What a caller may rely on: the first Activate takes a snapshot of the stored
// record; Cancel writes that snapshot back only when it was actually read, so a
// failed read never replaces the stored settings with an empty record. Validate
// answers 0 or the id of the message to show with the field to focus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "notify/pen_records.h"

namespace vmr::console {

class RHeraldLink;

enum class ConnectionField { kNone, kSender, kServer, kEntry, kUser, kPassword, kOrganization };

struct ConnectionValues {
  bool dial_up = false;
  std::string sender, server, organization;
  std::string user, password, entry;  // dial-up only
};

class ConnectionModel {
 public:
  explicit ConnectionModel(RHeraldLink* link) : link_(link) {}

  bool Usable() const;
  bool DialUpInstalled() const;
  // Snapshot (first time) and load. Answers the id of a message to show (0 none):
  // a stored dial-up mode without dial-up networking is turned into direct; a stored
  // entry the phonebook no longer has leaves no entry selected.
  uint32_t Activate();
  ConnectionValues& Values() { return values_; }
  const std::vector<std::string>& Entries() const { return entries_; }
  // The entry selected in the list (values.entry), or -1. The dial-up user name and
  // password, and "Configure", can be used exactly while one is selected.
  int EntryIndex() const;
  void SelectEntry(int index);
  // "Create New": the phonebook's new-entry dialog, then the list read again with
  // the entry that was selected selected again (when it is still there).
  void CreateEntry();
  // True when the dial-up group can be used.
  bool DialUpEnabled() const { return DialUpInstalled() && values_.dial_up; }

  uint32_t Validate(ConnectionField* field) const;
  notify::PenMailSettings Record() const;
  // Writes the record: true on success. OK shows 1170 on failure.
  bool Store();
  // Leaving the page while nothing is stored yet stores at once, silently.
  void Leave();
  // Writes the snapshot back when it was read.
  void Cancel();

 private:
  void FillEntries();

  RHeraldLink* link_;
  bool initialised_ = false;
  bool snapshot_read_ = false;
  notify::PenMailSettings snapshot_{};
  ConnectionValues values_;
  std::vector<std::string> entries_;
};

}  // namespace vmr::console
