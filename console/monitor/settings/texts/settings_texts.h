// The texts of the activity window, the scheduler, the preferences and e-mail sheets
// and the small dialogs: string-table entries by their resource id, and the fixed
// texts of each dialog's controls by (dialog, control).
//
// What a caller may rely on: SettingsString answers this block's text for `id`, or
// the console's string table's text when the block has none, or an empty text.
// DialogText answers an empty text for a pair it does not hold; control 0 is the
// dialog's caption. Texts are returned as stored (printf formats are left in).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vmr::console {

enum SettingsStringId : uint32_t {
  kSsDaily = 590,
  kSsSunday = 591,  // .. 597 Saturday
  kSsWeekly = 598,
  kSsToday = 599,
  kSsOnce = 601,
  kSsLow = 602,
  kSsMedium = 603,
  kSsHigh = 604,
  kSsUnknownTarget = 606,
  kSsRunNow = 607,
  kSsNotAvailable = 615,
  kSsFilterCurrent = 618,
  kSsFilterHistoric = 619,
  kSsFilterDefault = 620,
  kSsPreferences = 621,
  kSsColActivity = 622,
  kSsColStatus = 624,
  kSsColPriority = 625,
  kSsColTarget = 626,
  kSsAbortQuestion = 631,
  kSsDeleteQuestion = 633,
  kSsNoPasswordDefined = 638,
  kSsPasswordNotSet = 641,
  kSsPasswordChanged = 642,
  kSsPasswordsDiffer = 643,
  kSsPasswordFileCorrupted = 644,
  kSsConfigChangedNotIssued = 648,
  kSsColStartTime = 666,
  kSsBatteryRecondition = 1134,
  kSsPhonebookEntryWrong = 1169,
  kSsSettingsNotStored = 1170,
  kSsSmtpTooLong = 1171,
  kSsSmtpMissing = 1172,
  kSsAddressMissing = 1173,
  kSsAddressTooLong = 1174,
  kSsDunEntryRequired = 1175,
  kSsDunPasswordMissing = 1176,
  kSsDunPasswordTooLong = 1177,
  kSsDunUserMissing = 1178,
  kSsDunUserTooLong = 1179,
  kSsAddressIncorrect = 1180,
  kSsDelayMinute = 1181,
  kSsDelayMinutes = 1182,
  kSsDelayNone = 1183,
  kSsColEmail = 1184,
  kSsColNickname = 1185,
  kSsAddRecipient = 1186,
  kSsModifyRecipient = 1187,
  kSsRemoveRecipient = 1188,
  kSsRecipientNotAdded = 1189,
  kSsRecipientNotDeleted = 1191,
  kSsMailSetupCaption = 1192,
  kSsNicknameTooLong = 1193,
  kSsSeverityMissing = 1194,
  kSsRecipientExists = 1198,
  kSsDialUpRemoved = 1199,
  kSsDunEntryRemoved = 61431,
  kSsNoSocketLayer = 1200,
  kSsDelayTooLong = 1201,
  kSsDelayZero = 1202,
  kSsColImmediate = 1205,
  kSsNoRecipients = 1206,
  kSsIntervalTooLong = 1207,
  kSsDefaultsButton = 1210,
  kSsYes = 1211,
  kSsNo = 1212,
  kSsNoConnectionSettings = 1213,
  kSsCriticalEventTitle = 1216,
  kSsServerTitle = 61266,
  kSsConfigChangedRetrieving = 61372,
  kSsPriorityQuestion = 61373,
  kSsExpandMigrate = 61405,
  kSsSpares = 61417,
  kSsMinutesRange = 61418,
  kSsStatusLabel = 61421,
  kSsNotResponding = 61423,
  kSsResponding = 61424,
  kSsTotalWidth = 61432,
  kSsRunningWidth = 61433,
  kSsTotalCount = 61434,
  kSsRunningCount = 61435,
  kSsNotStarted = 61481,
  kSsNameOrAddress = 61520,
  kSsDescription = 61521,
  kSsServerNameMissing = 61574,
  kSsEveryHour = 61588,
  kSsEveryHours = 61589,
  kSsEveryWeeks = 61590,
  kSsWeeksFormat = 61591,
  // Texts of this console's own checks (the standard range and length messages, and
// the refusals of addresses and recipients the manager's file cannot take).
  kSsRecipientLimit = 0x7f000001,
  kSsAddressControlCharacters = 0x7f000002,
  kSsIntegerRange = 0x7f000003,  // "Please enter an integer between %d and %d."
  kSsTextTooLong = 0x7f000004,   // "Please enter no more than %d characters."
  kSsPasswordTooLong = 0x7f000005,  // a password longer than every server takes
  kSsPasswordBlank = 0x7f000006,    // an empty password, or one with a blank
};

// Activity captions are the job kinds' captions (582..589, 61405, 1134).
inline constexpr uint32_t kSsActivityCaption0 = 582;

std::string_view SettingsString(uint32_t id);
// The text with one printf argument filled in.
std::string FormatString(uint32_t id, int value);
std::string FormatString(uint32_t id, std::string_view value);
std::string FormatString(uint32_t id, std::string_view a, std::string_view b);
std::string FormatString(uint32_t id, int a, int b);
std::string FormatString(uint32_t id, std::string_view a, std::string_view b, std::string_view c);

std::string_view DialogText(uint32_t dialog, uint32_t control);

// Dialog numbers of these windows.
enum SettingsDialog : uint32_t {
  kDlgScheduler = 101,
  kDlgNotification = 103,
  kDlgFilter = 104,
  kDlgPasswordPolicy = 106,
  kDlgAttention = 118,
  kDlgSetAccessPassword = 121,
  kDlgAddServer = 129,
  kDlgChangePriority = 328,
  kDlgPing = 458,
  kDlgLaunch = 494,
  kDlgConnection = 667,
  kDlgRecipients = 668,
  kDlgRecipientForm = 669,
  kDlgActivityMenu = 293,  // the "&Operations" menu: control = command id
};

}  // namespace vmr::console
