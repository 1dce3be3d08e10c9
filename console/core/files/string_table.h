// The console's string table: user-visible texts by their resource id, as the views
// and the model show them. The model reaches its texts only through ConsoleString, so
// that every text has one place.
//
// What a caller may rely on: ConsoleString never fails; an id that neither the table
// nor a block such as sheet_strings.h holds answers an empty text. Texts are returned
// as stored (printf formats such as %s and %d are left for the caller to fill).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vmr::console {

enum ConsoleStringId : uint32_t {
  kStrSparePool = 521,
  kStrHideToolbar = 232,
  kStrTrayTip = 291,
  kStrPreferences = 621,
  kStrColumnDescription = 623,
  kStrDeleteServerQuestion = 630,
  kStrColumnDate = 61268,
  kStrColumnTime = 61269,
  kStrColumnName = 61270,
  kStrColumnSeverity = 61271,
  kStrClearHistoricQuestion = 61273,
  kStrExportDefaultName = 61274,
  kStrExportExtension = 61275,
  kStrExportFilterText = 61276,
  kStrExportFilterPattern = 61277,
  kStrRpcErrorGeneral = 61294,
  kStrUnknown = 61295,
  kStrRpcErrorGuestDisabled = 61296,
  kStrColumnSystemOs = 61420,
  kStrColumnStatus = 61421,
  kStrStateNeverResponded = 61422,
  kStrStateNotResponding = 61423,
  kStrStateResponding = 61424,
  kStrStateCehedDisabled = 61425,
  kStrStateUnreadCritical = 61426,
  kStrStateUnreadWarning = 61427,
  kStrOsWindowsNt = 61428,
  kStrOsNetWare = 61429,
  kStrOsSco = 61430,
  kStrConfigMenuClosed = 61477,
  kStrBadServerList = 61478,
  kStrInitFailed = 61479,
  kStrBadLocalServerList = 61486,
  kStrColumnServerVersion = 61522,
  kStrOsUnixWare = 61560,
  kStrCriticalArraysMessage = 61587,
  kStrBadLogEntry = 61593,
  kStrCurrentSystem = 61594,
  kStrTotalCount = 61595,
  kStrDisplayedCount = 61596,
  kStrServersNotResponding = 61599,
  kStrCloseQuestion = 61600,
  kStrDescriptionNotAvailable = 627,
  kStrMessageFileNotAvailable = 629,
  kStrSeverityInfo = 634,
  kStrSeverityRecovery = 635,
  kStrSeverityWarning = 636,
  kStrSeverityCritical = 637,
  kStrConfigChangedRetrieving = 648,
  kStrMailEventDescription = 1196,
  kStrMailServerName = 1197,
  kStrCriticalEventTitle = 1216,
  kStrDriveLocation = 61236,
  kStrCriticalEventSystem = 61266,
  kStrCriticalEventContact = 61267,
  kStrEventLogUpdated = 61272,
  kStrServerResponding = 61298,
  kStrServerNotResponding = 61299,
  kStrConfigChangedTryAgain = 61366,
  kStrCriticalArraysDetected = 61586,
  // The console's own texts.
  kStrLocalConsoleOnly = 62900,
  kStrOtherConsoleReceivesEvents = 62920,
  kStrEventRelayRestarted = 62921,
  kStrServerNotAdded = 62922,
  kStrEventRegistrationRefused = 62923,
  kStrEventLogNotSaved = 62924,
  kStrMailSettingsNotStored = 62925,
  kStrServerListNotOpened = 62926,
  kStrServerListNotKept = 62927,
};

std::string_view ConsoleString(uint32_t id);
// The storage-configuration window's block (ConsoleString falls back to it).
std::string_view ConfigString(uint32_t id);

// Texts of the other resource kinds, each with ids of its own: dialog captions,
// document-template names, menu item texts by command id (the main menu), and the
// items of the two server-list context menus.
enum ConsoleCaptionId : uint32_t {
  kDlgPassword = 107,
  kDlgEventDetail = 117,
  kTplSystemMonitor = 292,
  kTplActivityView = 293,
  kTplHistoricLog = 294,
  kTplStorageConfiguration = 295,
};
std::string_view ConsoleDialogCaption(uint32_t id);
std::string_view ConsoleTemplateName(uint32_t id);
std::string_view ConsoleCommandText(uint32_t command);

// The text of control `control` of dialog `dialog` (IDOK is 1, Help 1155).
inline constexpr uint32_t kControlOk = 1;
inline constexpr uint32_t kControlHelp = 1155;
inline constexpr uint32_t kControlPasswordEdit = 1153;
inline constexpr uint32_t kControlChange = 3;
inline constexpr uint32_t kControlPrevious = 1288;
inline constexpr uint32_t kControlNext = 1289;
std::string_view ConsoleControlText(uint32_t dialog, uint32_t control);

inline constexpr uint32_t kMenuServerSelected = 301;
inline constexpr uint32_t kMenuNoServer = 302;
struct MenuItemText {
  uint32_t command;
  std::string_view text;
};
// The items of context menu 301 or 302, in menu order; empty for another id.
std::span<const MenuItemText> ConsoleContextMenu(uint32_t menu);

// Formats a table text holding one printf directive (%s, %d, %lX) with `value`.
std::string FormatConsoleString(uint32_t id, const std::string& value);
std::string FormatConsoleString(uint32_t id, long value);

}  // namespace vmr::console

// ---- The storage-configuration window's texts (their own block, string_table_config.cpp).
namespace vmr::console {
enum ConfigStringId : uint32_t {
  kCfgNoDriveSelected = 645,
  kCfgNoArraySelected = 646,
  kCfgSpareTooSmall = 647,
  kCfgConfigChangedRetrieving = 648,
  kCfgLogicalTitle = 576,
  kCfgPhysicalTitle = 577,
  kCfgGraphicalView = 578,
  kCfgDetailedView = 617,
  kCfgChannelScsiId = 61222,
  kCfgCapacity = 61223,
  kCfgManufacturerColumn = 61224,
  kCfgEven = 61225,
  kCfgTooManySpares = 61226,
  kCfgMbFormat = 61227,
  kCfgKbFormat = 61228,
  kCfgSelectSpares = 61229,
  kCfgCreateArrayCaption = 61230,
  kCfgNameRequired = 61232,
  kCfgDriveLocation = 61236,
  kCfgConfigChanged = 61366,
  kCfgConfirmCreateSpare = 61374,
  kCfgConfirmExpand = 61367,
  kCfgConfirmForceSpare = 61357,
  kCfgInsufficientCache = 61400,
  kCfgMembersNeedType = 61416,
  kCfgNoDrivesForArrays = 61483,
  kCfgDuplicateName = 61484,
  kCfgNoTargetLevel = 61485,
  kCfgCreateDedicatedCaption = 61575,
  kCfgCacheBlocksAvailable = 61576,
  kCfgAssignedCacheRange = 61577,
  kCfgConfirmRename = 61286,
  kCfgRenameDuplicate = 61288,
  kCfgRenameTooLong = 61289,
  kCfgRescanFailed = 61362,
  kCfgConfirmRescan = 61368,
  kCfgUnblinkDone = 61570,
  kCfgUnblinkFailed = 61571,
  kCfgMembersChanged = 61700,
  kCfgTooManyElements = 61701,
  kCfgSmallerDrivesLeftOut = 61702,
  // The texts of the window's dialogs and pages.
  kCfgPageMembers = 62000,
  kCfgPageNameType = 62001,
  kCfgPageAdvanced = 62002,
  kCfgAvailableDrives = 62003,
  kCfgNewMembers = 62004,
  kCfgAddButton = 62005,
  kCfgRemoveButton = 62006,
  kCfgAllowableTypes = 62007,
  kCfgArrayName = 62008,
  kCfgSelectArrayType = 62009,
  kCfgDataProtection = 62010,
  kCfgReadPerformance = 62011,
  kCfgWritePerformance = 62012,
  kCfgCapacityUtilization = 62013,
  kCfgAllowableMembers = 62014,
  kCfgArrayMembers = 62015,
  kCfgApproxCapacity = 62016,
  kCfgMemberSize = 62017,
  kCfgCacheEnabled = 62018,
  kCfgAssigned = 62019,
  kCfgOptimizeFor = 62020,
  kCfgPerformanceSettings = 62021,
  kCfgLunSettings = 62022,
  kCfgAvailableLuns = 62023,
  kCfgOccupiedLuns = 62024,
  kCfgStripeSize = 62025,
  kCfgAutoInitialize = 62026,
  kCfgRestoreDefaults = 62027,
  kCfgCacheImportant = 62028,
  kCfgCacheWarning = 62029,
  kCfgCreateSpareCaption = 62030,
  kCfgAdapterLabel = 62031,
  kCfgPool = 62032,
  kCfgDedicated = 62033,
  kCfgForceSpareCaption = 62034,
  kCfgSelectMember = 62035,
  kCfgExpandCaption = 62036,
  kCfgTargetLabel = 62037,
  kCfgSelectDrives = 62038,
  kCfgCurrentGroup = 62039,
  kCfgTargetGroup = 62040,
  kCfgSchedulerButton = 62041,
  kCfgWindowCaption = 62042,
  kCfgOperationsMenu = 62043,
  kCfgUnblinkAllMenu = 62044,
  kCfgHelpButton = 62045,
};
}  // namespace vmr::console
