/*
 * Maps numeric text ids to fixed English strings for the settings, scheduler and e-mail windows,
 * and (dialog, control) pairs to control labels. Both tables are constexpr arrays kept in
 * ascending key order. Static_asserts check that order at compile time, so the binary searches in
 * SettingsString and DialogText stay valid. SettingsString falls back to ConsoleString for ids the
 * local table lacks. Every FormatString overload looks up its template through SettingsString and
 * fills it with printf-style arguments through the local Format helper.
 */
#include "console/monitor/settings/texts/settings_texts.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "console/core/files/string_table.h"

namespace vmr::console {

namespace {

// One string-table row: the resource id and its text. kStrings must list rows in ascending id for
// SettingsString's lower_bound. A duplicate id would still pass is_sorted, and lookup would return
// the first of the pair.
struct Entry {
  // The key SettingsString compares; enum ids from the header and bare numbers such as 582..589
  // share this one space.
  uint32_t id;
  // Points at a string literal, so the view stays valid for the program's life and callers may
  // keep it; it may hold printf conversions that FormatString fills.
  std::string_view text;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    {582, "Unknown Activity"},
    {583, "Reconstruct"},
    {584, "Format"},
    {585, "Initialize"},
    {586, "Force a spare"},
    {587, "Convert"},
    {588, "Verify"},
    {589, "Test all spares"},
    {kSsDaily, "Daily"},
    {591, "Sunday"},
    {592, "Monday"},
    {593, "Tuesday"},
    {594, "Wednesday"},
    {595, "Thursday"},
    {596, "Friday"},
    {597, "Saturday"},
    {kSsWeekly, "Weekly"},
    {kSsToday, "today"},
    {kSsOnce, "once"},
    {kSsLow, "low"},
    {kSsMedium, "medium"},
    {kSsHigh, "high"},
    {kSsUnknownTarget, "Unknown Target"},
    {kSsRunNow, "run now"},
    {kSsNotAvailable, "Not Available"},
    {kSsFilterCurrent, "Current Event Viewing Filter"},
    {kSsFilterHistoric, "Historic Event Viewing Filter"},
    {kSsFilterDefault, "Default Event Viewing Filter"},
    {kSsColActivity, "Activity"},
    {kSsColStatus, "Status"},
    {kSsColPriority, "Priority"},
    {kSsColTarget, "Target"},
    {kSsAbortQuestion, "Are you sure you want to abort this running activity for '%s'?"},
    {kSsDeleteQuestion, "Are you sure you want to delete this activity for '%s'?"},
    {kSsNoPasswordDefined,
     "This operation requires entry of a password.\nNo password has been defined for this "
     "software.\nPlease set the password and retry."},
    {kSsPasswordNotSet, "Failed to set new password"},
    {kSsPasswordChanged, "Password has been changed successfully"},
    {kSsPasswordsDiffer, "Old passwords don't match"},
    {kSsPasswordFileCorrupted, "Password file corrupted"},
    {kSsColStartTime, "Start Time"},
    {kSsBatteryRecondition, "Battery recondition"},
    {kSsPhonebookEntryWrong, "Error! The phonebook entry name is no longer correct."},
    {kSsSettingsNotStored, "Error! Could not store the settings."},
    {kSsSmtpTooLong, "SMTP server name is too long."},
    {kSsSmtpMissing, "Outgoing mail (SMTP) server is not specified. Please provide it."},
    {kSsAddressMissing, "Email address is not specified. Please provide it."},
    {kSsAddressTooLong, "Email address is too long."},
    {kSsDunEntryRequired, "DUN entry is required for dial-up connection. Please specify it."},
    {kSsDunPasswordMissing, "Password is not specified. Please provide it."},
    {kSsDunPasswordTooLong, "Password is too long."},
    {kSsDunUserMissing, "User name is not specified. Please provide it."},
    {kSsDunUserTooLong, "User name is too long"},
    {kSsAddressIncorrect,
     "Email address is incorrect. Please provide a correct one, for example "
     "admin@example.com."},
    {kSsDelayMinute, "%d minute"},
    {kSsDelayMinutes, "%d minutes"},
    {kSsDelayNone, "None"},
    {kSsColEmail, "Email"},
    {kSsColNickname, "Nickname"},
    {kSsAddRecipient, "Add Recipient"},
    {kSsModifyRecipient, "Modify Recipient"},
    {kSsRemoveRecipient, "Remove Recipient"},
    {kSsRecipientNotAdded, "Error! Could not add the recipient."},
    {kSsRecipientNotDeleted, "Error! Could not delete recipient."},
    {kSsMailSetupCaption, "Email Notification Setup"},
    {kSsNicknameTooLong, "The recipient name  is too long."},
    {kSsSeverityMissing, "Severity is not specified. Please select necessary level of severity."},
    {kSsRecipientExists, "Email recipient already exists. Please provide another one."},
    {kSsDialUpRemoved,
     "Attention! Your settings indicate Dial-Up connection type. However, Dial Up Networking is "
     "not installed on the system. It must have been removed after you had configured the "
     "connection settings. The connection type is now changed to Direct (non-modem) "},
    {kSsNoSocketLayer,
     "Error! TCP/IP Protocol is not installed on the system. Please install the protocol."},
    {kSsDelayTooLong, "Notification delay is limited to %d minutes. Please enter a valid value."},
    {kSsDelayZero, "Notification delay may not be 0. Please enter a valid value."},
    {kSsColImmediate, "Immediate?"},
    {kSsNoRecipients,
     "Attention! In order for Email Notification to function properly, at least one email "
     "recipient must be provided. Currently there are no recipients. Would you like to add "
     "recipients?"},
    {kSsIntervalTooLong, "The interval must be less than %d.  Please enter a valid value."},
    {kSsDefaultsButton, "&Defaults"},
    {kSsYes, "Yes"},
    {kSsNo, "No"},
    {kSsNoConnectionSettings,
     "Attention! In order for Email Notification to function properly,  connection settings  "
     "must be provided. Currently there are no connection settings configured. Would you like "
     "to configure them?"},
    {kSsConfigChangedRetrieving,
     "The requested command could not be issued.  The current configuration is changed.  "
     "Retrieving new configuration."},
    {kSsPriorityQuestion, "Are you sure you want to change the priority from %s to %s."},
    {kSsExpandMigrate, "Expand/Migrate"},
    {kSsSpares, "Spares"},
    {kSsMinutesRange, "Please enter an integer between 0 and 59 for minutes."},
    {kSsStatusLabel, "Status"},
    {kSsNotResponding, "Currently not responding"},
    {kSsResponding, "Responding"},
    {kSsDunEntryRemoved,
     "The DUN entry you  selected before had been removed from the phonebook. Please select a new entry."},
    {kSsTotalWidth, "Total: 9999"},
    {kSsRunningWidth, "Running: 9999"},
    {kSsTotalCount, "Total:  %d"},
    {kSsRunningCount, "Running:  %d"},
    {kSsNotStarted, "Not started"},
    {kSsNameOrAddress, "Name or address:"},
    {kSsDescription, "Description:"},
    {kSsServerNameMissing, "Please enter a valid server name."},
    {kSsEveryHour, "every hour"},
    {kSsEveryHours, "every %d hours"},
    {kSsEveryWeeks, "every %d weeks"},
    {kSsWeeksFormat, "%s %s, %s"},
    {kSsRecipientLimit,
     "The recipient list is full: at most 20 recipients can be kept. Please remove one first."},
    {kSsAddressControlCharacters,
     "Email address may not contain line breaks or other control characters."},
    {kSsIntegerRange, "Please enter an integer between %d and %d."},
    {kSsTextTooLong, "Please enter no more than %d characters."},
    {kSsPasswordTooLong,
     "The password is too long: a password holds at most 31 bytes (a letter outside ASCII "
     "takes two to four)."},
    {kSsPasswordBlank,
     "A password cannot be empty, nor hold blanks (spaces or tabs) or other control "
     "characters: a logon takes the password only up to the first blank."},
};

// Compile-time guard for lower_bound: an entry out of order fails the build instead of making
// lookups miss. For example, placing kSsDunEntryRemoved (61431) next to kSsDialUpRemoved (1199)
// would trip it.
static_assert(std::is_sorted(std::begin(kStrings), std::end(kStrings),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }));

// One control label, keyed by the dialog number and the control id within it; control 0 stands for
// the caption, and for kDlgActivityMenu the control is a menu command id.
struct ControlEntry {
  uint32_t dialog;
  uint32_t control;
  std::string_view text;
};

// Sorted by (dialog, control); control 0 is the caption.
constexpr ControlEntry kControls[] = {
    {kDlgScheduler, 0, "Scheduler"},
    {kDlgScheduler, 1001, "Target:"},
    {kDlgScheduler, 1004, "Autofix"},
    {kDlgScheduler, 1006, "Activity:"},
    {kDlgScheduler, 1017, "Immediate"},
    {kDlgScheduler, 1021, "Scheduled"},
    {kDlgScheduler, 1029, "Execution Priority:"},
    {kDlgScheduler, 1032, "Once"},
    {kDlgScheduler, 1035, "Periodically Every"},
    {kDlgScheduler, 1038, "Daily"},
    {kDlgScheduler, 1040, "Weekly"},
    {kDlgScheduler, 1047, "Start Time:"},
    {kDlgScheduler, 1058, "Start Day:"},
    {kDlgScheduler, 1067, "Date of next run:"},
    {kDlgScheduler, 1068, "Date of last run:"},
    {kDlgScheduler, 1241, "Hours"},
    {kDlgScheduler, 1242, "Weeks"},
    {kDlgScheduler, 1301, "Low"},
    {kDlgScheduler, 1302, "Medium"},
    {kDlgScheduler, 1303, "High"},
    {kDlgNotification, 0, "Notification"},
    {kDlgNotification, 1133, "&Pop-up Box"},
    {kDlgNotification, 1134, "&Beep"},
    {kDlgNotification, 1135, "&Flash Title Bar"},
    {kDlgNotification, 1136, "&Email"},
    {kDlgNotification, 1139, "&Configure email..."},
    {kDlgNotification, 1292, "Notification Styles For:"},
    {kDlgNotification, 1293, "Critical Events"},
    {kDlgNotification, 1294, "Non-critical Events"},
    {kDlgFilter, 0, "Filter"},
    {kDlgFilter, 1141, "Accepted Event Severity"},
    {kDlgFilter, 1142, "&Critical"},
    {kDlgFilter, 1143, "&Warning"},
    {kDlgFilter, 1144, "&Informational"},
    {kDlgPasswordPolicy, 0, "Password "},
    {kDlgPasswordPolicy, 1145, "Password Policy"},
    {kDlgPasswordPolicy, 1146, "Prompt only on &first operation"},
    {kDlgPasswordPolicy, 1147, "Prompt on &all operations"},
    {kDlgPasswordPolicy, 1148, "&Don't prompt for"},
    {kDlgPasswordPolicy, 1151, "minute(s)"},
    {kDlgAttention, 0, "VMR"},
    {kDlgAttention, 1048, "ATTENTION!!!"},
    {kDlgSetAccessPassword, 0, "Set Access Password"},
    {kDlgSetAccessPassword, 1030, "Old Password:"},
    {kDlgSetAccessPassword, 1033, "Confirm Password:"},
    {kDlgSetAccessPassword, 1036, "New Password:"},
    {kDlgAddServer, 0, "Add Server"},
    {kDlgActivityMenu, 0, "&Operations"},
    {kDlgActivityMenu, 32794, "&Properties..."},
    {kDlgActivityMenu, 32798, "&Low"},
    {kDlgActivityMenu, 32799, "&Medium"},
    {kDlgActivityMenu, 32800, "&High"},
    {kDlgActivityMenu, 32821, "&Abort"},
    {kDlgActivityMenu, 32826, "&Delete"},
    {kDlgActivityMenu, 32827, "&Change Priority"},
    {kDlgChangePriority, 0, "Change Priority"},
    {kDlgChangePriority, 1240, "Priority"},
    {kDlgChangePriority, 1241, "Low"},
    {kDlgChangePriority, 1242, "Medium"},
    {kDlgChangePriority, 1243, "High"},
    {kDlgPing, 0, "Ping"},
    {kDlgPing, 1253, "Server Status"},
    {kDlgPing, 1254, "&Interval:"},
    {kDlgPing, 1256, "minute(s)"},
    {kDlgLaunch, 0, "Launch"},
    {kDlgLaunch, 1272, "Application Launch"},
    {kDlgLaunch, 1273, "&As status bar icon"},
    {kDlgLaunch, 1274, "&Maximized"},
    {kDlgConnection, 0, "Connection Settings"},
    {kDlgConnection, 1000, " Internet Connection Settings"},
    {kDlgConnection, 1001, "&Direct connection (non-modem)"},
    {kDlgConnection, 1003, "Dial-&up connection (modem)"},
    {kDlgConnection, 1008, "Dial-Up Entry Properties"},
    {kDlgConnection, 1009, "Dial-Up Entry Setup"},
    {kDlgConnection, 1010, "&Entry to use:"},
    {kDlgConnection, 1011, "U&ser name:"},
    {kDlgConnection, 1012, "&Password:"},
    {kDlgConnection, 1013, "Create &New"},
    {kDlgConnection, 1014, "&Configure"},
    {kDlgConnection, 1015, " Identity "},
    {kDlgConnection, 1016, "E&mail address:"},
    {kDlgConnection, 1017, "&Organization:"},
    {kDlgConnection, 1021, "Out&going mail (SMTP) server:"},
    {kDlgRecipients, 0, "Recipient List"},
    {kDlgRecipients, 1001, "&Add"},
    {kDlgRecipients, 1002, "&Modify"},
    {kDlgRecipients, 1003, "&Remove"},
    {kDlgRecipients, 1004, "Recipient details"},
    {kDlgRecipients, 1005, "Nickname:"},
    {kDlgRecipients, 1006, "Email address:"},
    {kDlgRecipients, 1007, "Event severity:"},
    {kDlgRecipients, 1008, "Notification delay:"},
    {kDlgRecipients, 1015, "Critical"},
    {kDlgRecipients, 1016, "Warning"},
    {kDlgRecipients, 1017, "Informational"},
    {kDlgRecipientForm, 0, "Recipient Form"},
    {kDlgRecipientForm, 1019, "&Nickname:"},
    {kDlgRecipientForm, 1020, "&Email address:"},
    {kDlgRecipientForm, 1022, "Notification &delay:"},
    {kDlgRecipientForm, 1024, "minute(s)"},
    {kDlgRecipientForm, 1025, "&Critical"},
    {kDlgRecipientForm, 1026, "&Warning"},
    {kDlgRecipientForm, 1027, "&Informational"},
    {kDlgRecipientForm, 1028, "Event &severity:"},
    {kDlgRecipientForm, 1287, "Enab&led"},
};

// Orders by dialog first, then by control, the same order kControls is listed in. Example:
// (kDlgScheduler 101, 1303) sorts before (kDlgNotification 103, 0) because 101 < 103, even though
// 1303 > 0.
constexpr bool ControlLess(const ControlEntry& a, const ControlEntry& b) {
  return a.dialog != b.dialog ? a.dialog < b.dialog : a.control < b.control;
}
// Fails the build if kControls breaks ControlLess order, which DialogText's binary search relies
// on.
static_assert(std::is_sorted(std::begin(kControls), std::end(kControls), ControlLess));

// Two-pass snprintf: the first call, with a null buffer and size 0, writes nothing and returns the
// length the result needs. The second writes into a buffer one byte longer for the terminator,
// which resize then drops. Example: "%d minutes" with 5 gives n = 9, a 10-byte buffer, and "5
// minutes". The argument types must match the conversions in the text; nothing here checks that.
std::string Format(std::string_view format, auto... args) {
  // Copies the view into a std::string because snprintf needs a NUL-terminated format and a
  // string_view does not guarantee one.
  std::string f(format);
  int n = std::snprintf(nullptr, 0, f.c_str(), args...);
  // A negative n (an encoding error) and 0 (the format expands to nothing, e.g. an empty text)
  // both give an empty string.
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), f.c_str(), args...);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

// Binary search over kStrings for an exact id. lower_bound lands on the first entry not below id,
// so the equality check tells a hit from a neighbour. Example: id 600 lands on kSsOnce (601), does
// not match, and falls through to ConsoleString.
std::string_view SettingsString(uint32_t id) {
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const Entry& e, uint32_t v) { return e.id < v; });
  if (it != std::end(kStrings) && it->id == id) return it->text;
  // Ids not held here go to the console's shared string table, so the result is whatever
  // ConsoleString gives for them.
  return ConsoleString(id);
}

// Fills one %d; e.g. kSsDelayMinutes with 15 gives "15 minutes".
std::string FormatString(uint32_t id, int value) { return Format(SettingsString(id), value); }

// The temporary std::string supplies a NUL-terminated %s argument; it lives until the full
// expression ends, which covers the whole Format call.
std::string FormatString(uint32_t id, std::string_view value) {
  return Format(SettingsString(id), std::string(value).c_str());
}

// Two %s arguments in order: kSsPriorityQuestion with "low" and "high" gives "...change the
// priority from low to high."
std::string FormatString(uint32_t id, std::string_view a, std::string_view b) {
  return Format(SettingsString(id), std::string(a).c_str(), std::string(b).c_str());
}

// Two %d arguments, as kSsIntegerRange needs: 1 and 60 give "Please enter an integer between 1 and
// 60."
std::string FormatString(uint32_t id, int a, int b) { return Format(SettingsString(id), a, b); }

// Three %s arguments, matching kSsWeeksFormat's "%s %s, %s".
std::string FormatString(uint32_t id, std::string_view a, std::string_view b, std::string_view c) {
  return Format(SettingsString(id), std::string(a).c_str(), std::string(b).c_str(),
                std::string(c).c_str());
}

// Builds a search key with an empty text, which ControlLess ignores, and binary-searches
// kControls. Only an exact (dialog, control) match returns a label; anything else gives an empty
// view. Example: (kDlgScheduler, 1002) lands on the 1004 entry, the control differs, and the
// result is empty. (kDlgRecipients, 0) returns the caption "Recipient List".
std::string_view DialogText(uint32_t dialog, uint32_t control) {
  ControlEntry key{dialog, control, {}};
  auto it = std::lower_bound(std::begin(kControls), std::end(kControls), key, ControlLess);
  return it != std::end(kControls) && it->dialog == dialog && it->control == control ? it->text
                                                                                      : std::string_view();
}

}  // namespace vmr::console
