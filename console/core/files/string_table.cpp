/*
 * Answers the console's fixed English texts by numeric id: general strings, dialog captions,
 * window template names, menu and toolbar command texts, dialog control labels and the two
 * server-list context menus. Each searched table is a constant array ordered by id, checked at
 * compile time and searched by one shared binary search, and an id with no entry gives an empty
 * view. ConsoleString tries its own table first, then ConfigString, then SheetString, so the first
 * table holding an id wins. FormatConsoleString fills only the first printf directive of a text,
 * either with a string or with a long value.
 */
#include "console/core/files/string_table.h"

#include "console/core/files/sheet_strings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace vmr::console {

namespace {

// Same shape as the sheet table's row: the text views a literal that lives for the whole run.
struct Entry {
  uint32_t id;
  std::string_view text;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    {kStrHideToolbar, "Hide toolbar"},
    {kStrTrayTip, "Corvane VMR Management Software"},
    {kStrSparePool, "Spare Pool"},
    {kStrPreferences, "Preferences"},
    {kStrColumnDescription, "Description"},
    {kStrDescriptionNotAvailable, "Description Not Available"},
    {kStrMessageFileNotAvailable, "Message File is not available."},
    {kStrDeleteServerQuestion, "Do you want to delete the server '%s' from the server list?"},
    {kStrSeverityInfo, "Info"},
    {kStrSeverityRecovery, "Recovery"},
    {kStrSeverityWarning, "Warning"},
    {kStrSeverityCritical, "Critical"},
    {kStrConfigChangedRetrieving,
     "The command was not issued because there has been a configuration change.\n"
     "Retrieving new configuration."},
    {kStrMailEventDescription, "EVENT DESCRIPTION: "},
    {kStrMailServerName, "SERVER NAME:"},
    {kStrCriticalEventTitle, "Critical Event Received -  "},
    {kStrDriveLocation, "Channel %s, SCSI ID %d"},
    {kStrCriticalEventSystem, "System: "},
    {kStrCriticalEventContact, "Please contact your system administrator."},
    {kStrColumnDate, "Date"},
    {kStrColumnTime, "Time"},
    {kStrColumnName, "Name"},
    {kStrColumnSeverity, "Severity"},
    {kStrEventLogUpdated, "The event log has been updated.\r\n %d unread event(s)."},
    {kStrClearHistoricQuestion,
     "Clearing the historic event log is an irreversible action.  All entries in the log will be "
     "lost.\nAre you sure you want to clear the historic event log?"},
    {kStrExportDefaultName, "eventlog"},
    {kStrExportExtension, "txt"},
    {kStrExportFilterText, "Text File"},
    {kStrExportFilterPattern, "(*.txt)"},
    {kStrRpcErrorGeneral, "System: %s\nError: %lX\n%s"},
    {kStrUnknown, "Unknown"},
    {kStrRpcErrorGuestDisabled, "System: %s\nGuest Access Is Disabled"},
    {kStrServerResponding, "Server '%s' is now responding."},
    {kStrServerNotResponding, "Server '%s' is no longer responding."},
    {kStrConfigChangedTryAgain,
     "The configuration has changed, and the operation may not proceed.  Please try again."},
    {kStrColumnSystemOs, "System O/S"},
    {kStrColumnStatus, "Status"},
    {kStrStateNeverResponded, "Never responded"},
    {kStrStateNotResponding, "Currently not responding"},
    {kStrStateResponding, "Responding"},
    {kStrStateCehedDisabled, "Cehed access is disabled"},
    {kStrStateUnreadCritical, "Unread critical event(s)"},
    {kStrStateUnreadWarning, "Unread warning event(s) "},
    {kStrOsWindowsNt, "Windows NT"},
    {kStrOsNetWare, "Novell NetWare"},
    {kStrOsSco, "SCO"},
    {kStrConfigMenuClosed,
     "The configuration has changed. The menu will be closed now so that new configuration "
     "could be displayed."},
    {kStrBadServerList,
     "The data file (VMR.DAT) is invalid and ignored. Please use \"File->Add Server\" to "
     "reconstruct the server list."},
    {kStrInitFailed, "The Application failed to initialize."},
    {kStrBadLocalServerList,
     "The data file (VMRLOCAL.DAT) is invalid and ignored. Please use \"File->Add Server\" to "
     "reconstruct the server list."},
    {kStrColumnServerVersion, "VMR Server Version"},
    {kStrOsUnixWare, "SCO UnixWare"},
    {kStrCriticalArraysDetected, "One or more critical arrays have been detected."},
    {kStrCriticalArraysMessage,
     "At least one of the systems have an array in a critical state.  Please view the event log "
     "for more details."},
    {kStrBadLogEntry, "BAD LOG ENTRY!!!"},
    {kStrCurrentSystem, " Current system: %s "},
    {kStrTotalCount, "Total: %d"},
    {kStrDisplayedCount, "Displayed: %d"},
    {kStrServersNotResponding,
     "At least one of the servers is not responding.  Please view the event log for more "
     "details."},
    {kStrCloseQuestion,
     "WARNING!\n\nIf you exit, you may not receive important notification of system "
     "events.\n\nIt is strongly recommended that the VMR Management Software remain running in "
     "the background.\n\nRun in background?"},
    {kStrLocalConsoleOnly,
     "The local console manages only this computer, %s.\nTo manage other servers, use the full "
     "console."},
    {kStrOtherConsoleReceivesEvents,
     "Another console on this host receives the events that the managed servers send: its "
     "event relay holds the registration on this host.\n\nThis console does not take them "
     "over. It shows a server's events only when it reads them from the server: at Refresh and "
     "at each check of the server. It receives the events itself once the other console has "
     "ended."},
    {kStrEventRelayRestarted,
     "The event relay of this console had ended: events sent by the managed servers could not "
     "reach this console.\n\nThe event relay has been started again, and the events sent "
     "meanwhile are read from the servers."},
    {kStrServerNotAdded, "Server '%s' could not be reached and was not added."},
    {kStrEventRegistrationRefused,
     "This console receives no events from the managed servers: the registration that "
     "carries them to this host is held by %s, whom this console's machine root does not "
     "admit, and only the superuser may remove it.\n\nThe console shows a server's events "
     "only when it reads them from the server: at Refresh and at each check of the server."},
    {kStrEventLogNotSaved, "The event log could not be saved to %s."},
    {kStrMailSettingsNotStored, "The e-mail settings could not be stored in the console's data folder %s"},
    {kStrServerListNotOpened, "The data file (%s) could not be read or made in the console's data folder"},
    {kStrServerListNotKept, "The console starts without it, and the servers listed now are not kept."},
};

// The binary search in Lookup needs this order, so a misplaced row fails the build.
static_assert(std::is_sorted(std::begin(kStrings), std::end(kStrings),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }));

// Captions and template names go through the same search, so their order is checked below as well.
constexpr Entry kCaptions[] = {
    {kDlgPassword, "Password"},
    {kDlgEventDetail, "Event Detail"},
};

constexpr Entry kTemplates[] = {
    {kTplSystemMonitor, "System Monitor"},
    {kTplActivityView, "Activity View"},
    {kTplHistoricLog, "Historic Event Log"},
    {kTplStorageConfiguration, "Storage Configuration"},
};

// Command ids are written as plain numbers and matched against the number passed to
// ConsoleCommandText. 32786 and 32787 appear again in the server-selected context menu, with the
// same texts.
constexpr Entry kCommands[] = {
    {32778, "&System Monitor\tCtrl+S"},
    {32779, "&Add Server...\tCtrl+A"},
    {32780, "&Delete Server"},
    {32782, "&Preferences...\tCtrl+P"},
    {32783, "&Configuration\tCtrl+C"},
    {32784, "&Activities\tCtrl+E"},
    {32785, "Historic Event &Log\tCtrl+L"},
    {32786, "Change &Password..."},
    {32787, "&Cehed Access..."},
    {32788, "&Tile Vertically"},
    {32789, "&Cascade"},
    {32790, "Cl&ose All"},
    // Toolbar and menu texts of the window commands that have no text of their own.
    {33001, "&Detail..."},
    {33002, "&Filter..."},
    {33003, "C&lear All"},
    {33005, "Save &As..."},
    {33041, "Tile &Horizontally"},
    {33044, "Large &Icons"},
    {33045, "&Details"},
    {33057, "Hide toolbar"},
    // Main menu items and pop-ups of our own.
    {57664, "&About..."},
    {57665, "E&xit"},
    {59001, "&File"},
    {59002, "&View"},
    {59003, "&Window"},
    {59004, "&Help"},
};

// Dialog controls, keyed dialog * 10000 + control.
constexpr Entry kControls[] = {
    {107 * 10000 + kControlChange, "&Change..."},
    {107 * 10000 + kControlPasswordEdit, "Enter password:"},
    {107 * 10000 + kControlHelp, "Help"},
    {117 * 10000 + kControlOk, "Close"},
    {117 * 10000 + kControlHelp, "Help"},
    {117 * 10000 + kControlPrevious, "&Previous"},
    {117 * 10000 + kControlNext, "&Next"},
};

// Context menus of the server list: with a server selected, and without.
constexpr MenuItemText kMenu301[] = {
    {32998, "&Reconnect"},
    {32999, "&Delete"},
    {33000, "&Mark Events as Read for Selected System"},
    {32786, "Change &Password..."},
    {32787, "&Cehed Access..."},
};
// The two context menus are handed out whole and never searched, so they keep the order in which
// their items are shown and need no sort check.
constexpr MenuItemText kMenu302[] = {
    {32779, "&Add Server"},
    {33004, "&Mark All Events as Read"},
};

// constexpr, so that the static_asserts below can run the check during compilation.
constexpr bool Sorted(const Entry* b, const Entry* e) {
  return std::is_sorted(b, e, [](const Entry& x, const Entry& y) { return x.id < y.id; });
}
static_assert(Sorted(std::begin(kCaptions), std::end(kCaptions)));
static_assert(Sorted(std::begin(kTemplates), std::end(kTemplates)));
static_assert(Sorted(std::begin(kCommands), std::end(kCommands)));
static_assert(Sorted(std::begin(kControls), std::end(kControls)));


// Shared by every searched table. The array reference carries N, so the end of each table is known
// without a separate count.
template <size_t N>
std::string_view Lookup(const Entry (&table)[N], uint32_t id) {
  auto it = std::lower_bound(std::begin(table), std::end(table), id,
                             [](const Entry& e, uint32_t v) { return e.id < v; });
  return it != std::end(table) && it->id == id ? it->text : std::string_view();
}

// The first printf directive of `text` at or after `from`: [*begin, *end) and its
// conversion letter; false when there is none ("%%" is not one).
bool FindDirective(std::string_view text, size_t from, size_t* begin, size_t* end, char* conv) {
  // The search starts at from. A '%' followed at once by another is a literal percent sign, and
  // the search goes on two characters later: in "100%% done %d" it skips the pair and stops at the
  // '%' before d.
  size_t at = text.find('%', from);
  while (at != std::string_view::npos && at + 1 < text.size() && text[at + 1] == '%') {
    at = text.find('%', at + 2);
  }
  // A lone '%' as the last character leaves the loop with at still set; the size test below
  // rejects it rather than this one.
  if (at == std::string_view::npos) return false;
  // Flags, width, precision and the l or h length letters are stepped over, and the first other
  // character is taken as the conversion letter. For "%01.2f hours" this gives begin 0, end 6 and
  // the conversion f.
  size_t i = at + 1;
  while (i < text.size() && (std::strchr("-+ #0123456789.lh", text[i]) != nullptr)) ++i;
  // Text that ends inside the directive, such as a trailing "%0", has no conversion letter and
  // counts as no directive.
  if (i >= text.size()) return false;
  *begin = at;
  *end = i + 1;
  *conv = text[i];
  return true;
}

// Only the first directive is replaced, and its flags and width go with it; later directives stay
// as written. With the value "srv1", "Server '%s' is no longer responding." becomes "Server 'srv1'
// is no longer responding."
std::string ReplaceDirective(std::string_view text, const std::string& value) {
  size_t b = 0, e = 0;
  char conv = 0;
  // Text without a directive, and the empty text of an unknown id, come back unchanged.
  if (!FindDirective(text, 0, &b, &e, &conv)) return std::string(text);
  return std::string(text.substr(0, b)) + value + std::string(text.substr(e));
}

}  // namespace

// At each step an empty view means not found, so the three tables are tried in turn. An id present
// in more than one of them gives the text of the first.
std::string_view ConsoleString(uint32_t id) {
  if (std::string_view text = Lookup(kStrings, id); !text.empty()) return text;
  if (std::string_view text = ConfigString(id); !text.empty()) return text;
  return SheetString(id);
}
std::string_view ConsoleDialogCaption(uint32_t id) { return Lookup(kCaptions, id); }
std::string_view ConsoleTemplateName(uint32_t id) { return Lookup(kTemplates, id); }
std::string_view ConsoleCommandText(uint32_t command) { return Lookup(kCommands, command); }

// Keys are dialog * 10000 + control, so dialog 117 with control 5 gives 1170005. A control of
// 10000 or more would reach into the next dialog's keys (117 with 10000 gives 1180000), so it is
// refused with an empty view.
std::string_view ConsoleControlText(uint32_t dialog, uint32_t control) {
  return control < 10000 ? Lookup(kControls, dialog * 10000 + control) : std::string_view();
}

// The span views a static array and stays valid after the call. Any other menu number gives an
// empty span.
std::span<const MenuItemText> ConsoleContextMenu(uint32_t menu) {
  if (menu == kMenuServerSelected) return kMenu301;
  if (menu == kMenuNoServer) return kMenu302;
  return {};
}

// The value goes in as it is, whatever the conversion letter. A '%' inside the value is never read
// as a directive, because the search runs over the table text before the value is inserted.
std::string FormatConsoleString(uint32_t id, const std::string& value) {
  return ReplaceDirective(ConsoleString(id), value);
}

// The number is printed with snprintf in the form the directive's letter asks for: hexadecimal for
// x or X, and decimal for every other letter. "Error: %lX" with 255 gives "Error: FF", and "Total:
// %d" with 7 gives "Total: 7".
std::string FormatConsoleString(uint32_t id, long value) {
  std::string_view text = ConsoleString(id);
  size_t b = 0, e = 0;
  char conv = 0;
  if (!FindDirective(text, 0, &b, &e, &conv)) return std::string(text);
  char buf[32];
  // 32 bytes hold the longest decimal long, with its sign and the terminating NUL, so snprintf
  // does not truncate here.
  std::snprintf(buf, sizeof buf, conv == 'X' ? "%lX" : conv == 'x' ? "%lx" : "%ld", value);
  return std::string(text.substr(0, b)) + buf + std::string(text.substr(e));
}

}  // namespace vmr::console
